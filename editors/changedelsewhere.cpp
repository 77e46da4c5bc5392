#include "changedelsewhere.h"

#include "store/rowidtablemodel.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

ChangedElsewhere::ChangedElsewhere(RowIdTableModel *m, QWidget *p, std::function<void()> r)
    : QObject(p)
    , model(m)
    , page(p)
    , reload(std::move(r))
{
    connect(model, &RowIdTableModel::rowChangedElsewhere, this, &ChangedElsewhere::refused);
}

void ChangedElsewhere::refused(bool removed)
{
    // The refusal comes from inside a cell editor's commit; the box and the new reading wait
    // until that has ended. Several refused writes of one edit make one message.
    if (shown)
        return;
    shown = true;
    QTimer::singleShot(0, this, [this, removed] {
        if (page) {
            QMessageBox::warning(
                page, tr("Warning"),
                removed ? tr("This row was removed on another computer meanwhile, so your change was not saved.\n"
                             "The page now shows the rows as they are stored.")
                        : tr("This row was changed on another computer meanwhile, so your change was not saved.\n"
                             "The page now shows the row as it is stored; make your change again if it is "
                             "still needed."),
                QMessageBox::Ok);
        }
        if (model)
            model->revertAll();
        if (reload)
            reload();
        shown = false;
    });
}

#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class RowIdTableModel;

// Several PCs may edit the same users, programs and plans. When a write of a page finds its row
// changed or removed on another PC since the page read it, nothing is written (the model refuses
// it); this tells the user so, once per refusal, and has the page read the table again, so the
// other PC's change is what is shown and not silently undone.
class ChangedElsewhere : public QObject
{
    Q_OBJECT
public:
    ChangedElsewhere(RowIdTableModel *model, QWidget *page, std::function<void()> reload);

private:
    void refused(bool removed);

    QPointer<RowIdTableModel> model;
    QPointer<QWidget> page;
    std::function<void()> reload;
    bool shown = false;
};

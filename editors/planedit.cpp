/*
 * Edits plans: a list of plan names on the left, kept in step with planModel (column 0 the name,
 * column 1 the program numbers joined by ","), and on the right a detail table with one row per
 * number in the current plan. showDetail splits the current plan's list into detail rows. Each row
 * gets a combo box of programNumbers in column 0, and fillDetailRow copies the matching
 * program-table row into columns 1 to 5. Any change of a combo, and any added or removed detail
 * row, calls saveDetail, which rebuilds the list from the combos and writes it into the current
 * plan row. Name edits go through savePlan. progAdd and progDelete keep the plans' numbers in step
 * when programs are added or deleted.
 */
#include "planedit.h"
#include "editors/changedelsewhere.h"

#include "editors/editorvalidators.h"
#include "editors/glineeditdelegate.h"
#include "store/rowidtablemodel.h"

#include "store/auditedtablemodel.h"
#include "store/changereason.h"
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSplitter>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The number a detail row stood for when it was shown; kept for a number the program table no
// longer has, so that saving the other rows does not turn it into a number that was never chosen.
const char *const shownNumber = "shownNumber";

// The icon string is read as Latin-1 and names a Qt resource path such as ":/add".
QToolButton *toolButton(const char *icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// selectedRows gives one index per fully selected row, in any order. Sorting lets callers remove
// rows from the last to the first.
QList<int> selectedRows(const QTableWidget *table)
{
    QList<int> rows;
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// This loads the rows that remain after a select(), so that rowCount() counts the whole table.
void fetchAll(QSqlTableModel *model)
{
    while (model->canFetchMore())
        model->fetchMore();
}

}

PlanEdit::PlanEdit(QWidget *parent)
    : QWidget(parent)
    , db(QSqlDatabase::database())
{
    planPane = new QWidget(this);
    planList = new QTableWidget(0, 1, planPane);
    planList->setHorizontalHeaderLabels({tr("Plan")});
    planList->horizontalHeader()->setStretchLastSection(true);
    planList->setSelectionBehavior(QAbstractItemView::SelectRows);
    planList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    planList->setEditTriggers(QAbstractItemView::DoubleClicked);
    // Plan names are edited in place with GLineEditDelegate, and only on a double click.
    planList->setItemDelegate(new GLineEditDelegate(planList));
    connect(planList, &QTableWidget::cellClicked, this, &PlanEdit::showDetail);
    connect(planList, &QTableWidget::itemSelectionChanged, this, &PlanEdit::planStatusRefresh);
    planAddButton = toolButton(":/add", tr("Add a new plan"), planPane);
    planRemoveButton = toolButton(":/rem", tr("Delete the selected plan"), planPane);
    connect(planAddButton, &QToolButton::clicked, this, &PlanEdit::planAdd);
    connect(planRemoveButton, &QToolButton::clicked, this, &PlanEdit::planRemove);
    auto *planButtons = new QHBoxLayout;
    planButtons->addWidget(planAddButton);
    planButtons->addWidget(planRemoveButton);
    planButtons->addStretch();
    auto *planLayout = new QVBoxLayout(planPane);
    planLayout->addLayout(planButtons);
    planLayout->addWidget(planList);

    detailPane = new QWidget(this);
    detailTable = new QTableWidget(0, 6, detailPane);
    detailTable->setHorizontalHeaderLabels(
        {tr("Program"), tr("Location"), tr("Surface"), tr("Lower"), tr("Upper"), tr("Notes")});
    detailTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    detailTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Detail rows cannot be typed into; a program is chosen only through the combo box in column
    // 0.
    detailTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    detailTable->setColumnWidth(1, 200);
    detailTable->setColumnWidth(2, 200);
    detailTable->horizontalHeader()->setStretchLastSection(true);
    connect(detailTable, &QTableWidget::itemSelectionChanged, this, &PlanEdit::detailStatusRefresh);
    detailAddButton = toolButton(":/add", tr("Add the detail"), detailPane);
    detailRemoveButton = toolButton(":/rem", tr("Delete the detail"), detailPane);
    connect(detailAddButton, &QToolButton::clicked, this, &PlanEdit::detailAdd);
    connect(detailRemoveButton, &QToolButton::clicked, this, &PlanEdit::detailRemove);
    connect(this, &PlanEdit::detailDisable, detailPane, &QWidget::setDisabled);
    auto *detailButtons = new QHBoxLayout;
    detailButtons->addWidget(detailAddButton);
    detailButtons->addWidget(detailRemoveButton);
    detailButtons->addStretch();
    auto *detailLayout = new QVBoxLayout(detailPane);
    detailLayout->addLayout(detailButtons);
    detailLayout->addWidget(detailTable);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(planPane);
    splitter->addWidget(detailPane);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    planModel = new AuditedTableModel(AuditedTableModel::Kind::Plan, this, db);
    planModel->setTable(QStringLiteral("plan"));
    // ChangedElsewhere runs this callback to reload the plans from the database and rebuild the
    // name list.
    new ChangedElsewhere(qobject_cast<RowIdTableModel *>(planModel), this, [this] {
        planModel->select();
        fetchAll(planModel);
        // Refilling the names must not store them again.
        const QSignalBlocker block(planList);
        planList->setRowCount(planModel->rowCount());
        for (int row = 0; row < planModel->rowCount(); ++row)
            planList->setItem(row, 0, new QTableWidgetItem(storedName(row)));
        // std::clamp keeps the shown plan inside the new list. With 3 plans and a current row of 5
        // or -1, row 2 or row 0 is shown. With no plans the value is 0, whose model index is
        // invalid, so the list is empty and the detail table has no rows.
        showDetail(std::clamp(planList->currentRow(), 0, std::max(0, planList->rowCount() - 1)), 0);
        planStatusRefresh();
    });
    // The models are filled before the list, because storedName and refreshNumbers read them.
    planModel->select();
    fetchAll(planModel);
    programModel = new RowIdTableModel(this, db);
    programModel->setTable(QStringLiteral("program"));
    programModel->select();
    // The plan list has no current row yet, so the showDetail call inside refreshNumbers returns
    // at once.
    refreshNumbers();

    planList->setRowCount(planModel->rowCount());
    for (int row = 0; row < planModel->rowCount(); ++row)
        planList->setItem(row, 0, new QTableWidgetItem(storedName(row)));
    if (planModel->rowCount() == 0)
        emit detailDisable(true);
    // Row 0 becomes current even in an empty list. showDetail(0, 0) then finds no list and clears
    // the detail table.
    planList->setCurrentCell(0, 0);
    showDetail(0, 0);

    // Only now: filling the list must not store every plan again.
    connect(planList, &QTableWidget::cellChanged, this, &PlanEdit::savePlan);
    // The details are saved into whichever plan is current, so they must be that plan's, however
    // it became current (a click, the arrow keys, a deletion).
    connect(planList->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &PlanEdit::currentPlanChanged);
    planStatusRefresh();
    detailStatusRefresh();
}

PlanEdit::~PlanEdit()
{
    // A name editor still open is committed while the page goes away; by then nothing of this
    // page may answer it.
    for (QTableWidget *table : {planList, detailTable}) {
        // Both directions are cut: cell and selection signals of either table no longer reach
        // slots that would touch models and widgets being destroyed.
        disconnect(table, nullptr, this, nullptr);
        disconnect(table->selectionModel(), nullptr, this, nullptr);
    }
}

void PlanEdit::currentPlanChanged(const QModelIndex &current)
{
    // While rows are being removed, the list's current row can point at a plan the model has
    // moved, so the detail is not reloaded until the removal is done.
    if (followCurrentPlan)
        showDetail(current.row(), 0);
}

QStringList PlanEdit::splitList(const QString &text)
{
    // SkipEmptyParts turns "" into an empty list and "1,,3" into "1" and "3".
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString PlanEdit::storedName(int row) const
{
    // An out-of-range row gives an empty name. savePlan uses this to restore a row the model does
    // not hold yet.
    if (row < 0 || row >= planModel->rowCount())
        return QString();
    return planModel->index(row, 0).data(Qt::DisplayRole).toString();
}

bool PlanEdit::pageActive() const
{
    // Only the window counts, not the page: a tab switch hides the page before its open editor
    // loses the focus, and that commit must still be answered.
    return isActiveWindow();
}

void PlanEdit::refreshNumbers()
{
    // The program model is read again in full, so the numbers match the current program table.
    programModel->select();
    fetchAll(programModel);
    programNumbers.clear();
    // The numbers are the row positions 1 to N. With 3 programs the list is "1", "2" and "3".
    for (int number = 1; number <= programModel->rowCount(); ++number)
        programNumbers.append(QString::number(number));
    // The current plan is shown again so that its combo boxes list the new numbers.
    showDetail(planList->currentRow(), 0);
}

void PlanEdit::progAdd()
{
    refreshNumbers();
}

QComboBox *PlanEdit::detailCombo(int number)
{
    auto *combo = new QComboBox;
    combo->addItems(programNumbers);
    // A number outside the list leaves the combo blank (index -1). With 3 programs, number 5 is
    // shown blank, and shownNumber keeps 5 so that saveDetail writes 5 again.
    combo->setCurrentIndex(number >= 1 && number <= programNumbers.size() ? number - 1 : -1);
    combo->setProperty(shownNumber, number);
    // The connection is made after the index is set, so building the row does not trigger a save.
    connect(combo, &QComboBox::currentIndexChanged, this, &PlanEdit::saveDetail);
    return combo;
}

void PlanEdit::fillDetailRow(int row, int number)
{
    const int programRow = number - 1;
    // Detail column c shows program column c - 1. A number with no program row fills all five
    // cells with empty text.
    for (int column = 1; column <= 5; ++column) {
        QString text;
        if (programRow >= 0 && programRow < programModel->rowCount())
            text = programModel->index(programRow, column - 1).data(Qt::DisplayRole).toString();
        QTableWidgetItem *item = detailTable->item(row, column);
        // Existing items are reused; a new item is made only where a cell has none yet.
        if (!item) {
            item = new QTableWidgetItem;
            detailTable->setItem(row, column, item);
        }
        item->setText(text);
    }
}

void PlanEdit::showDetail(int row, int)
{
    if (row < 0)
        return;
    const QStringList list = splitList(planModel->index(row, 1).data(Qt::DisplayRole).toString());
    // Setting the row count to zero first discards the old rows and their combo boxes before the
    // new ones are built.
    detailTable->setRowCount(0);
    detailTable->setRowCount(int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        // Text that is not a number gives 0, which is shown as a blank combo and saved back as 0.
        const int number = list.at(i).toInt();
        detailTable->setCellWidget(i, 0, detailCombo(number));
        fillDetailRow(i, number);
    }
    detailStatusRefresh();
}

void PlanEdit::saveDetail()
{
    QStringList list;
    for (int i = 0; i < detailTable->rowCount(); ++i) {
        auto *combo = qobject_cast<QComboBox *>(detailTable->cellWidget(i, 0));
        if (!combo)
            continue;
        // A blank combo keeps the number it was shown with, and a chosen entry gives its index +
        // 1. For example, index 2 gives 3.
        const int number = combo->currentIndex() >= 0 ? combo->currentIndex() + 1 : combo->property(shownNumber).toInt();
        combo->setProperty(shownNumber, number);
        list.append(QString::number(number));
        fillDetailRow(i, number);
    }
    const int row = planList->currentRow();
    // While the current plan row is not yet in the model, as for a new plan before savePlan has
    // stored it, nothing is written.
    if (row < 0 || row >= planModel->rowCount())
        return;
    planModel->setData(planModel->index(row, 1), EditorRules::storedText(list.join(QLatin1Char(','))), Qt::EditRole);
    planModel->submit();
}

bool PlanEdit::nameTaken(const QString &name) const
{
    // The list is checked as well as the table, so names typed but not yet stored also count as
    // taken.
    for (int row = 0; row < planList->rowCount(); ++row) {
        if (planList->item(row, 0) && planList->item(row, 0)->text() == name)
            return true;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from plan where Name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next();
}

void PlanEdit::planAdd()
{
    // Taking the focus lets an editor still open in either table lose it, and commit, before rows
    // change.
    setFocus(Qt::OtherFocusReason);
    const int n = planList->rowCount();
    if (n == 0) {
        // A first plan needs at least one program for its detail, so adding is refused while
        // programNumbers is empty.
        if (programNumbers.isEmpty()) {
            QMessageBox::warning(this, tr("Warning"), tr("The program template is empty!"), QMessageBox::Ok);
            emit addPlanFiled();
            return;
        }
        emit detailDisable(false);
    }

    // Two plans made within the same millisecond would otherwise share the name and the second
    // would be refused.
    QDateTime stamp = QDateTime::currentDateTime();
    QString name = QStringLiteral("Plan") + stamp.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // Each taken name moves the stamp on by one millisecond, keeping the yyyyMMddhhmmsszzz form,
    // until the name is free.
    while (nameTaken(name)) {
        stamp = stamp.addMSecs(1);
        name = QStringLiteral("Plan") + stamp.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    }
    planList->insertRow(n);
    auto *item = new QTableWidgetItem(name);
    planList->setItem(n, 0, item);
    planList->setCurrentCell(n, 0);
    // The new name opens for editing at once. The plan is stored in the model by savePlan, which
    // the name cell's change reaches.
    planList->editItem(item);

    detailTable->setRowCount(0);
    // A new plan starts with a single detail row for program 1, stored by saveDetail into row n,
    // which is current by now.
    detailTable->insertRow(0);
    detailTable->setCellWidget(0, 0, detailCombo(1));
    fillDetailRow(0, 1);
    saveDetail();

    // The detail is read back from the model so the table shows what was actually stored.
    showDetail(n, 0);
    // n is the row count before the insert, so when n is maxPlans - 1 this add filled the last
    // slot. With maxPlans 255, n is 254 and there are now 255 plans.
    if (n == maxPlans - 1)
        planAddButton->setEnabled(false);
    planModel->submit();
}

void PlanEdit::savePlan(int row, int col)
{
    if (row < 0 || col < 0)
        return;
    QTableWidgetItem *item = planList->item(row, col);
    if (!item)
        return;
    const QString name = item->text();
    if (!name.isEmpty()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("select * from plan where Name = ?"));
        query.addBindValue(name);
        // finish() releases the query before the model writes to the same table.
        const bool found = query.exec() && query.next();
        query.finish();
        // A name is accepted if no plan has it, or if it is this row's own stored name, which
        // means it was left unchanged.
        if (!found || name == storedName(row)) {
            // A row past the model's end is a new plan, and it gets its model row here.
            if (planModel->rowCount() <= row)
                planModel->insertRow(planModel->rowCount());
            planModel->setData(planModel->index(row, 0), name, Qt::EditRole);
            planModel->submit();
            showDetail(row, 0);
            return;
        }
        QMessageBox::warning(this, tr("Warning"), tr("The name is already exist!"), QMessageBox::Ok);
    } else if (pageActive()) {
        QMessageBox::warning(this, tr("Warning"), tr("The name shouldn't be empty!"), QMessageBox::Ok);
    }
    // The refused text is replaced by the stored name, or by an empty string for a row the model
    // does not hold.
    item->setText(storedName(row));
}

void PlanEdit::planRemove()
{
    const QList<int> rows = selectedRows(planList);
    if (QMessageBox::warning(this, tr("Delete"), tr("Delete the selected items?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // One reason for every row this removes, and for what follows from it; asked before anything
    // is written.
    ChangeReason::Batch oneReason;
    if (!ChangeReason::obtain(ChangeReason::Kind::Deletion))
        return;
    planModel->submit();
    followCurrentPlan = false;
    // Rows are removed from the highest to the lowest so that earlier indices stay valid. For rows
    // 1 and 3, row 3 goes first, then row 1.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        planList->removeRow(*it);
        // The list and the model are removed row for row, so both must hold the same rows in the
        // same order.
        planModel->removeRow(*it);
    }
    followCurrentPlan = true;
    // Deleted rows linger as blanks until the table is read again.
    planModel->select();
    fetchAll(planModel);
    if (!planAddButton->isEnabled())
        planAddButton->setEnabled(true);
    // Row 0 is shown after a removal, whichever plan was current before it.
    planList->setCurrentCell(0, 0);
    showDetail(0, 0);
    if (planList->rowCount() == 0)
        emit detailDisable(true);
    planModel->submit();
    planStatusRefresh();
}

void PlanEdit::detailAdd()
{
    setFocus(Qt::OtherFocusReason);
    const int row = detailTable->rowCount();
    detailTable->insertRow(row);
    detailTable->setCellWidget(row, 0, detailCombo(1));
    fillDetailRow(row, 1);
    detailTable->setCurrentCell(row, 0);
    // The add button is disabled once the table holds maxDetails rows.
    if (row + 1 >= maxDetails)
        detailAddButton->setEnabled(false);
    saveDetail();
}

void PlanEdit::detailRemove()
{
    const QList<int> rows = selectedRows(detailTable);
    if (rows.isEmpty()) {
        QMessageBox::warning(this, tr("Waring"), tr("No items selected."), QMessageBox::Ok);
        return;
    }
    // Removing every row is refused, so a plan always keeps at least one program.
    if (rows.size() >= detailTable->rowCount()) {
        QMessageBox::warning(this, tr("Waring"), tr("The programs shouldn't be empty!"), QMessageBox::Ok);
        return;
    }
    if (QMessageBox::warning(this, tr("Delete"), tr("Delete the selected items?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // One reason for every row this removes, and for what follows from it; asked before anything
    // is written.
    ChangeReason::Batch oneReason;
    if (!ChangeReason::obtain(ChangeReason::Kind::Edit))
        return;
    // Rows are removed from the last to the first, as in planRemove.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        detailTable->removeRow(*it);
    if (!detailAddButton->isEnabled())
        detailAddButton->setEnabled(true);
    saveDetail();
}

void PlanEdit::planStatusRefresh()
{
    planRemoveButton->setEnabled(planList->selectionModel()->hasSelection());
    // This only disables the add button. It is enabled again by planRemove and progDelete once
    // rows are gone.
    if (planList->rowCount() >= maxPlans)
        planAddButton->setEnabled(false);
}

void PlanEdit::detailStatusRefresh()
{
    detailRemoveButton->setEnabled(detailTable->selectionModel()->hasSelection());
    // Unlike the plan button, this one is set both ways from the row count.
    detailAddButton->setEnabled(detailTable->rowCount() < maxDetails);
}

void PlanEdit::progDelete(int count)
{
    // There is no cancel button: a half-updated set of plans would refer to programs that no
    // longer exist.
    QProgressDialog progress(tr("Update plans..."), QString(), 0, planModel->rowCount(), this,
                             Qt::Dialog | Qt::CustomizeWindowHint);
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::WindowModal);
    progress.setValue(0);

    planModel->submit();
    // A count below 1 means no programs are left, so every plan is deleted. programNumbers stays
    // empty, and planAdd warns until refreshNumbers runs again.
    if (count < 1) {
        programNumbers.clear();
        // One statement, so that plans sharing a name and list cannot survive a row-wise delete.
        AuditedTableModel::removeAllRows(planModel->database(), AuditedTableModel::Kind::Plan);
        int step = 0;
        followCurrentPlan = false;
        // The list is emptied row by row with followCurrentPlan off, so no detail is loaded from a
        // table that is already empty.
        while (planList->rowCount() > 0) {
            planList->removeRow(0);
            progress.setValue(++step);
        }
        followCurrentPlan = true;
        planModel->select();
        fetchAll(planModel);
        if (!planAddButton->isEnabled())
            planAddButton->setEnabled(true);
        showDetail(0, 0);
        // The table is cleared again explicitly, because showDetail returns without clearing it
        // when the current row is below 0.
        detailTable->setRowCount(0);
        emit detailDisable(true);
    } else {
        for (int row = 0; row < planModel->rowCount(); ++row) {
            const QModelIndex cell = planModel->index(row, 1);
            const QString before = cell.data(Qt::DisplayRole).toString();
            QStringList list = splitList(before);
            // Numbers above count are dropped, but a list down to one entry has that entry
            // replaced by "1". With count 4, "5,7" first loses 5, and then 7 becomes "1", giving
            // "1". "2,5,7" becomes "2".
            for (int i = 0; i < list.size();) {
                if (list.at(i).toInt() <= count) {
                    ++i;
                } else if (list.size() < 2) {
                    list[i] = QStringLiteral("1");
                    ++i;
                } else {
                    list.removeAt(i);
                }
            }
            const QString after = list.join(QLatin1Char(','));
            // Only plans whose list changed are written, so untouched plans get no write of their
            // own.
            if (after != before) {
                // Each row is written on its own: the model refuses to change a second row while
                // one is still pending.
                planModel->setData(cell, EditorRules::storedText(after), Qt::EditRole);
                planModel->submit();
            }
            progress.setValue(row + 1);
        }
        // The numbers are rebuilt from the program table, and the current plan is shown again with
        // the reduced lists.
        refreshNumbers();
    }
    planModel->submit();
    progress.setValue(progress.maximum());
    planStatusRefresh();
}

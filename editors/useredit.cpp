/*
 * Edits the user table as a grid with add and remove buttons, capped at maxUsers rows. Edits go
 * through a LineDelegate whose signals drive this page: entering an editor disables both buttons,
 * leaving it re-enables them through showme, and a rejected cell lands in itemInvalidProcess. A
 * newly added row is kept unwritten in the model, with valid false, until it gets an accepted
 * name; re-reading the table with select discards it. Every read fetches all rows, so rowCount is
 * the whole table when compared with the cap.
 */
#include "useredit.h"

#include "editors/celltableview.h"
#include "editors/changedelsewhere.h"
#include "editors/editorvalidators.h"
#include "editors/linedelegate.h"
#include "store/rowidtablemodel.h"

#include "store/auditedtablemodel.h"
#include "store/changereason.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSqlTableModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

UserEdit::UserEdit(QWidget *parent)
    : QWidget(parent)
    , db(QSqlDatabase::database())
{
    // The model has to exist before the view is given it below.
    loadData();

    userView = new CellTableView(this);
    userView->setModel(userModel);
    userView->setSelectionBehavior(QAbstractItemView::SelectRows);
    userView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    userView->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    userView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    userView->horizontalHeader()->setStretchLastSection(true);
    userView->setColumnWidth(0, 300);
    userView->setShowGrid(true);
    userView->setEditTriggers(QAbstractItemView::DoubleClicked);

    delegate = new LineDelegate(this);
    userView->setItemDelegate(delegate);
    connect(delegate, &LineDelegate::itemInvalid, this, &UserEdit::itemInvalidProcess);
    connect(delegate, &LineDelegate::enterEditor, this, &UserEdit::enterEditor);
    connect(delegate, &LineDelegate::exitEditor, this, &UserEdit::exitEditorProcess);
    connect(delegate, &LineDelegate::nameOverflow, this, &UserEdit::nameOverflow);
    connect(userView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &UserEdit::showme);
    // The view writes the model's pending row whenever another row becomes current. A new user
    // must stay unwritten until it has a valid name, so this page submits by itself.
    disconnect(userView->selectionModel(), SIGNAL(currentRowChanged(QModelIndex,QModelIndex)), userModel,
               SLOT(submit()));

    userAddButton = new QToolButton(this);
    userAddButton->setIcon(QIcon(QStringLiteral(":/add")));
    userAddButton->setToolTip(tr("Add a new user ID"));
    userAddButton->setAutoRaise(true);
    connect(userAddButton, &QToolButton::clicked, this, &UserEdit::userAdd);
    // rowCount is the full table here because loadData fetched every row.
    if (userModel->rowCount() >= maxUsers)
        userAddButton->setEnabled(false);

    userRemoveButton = new QToolButton(this);
    userRemoveButton->setIcon(QIcon(QStringLiteral(":/rem")));
    userRemoveButton->setToolTip(tr("Delete the selected user ID"));
    userRemoveButton->setAutoRaise(true);
    connect(userRemoveButton, &QToolButton::clicked, this, &UserEdit::userRemove);
    userRemoveButton->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(userAddButton);
    buttons->addWidget(userRemoveButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(userView);
}

UserEdit::~UserEdit()
{
    // An editor still open is committed while the window goes away; by then nothing of this
    // page may answer it.
    delegate->disconnect(this);
}

void UserEdit::loadData()
{
    // Reloading keeps the model the view already shows.
    if (!userModel) {
        userModel = new AuditedTableModel(AuditedTableModel::Kind::User, this, db);
        userModel->setTable(QStringLiteral("userid"));
        // The callback reloads through this same method, which reuses the existing model instead
        // of making a new one.
        new ChangedElsewhere(qobject_cast<RowIdTableModel *>(userModel), this, [this] { loadData(); });
    }
    userModel->select();
    // Fetching every row makes rowCount the table's full size, which the add button's cap relies
    // on.
    while (userModel->canFetchMore())
        userModel->fetchMore();
    userModel->setHeaderData(0, Qt::Horizontal, tr("Name"));
    userModel->setHeaderData(1, Qt::Horizontal, tr("Notes"));
}

void UserEdit::userAdd()
{
    // Focus moves to the page first, away from any cell editor, before the pending row is
    // submitted.
    setFocus(Qt::OtherFocusReason);
    userModel->submit();
    const int n = userModel->rowCount();
    // The new row goes at the end; with 254 users it becomes the 255th, and the cap check below
    // disables adding.
    userModel->insertRow(n);
    const QModelIndex name = userModel->index(n, 0);
    userModel->setData(name, EditorRules::storedText(QString()), Qt::EditRole);
    userView->setCurrentIndex(name);
    userView->edit(name);
    enterEditor(name);
    // valid stays false until the delegate reports the editor's exit, so showme leaves the buttons
    // off meanwhile.
    valid = false;
    if (n == maxUsers - 1)
        userAddButton->setEnabled(false);
}

void UserEdit::userRemove()
{
    // Row numbers are collected before the confirmation and reason dialogs run.
    QList<int> rows;
    const QModelIndexList selected = userView->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    if (QMessageBox::warning(this, tr("Delete"), tr("Delete the selected items?"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // One reason for every row this removes, and for what follows from it; asked before anything
    // is written.
    ChangeReason::Batch oneReason;
    if (!ChangeReason::obtain(ChangeReason::Kind::Deletion))
        return;
    // Removing from the highest row down keeps lower indices in place: for rows 2 and 5, row 5
    // goes first and row 2 still names the same user.
    std::sort(rows.begin(), rows.end());
    userModel->submit();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        userModel->removeRow(*it);
    // Deleted rows linger as blanks until the table is read again.
    userModel->select();
    while (userModel->canFetchMore())
        userModel->fetchMore();
    // Removal frees room below the cap, so adding is offered again.
    if (!userAddButton->isEnabled())
        userAddButton->setEnabled(true);
    showme();
}

void UserEdit::showme()
{
    // While a new row is unfinished, the buttons stay as enterEditor left them; only the cells are
    // repainted.
    if (!valid) {
        userView->viewport()->update();
        return;
    }
    userRemoveButton->setEnabled(userView->selectionModel()->hasSelection());
    if (userModel->rowCount() < maxUsers)
        userAddButton->setEnabled(true);
}

void UserEdit::enterEditor(const QModelIndex &)
{
    userAddButton->setEnabled(false);
    userRemoveButton->setEnabled(false);
}

void UserEdit::exitEditorProcess(const QModelIndex &)
{
    valid = true;
    showme();
}

void UserEdit::nameOverflow()
{
    setFocus(Qt::OtherFocusReason);
}

bool UserEdit::pageActive() const
{
    // Only the window counts, not the page: a tab switch hides the page before its open editor
    // loses the focus, and that commit must still be answered.
    return isActiveWindow();
}

void UserEdit::itemInvalidProcess(const QModelIndex &index, const QString &oldText, int code)
{
    const int row = index.row();
    // With the window inactive, no dialog is shown: re-reading the table drops the rejected input,
    // including an unwritten new row, and the edit counts as ended.
    if (!pageActive()) {
        userModel->select();
        exitEditorProcess(index);
        return;
    }

    QString text;
    switch (code) {
    case LineDelegate::Empty:
        text = tr("The name shouldn't be empty.");
        break;
    case LineDelegate::Duplicate:
        text = tr("The name is already exist.");
        break;
    default:
        text = tr("The name you typed is too long.");
        break;
    }
    QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);

    // A non-empty oldText means an existing name was edited: it is put back and written, and the
    // row is kept.
    if (!oldText.isEmpty()) {
        userModel->setData(userModel->index(row, 0), oldText, Qt::EditRole);
        userModel->submit();
        userModel->select();
        valid = true;
        showme();
        return;
    }

    valid = false;
    // Enter keeps what was just typed: removing it takes a deliberate Yes.
    const auto answer = QMessageBox::warning(this, tr("Warning"), tr("Remove this item?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Re-reading the table discards the unwritten new row whatever the answer.
    userModel->select();
    if (answer != QMessageBox::Yes) {
        // On No, a blank row is inserted at the same position and its editor reopened; valid stays
        // false, so the buttons stay off.
        userModel->insertRow(row);
        const QModelIndex name = userModel->index(row, 0);
        userModel->setData(name, EditorRules::storedText(QString()), Qt::EditRole);
        userView->setCurrentIndex(name);
        userView->edit(name);
        return;
    }
    valid = true;
    showme();
}

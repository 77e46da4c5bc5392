#include "programedit.h"

#include "editors/changedelsewhere.h"
#include "editors/celltableview.h"
#include "editors/comboxdelegate.h"
#include "editors/editorvalidators.h"
#include "editors/limitsuggestdialog.h"
#include "store/auditedtablemodel.h"
#include "store/changereason.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

ProgramEdit::ProgramEdit(QWidget *parent)
    : QWidget(parent)
    , db(QSqlDatabase::database())
{
    loadData();

    programView = new CellTableView(this);
    programView->setModel(programModel);
    programView->setSelectionBehavior(QAbstractItemView::SelectRows);
    programView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    programView->setColumnWidth(0, 350);
    programView->setColumnWidth(1, 350);
    programView->horizontalHeader()->setStretchLastSection(true);
    programView->setShowGrid(true);
    programView->setEditTriggers(QAbstractItemView::DoubleClicked);

    delegate = new ComboxDelegate(this);
    programView->setItemDelegate(delegate);
    connect(programView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ProgramEdit::showme);
    connect(programView->selectionModel(), &QItemSelectionModel::currentChanged, this, &ProgramEdit::showme);
    connect(programView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                const int held = heldRow();
                if (held >= 0 && current.row() != held && !droppingHeld)
                    keepHeldProgram();
            });
    connect(delegate, &ComboxDelegate::enterEditor, this, &ProgramEdit::enterEditor);
    connect(delegate, &ComboxDelegate::exitEditor, this, &ProgramEdit::exitEditorProcess);
    // The view is still busy with the committing editor when a cell is stored; the next one can
    // only be opened once that editor is closed.
    connect(delegate, &ComboxDelegate::editNextColumn, this, &ProgramEdit::editNext, Qt::QueuedConnection);
    connect(delegate, &ComboxDelegate::itemInvalid, this, &ProgramEdit::itemInvalidProcess);
    connect(delegate, &ComboxDelegate::nameOverflow, this, &ProgramEdit::nameOverflow);

    progAddButton = new QToolButton(this);
    progAddButton->setIcon(QIcon(QStringLiteral(":/add")));
    progAddButton->setToolTip(tr("Add a new program"));
    progAddButton->setAutoRaise(true);
    connect(progAddButton, &QToolButton::clicked, this, &ProgramEdit::progAdd);
    if (programCount > maxPrograms - 1)
        progAddButton->setEnabled(false);

    progRemoveButton = new QToolButton(this);
    progRemoveButton->setIcon(QIcon(QStringLiteral(":/rem")));
    progRemoveButton->setToolTip(tr("Delete the selected program"));
    progRemoveButton->setAutoRaise(true);
    connect(progRemoveButton, &QToolButton::clicked, this, &ProgramEdit::progRemove);
    progRemoveButton->setEnabled(false);

    auto *suggestAction = new QAction(tr("Suggest limits..."), this);
    // A button takes the icon text, which would otherwise lose the dots that say a window follows.
    suggestAction->setIconText(suggestAction->text());
    connect(suggestAction, &QAction::triggered, this, &ProgramEdit::suggestLimits);
    progSuggestButton = new QToolButton(this);
    progSuggestButton->setDefaultAction(suggestAction);
    progSuggestButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    progSuggestButton->setAutoRaise(true);
    programView->setContextMenuPolicy(Qt::ActionsContextMenu);
    programView->addAction(suggestAction);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(progAddButton);
    buttons->addWidget(progRemoveButton);
    buttons->addWidget(progSuggestButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(programView);
}

ProgramEdit::~ProgramEdit()
{
    // An editor still open is committed while the window goes away; by then nothing of this
    // page may answer it.
    delegate->disconnect(this);
    keepHeldProgram();
}

int ProgramEdit::heldRow() const
{
    return auditedModel ? auditedModel->heldRow() : -1;
}

void ProgramEdit::keepHeldProgram()
{
    if (auditedModel && auditedModel->heldRow() >= 0) {
        auditedModel->writeHeldRow();
        emit progNew();
    }
}

void ProgramEdit::loadData()
{
    // Reloading keeps the model the view already shows.
    if (!programModel) {
        auditedModel = new AuditedTableModel(AuditedTableModel::Kind::Program, this, db);
        auditedModel->setRequiredColumns(
            {ComboxDelegate::Location, ComboxDelegate::Surface, ComboxDelegate::Lower, ComboxDelegate::Upper});
        programModel = auditedModel;
        programModel->setTable(QStringLiteral("program"));
        new ChangedElsewhere(qobject_cast<RowIdTableModel *>(programModel), this, [this] { loadData(); });
    }
    programModel->select();
    programModel->setHeaderData(0, Qt::Horizontal, tr("Location"));
    programModel->setHeaderData(1, Qt::Horizontal, tr("Surface"));
    programModel->setHeaderData(2, Qt::Horizontal, tr("Lower"));
    programModel->setHeaderData(3, Qt::Horizontal, tr("Upper"));
    programModel->setHeaderData(4, Qt::Horizontal, tr("Notes"));
    fetchAll();
    programCount = programModel->rowCount();
}

void ProgramEdit::fetchAll()
{
    // Row positions are program numbers, so the whole table has to be in the model.
    while (programModel->canFetchMore())
        programModel->fetchMore();
}

void ProgramEdit::progAdd()
{
    setFocus(Qt::OtherFocusReason);
    keepHeldProgram();
    programModel->submit();
    const int row = programCount;
    programModel->insertRow(row);
    programModel->setData(programModel->index(row, 0), EditorRules::storedText(QString()), Qt::EditRole);
    programModel->submit();
    valid = false;
    ++programCount;
    fetchAll();
    programView->scrollToBottom();
    const QModelIndex location = programModel->index(row, 0);
    programView->setCurrentIndex(location);
    programView->edit(location);
}

void ProgramEdit::editNext(const QModelIndex &index)
{
    fetchAll();
    const int row = index.row();
    const int column = index.column() == ComboxDelegate::Upper ? ComboxDelegate::Lower : index.column() + 1;
    if (row < 0 || row >= programModel->rowCount() || column > ComboxDelegate::Upper)
        return;
    const QModelIndex next = programModel->index(row, column);
    if (next.data(Qt::DisplayRole).toString().isEmpty()) {
        programView->setCurrentIndex(next);
        programView->edit(next);
    }
}

void ProgramEdit::exitEditorProcess(const QModelIndex &index)
{
    fetchAll();
    const QModelIndex current = programModel->index(index.row(), index.column());
    if (current.isValid())
        programView->setCurrentIndex(current);
    if (programCount <= maxPrograms - 1)
        progAddButton->setEnabled(true);
    emit progNew();
    valid = true;
    // The row usually stays selected, so no selection change would free the remove button.
    showme();
}

void ProgramEdit::enterEditor(const QModelIndex &)
{
    progAddButton->setEnabled(false);
    progRemoveButton->setEnabled(false);
    progSuggestButton->defaultAction()->setEnabled(false);
}

void ProgramEdit::showme()
{
    if (!valid)
        return;
    progSuggestButton->defaultAction()->setEnabled(true);
    progRemoveButton->setEnabled(programView->selectionModel()->hasSelection());
    if (programCount <= maxPrograms - 1)
        progAddButton->setEnabled(true);
}

void ProgramEdit::nameOverflow()
{
    setFocus(Qt::OtherFocusReason);
}

bool ProgramEdit::pageActive() const
{
    // Only the window counts, not the page: a tab switch hides the page before its open editor
    // loses the focus, and that commit must still be answered.
    return isActiveWindow();
}

void ProgramEdit::removeProgram(int row)
{
    // The program being added is the one the rejected cell belongs to; removing it by its own row
    // keeps an older program from being taken instead. A held one is only dropped from the model,
    // and the current row moving away from it meanwhile must not write it.
    droppingHeld = true;
    programModel->removeRow(row);
    droppingHeld = false;
    programModel->submit();
    programModel->select();
    fetchAll();
    programCount = programModel->rowCount();
    // Plans may already list the removed number (it was offered once its first cell was stored).
    emit progDelete(programCount);
}

void ProgramEdit::itemInvalidProcess(const QModelIndex &index, const QString &oldText, int code)
{
    const int row = index.row();
    const int column = index.column();
    // A new program not yet written: what was typed into it lives only in the model, so the
    // table is not read again over it.
    const bool held = heldRow() == row;

    if (!pageActive()) {
        bool drop = programModel->index(row, column).data(Qt::EditRole).toString().trimmed().isEmpty();
        if (held) {
            // Only a new program with nothing typed into it goes; the rest waits for the user's return.
            for (int c = ComboxDelegate::Location; c <= ComboxDelegate::Notes; ++c) {
                if (!programModel->index(row, c).data(Qt::EditRole).toString().trimmed().isEmpty())
                    drop = false;
            }
        } else {
            programModel->select();
            fetchAll();
            drop = programModel->index(row, column).data(Qt::EditRole).toString().trimmed().isEmpty();
        }
        if (drop)
            removeProgram(row);
        exitEditorProcess(index);
        return;
    }

    QString text;
    switch (code) {
    case ComboxDelegate::Empty:
        text = tr("The cell shouldn't be empty.");
        break;
    case ComboxDelegate::Duplicate:
        text = tr("The itme is already exist.");
        break;
    case ComboxDelegate::LimitOrder:
        text = tr("The lower and upper are not valid.");
        break;
    default:
        text = tr("The name you typed is too long.");
        break;
    }
    QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);

    bool removed = false;
    if (oldText.isEmpty()) {
        // Enter keeps what was just typed: removing it takes a deliberate Yes.
        if (QMessageBox::warning(this, tr("Warning"), tr("Remove this item?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
            == QMessageBox::Yes) {
            if (!held) {
                programModel->select();
                fetchAll();
            }
            removeProgram(row);
            removed = true;
        }
    }

    if (!held || removed) {
        programModel->select();
        fetchAll();
    }

    if (oldText.isEmpty()) {
        programView->scrollToBottom();
        if (!removed) {
            const QModelIndex cell = programModel->index(row, column);
            // A read of the table would have released the rejected editor, which is still
            // committing; the held row is not read again, so the view lets go of it here.
            if (held)
                programView->reset();
            programView->setCurrentIndex(cell);
            programView->edit(cell);
            valid = false;
            return;
        }
        valid = true;
        showme();
    }
    exitEditorProcess(index);
}

void ProgramEdit::progRemove()
{
    QList<int> rows;
    const QModelIndexList selected = programView->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    delegate->blockSignals(true);
    if (QMessageBox::warning(this, tr("Delete"),
                             tr("Delete the selected programs,the plans will also be changed.\nContinue?"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        delegate->blockSignals(false);
        return;
    }
    // One reason for every row this removes, and for what follows from it; asked before anything
    // is written.
    ChangeReason::Batch oneReason;
    if (!ChangeReason::obtain(ChangeReason::Kind::Deletion)) {
        delegate->blockSignals(false);
        return;
    }
    // A program left incomplete is kept as typed, then removed with the others if chosen.
    keepHeldProgram();
    programModel->submit();
    // The programs and the plans that list them change together: a crash half-way must leave
    // neither some of the programs removed nor plans naming programs that are gone.
    QSqlDatabase database = programModel->database();
    const bool inTransaction = database.transaction();
    if (!rows.isEmpty() && rows.size() == programModel->rowCount()) {
        AuditedTableModel::removeAllRows(programModel->database(), AuditedTableModel::Kind::Program);
    } else {
        std::sort(rows.begin(), rows.end());
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            programModel->removeRow(*it);
    }
    delegate->blockSignals(false);
    programModel->submit();
    // Deleted rows linger as blanks until the table is read again, and positions are numbers.
    programModel->select();
    progAddButton->setEnabled(true);
    fetchAll();
    programCount = programModel->rowCount();
    emit progDelete(programCount);
    if (inTransaction && !database.commit()) {
        database.rollback();
        programModel->select();
        fetchAll();
        programCount = programModel->rowCount();
    }
}

void ProgramEdit::suggestLimits()
{
    // Limits are only changed on complete rows with no editor open on them.
    if (!valid)
        return;
    setFocus(Qt::OtherFocusReason);
    if (!valid)
        return;
    keepHeldProgram();
    LimitSuggestDialog dialog(this);
    dialog.exec();
}

ProgramEdit::LimitChange ProgramEdit::setLimits(int row, const QStringList &key, int lower, int upper,
                                                const QJsonObject &basis)
{
    fetchAll();
    if (row < 0 || row >= programModel->rowCount() || key.size() != 4)
        return LimitChange::RowChanged;
    for (int column = ComboxDelegate::Location; column <= ComboxDelegate::Upper; ++column) {
        if (programModel->index(row, column).data(Qt::EditRole).toString() != key.at(column))
            return LimitChange::RowChanged;
    }
    const QString lowerText = QString::number(lower);
    const QString upperText = QString::number(upper);
    const QRegularExpression digits(EditorRules::limitPattern);
    if (lower < 1 || upper < 1 || !digits.match(lowerText).hasMatch() || !digits.match(upperText).hasMatch())
        return LimitChange::OutOfRange;
    if (lower >= upper)
        return LimitChange::OutOfOrder;
    if ((lowerText != key.at(ComboxDelegate::Lower) || upperText != key.at(ComboxDelegate::Upper))
        && ComboxDelegate::keyTaken(key.at(ComboxDelegate::Location), key.at(ComboxDelegate::Surface), lowerText,
                                    upperText))
        return LimitChange::Duplicate;

    auto *audited = qobject_cast<AuditedTableModel *>(programModel);
    if (audited) {
        audited->setBasisOfNextChange(basis);
        audited->clearReasonRefused();
    }
    programModel->setData(programModel->index(row, ComboxDelegate::Lower), lowerText, Qt::EditRole);
    programModel->setData(programModel->index(row, ComboxDelegate::Upper), upperText, Qt::EditRole);
    const bool written = programModel->submit();
    if (audited)
        audited->setBasisOfNextChange({});
    if (!written)
        programModel->revertAll();
    programModel->select();
    fetchAll();
    programCount = programModel->rowCount();
    if (!written)
        return audited && audited->wasReasonRefused() ? LimitChange::NoReason : LimitChange::WriteFailed;
    emit progNew();
    return LimitChange::Written;
}

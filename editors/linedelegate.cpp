/*
 * An item delegate that edits names in column 0 and notes in column 1, leaving other columns to
 * the default editor. setEditorData announces entry through enterEditor. setModelData trims the
 * text and passes it through EditorRules::storedText; notes are committed as they are, while names
 * are checked for byte length, emptiness and duplicates in turn. A failed check is reported
 * through itemInvalid, and a commit through exitEditor. currentEditor tracks the open name editor
 * so that eventFilter can hold back Escape in it.
 */
#include "linedelegate.h"

#include "editors/editorvalidators.h"
#include "editors/wordfilter.h"
#include "store/gbk.h"

#include <QKeyEvent>
#include <QLineEdit>

LineDelegate::LineDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QWidget *LineDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    switch (index.column()) {
    case 0: {
        auto *edit = new QLineEdit(parent);
        WordFilter::install(edit, EditorRules::namePattern);
        connect(edit, &QLineEdit::textChanged, this, &LineDelegate::textCheck);
        // Only name editors are tracked here.
        currentEditor = edit;
        return edit;
    }
    case 1: {
        auto *edit = new QLineEdit(parent);
        edit->setValidator(EditorRules::plainValidator(EditorRules::notesPattern, edit));
        return edit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void LineDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The override is const, but emitting a signal needs a non-const object.
    emit const_cast<LineDelegate *>(this)->enterEditor(index);
    QStyledItemDelegate::setEditorData(editor, index);
}

void LineDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *self = const_cast<LineDelegate *>(this);
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QString text = EditorRules::storedText(edit->text().trimmed());
    const QString old = index.data(Qt::DisplayRole).toString();

    if (index.column() == 1) {
        model->setData(index, text, Qt::EditRole);
        model->submit();
        currentEditor = nullptr;
        emit self->exitEditor(index);
        return;
    }

    // Checked in GBK bytes before anything is written, so the model keeps the old name.
    if (Gbk::byteLength(text) > EditorRules::nameBytes) {
        currentEditor = nullptr;
        emit self->itemInvalid(index, old, TooLong);
        return;
    }
    // Left in the model's cache on purpose: the page either restores the old name or drops the row.
    model->setData(index, text, Qt::EditRole);
    if (text.isEmpty()) {
        currentEditor = nullptr;
        emit self->itemInvalid(index, old, Empty);
        return;
    }
    // The value read back from the model is what gets compared, not the typed text.
    const QString stored = index.data(Qt::DisplayRole).toString();
    int same = 0;
    // The edited row counts itself, so a count of 1 means the name is unique, and 2 or more means
    // it is a duplicate.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Qt::DisplayRole).toString() == stored)
            ++same;
    }
    currentEditor = nullptr;
    if (same < 2) {
        model->submit();
        emit self->exitEditor(index);
    } else {
        emit self->itemInvalid(index, old, Duplicate);
    }
}

void LineDelegate::textCheck(const QString &text)
{
    // Runs on every change to the text, so the warning appears while the user is still typing.
    if (Gbk::byteLength(text) > EditorRules::nameBytes)
        emit nameOverflow();
}

bool LineDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Returning true keeps the base filter from handling Escape, which would close the name editor
    // without going through setModelData.
    if (event->type() == QEvent::KeyPress && currentEditor && object == currentEditor
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QStyledItemDelegate::eventFilter(object, event);
}

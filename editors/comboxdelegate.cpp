/*
 * Edits the cells of the program table, picking an editor by column and checking each entry before
 * it is written. createEditor builds the editor and records it as currentEditor, and setEditorData
 * fills it and announces enterEditor. setModelData trims and checks the text, then either hands
 * the refusal to reject, which clears currentEditor and emits itemInvalid with the old text, or
 * writes and submits it and emits exitEditor and editNextColumn. For a key column, keyTaken first
 * asks the database whether another program already holds the four key texts. eventFilter swallows
 * Escape in the current editor.
 */
#include "comboxdelegate.h"

#include "editors/editorvalidators.h"
#include "store/gbk.h"

#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>

ComboxDelegate::ComboxDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QWidget *ComboxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    switch (index.column()) {
    case Location:
    case Surface: {
        // Editable, with new texts inserted after the current item and duplicates refused, so a
        // typed text that is already listed adds no second item.
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::InsertAfterCurrent);
        combo->setDuplicatesEnabled(false);
        // The validator counts characters, at most 30; the GBK byte limit is checked separately by
        // textCheck while typing and by setModelData on commit.
        combo->lineEdit()->setValidator(EditorRules::wordValidator(EditorRules::placePattern, combo));

        // Offer every text this column already holds, once each, in table order.
        QStringList texts;
        const QAbstractItemModel *model = index.model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, index.column()).data(Qt::DisplayRole).toString();
            if (!text.isEmpty() && !texts.contains(text))
                texts.append(text);
        }
        // Prefix matching ignores case and offers the same list as a popup, so typing "kit" offers
        // "Kitchen".
        auto *completer = new QCompleter(texts, combo);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        combo->clear();
        combo->addItems(texts);
        combo->setCompleter(completer);
        // Every change of the typed text is measured in GBK bytes by textCheck.
        connect(combo->lineEdit(), &QLineEdit::textChanged, this, &ComboxDelegate::textCheck);
        editor = combo;
        break;
    }
    case Lower:
    case Upper: {
        auto *edit = new QLineEdit(parent);
        // At most four ASCII digits, and empty is accepted here; setModelData refuses the empty
        // text and raises values below 1.
        edit->setValidator(EditorRules::plainValidator(EditorRules::limitPattern, edit));
        editor = edit;
        break;
    }
    case Notes: {
        auto *edit = new QLineEdit(parent);
        // Up to 100 characters of any kind except commas and quotes.
        edit->setValidator(EditorRules::plainValidator(EditorRules::notesPattern, edit));
        editor = edit;
        break;
    }
    default:
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    // Remembered so that eventFilter knows which editor's Escape to swallow; the QPointer turns
    // null if the editor is deleted, and setModelData clears it on both write and rejection.
    currentEditor = editor;
    return editor;
}

void ComboxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Emitted on every filling of the editor, before its text is set; the const_cast is needed
    // because a signal cannot be emitted from a const method.
    emit const_cast<ComboxDelegate *>(this)->enterEditor(index);
    const QString text = index.data(Qt::DisplayRole).toString().trimmed();
    switch (index.column()) {
    case Lower:
    case Upper:
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(text);
            return;
        }
        break;
    case Location:
    case Surface:
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Only an exact, case-sensitive match selects an existing item; otherwise the stored
            // text goes into the edit field, so "kitchen" does not select "Kitchen".
            const int found = combo->findData(text, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (found >= 0)
                combo->setCurrentIndex(found);
            else
                combo->setEditText(text);
            return;
        }
        break;
    default:
        break;
    }
    // Reached by the other columns and by an editor of an unexpected type.
    QStyledItemDelegate::setEditorData(editor, index);
}

void ComboxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *self = const_cast<ComboxDelegate *>(this);
    const int row = index.row();
    const int column = index.column();
    // The text before the edit, handed on with any rejection so that the page can restore it.
    const QString old = index.data(Qt::DisplayRole).toString();
    QString text;

    // Reads another limit of the same row as a number; an empty or non-numeric cell gives 0.
    auto limitOf = [model, row](int col) { return model->index(row, col).data(Qt::EditRole).toString().toInt(); };

    switch (column) {
    case Notes:
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            model->setData(index, EditorRules::storedText(edit->text()), Qt::EditRole);
        model->submit();
        currentEditor = nullptr;
        emit self->exitEditor(index);
        return;
    case Upper: {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        text = edit ? edit->text().trimmed() : QString();
        // An empty limit is refused with code Empty, and the old value stays.
        if (text.isEmpty()) {
            reject(index, old, Empty);
            return;
        }
        const int lower = limitOf(Lower);
        int upper = text.toInt();
        // The validator lets only digits through, so a typed "0" or "0000" is stored as "1".
        if (upper < 1) {
            text = QStringLiteral("1");
            upper = 1;
        }
        // With Lower 50, an Upper of 50 or 30 is refused. An empty Lower reads as 0, so any Upper
        // of 1 or more passes.
        if (upper <= lower) {
            // Limits typed for the first time in the wrong order: the other one has to be typed again.
            if (old.isEmpty()) {
                // The Lower cell is emptied and submitted, so that both limits of the row must be
                // typed again.
                model->setData(model->index(row, Lower), EditorRules::storedText(QString()), Qt::EditRole);
                model->submit();
            }
            reject(index, old, LimitOrder);
            return;
        }
        break;
    }
    case Lower: {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        text = edit ? edit->text().trimmed() : QString();
        if (text.isEmpty()) {
            reject(index, old, Empty);
            return;
        }
        const int lower = text.toInt();
        const int upper = limitOf(Upper);
        if (lower < 1) {
            text = QStringLiteral("1");
        } else if (upper != 0 && lower >= upper) {
            if (old.isEmpty()) {
                model->setData(model->index(row, Upper), EditorRules::storedText(QString()), Qt::EditRole);
                model->submit();
            }
            reject(index, old, LimitOrder);
            return;
        }
        break;
    }
    case Location:
    case Surface: {
        auto *combo = qobject_cast<QComboBox *>(editor);
        text = combo ? combo->currentText().trimmed() : QString();
        if (text.isEmpty()) {
            reject(index, old, Empty);
            return;
        }
        // A validator pass is not enough: 16 Chinese characters are 32 GBK bytes and are refused
        // here with TooLong.
        if (Gbk::byteLength(text) > EditorRules::placeBytes) {
            reject(index, old, TooLong);
            return;
        }
        break;
    }
    default:
        // Other columns are written by the base delegate, with no submit and no signals.
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }

    // The row's key, with the edited column replaced by the new text. Columns Location to Upper
    // are 0 to 3, so key.at(col) is the text of column col.
    QStringList key;
    for (int col = Location; col <= Upper; ++col)
        key.append(col == column ? text : model->index(row, col).data(Qt::DisplayRole).toString());
    // The duplicate check runs only when every other key cell holds text and the edited text
    // differs from the old one.
    bool complete = true;
    for (int col = Location; col <= Upper; ++col) {
        if (col != column && key.at(col).isEmpty())
            complete = false;
    }
    if (complete && text != old && keyTaken(key.at(0), key.at(1), key.at(2), key.at(3))) {
        reject(index, old, Duplicate);
        return;
    }

    // storedText writes '' rather than a null text.
    model->setData(index, EditorRules::storedText(text), Qt::EditRole);
    model->submit();
    currentEditor = nullptr;
    emit self->exitEditor(index);
    // exitEditor comes before editNextColumn, so the page has finished with this cell before it
    // moves on.
    emit self->editNextColumn(index);
}

void ComboxDelegate::reject(const QModelIndex &index, const QString &old, Code code) const
{
    // Cleared before the signal: the page may open a fresh editor while handling it.
    currentEditor = nullptr;
    // The cast is needed because reject is const and emitting a signal is not.
    emit const_cast<ComboxDelegate *>(this)->itemInvalid(index, old, code);
}

bool ComboxDelegate::keyTaken(const QString &location, const QString &surface, const QString &lower,
                              const QString &upper)
{
    // Compared as stored texts, so "0050" and "50" are different limits.
    QSqlQuery query(QSqlDatabase::database());
    // One matching row is enough, so the query is read forward once.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from program where Location = ? and Surface = ? "
                                 "and Lower_ID = ? and Upper_ID = ?"));
    query.addBindValue(location);
    query.addBindValue(surface);
    query.addBindValue(lower);
    query.addBindValue(upper);
    // A query that cannot run counts as no twin found.
    return query.exec() && query.next();
}

void ComboxDelegate::textCheck(const QString &text)
{
    // Emitted on every change while the text stays over 30 bytes, not only the first time it
    // passes the limit.
    if (Gbk::byteLength(text) > EditorRules::placeBytes)
        emit nameOverflow();
}

bool ComboxDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Only an Escape press aimed at the editor last opened is eaten; returning true keeps the base
    // filter from closing that editor without a commit.
    if (event->type() == QEvent::KeyPress && currentEditor && object == currentEditor
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    // Every other event goes to the base filter, which ends the edit on Enter, Tab and loss of
    // focus.
    return QStyledItemDelegate::eventFilter(object, event);
}

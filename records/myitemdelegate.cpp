/*
 * Paints the Result column of the record table as a translated word with a coloured square, and
 * gives every column but Notes an editable combo box as its editor. The combo box lists the
 * column's current values, each once in row order, then the names the record page fills into the
 * public lists for User, Plan, Location and Surface. Notes, and any editor that is not a combo
 * box, fall back to the base delegate. Choosing an item or finishing typing both go through
 * emitCommitData, which hands the view the combo box so that setModelData stores its text.
 */
#include "myitemdelegate.h"

#include "store/valuecolumns.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPainter>
#include <QSet>

namespace {
constexpr int MarkerSize = 10;
}

MyItemDelegate::MyItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Codes 0, 1 and 2 give pass, caution and fail; any other code, including the -1 that paint passes
// for a value that is not a number, gives "Wrong!".
QString MyItemDelegate::resultWord(int code)
{
    switch (code) {
    case 0:
        return tr(" Pass");
    case 1:
        return tr(" Caution");
    case 2:
        return tr(" Fail");
    default:
        return tr("Wrong!");
    }
}

void MyItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != ValueColumn::Result) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    bool known = false;
    // A value that is not an integer leaves known false, so it shows as "Wrong!" and gets no
    // marker.
    const int code = index.model()->data(index, Qt::DisplayRole).toInt(&known);
    const QString text = resultWord(known ? code : -1);

    // Disabled is checked before inactive, so a disabled cell in an inactive window uses the
    // disabled colours.
    QPalette::ColorGroup group = QPalette::Normal;
    if (!(option.state & QStyle::State_Enabled))
        group = QPalette::Disabled;
    else if (!(option.state & QStyle::State_Active))
        group = QPalette::Inactive;

    const QRect r = option.rect;
    // Saved and restored so that the pen set here does not carry over to the next cell the view
    // paints.
    painter->save();
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(r, option.palette.brush(group, QPalette::Highlight));
        painter->setPen(option.palette.color(group, QPalette::HighlightedText));
    } else {
        painter->setPen(option.palette.color(group, QPalette::WindowText));
    }
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);

    // Codes outside pass, caution and fail get no marker: there is no colour that would be right.
    QColor marker;
    if (known && code == 0)
        marker = Qt::green;
    else if (known && code == 1)
        marker = Qt::yellow;
    else if (known && code == 2)
        marker = Qt::red;
    if (marker.isValid()) {
        // For a 200 by 30 cell at (0, 0) the square's corner is (130, 10), so the 10-pixel square
        // sits right of the word and centred on the cell's middle row.
        const int x = r.left() + 30 + r.width() / 2;
        const int y = r.top() - 5 + r.height() / 2;
        painter->fillRect(QRect(x, y, MarkerSize, MarkerSize), marker);
    }
    painter->restore();
}

QWidget *MyItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (index.column() == ValueColumn::Notes)
        return QStyledItemDelegate::createEditor(parent, option, index);

    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::InsertAfterCurrent);
    combo->setDuplicatesEnabled(false);

    // Values already used in this column first, each once and in row order, then the
    // configured names; a name found in both is deliberately offered twice.
    QStringList list;
    QSet<QString> seen;
    const QAbstractItemModel *model = index.model();
    // Reads every row's display text in this column, so opening an editor costs one pass over the
    // rows.
    const int rows = model->rowCount(index.parent());
    for (int row = 0; row < rows; ++row) {
        const QString text = model->index(row, index.column(), index.parent()).data(Qt::DisplayRole).toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            list.append(text);
        }
    }
    switch (index.column()) {
    case ValueColumn::User:
        list += userNames;
        break;
    case ValueColumn::Plan:
        list += planNames;
        break;
    case ValueColumn::Location:
        list += locations;
        break;
    case ValueColumn::Surface:
        list += surfaces;
        break;
    default:
        break;
    }

    auto *completer = new QCompleter(list, combo);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    combo->setCompleter(completer);
    combo->clear();
    combo->addItems(list);
    // The cell's text came from the same column, so the exact, case-sensitive search finds it
    // among the items.
    combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString(),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive));

    connect(combo, &QComboBox::activated, this, &MyItemDelegate::emitCommitData);
    connect(combo->lineEdit(), &QLineEdit::editingFinished, this, &MyItemDelegate::emitCommitData);
    return combo;
}

void MyItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (index.column() == ValueColumn::Notes || !combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString text = index.data(Qt::EditRole).toString();
    // Reads the edit role while the list holds display texts; a text with no matching item is put
    // in the line edit instead of being added.
    const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        combo->setCurrentIndex(found);
    else
        combo->setEditText(text);
}

void MyItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (index.column() == ValueColumn::Notes || !combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // An editable combo box's current text is what its line edit holds, so a typed name not in the
    // list is stored as typed.
    model->setData(index, combo->currentText(), Qt::EditRole);
}

void MyItemDelegate::emitCommitData()
{
    // The typed text arrives from the combo box's line edit; the view knows the combo box.
    QWidget *w = qobject_cast<QWidget *>(sender());
    if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget()))
        w = w->parentWidget();
    // A null sender, as when the slot is called directly, commits nothing.
    if (w)
        emit commitData(w);
}

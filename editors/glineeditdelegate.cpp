/*
 * Gives each cell of the plan list a line edit, with planNamePattern installed through WordFilter;
 * the base delegate reads and writes the text.
 */
#include "glineeditdelegate.h"

#include "editors/editorvalidators.h"
#include "editors/wordfilter.h"

#include <QLineEdit>

GLineEditDelegate::GLineEditDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QWidget *GLineEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    WordFilter::install(edit, EditorRules::planNamePattern);
    return edit;
}

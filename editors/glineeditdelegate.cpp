#include "glineeditdelegate.h"

#include "editors/editorvalidators.h"

#include <QLineEdit>

GLineEditDelegate::GLineEditDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QWidget *GLineEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setValidator(EditorRules::wordValidator(EditorRules::planNamePattern, edit));
    return edit;
}

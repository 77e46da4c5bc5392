#pragma once
#include <QStyledItemDelegate>

// Name editor of the plan list: word characters only, at most 30. The plan page checks the rest.
class GLineEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GLineEditDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

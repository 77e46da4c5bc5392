#pragma once
#include <QStringList>
#include <QStyledItemDelegate>

// Delegate of the record table: paints the Result column as a word with a coloured marker and
// offers an editable combo box holding the column's values plus the configured names, so that a
// corrected record keeps to the configuration's vocabulary.
class MyItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MyItemDelegate(QObject *parent = nullptr);

    // Filled by the record page whenever it re-reads the user, plan and program tables.
    QStringList userNames;
    QStringList planNames;
    QStringList locations;
    QStringList surfaces;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The word the Result column shows for a result code.
    static QString resultWord(int code);

public slots:
    void emitCommitData();
};

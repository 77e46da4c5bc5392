#pragma once
#include <QSqlDatabase>
#include <QSqlTableModel>

// The record table's model: chronological ordering on the Date and Time columns that survives
// the re-binding done on every filter change, and editability tied to the administrator privilege.
class MySqlTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit MySqlTableModel(QObject *parent = nullptr, QSqlDatabase db = QSqlDatabase());

    qint32 privilege = 0;
    qint32 sortColumn = -1;
    qint32 sortOrder = -1;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order) override;

protected:
    QString orderByClause() const override;
};

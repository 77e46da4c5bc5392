#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

// A table model for the configuration tables (users, programs, plans). These tables have no key
// of their own, so the plain model finds the row to change or delete by all its values, and two
// identical rows (an older version or another tool can leave them) would both be taken. This
// model names the row by SQLite's row identity instead (on a server: the hidden insertion
// sequence of the table's base table), and lists the rows in that order, which is the order the
// program numbers and the meter rely on.
class RowIdTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit RowIdTableModel(QObject *parent = nullptr, QSqlDatabase db = QSqlDatabase());

    bool select() override;

signals:
    // A write or removal found the row no longer as this model read it: another PC (or another
    // program) changed or removed it meanwhile. Nothing was written; the page should say so and
    // read the table again.
    void rowChangedElsewhere(bool removed);

protected:
    QString orderByClause() const override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;
    bool deleteRowFromTable(int row) override;

private:
    // The stored row's identity, or -1 when it is not known (a row added since the last read, or
    // a database without row identities); the plain model's way is used then.
    qint64 rowIdOf(int row) const;
    bool keyed() const;
    void findKey();
    QString keyTable() const;
    QString unchangedSince(const QSqlRecord &before) const;
    void bindUnchangedSince(QSqlQuery &query, qint64 id, const QSqlRecord &before) const;
    bool writtenOrChangedElsewhere(const QSqlQuery &query, qint64 id);

    QList<qint64> rowIds;
    // Where the identity is read and written: the table and "rowid" on data.db, the base table
    // and "seq" on a server; empty when there is none. Found for the table named in keySourceOf.
    QString keySource;
    QString keyColumn;
    QString keySourceOf;
};

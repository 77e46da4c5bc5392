#pragma once
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <functional>

// The record table's model: chronological ordering on the Date and Time columns that survives
// the re-binding done on every filter change, and editability tied to the administrator privilege.
class MySqlTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit MySqlTableModel(QObject *parent = nullptr, QSqlDatabase db = QSqlDatabase());

    // 1 while the administrator privilege is granted; any other value means not granted.
    qint32 privilege = 0;
    // The last sort request, kept here because re-binding the table forgets the base model's.
    // -1 until the first request; sortOrder is 0 ascending, 1 descending.
    qint32 sortColumn = -1;
    qint32 sortOrder = -1;
    // Asked before a sort request re-reads the table; false leaves the rows as they are (a pending
    // correction that could not be written would otherwise be read over).
    std::function<bool()> beforeSort;

    // The row's values as stored in the database, before any pending edit: they identify the
    // record, as the table has no key of its own.
    QSqlRecord storedValues(int row) const { return primaryValues(row); }

    // The SELECT the model lists the records with (its filter and order), for readers that go
    // through the rows themselves instead of through the model.
    QString listingStatement() const;

    // Why the last correction was not written, when the database itself did not refuse it: the
    // row no longer held the values the page read (another PC or program changed or deleted it).
    // NoReason: a reason was required and the person cancelled its question; what was typed stays
    // in the model, unwritten.
    enum class Refusal { None, ChangedElsewhere, RemovedElsewhere, NoReason };
    Refusal lastRefusal() const { return refusal; }
    void clearRefusal() { refusal = Refusal::None; }

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order) override;
    // On a server the rows are read a page at a time as the view asks for them (ServerListing);
    // data.db steps through its result lazily by itself.
    bool select() override;
    // A column without a label of its own is named as data.db spells it, also on a server (which
    // gives the names in lower case), so an export without labels writes the same header.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A correction was refused as lastRefusal() tells; emitted from inside the write.
    void correctionRefused();

protected:
    QString orderByClause() const override;
    QString selectStatement() const override;
    // A correction and its audit entries are written in one transaction: one entry per changed
    // column with the record's identifying values, the old and the new value.
    bool updateRowInTable(int row, const QSqlRecord &values) override;
    // A record removed through the model likewise, with every value it held.
    bool deleteRowFromTable(int row) override;

private:
    // The update itself, without its audit entries; *matched gets the number of rows updated.
    bool writeRow(int row, const QSqlRecord &values, int *matched);
    bool refuseWithoutReason();

    // Whether the rows are read in pages, and the order they are read in: the columns (positions)
    // before the row's physical address; none for the table's own order.
    bool paged() const;
    QList<int> pageOrder() const;

    Refusal refusal = Refusal::None;
    // Set while the base model runs its own select, which then only clears what it holds and
    // learns the listing's columns.
    bool emptyListing = false;
};

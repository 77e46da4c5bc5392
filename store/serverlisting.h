#pragma once
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QSqlResult>
#include <QString>
#include <QVariantList>

// The record table's listing on a server, read a page at a time as the view asks for rows.
//
// The server's driver would otherwise fetch the whole result of a SELECT before handing over its
// first row. Each page is a statement of its own that continues after the last row read (keyset
// reading): the listing's order ends in the row's physical address, so it is total, and a record
// stored or removed by another PC between two pages neither repeats nor skips a row that
// stayed. The rows read are kept, so the model steps back and forth through them freely.
//
// Two kinds of order:
// - Physical (no filter, no sort): the table's own order, as a plain SELECT returns it; the
//   pages walk the table by address ranges, which needs no index.
// - Keyed: the given columns, then the physical address, all in one direction. Absent values
//   come last ascending and first descending (the server's own rule). The first column bounds
//   each page's statement so that an index on it finds the page's rows without reading those
//   before them.
//
// A row whose key changed after it was read (a correction made here, or by another PC) could
// meet the reading again further on; a record is listed once, by its identity (serial, date
// and time).
class ServerListing : public QSqlResult
{
public:
    struct Order
    {
        // Column positions in the table's record; empty: physical order.
        QList<int> columns;
        bool descending = false;
    };

    // `fields` are the table's columns as the model lists them; `filter` the model's condition
    // (may be empty). `statement` is the listing as one SELECT (what lastQuery() tells, for
    // readers that go through the rows themselves); `identity` the positions of the columns
    // that name a record, for reading each record once.
    ServerListing(const QSqlDatabase &db, const QString &table, const QSqlRecord &fields, const QString &filter,
                  const Order &order, const QList<int> &identity, const QString &statement);

    // Rows read per page at first; a page that took longer than slowPageMilliseconds makes the
    // next ones largestPage.
    static constexpr int pageSize = 256;
    static constexpr int slowPageMilliseconds = 50;
    // Tests: a page counts as slow after this many milliseconds (negative: every page does).
    static void setSlowPage(int milliseconds) { slowPage = milliseconds; }
    static constexpr int largestPage = 16384;

    // Reads the first page; false (with lastError()) when the server refuses the statement.
    bool start();

protected:
    QVariant data(int i) override;
    bool isNull(int i) override;
    bool reset(const QString &) override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;

private:
    bool readPage();
    bool readPhysical(int wanted);
    bool readKeyed(int wanted);
    // readRows() for a sorted page, with the server's sort memory such a page needs.
    bool readRowsSorted(const QStringList &where, const QString &orderBy, int wanted, int *got, QVariantList *last);
    // Appends the rows of one statement (the page's filter and the given conditions, in the given
    // order, at most wanted rows); *got their number (duplicates included), *last the values of
    // the last one (its columns, then its address).
    bool readRows(QStringList where, const QString &orderBy, int wanted, int *got, QVariantList *last);
    QString literal(int column, const QVariant &value) const;
    QString columnName(int column) const;
    QString afterCondition() const;
    bool refreshBlockCount();

    QSqlDatabase db;
    QString table;
    QSqlRecord fields;
    // The columns as the server describes them in its answer (their types), once read.
    QSqlRecord queryRecord;
    QString filter;
    Order order;
    QList<int> identity;
    QString selectList;

    QList<QVariantList> rows;
    QSet<QString> listed;
    static inline int slowPage = slowPageMilliseconds;
    int pageRows = pageSize;
    bool atEnd = false;

    // Keyed order: the values of the last row read (its columns, then its address) in the
    // current part of the listing; the parts are the rows without a value in the first column
    // and those with one.
    QVariantList lastKey;
    int part = 0;
    // Physical order: the first block not yet looked at, the blocks looked at per statement and
    // the table's size in blocks when last asked.
    qint64 nextBlock = 0;
    qint64 blocksPerStatement = 16;
    qint64 blockCount = -1;
    QString lastAddress;
};

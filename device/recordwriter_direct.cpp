// Storing on data.db through SQLite's own statements, bound in place.
#include "recordwriter.h"

#include "store/sqldialect.h"
#include "store/sqlitedirect.h"

#include <QSqlDatabase>

#include <iterator>

// Prepares the lookup and the insert on directHandle, and returns true at once when both already
// exist. SQLITE_PREPARE_PERSISTENT is used because each statement is reset and reused for every
// row of the transaction.
bool RecordWriter::prepareDirect()
{
    if (directFind && directInsert)
        return true;
    // A statement left over on its own is dropped, so the two are always prepared as a pair.
    finalizeDirect();
    QSqlDatabase db = database();
    // Binding through Qt looks every placeholder up by name and hands SQLite UTF-16 texts to
    // convert: a fifth of the time a record takes to store.
    const QByteArray find = QByteArrayLiteral("select 1 from value where vindex=?1 and TestTime=?2 and TestDate=?3");
    // The insert's text comes from SqlDialect with named placeholders, so its parameter positions
    // are looked up by name below rather than assumed.
    const QByteArray insert = SqlDialect::insertRecord(db).toUtf8();
    if (sqlite3_prepare_v3(directHandle, find.constData(), int(find.size()), SQLITE_PREPARE_PERSISTENT, &directFind,
                           nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(directHandle, insert.constData(), int(insert.size()), SQLITE_PREPARE_PERSISTENT,
                              &directInsert, nullptr)
               != SQLITE_OK) {
        // A failure leaves neither statement behind, so a later call starts again from nothing.
        finalizeDirect();
        return false;
    }
    static constexpr const char *names[] = {":vindex", ":UserID", ":PlanName", ":Prog", ":Location", ":Surface",
                                            ":Result", ":RLU", ":Lower_ID", ":Upper_ID", ":TestTime", ":TestDate"};
    static_assert(std::size(names) == std::size(decltype(directInsertAt){}));
    // A name missing from the insert gives index 0. Binding to index 0 fails with SQLITE_RANGE,
    // and storeDirect then counts that row as received but not saved.
    for (size_t i = 0; i < std::size(names); ++i)
        directInsertAt[i] = sqlite3_bind_parameter_index(directInsert, names[i]);
    return true;
}

void RecordWriter::finalizeDirect()
{
    // sqlite3_finalize accepts a null pointer and does nothing, so this works whether or not the
    // statements exist.
    sqlite3_finalize(directFind);
    sqlite3_finalize(directInsert);
    directFind = directInsert = nullptr;
}

namespace {

// Binds as Qt's driver does: a null text is NULL, any other text (the empty one too) is text.
int bindText(sqlite3_stmt *statement, int index, const QString &text, QByteArray &keep)
{
    if (text.isNull())
        return sqlite3_bind_null(statement, index);
    keep = text.toUtf8();
    // With SQLITE_STATIC, SQLite reads keep in place until the statement is reset. This is why
    // storeDirect declares its buffers outside the loop.
    return sqlite3_bind_text(statement, index, keep.constData(), int(keep.size()), SQLITE_STATIC);
}

// A text already converted for the lookup.
int bindKept(sqlite3_stmt *statement, int index, const QString &text, const QByteArray &kept)
{
    if (text.isNull())
        return sqlite3_bind_null(statement, index);
    // Reuses the UTF-8 bytes that bindText put into time or date for the lookup of the same row,
    // which saves a second conversion.
    return sqlite3_bind_text(statement, index, kept.constData(), int(kept.size()), SQLITE_STATIC);
}

}  // namespace

int RecordWriter::storeDirect(const QList<RecordCodec::Row> &rows)
{
    int added = 0;
    sqlite3_stmt *const find = directFind;
    sqlite3_stmt *const insert = directInsert;
    const auto &at = directInsertAt;
    QByteArray time, date, user, location, surface;
    for (const RecordCodec::Row &row : rows) {
        // Each text stays alive until both statements have run: SQLite reads it in place.
        bool ok = sqlite3_bind_int64(find, 1, row.vindex) == SQLITE_OK
                  && bindText(find, 2, row.time, time) == SQLITE_OK
                  && bindText(find, 3, row.date, date) == SQLITE_OK;
        // A failed bind is treated like a failed step, so the row takes the same path as one the
        // database refused.
        const int found = ok ? sqlite3_step(find) : SQLITE_ERROR;
        // Resetting right away ends the lookup's read before the insert runs, and readies the
        // statement for the next row.
        sqlite3_reset(find);
        // A failed lookup sets failure and leaves the row uncounted here.
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            failure = true;
            continue;
        }
        pendingMeter = row.vindex;
        // SQLITE_ROW also covers a row inserted earlier in the same list or transaction.
        if (found == SQLITE_ROW) {
            countStored(false);
            continue;
        }
        if (skipsDeleted(row))
            continue;
        ok = sqlite3_bind_int64(insert, at[0], row.vindex) == SQLITE_OK
             && bindText(insert, at[1], row.user, user) == SQLITE_OK
             && sqlite3_bind_int(insert, at[2], row.plan) == SQLITE_OK
             && sqlite3_bind_int(insert, at[3], row.program) == SQLITE_OK
             && bindText(insert, at[4], row.location, location) == SQLITE_OK
             && bindText(insert, at[5], row.surface, surface) == SQLITE_OK
             && sqlite3_bind_int(insert, at[6], row.result) == SQLITE_OK
             && sqlite3_bind_int64(insert, at[7], row.rlu) == SQLITE_OK
             && sqlite3_bind_int(insert, at[8], row.lower) == SQLITE_OK
             && sqlite3_bind_int(insert, at[9], row.upper) == SQLITE_OK
             && bindKept(insert, at[10], row.time, time) == SQLITE_OK
             && bindKept(insert, at[11], row.date, date) == SQLITE_OK;
        const int inserted = ok ? sqlite3_step(insert) : SQLITE_ERROR;
        sqlite3_reset(insert);
        if (inserted == SQLITE_DONE) {
            countStored(true);
            ++added;
            // A record lacking a date or time is not kept for follow-ups. When storedAllDirect is
            // false the list would be incomplete, so it is not extended.
            if (storedAllDirect && !row.date.isNull() && !row.time.isNull()) {
                // storedRecord points into the row's texts, so the list holding them is kept alive
                // first.
                keepStoredRows(rows);
                uncommittedStored.append(storedRecord(row));
            }
        } else {
            // A failed insert still counts as received, so received minus the committed counts
            // shows how many records were not saved.
            ++pending.received;
            ++total.received;
            failure = true;
        }
    }
    return added;
}

#pragma once
#include <QSqlDatabase>
#include <sqlite3.h>

// Bulk readers (table export, report analysis) step through rows with SQLite's own API on the
// Qt connection's handle: per-row QVariant and QSqlRecord overhead would cost more than SQLite
// itself. The Qt driver on Debian links this same system library.
namespace SqliteDirect {

// The connection's own SQLite handle, or null when the connection is closed or not SQLite.
sqlite3 *handle(const QSqlDatabase &db);

// A prepared statement finalized when it goes out of scope.
struct Statement
{
    sqlite3_stmt *statement = nullptr;
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(statement); }
};

}

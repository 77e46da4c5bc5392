#pragma once
#include <QSqlDatabase>
#include <sqlite3.h>

struct QMetaObject;

// Bulk readers (table export, report analysis) step through rows with SQLite's own API on the
// Qt connection's handle: per-row QVariant and QSqlRecord overhead would cost more than SQLite
// itself. That is only sound when Qt's SQLite driver runs on the very library this program links
// (Debian's Qt does); a driver plug-in carrying its own copy of SQLite, as is usual on Windows,
// owns handles that this library must never touch, and the readers then take Qt's query path.
namespace SqliteDirect {

// The connection's own SQLite handle, or null when the connection is closed, not SQLite, or its
// driver does not run on the SQLite library linked here.
sqlite3 *handle(const QSqlDatabase &db);

// The file of a connection whose handle is shared as above and names a plain file (not memory,
// not a URI): the file a further connection of SQLite's own may open beside it, as then only
// one copy of SQLite has it open (on POSIX systems one copy's close drops the other's locks).
// Empty otherwise.
QString sharedFile(const QSqlDatabase &db);

// Whether the code of the driver class resolves SQLite's functions to the library linked here.
bool runsOnLinkedLibrary(const QMetaObject *driverClass);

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

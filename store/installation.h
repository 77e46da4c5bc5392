#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What the installation puts into the data folder, and the repair of an older data.db.
namespace Installation {

// The version of data.db's layout that this program writes, kept in SQLite's user_version. A
// file of a higher number comes from a newer program, whose changes this one would not keep.
constexpr int SchemaVersion = 1;

// The version a database carries (0 for files made before the stamp), or -1 when unreadable.
int schemaVersion(QSqlDatabase db);
// Stamps a database of this program's layout or an older one with SchemaVersion; false when it
// could not be written or the file is newer.
bool stampSchemaVersion(QSqlDatabase db);

// The statements of the installation schema (":/schema.sql"), comments dropped.
QStringList schemaStatements();

// Creates the data folder, its "report/" folder, "data.db" from the schema and "settings.ini"
// when they are missing. Existing files are never touched. Returns false with a message in
// *error when something could not be created.
bool provision(const QString &dataDir, QString *error = nullptr);

// Adds the indexes of the schema to a database that lacks them (an older installation).
// Indexes change no stored value, so this is safe on every start.
void ensureIndexes(QSqlDatabase db);

// Adds the audit table with its indexes and its triggers, as the schema declares them, to a
// database that lacks them (an older installation). False when they could not be added.
bool ensureAuditTrail(QSqlDatabase db);

// Adds table deleted_record, as the schema declares it, to a data.db that lacks it (an older
// installation); an empty table, made at once. False when it could not be added.
bool ensureDeletedRecords(QSqlDatabase db);

// Adds table account and the audit trail's columns Person and PersonRole, as the schema declares
// them, to a data.db that lacks them (an older installation). False when they could not be added.
bool ensureAccounts(QSqlDatabase db);

// Adds table followup and its indexes, as the schema declares them, to a data.db that lacks them;
// on a server only tells whether the table is there (`koravex --provision` adds it).
bool ensureFollowups(QSqlDatabase db);

}

#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh data folder for one test: KORAVEX_DATA_DIR points at it, and by default it is
// provisioned exactly as the installation does (data.db from the schema, settings.ini).
//
// With KORAVEX_TEST_BACKEND=postgresql (CTest sets it for the server runs of the storage tests)
// the folder's `database` setting names a fresh database, provisioned from the server schema,
// on the throw-away server that scripts/test.sh starts and names in KORAVEX_TEST_POSTGRESQL;
// the database is dropped again at the end. Without that server such a run exits with code 77,
// which CTest reports as skipped.
class TestDataDir
{
public:
    enum Mode { Provisioned, Empty };
    explicit TestDataDir(Mode mode = Provisioned);
    ~TestDataDir();

    bool isValid() const { return dir.isValid(); }
    // With a trailing separator, as the program's data folder.
    QString path() const;
    QString filePath(const QString &name) const;

    // Replaces settings.ini; an empty language writes a file without the key.
    void writeSettings(const QString &language) const;

    // Opens the test's database as the default connection, for tests of a single page without
    // the main window.
    QSqlDatabase openDefaultDatabase() const;
    static void closeDefaultDatabase();
    // A further connection (not yet open) to the same database, for a test's own reads and writes.
    QSqlDatabase addConnection(const QString &connectionName) const;

    // Whether this run's storage tests run on the server.
    static bool onServer();
    // A column that orders table `value` by insertion, for tests that check the order of writes.
    static QString insertionOrder() { return onServer() ? QStringLiteral("ctid") : QStringLiteral("rowid"); }
    // The `database` setting of this folder (empty for data.db).
    QString databaseSetting() const { return serverUrl; }
    // A fresh, empty database on the test server (dropped with this object); its URL.
    QString createServerDatabase();

    // The indexes on table value of an SQLite file, sorted, read through a connection of their own;
    // *integrity gets the answer of PRAGMA integrity_check ("ok" when sound).
    static QStringList valueIndexesOf(const QString &file, QString *integrity);

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious = false;
    QString serverUrl;
    QStringList serverDatabases;
};

// The program under test and the source tree, as CTest's environment names them (KORAVEX_BINARY,
// KORAVEX_SOURCE_DIR). Paths compiled into the tests would differ between checkouts, and every
// checkout would then compile every test anew.
namespace TestPaths {
QString binary();
QString source(const QString &relative);
}

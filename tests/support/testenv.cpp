/*
 * Gives each test its own data folder. The constructor points KORAVEX_DATA_DIR at a temporary
 * directory, and the destructor restores the earlier value or unsets it. In Provisioned mode the
 * folder is set up like an installation. On server runs the constructor also creates a uniquely
 * named database through a short-lived admin connection, provisions it, and writes its URL into
 * settings.ini. Every server database this object creates is recorded and dropped with FORCE when
 * the object goes away. Helpers open the default connection, list an SQLite file's indexes, and
 * read paths from variables that CTest must set.
 */
#include "testenv.h"

#include "store/database.h"
#include "store/installation.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const serverVariable = "KORAVEX_TEST_POSTGRESQL";

// Runs one statement on the test server's maintenance database.
bool onAdminConnection(const QString &statement, QString *error)
{
    // The admin target comes straight from the server URL in the environment, with no database
    // name replaced.
    const Database::Target admin = Database::fromUrl(qEnvironmentVariable(serverVariable));
    const QString name = QStringLiteral("koravex-test-admin");
    bool ok = false;
    {
        QSqlDatabase db = Database::addConnection(admin, name);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(statement);
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}

bool TestDataDir::onServer()
{
    return qEnvironmentVariable("KORAVEX_TEST_BACKEND") == QLatin1String("postgresql");
}

TestDataDir::TestDataDir(Mode mode)
{
    // Whether the variable was set is kept apart from its value, so the destructor can tell an
    // empty value from an unset one.
    hadPrevious = qEnvironmentVariableIsSet("KORAVEX_DATA_DIR");
    previous = qgetenv("KORAVEX_DATA_DIR");
    qputenv("KORAVEX_DATA_DIR", dir.path().toUtf8());
    if (onServer() && qEnvironmentVariableIsEmpty(serverVariable)) {
        std::fprintf(stderr, "%s is not set: no test server (scripts/test.sh starts one)\n", serverVariable);
        std::exit(77);
    }
    if (mode == Provisioned) {
        QString error;
        if (!Installation::provision(path(), &error))
            qFatal("provisioning the test data folder failed: %s", qPrintable(error));
        if (onServer()) {
            serverUrl = createServerDatabase();
            bool created = false;
            // This fails unless provisionServer reports that it created the schema, because the
            // database was made empty just above.
            if (!Database::provisionServer(Database::fromUrl(serverUrl), &error, &created) || !created)
                qFatal("provisioning the test server database failed: %s", qPrintable(error));
            // No language is written, so settings.ini holds only the database key.
            writeSettings(QString());
        }
    }
}

TestDataDir::~TestDataDir()
{
    if (hadPrevious)
        qputenv("KORAVEX_DATA_DIR", previous);
    else
        qunsetenv("KORAVEX_DATA_DIR");
    // Errors are ignored. This also drops databases that tests made through createServerDatabase.
    for (const QString &url : std::as_const(serverDatabases)) {
        const QString name = Database::fromUrl(url).databaseName;
        onAdminConnection(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name), nullptr);
    }
}

QString TestDataDir::createServerDatabase()
{
    // Id128 gives 32 hex digits without braces or dashes, so each call makes a distinct name of
    // letters, digits and underscores.
    const QString name = QStringLiteral("koravex_test_") + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    if (!onAdminConnection(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), &error))
        qFatal("cannot create a test database on the server: %s", qPrintable(error));
    // The server URL keeps its host and credentials; only the path is replaced by the new database
    // name.
    QUrl url(qEnvironmentVariable(serverVariable));
    url.setPath(QLatin1Char('/') + name);
    const QString text = url.toString();
    serverDatabases << text;
    return text;
}

QString TestDataDir::path() const
{
    return dir.path() + QLatin1Char('/');
}

QString TestDataDir::filePath(const QString &name) const
{
    return path() + name;
}

void TestDataDir::writeSettings(const QString &language) const
{
    QFile ini(filePath(QStringLiteral("settings.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write settings.ini");
    ini.write("[General]\n");
    if (!language.isEmpty())
        ini.write("language=" + language.toUtf8() + "\n");
    // The URL is written in quotes, so its characters are not read as ini syntax.
    if (!serverUrl.isEmpty())
        ini.write("database=\"" + serverUrl.toUtf8() + "\"\n");
}

QSqlDatabase TestDataDir::addConnection(const QString &connectionName) const
{
    return Database::addConnection(Database::target(path()), connectionName);
}

QSqlDatabase TestDataDir::openDefaultDatabase() const
{
    // The default connection name lets code that calls QSqlDatabase::database() without a name
    // find this connection.
    QSqlDatabase db = addConnection(QLatin1String(QSqlDatabase::defaultConnection));
    if (!db.open())
        qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
    // As the program's own window does.
    Database::prepareSession(db);
    return db;
}

void TestDataDir::closeDefaultDatabase()
{
    {
        // Passing false as the open argument looks up the connection without opening it again. The
        // scope ends the handle before it is removed.
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

QStringList TestDataDir::valueIndexesOf(const QString &file, QString *integrity)
{
    const QString name = QStringLiteral("indexes of ") + file;
    QStringList names;
    *integrity = QStringLiteral("not opened");
    {
        // A connection name of its own per file keeps this check clear of the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='value' ORDER BY name"));
            while (q.next())
                names << q.value(0).toString();
            // The first row of integrity_check reads "ok" for a sound file; when there is no row,
            // the error text is stored instead.
            q.exec(QStringLiteral("PRAGMA integrity_check"));
            *integrity = q.next() ? q.value(0).toString() : q.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return names;
}

namespace TestPaths {

namespace {
// qFatal aborts the test, so callers never receive an empty path.
QString fromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        qFatal("%s is not set: run the tests through ctest, which sets it", name);
    return value;
}
}

QString binary()
{
    return fromEnvironment("KORAVEX_BINARY");
}

QString source(const QString &relative)
{
    return fromEnvironment("KORAVEX_SOURCE_DIR") + QLatin1Char('/') + relative;
}

}

#include "testenv.h"

#include "store/installation.h"

#include <QFile>
#include <QSqlError>
#include <QtTest>

TestDataDir::TestDataDir(Mode mode)
{
    hadPrevious = qEnvironmentVariableIsSet("KORAVEX_DATA_DIR");
    previous = qgetenv("KORAVEX_DATA_DIR");
    qputenv("KORAVEX_DATA_DIR", dir.path().toUtf8());
    if (mode == Provisioned) {
        QString error;
        if (!Installation::provision(path(), &error))
            qFatal("provisioning the test data folder failed: %s", qPrintable(error));
    }
}

TestDataDir::~TestDataDir()
{
    if (hadPrevious)
        qputenv("KORAVEX_DATA_DIR", previous);
    else
        qunsetenv("KORAVEX_DATA_DIR");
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
}

QSqlDatabase TestDataDir::openDefaultDatabase() const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(filePath(QStringLiteral("data.db")));
    if (!db.open())
        qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
    return db;
}

void TestDataDir::closeDefaultDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

// A fresh data folder for one test: KORAVEX_DATA_DIR points at it, and by default it is
// provisioned exactly as the installation does (data.db from the schema, settings.ini).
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

    // Opens data.db as the default connection, for tests of a single page without the main window.
    QSqlDatabase openDefaultDatabase() const;
    static void closeDefaultDatabase();

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious = false;
};

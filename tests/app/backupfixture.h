/*
 * Gives each test a data folder of its own and helpers that open data.db, or a backup made from
 * it, straight through the SQLite C API. Each helper uses a short-lived connection of its own and
 * closes it before returning, so what a test reads is what the file on disk holds. The writers
 * (addRecords, exec, fill, makeLegacyNamed, writeUnusable) build or alter a file. The readers
 * (scalar, text, carried, lastEntry, digest, keptFiles) report its content and give -1 or an empty
 * result when the file cannot be opened or no row comes back. run starts the program's binary, and
 * addEntries writes audit entries through the program's default connection and closes it again.
 */
#pragma once

#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

// A data folder of its own for each test, and the reading and writing of data.db (and of the copies
// made of it) straight through SQLite, beside the program, so a test sees what the files really hold.
class BackupFixture
{
protected:
    // Every member helper dereferences this, so it must hold a folder before dbPath, keptFiles or
    // addEntries is called.
    std::unique_ptr<TestDataDir> data;

    QString dbPath() const { return data->filePath(QStringLiteral("data.db")); }

    // Adds `n` records with vindex `meter` in transactions of `batch` records, on a connection of
    // its own, so every committed state holds a multiple of `batch` records of that meter.
    static bool addRecords(const QString &file, int meter, int n, int batch = 1000)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
            return false;
        // Waits up to ten seconds for a lock held by another connection, such as the program's,
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt *insert = nullptr;
        // The first column takes the meter; the running number ?2 fills one column and its
        // remainder by 3 fills the one before it, so record 5 gets 2 and 5.
        sqlite3_prepare_v2(db,
                           "INSERT INTO value VALUES (?1, 'Alice', 1, 2, 'Kitchen sink with a long name', "
                           "'Tap handle', ?2 % 3, ?2, 150, 300, '10:00:00', '2026-05-04', 'note')",
                           -1, &insert, nullptr);
        // A failed prepare leaves insert null, so nothing is inserted and the call returns false.
        bool ok = insert != nullptr;
        // With n = 2500 and batch = 1000, this commits 1000, then 1000, then 500 records; the
        // inner condition done + i < n cuts the last batch short.
        for (int done = 0; ok && done < n; done += batch) {
            // IMMEDIATE takes the write lock at the start, so the busy timeout applies here rather
            // than on a later upgrade from a read lock.
            ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            for (int i = 0; ok && i < batch && done + i < n; ++i) {
                sqlite3_bind_int(insert, 1, meter);
                sqlite3_bind_int(insert, 2, done + i);
                ok = sqlite3_step(insert) == SQLITE_DONE;
                // Reset lets the same statement run again; both parameters are bound anew on the
                // next pass.
                sqlite3_reset(insert);
            }
            // After a failed insert COMMIT is skipped and the transaction stays open; closing the
            // connection below rolls it back.
            ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return ok;
    }

    // Reads the first column of the first row as an integer; a NULL value reads as 0.
    static qint64 scalar(const QString &file, const char *sql)
    {
        sqlite3 *db = nullptr;
        qint64 value = -1;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                value = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        // Called whether or not opening succeeded, since a failed open can still hand back a
        // handle that must be released.
        sqlite3_close(db);
        return value;
    }

    // The SHA-256 of the file's bytes, empty when it cannot be opened; equal digests mean two
    // files are identical byte for byte.
    static QByteArray digest(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    QStringList keptFiles() const
    {
        // Only the names, not paths, of the files in the data folder that match data.db.*.bak.
        return QDir(data->path()).entryList({QStringLiteral("data.db.*.bak")}, QDir::Files);
    }

    // The checkpoints a backup file carries, as "entry hash source" in their order.
    static QStringList carried(const QString &file)
    {
        QStringList found;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT entry, hash, source FROM audit_checkpoint ORDER BY rowid", -1, &q,
                                   nullptr)
                == SQLITE_OK) {
                // A NULL hash or source gives an empty string in its place.
                while (sqlite3_step(q) == SQLITE_ROW)
                    found << QStringLiteral("%1 %2 %3")
                                 .arg(sqlite3_column_int64(q, 0))
                                 .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 1))),
                                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 2))));
            }
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return found;
    }

    static QString lastEntry(const QString &file)
    {
        sqlite3 *db = nullptr;
        QString found;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            // The audit entry with the highest id, as "id hash"; empty when the table has no row
            // or cannot be read.
            if (sqlite3_prepare_v2(db, "SELECT id, Hash FROM audit ORDER BY id DESC LIMIT 1", -1, &q, nullptr)
                    == SQLITE_OK
                && sqlite3_step(q) == SQLITE_ROW)
                found = QStringLiteral("%1 %2")
                            .arg(sqlite3_column_int64(q, 0))
                            .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 1))));
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return found;
    }

    static QString checkpointText(const AuditAnchors::Checkpoint &c)
    {
        // Same "entry hash source" form as carried(), so a checkpoint can be compared with what a
        // file carries.
        return QStringLiteral("%1 %2 %3").arg(c.entry).arg(c.hash, c.source);
    }

    static int run(const QStringList &arguments, QByteArray *errorOutput = nullptr,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(TestPaths::binary(), arguments);
        // A process still running after a minute and one that crashed both give -1, so the caller
        // cannot tell them apart.
        if (!p.waitForFinished(60000))
            return -1;
        // Standard error is read only after the process has finished, so it holds all of that
        // output.
        if (errorOutput)
            *errorOutput = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Files a restore must refuse, each written into `file`.
    static void writeUnusable(const QString &kind, const QString &file, const QString &goodDb)
    {
        if (kind == QLatin1String("text")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Location,Surface\nKitchen,Sink\n");
        } else if (kind == QLatin1String("empty")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("damaged")) {
            QVERIFY(QFile::copy(goodDb, file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            // QVERIFY returns from this function on failure; the size check keeps the first page
            // (with the header) untouched and puts the junk inside the file.
            QVERIFY(size > 65536);
            // Garbage over pages in the middle: the header still says "SQLite format 3".
            f.seek(size / 2);
            QByteArray junk(8192, '\0');
            for (char &c : junk)
                c = char(QRandomGenerator::global()->bounded(256));
            f.write(junk);
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            // Any other kind creates an SQLite file with unrelated tables. "other schema" has no
            // value table at all; the rest have a value table that lacks most of its columns.
            const char *sql = kind == QLatin1String("other schema")
                                  ? "CREATE TABLE orders (id INTEGER, item TEXT); INSERT INTO orders VALUES (1, 'x');"
                                  : "CREATE TABLE value (vindex INTEGER, UserID TEXT, Result INTEGER);"
                                    "CREATE TABLE userid (Name TEXT, Notes TEXT);";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
    }

    static bool exec(const QString &file, const char *sql)
    {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok)
            qWarning("%s: %s", sql, sqlite3_errmsg(db));
        sqlite3_close(db);
        return ok;
    }

    // 3 records, 2 users, 2 programs and 2 plans.
    static bool fill(const QString &file)
    {
        // All three records go in under meter 7 as a single batch; the other tables get their rows
        // in one script.
        return addRecords(file, 7, 3)
            && exec(file, "INSERT INTO userid VALUES ('Alice', ''), ('Bob', 'night shift');"
                          "INSERT INTO program VALUES ('Sink', 'Tap', '150', '300', ''), ('Drain', 'Grate', '0150', '0300', '');"
                          "INSERT INTO plan VALUES (1, '1,2'), (2, '2');");
    }

    // The tables as an older installer named their columns: the program's columns in the
    // program's order, under other names.
    static bool makeLegacyNamed(const QString &file)
    {
        // Each table is dropped and created again, so rows written by fill() are lost for these
        // three tables.
        return exec(file, "DROP TABLE userid; CREATE TABLE userid (name TEXT, notes TEXT);"
                          "DROP TABLE plan; CREATE TABLE plan (Name TEXT, progs TEXT);"
                          "DROP TABLE template_cn; CREATE TABLE template_cn (loc TEXT, surf TEXT);"
                          "INSERT INTO template_cn VALUES ('a', 'b');");
    }

    // The first column of the first row as text; NULL, no row, or a file that cannot be opened all
    // give an empty string.
    static QString text(const QString &file, const char *sql)
    {
        sqlite3 *db = nullptr;
        QString value;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return value;
    }

    void addEntries(int n)
    {
        {
            // The inner scope destroys this handle before closeDefaultDatabase runs, so the
            // connection is no longer in use when it is closed.
            QSqlDatabase db = data->openDefaultDatabase();
            for (int i = 0; i < n; ++i)
                QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", i}}));
        }
        TestDataDir::closeDefaultDatabase();
    }
};

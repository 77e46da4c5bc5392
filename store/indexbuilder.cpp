#include "indexbuilder.h"

#include <sqlite3.h>

IndexBuilder::IndexBuilder(const QString &file, const QStringList &statements, QObject *parent)
    : QThread(parent)
    , file(file)
    , statements(statements)
{
}

IndexBuilder::~IndexBuilder()
{
    stop();
    wait();
}

void IndexBuilder::stop()
{
    stopping = true;
    QMutexLocker lock(&handleMutex);
    if (handle)
        sqlite3_interrupt(handle);
}

int IndexBuilder::onBusy(void *self, int attempts)
{
    // SQLite's own busy time-out would sleep on through a stop; this one looks every 10 ms.
    auto *builder = static_cast<IndexBuilder *>(self);
    if (builder->stopping || attempts * 10 >= busyTimeoutMs)
        return 0;
    sqlite3_sleep(10);
    return 1;
}

int IndexBuilder::onProgress(void *self)
{
    // Asked every few thousand steps of a statement: a stop that came between the check before
    // a statement and its start still ends it at once.
    return static_cast<IndexBuilder *>(self)->stopping ? 1 : 0;
}

void IndexBuilder::run()
{
    sqlite3 *db = nullptr;
    const QByteArray name = file.toUtf8();
    // Never creates a file: the program's connection has it open already.
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_handler(db, &IndexBuilder::onBusy, this);
    sqlite3_progress_handler(db, 1000, &IndexBuilder::onProgress, this);
    {
        QMutexLocker lock(&handleMutex);
        handle = db;
    }
    for (const QString &statement : statements) {
        if (stopping) {
            lastError = QStringLiteral("stopped");
            break;
        }
        const QByteArray sql = statement.toUtf8();
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            lastError = QString::fromUtf8(sqlite3_errmsg(db));
            break;
        }
        emit indexBuilt(++builtCount, total());
    }
    {
        QMutexLocker lock(&handleMutex);
        handle = nullptr;
    }
    sqlite3_close(db);
}

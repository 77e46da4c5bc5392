#pragma once
// Private to the record writer: the thread a synchronisation's records are stored on aside.
#include "recordwriter.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSqlDatabase>
#include <QThread>

#include <atomic>
#include <memory>

// The writer of one synchronisation whose records are stored aside: a RecordWriter of its own on a
// connection of its own, both made, used and removed in one thread of their own. Replies queue
// their rows here; the thread is woken once per batch of queued replies, not once per reply.
class RecordWriter::Aside
{
public:
    Aside(const QString &file, quint64 serial)
        : connectionName(QStringLiteral("records stored aside %1").arg(serial))
    {
        thread.setObjectName(QStringLiteral("RecordStore"));
        context.moveToThread(&thread);
        thread.start();
        open = run([this, file] {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.setDatabaseName(file);
            // Another program reading data.db, or the daily copy, delays a commit here but must
            // not fail it: the records would be rolled back. This thread can wait; the window
            // does not wait with it (see runResponsive).
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(asideBusyTimeoutMs));
            if (!db.open())
                return false;
            writer = new RecordWriter(nullptr, connectionName);
            return true;
        });
    }

    ~Aside()
    {
        // The writer commits what it holds as it goes; its connection goes after it.
        run([this] {
            delete writer;
            writer = nullptr;
            QSqlDatabase::database(connectionName, false).close();
            QSqlDatabase::removeDatabase(connectionName);
            return true;
        });
        thread.quit();
        thread.wait();
    }

    bool isOpen() const { return open; }

    // As run(), but the calling (GUI) thread goes on handling its events, user input aside,
    // while it waits: a commit here may wait for a reader for many seconds.
    template<typename F>
    bool runResponsive(F f)
    {
        auto state = std::make_shared<std::atomic<int>>(0);  // 0 running, 1 false, 2 true
        QMetaObject::invokeMethod(
            &context,
            [this, f, state] {
                drain();
                state->store(f() ? 2 : 1);
            },
            Qt::QueuedConnection);
        while (state->load() == 0) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            if (state->load() == 0)
                QThread::msleep(2);
        }
        return state->load() == 2;
    }

    void enqueue(const QList<RecordCodec::Row> &rows)
    {
        QMutexLocker lock(&mutex);
        queue.append(rows);
        if (drainPosted)
            return;
        drainPosted = true;
        QMetaObject::invokeMethod(&context, [this] { drain(); }, Qt::QueuedConnection);
    }

    // Runs f in the thread once every queued reply is stored, and waits for its answer.
    template<typename F>
    bool run(F f)
    {
        bool answer = false;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                drain();
                answer = f();
            },
            Qt::BlockingQueuedConnection);
        return answer;
    }

    // Made, used and deleted in the thread only.
    RecordWriter *writer = nullptr;

private:
    void drain()
    {
        for (;;) {
            QList<QList<RecordCodec::Row>> batch;
            {
                QMutexLocker lock(&mutex);
                batch.swap(queue);
                if (batch.isEmpty()) {
                    drainPosted = false;
                    return;
                }
            }
            for (const QList<RecordCodec::Row> &rows : std::as_const(batch)) {
                if (writer)
                    writer->store(rows);
            }
        }
    }

    const QString connectionName;
    QThread thread;
    QObject context;  // lives in the thread: what work is sent to
    QMutex mutex;
    QList<QList<RecordCodec::Row>> queue;
    bool drainPosted = false;
    bool open = false;
};

#pragma once
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

struct sqlite3;

// Builds the missing indexes of an older data.db on a connection and a thread of its own. One
// CREATE INDEX over ten million records takes minutes, and on the program's connection the
// window could not handle a single event meanwhile. Each index commits by itself, so stopping
// (the window closed) rolls back only the one under way and the next start builds the rest.
//
// The program's connection must run no statement while this works: a reader would keep the
// commit waiting, and with a rollback journal the builder's lock keeps readers out once its
// pages overflow the cache. The window holds its pages back until the builder is done.
class IndexBuilder : public QThread
{
    Q_OBJECT
public:
    IndexBuilder(const QString &file, const QStringList &statements, QObject *parent = nullptr);
    // Stops and waits.
    ~IndexBuilder() override;

    // Interrupts the statement under way and builds no further index; from any thread.
    void stop();

    // After the thread has finished: whether every index was built, and the error otherwise.
    bool succeeded() const { return builtCount == int(statements.size()); }
    int built() const { return builtCount; }
    int total() const { return int(statements.size()); }
    QString error() const { return lastError; }

    // How long a build waits for a reader of another process before it gives up.
    static constexpr int busyTimeoutMs = 5000;

signals:
    void indexBuilt(int built, int total);

protected:
    void run() override;

private:
    static int onBusy(void *self, int attempts);
    static int onProgress(void *self);

    const QString file;
    const QStringList statements;
    QMutex handleMutex;  // guards handle against stop() while it is opened or closed
    sqlite3 *handle = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<int> builtCount{0};
    QString lastError;
};

#pragma once
#include <QByteArray>
#include <QThread>
#include <atomic>

class HidPort;

// The reader thread of the meter link: blocks in 64-byte reads with a 200 ms
// time-out and hands every report over as its own copy through a queued signal.
class HidThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int readSize = 64;
    static constexpr int readTimeoutMs = 200;
    // A failed read (meter unplugged) returns at once; without a pause the loop would spin.
    static constexpr int errorPauseMs = 50;

    explicit HidThread(QObject *parent = nullptr);
    ~HidThread() override;

    // Borrowed from the engine, which opens and closes it; set only while the loop is stopped.
    void setPort(HidPort *port) { device = port; }

    void threadStart();
    // Asks the loop to end and joins it (at most one read time-out later).
    void threadStop();

signals:
    void dataPkgReceived(QByteArray report);

public slots:
    void run() override;

private:
    std::atomic<bool> stopFlag{false};
    HidPort *device = nullptr;
};

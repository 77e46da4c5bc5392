/*
 * Runs the reader loop on its own thread. Each read from the borrowed port becomes one emitted
 * report. Time-outs retry at once, and errors pause first, until a stop is asked or no port is
 * set.
 */
#include "hidthread.h"

#include "hidport.h"

HidThread::HidThread(QObject *parent)
    : QThread(parent)
{
}

HidThread::~HidThread()
{
    if (isRunning())
        threadStop();
}

void HidThread::threadStart()
{
    stopFlag = false;
    start(QThread::InheritPriority);
}

void HidThread::threadStop()
{
    stopFlag = true;
    wait();
}

void HidThread::run()
{
    unsigned char buffer[readSize] = {};
    while (!stopFlag) {
        if (!device)
            return;
        const int n = device->read(buffer, readSize, readTimeoutMs);
        if (n == 0)
            continue;
        if (n < 0) {
            msleep(errorPauseMs);
            continue;
        }
        // The whole 64-byte buffer is sent, even when fewer bytes were read.
        emit dataPkgReceived(QByteArray(reinterpret_cast<const char *>(buffer), readSize));
    }
}

/*
 * Counts how long the application has been without keyboard, mouse, wheel, touch or tablet input,
 * on a monotonic millisecond clock. A timer calls check() every thirty seconds, and idle() is
 * emitted once the limit has passed and the lock is not paused.
 */
#include "idlelock.h"

#include "store/appsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

namespace {
qint64 monotonicNow()
{
    // Started on the first call, so values are milliseconds since then and never go back.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}
}

IdleLock::IdleLock(int minutes, QObject *parent)
    : QObject(parent), clock(monotonicNow), limitMinutes(minutes)
{
    lastInput = clock();
    // Often enough that the lock comes within half a minute of the limit; cheap, as it only reads
    // the clock.
    timer.setInterval(30 * 1000);
    connect(&timer, &QTimer::timeout, this, &IdleLock::check);
    timer.start();
    // Installed on the application, so input to any widget resets the count.
    QCoreApplication::instance()->installEventFilter(this);
}

IdleLock::~IdleLock()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void IdleLock::setClock(Clock c)
{
    clock = c ? std::move(c) : Clock(monotonicNow);
    // Restarting from the new clock keeps values from two clocks from being compared.
    lastInput = clock();
}

void IdleLock::touch()
{
    lastInput = clock();
}

bool IdleLock::due() const
{
    // The 64-bit product cannot overflow; 10 minutes gives 600000.
    return clock() - lastInput >= qint64(limitMinutes) * 60 * 1000;
}

void IdleLock::check()
{
    if (!paused && due())
        emit idle();
}

void IdleLock::setPaused(bool on)
{
    paused = on;
    // Pausing and resuming both restart the count, so after unlocking the full limit applies.
    touch();
}

int IdleLock::minutesSetting(const QString &dataDir)
{
    bool ok = false;
    const int minutes =
        AppSettings::value(dataDir, QString::fromLatin1(AppSettings::lockMinutesKey)).toString().trimmed().toInt(&ok);
    // "0", "-3" or text gives the default.
    return ok && minutes > 0 ? minutes : AppSettings::lockMinutesDefault;
}

bool IdleLock::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if (!paused)
            lastInput = clock();
        break;
    default:
        break;
    }
    // The event is never consumed.
    return QObject::eventFilter(watched, event);
}

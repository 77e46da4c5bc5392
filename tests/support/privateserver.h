#pragma once
// A throw-away PostgreSQL server of a test's own (scripts/test-postgresql.sh), for tests that
// restart the server and so cannot use the one the other tests share. While it lives,
// KORAVEX_TEST_POSTGRESQL names it, so TestDataDir objects made after it put their data there.
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QStringList>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace {

QString privateServerScript()
{
    return TestPaths::source(QStringLiteral("scripts/test-postgresql.sh"));
}

// Runs the script to its end: what it printed (a server's URL), or nothing when it failed.
QString serverScriptOutput(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{privateServerScript()} + arguments);
    if (p.waitForFinished(120000) && p.exitCode() == 0)
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    qWarning("%s", p.readAllStandardError().constData());
    return QString();
}

void stopServer(const QString &folder)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {privateServerScript(), QStringLiteral("stop"), folder});
    if (!p.waitForFinished(60000))
        p.kill();
}

// A private server for one test; KORAVEX_TEST_POSTGRESQL points at it while it lives.
class PrivateServer
{
public:
    static constexpr int RestartBoundMs = 120000;

    PrivateServer()
    {
        folder = QStringLiteral("/tmp/koravex-pg-") + QString::number(QCoreApplication::applicationPid());
        previous = qgetenv("KORAVEX_TEST_POSTGRESQL");
        url = serverScriptOutput({QStringLiteral("start"), folder});
        if (!url.isEmpty())
            qputenv("KORAVEX_TEST_POSTGRESQL", url.toUtf8());
    }
    ~PrivateServer()
    {
        qputenv("KORAVEX_TEST_POSTGRESQL", previous);
        stopServer(folder);
    }
    bool isValid() const { return !url.isEmpty(); }
    // The restart runs beside the program, as a server's own restart would: the program's
    // events (the engine's frames, its failing statements, the boxes it shows) go on meanwhile.
    // Bounded, so a server that does not come back fails the test instead of hanging it.
    bool restart() const { return runScript({QStringLiteral("restart"), folder}); }
    // Gone at once, as a crashed server is; the folder goes with it.
    bool halt() const { return runScript({QStringLiteral("stop"), folder}); }
    // Gone at once without the folder going, and without this thread running any event meanwhile:
    // whatever the program held open on the server at the call is cut off there, before it can
    // send another statement. The server's processes get the immediate-shutdown signal, and the
    // call returns once the server has ended (its process-ID file is gone).
    bool crash() const
    {
        QFile pidFile(folder + QStringLiteral("/data/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const qint64 pid = pidFile.readLine().trimmed().toLongLong();
        pidFile.close();
        if (pid <= 0 || ::kill(pid_t(pid), SIGQUIT) != 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (pidFile.exists()) {
            if (waited.elapsed() > RestartBoundMs)
                return false;
            QThread::msleep(5);
        }
        return true;
    }
    QString folderPath() const { return folder; }

    static bool runScript(const QStringList &arguments)
    {
        QProcess p;
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        p.start(QStringLiteral("bash"), QStringList{privateServerScript()} + arguments);
        bound.start(RestartBoundMs);
        if (p.state() != QProcess::NotRunning)
            loop.exec();
        if (p.state() != QProcess::NotRunning) {
            qWarning("the test server did not %s within %d ms", qPrintable(arguments.first()), RestartBoundMs);
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

private:
    QString folder;
    QString url;
    QByteArray previous;
};

}

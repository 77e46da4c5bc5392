// Times the start of the program on an older data.db (records only: no index, no per-day counts)
// of 10,000,000 records: how long until the main window is shown, how long the preparation that
// follows takes, the longest time the window went without handling its events meanwhile, and
// the process's peak memory.
//
//   bench_startup [--records N] [--keep DIR]
//
// With --keep the older data.db is kept in DIR and copied for each run.

#include "app/databasepreparation.h"
#include "bench/support/recordgenerator.h"
#include "app/mainwindow.h"
#include "store/installation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

void die(const QString &what)
{
    std::fprintf(stderr, "bench_startup: %s\n", qPrintable(what));
    std::exit(1);
}

QString runShell(const QString &file, const QString &script)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        die(QStringLiteral("the sqlite3 shell is needed to read the data set (apt-get install sqlite3)"));
    QProcess p;
    p.start(shell, {file});
    p.waitForStarted();
    p.write(script.toUtf8() + "\n.quit\n");
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        die(QString::fromUtf8(err));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// An older installation's data.db: the schema's tables without indexes or per-day counts, and
// the decade of records.
void buildOlder(const QString &dir, qint64 n)
{
    QString error;
    if (!Installation::provision(dir, &error))
        die(error);
    RecordGenerator generator(dir + QStringLiteral("data.db"));
    if (!generator.makeOlder() || !generator.decade(n))
        die(generator.error());
}

long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

}

int main(int argc, char **argv)
{
    qint64 n = 10000000;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--records" && i + 1 < argc)
            n = QByteArray(argv[++i]).toLongLong();
        else if (a == "--keep" && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir temp;
    const QString base = (keep.isEmpty() ? temp.path() : keep) + QLatin1Char('/');
    const QString olderDir = base + QStringLiteral("older/");
    const QString older = olderDir + QStringLiteral("data.db");
    if (!QFile::exists(older) || runShell(older, QStringLiteral("select count(*) from value;")).toLongLong() != n) {
        QFile::remove(older);
        QElapsedTimer t;
        t.start();
        buildOlder(olderDir, n);
        std::printf("built an older data.db of %lld records in %.1f s\n", n, t.elapsed() / 1000.0);
    }
    // Each run starts from the untouched older file.
    const QString runDir = base + QStringLiteral("run/");
    QString error;
    QFile::remove(runDir + QStringLiteral("data.db"));
    if (!Installation::provision(runDir, &error))
        die(error);
    QFile::remove(runDir + QStringLiteral("data.db"));
    if (!QFile::copy(older, runDir + QStringLiteral("data.db")))
        die(QStringLiteral("cannot copy ") + older);
    {
        QFile settings(runDir + QStringLiteral("settings.ini"));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write("[General]\nlanguage=en\n");
    }
    // Read the copy once, so the start pays for the program, not for a cold disk.
    runShell(runDir + QStringLiteral("data.db"), QStringLiteral("select count(*) from value;"));
    qputenv("KORAVEX_DATA_DIR", runDir.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORAVEX"));
    MainWindow window;
    if (!window.startOk)
        die(QStringLiteral("the program did not start"));
    window.showMaximized();
    QCoreApplication::processEvents();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    std::printf("window shown after %.0f ms (application object, main window, first paint)\n", shownMs);
    if (!window.preparation)
        die(QStringLiteral("the older data.db asked for no preparation"));

    // The longest stretch without the event loop turning: what a user would feel as a frozen window.
    QElapsedTimer sinceTick;
    sinceTick.start();
    double longestStallMs = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6 - 10.0);
        sinceTick.restart();
    });
    tick.start();
    QElapsedTimer preparing;
    preparing.start();
    bool prepared = false;
    double pagesAfterS = -1;
    // The indexes are built aside first; the pages come when they are there.
    QObject::connect(window.preparation, &DatabasePreparation::indexesReady,
                     [&] { pagesAfterS = preparing.elapsed() / 1000.0; });
    QObject::connect(window.preparation, &DatabasePreparation::finished, [&](bool ok) {
        prepared = ok;
        QCoreApplication::quit();
    });
    if (window.preparation->isRunning())
        app.exec();
    tick.stop();
    if (!prepared)
        die(QStringLiteral("the preparation did not finish"));
    std::printf("preparation (5 indexes, per-day counts of %lld records) took %.1f s; the window went at most %.0f ms "
                "without handling events\n",
                n, preparing.elapsed() / 1000.0, longestStallMs);
    if (pagesAfterS >= 0)
        std::printf("indexes built aside, pages shown %.1f s after the window\n", pagesAfterS);
    std::printf("peak memory %ld MB (VmHWM of the whole process)\n", peakRssKb() / 1024);
    std::printf("RESULT startup_window_shown %.0f ms ratio %.2f (window shown on an older data.db of %lld records, "
                "against the goal of 1 s)\n",
                shownMs, shownMs / 1000.0, n);
    return 0;
}

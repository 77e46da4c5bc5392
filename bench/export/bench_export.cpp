// Times the record table's CSV export (the Record tab's save command, filter off) on a data.db
// of generated records, next to the sqlite3 shell writing the same rows with ".mode csv" in
// the same run, and the process's peak memory during the export.
//
//   bench_export [--records N] [--runs R]

#include "bench/support/recordgenerator.h"
#include "app/tableexport.h"
#include "store/mysqltablemodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Set by main before any call to runSqlite.
QString sqlite3Binary;

// The statement goes to the shell on standard input, and closing that channel lets the shell
// finish at end of input. When outputFile is given, its rows go straight to that file. Failure is
// judged only by a nonzero exit code, which then brings back the shell's error text.
bool runSqlite(const QStringList &arguments, const QString &input, const QString &outputFile, QString *error)
{
    QProcess shell;
    if (!outputFile.isEmpty())
        shell.setStandardOutputFile(outputFile);
    shell.start(sqlite3Binary, arguments);
    if (!shell.waitForStarted()) {
        *error = QStringLiteral("sqlite3 does not start");
        return false;
    }
    shell.write(input.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0) {
        *error = QString::fromUtf8(shell.readAllStandardError());
        return false;
    }
    return true;
}

// Reads the VmHWM line of /proc/self/status. For example, "VmHWM:   123456 kB" becomes "123456 kB"
// after the prefix and trimming, and its first word gives 123456. It returns -1 when the file
// cannot be read or has no such line.
qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs resets the kernel's peak resident size, so the next VmHWM reading covers
// only what follows.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int records = 1000000;
    int runs = 3;
    const QStringList args = app.arguments();
    // A flag counts only when a value follows it; runs is kept at least 1, so the best times
    // always come from one or more runs.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--records"))
            records = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
    }
    sqlite3Binary = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3Binary.isEmpty()) {
        std::fprintf(stderr, "bench_export: the sqlite3 shell is needed (apt-get install sqlite3)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("data.db"));
    // KORAVEX_SCHEMA is a path given at build time; the generator creates its tables from this
    // schema text.
    QFile schema(QStringLiteral(KORAVEX_SCHEMA));
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_export: cannot read %s\n", KORAVEX_SCHEMA);
        return 1;
    }
    QString error;
    QElapsedTimer timer;
    timer.start();
    {
        RecordGenerator generator(dbPath);
        if (!generator.run(QString::fromUtf8(schema.readAll())) || !generator.listing(records)) {
            std::fprintf(stderr, "bench_export: generating the data failed: %s\n", qPrintable(generator.error()));
            return 1;
        }
    }
    std::printf("generated %d records in %.1f s\n", records, timer.elapsed() / 1000.0);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dbPath);
    if (!db.open()) {
        std::fprintf(stderr, "bench_export: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }

    double best = 1e9;
    double bestShell = 1e9;
    qint64 peakKb = 0;
    qint64 bytes = 0;
    {
        // The record page's model as it stands with the filter off; the page has already shown
        // its first rows when the user exports.
        MySqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("value"));
        model.select();
        // The shell is given the exact SELECT the model ran, so both write the same rows.
        const QString statement = model.query().lastQuery();
        std::printf("statement: %s\n", qPrintable(statement));
        const QString ours = dir.filePath(QStringLiteral("ours.csv"));
        const QString shellOut = dir.filePath(QStringLiteral("shell.csv"));
        // Column 6 has its codes written as words: 0 gives Pass, 1 gives Caution and 2 gives Fail.
        // A value that is not an integer from 0 to 2, such as 7, is written as empty text.
        const TableExport::ColumnText resultWords{6, [](const QVariant &value) {
                                                       static const QString words[] = {QStringLiteral("Pass"),
                                                                                       QStringLiteral("Caution"),
                                                                                       QStringLiteral("Fail")};
                                                       bool ok = false;
                                                       const int code = value.toInt(&ok);
                                                       return ok && code >= 0 && code <= 2 ? words[code] : QString();
                                                   }};
        for (int run = 0; run < runs; ++run) {
            // Reset before each run, so the peak measured belongs to that export and not to
            // generation or the model's select.
            resetPeakRss();
            timer.restart();
            QFile file(ours);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 1;
            TableExport::writeTable(file, &model, resultWords);
            file.close();
            const double seconds = timer.nsecsElapsed() / 1e9;
            // Keeps the highest peak over all runs.
            peakKb = std::max(peakKb, peakRssKb());
            bytes = QFile(ours).size();

            timer.restart();
            // -header makes the shell write a header line too, matching the export's header line.
            if (!runSqlite({QStringLiteral("-csv"), QStringLiteral("-header"), dbPath}, statement + QLatin1Char(';'),
                           shellOut, &error)) {
                std::fprintf(stderr, "bench_export: sqlite3 failed: %s\n", qPrintable(error));
                return 1;
            }
            const double shellSeconds = timer.nsecsElapsed() / 1e9;
            std::printf("run %d: export %.3f s (%lld bytes), sqlite3 .mode csv %.3f s (%lld bytes)\n", run + 1,
                        seconds, static_cast<long long>(bytes), shellSeconds,
                        static_cast<long long>(QFile(shellOut).size()));
            best = std::min(best, seconds);
            bestShell = std::min(bestShell, shellSeconds);
        }
        // Lines are counted with readLine and printed beside the record count for comparison; a
        // mismatch does not fail the run.
        QFile check(ours);
        check.open(QIODevice::ReadOnly);
        qint64 lines = 0;
        while (!check.atEnd()) {
            check.readLine();
            ++lines;
        }
        std::printf("lines written: %lld (header + %d records)\n", static_cast<long long>(lines), records);
    }
    std::printf("peak memory during the export: %.1f MB\n", peakKb / 1024.0);
    // A ratio above 1 means the program's export took longer than the shell.
    std::printf("RESULT export_records_csv %.3f s ratio %.2f (program's export of %d records / sqlite3 shell "
                "writing the same rows with .mode csv, best of %d runs each)\n",
                best, best / bestShell, records, runs);
    return 0;
}

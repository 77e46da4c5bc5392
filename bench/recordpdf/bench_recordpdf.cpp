// Times the record list written as a PDF (the Record tab's "Export PDF...", filter off, in date
// order) on a data.db of generated records, next to the sqlite3 shell reading the same rows in
// the same order in the same run, and the process's peak memory while the PDF is written.
//
//   bench_recordpdf [--records N] [--runs R] [--keep FILE]

#include "bench/support/recordgenerator.h"
#include "records/recordlistreport.h"
#include "store/mysqltablemodel.h"
#include "store/valuecolumns.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Path of the sqlite3 shell, set once in main before any run; runSqlite starts it by this path.
QString sqlite3Binary;

// Pipes input to the shell's standard input and sends its output to the null device, so the
// shell's time is spent running the statement and producing rows, not on this process capturing
// them. Returns false with an error when the shell does not start, or with its stderr when it
// exits non-zero.
bool runSqlite(const QStringList &arguments, const QString &input, QString *error)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(sqlite3Binary, arguments);
    if (!shell.waitForStarted()) {
        *error = QStringLiteral("sqlite3 does not start");
        return false;
    }
    shell.write(input.toUtf8());
    // Closing the write channel tells the shell its input has ended; without it the shell keeps
    // waiting for more and the unbounded wait below never returns.
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0) {
        *error = QString::fromUtf8(shell.readAllStandardError());
        return false;
    }
    return true;
}

// Peak resident memory in kB from the VmHWM line, e.g. "VmHWM:   123456 kB" gives "123456 kB"
// after the six-character prefix is cut and trimmed, then 123456. Returns -1 when the file cannot
// be opened or has no such line.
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

// Writing 5 to clear_refs resets the kernel's peak resident counter, so a later VmHWM reading
// covers only what follows the reset. If the file cannot be opened, nothing is reset.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

}

int main(int argc, char *argv[])
{
    // Fonts are needed, a display is not.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int records = 100000;
    int runs = 3;
    QString keep;
    const QStringList args = app.arguments();
    // The loop stops one argument early, so a flag given last without a value is ignored, as is
    // any unknown argument. --runs is clamped to at least 1 so best and bestShell are always set.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--records"))
            records = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--keep"))
            keep = args.at(i + 1);
    }
    sqlite3Binary = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3Binary.isEmpty()) {
        std::fprintf(stderr, "bench_recordpdf: the sqlite3 shell is needed (apt-get install sqlite3)\n");
        return 1;
    }
    // The data.db is always made in this temporary folder and removed on exit; --keep only changes
    // where the PDF is written.
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("data.db"));
    QFile schema(QStringLiteral(KORAVEX_SCHEMA));
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_recordpdf: cannot read %s\n", KORAVEX_SCHEMA);
        return 1;
    }
    QString error;
    QElapsedTimer timer;
    timer.start();
    {
        RecordGenerator generator(dbPath);
        if (!generator.run(QString::fromUtf8(schema.readAll())) || !generator.listing(records)) {
            std::fprintf(stderr, "bench_recordpdf: generating the data failed: %s\n", qPrintable(generator.error()));
            return 1;
        }
    }
    std::printf("generated %d records in %.1f s\n", records, timer.elapsed() / 1000.0);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dbPath);
    if (!db.open()) {
        std::fprintf(stderr, "bench_recordpdf: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }

    // Large start values so the first run's times replace them.
    double best = 1e9;
    double bestShell = 1e9;
    // Maximum over all runs. Each run resets the counter just before writing, and a -1 reading
    // cannot lower the maximum.
    qint64 peakKb = 0;
    int pages = 0;
    qint64 bytes = 0;
    {
        // The record page's model sorted by date, as a user lists a period before printing it.
        MySqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("value"));
        model.sort(ValueColumn::Date, Qt::AscendingOrder);
        const QString pdf = keep.isEmpty() ? dir.filePath(QStringLiteral("list.pdf")) : keep;
        const QStringList titles{"SerialMac", "User", "Plan", "Program", "Location", "Surface", "Result",
                                 "RLU",       "Lower", "Upper", "Time",  "Date",     "Notes"};
        for (int run = 0; run < runs; ++run) {
            RecordListReport report;
            report.db = db;
            // The shell is later given this same statement, so both sides read the same rows in
            // the same order.
            report.statement = model.listingStatement();
            // The 13 titles map to columns 0 to 12, in table order.
            for (int c = 0; c < titles.size(); ++c)
                report.columns.append({c, titles.at(c)});
            report.rangeText = QStringLiteral("all dates");
            resetPeakRss();
            timer.restart();
            if (!report.writePdf(pdf)) {
                std::fprintf(stderr, "bench_recordpdf: writing the PDF failed\n");
                return 1;
            }
            // Read before the memory and file-size checks, so only writePdf is timed.
            const double seconds = timer.nsecsElapsed() / 1e9;
            peakKb = std::max(peakKb, peakRssKb());
            pages = report.pageCount;
            bytes = QFile(pdf).size();

            timer.restart();
            if (!runSqlite({dbPath}, report.statement + QLatin1Char(';'), &error)) {
                std::fprintf(stderr, "bench_recordpdf: sqlite3 failed: %s\n", qPrintable(error));
                return 1;
            }
            const double shellSeconds = timer.nsecsElapsed() / 1e9;
            std::printf("run %d: PDF %.3f s (%d pages, %lld bytes), sqlite3 reading the rows %.3f s\n", run + 1,
                        seconds, pages, static_cast<long long>(bytes), shellSeconds);
            // Best and bestShell are minima taken separately and may come from different runs. For
            // example, a 2.4 s PDF against a 0.8 s shell read prints ratio 3.00.
            best = std::min(best, seconds);
            bestShell = std::min(bestShell, shellSeconds);
        }
    }
    std::printf("peak memory while writing the PDF: %.1f MB\n", peakKb / 1024.0);
    std::printf("RESULT record_list_pdf %.3f s ratio %.2f (PDF of %d records, %d pages / sqlite3 shell reading the "
                "same rows in the same order, best of %d runs each)\n",
                best, best / bestShell, records, pages, runs);
    return 0;
}

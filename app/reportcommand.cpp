/*
 * Implements the headless report command. main() forces the offscreen platform, keeps only
 * critical and fatal Qt messages, installs the Chinese translator when the setting asks, and
 * passes the options to parse(). parse() turns the options into a Request or returns a one-line
 * reason. run() resolves the same database target the window uses and checks every output path
 * before reading anything. It then opens a read-only connection, guarded so it is removed on every
 * return. Finally it writes either the follow-up PDF, or the statistics file and a PDF drawn from
 * it. Each failure prints one "koravex:" line to standard error and returns its own exit code.
 */
#include "reportcommand.h"

#include "app/startup.h"
#include "records/followupreport.h"
#include "reports/pageframe.h"
#include "reports/reportanalysis.h"
#include "reports/reportpdf.h"
#include "reports/statfilereader.h"
#include "store/appsettings.h"
#include "store/database.h"
#include "store/followups.h"
#include "store/paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTranslator>
#include <cstdio>

namespace ReportCommand {

namespace {

// The command's own texts, translated like a class's.
struct Text
{
    // Gives Text::tr the context ReportCommand, so these strings translate as one group.
    Q_DECLARE_TR_FUNCTIONS(ReportCommand)
};

// Lower bound for every date: --period all starts here, and a --from or --to before it is refused.
const QDate firstDay(2001, 1, 1);

void complain(const QString &message)
{
    // Newlines become spaces, so a multi-line database error still makes a single log line.
    std::fprintf(stderr, "koravex: %s\n", qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

// A date as the options write it; invalid for anything else.
QDate optionDate(const QString &text)
{
    // The format is strict: a single-digit month or day, or a day the month lacks, gives an
    // invalid QDate.
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Closes the report's own connection when the run ends, however it ends.
struct Connection
{
    // The one connection name, used by run() when adding the connection and by the destructor when
    // removing it.
    static constexpr const char *name = "koravex-report";
    ~Connection()
    {
        {
            // The inner scope destroys this handle before removeDatabase runs; Qt needs no live
            // handle to the connection when it is removed. The false argument avoids opening it.
            QSqlDatabase db = QSqlDatabase::database(QLatin1String(name), false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(name));
    }
};

}

namespace {

int writeFollowups(const Request &request, const QSqlDatabase &db, const QString &dataDir)
{
    // Checked first, so a database without the follow-up table yields NoResults rather than
    // DatabaseUnusable.
    if (!Followups::exists(db)) {
        complain(Text::tr("the database holds no follow-ups yet (koravex --provision adds their table to a server)"));
        return NoResults;
    }
    FollowupReport report;
    report.db = db;
    report.first = request.startDate;
    report.last = request.endDate;
    report.overdueHours = Followups::Policy::fromSettings(dataDir).overdueHours;
    // A false count() means the query failed; a successful count of zero is handled next as
    // NoResults.
    if (!report.count()) {
        complain(Text::tr("the database %1 cannot be used: %2").arg(PageFrame::dataSourceText(db), db.lastError().text()));
        return DatabaseUnusable;
    }
    if (report.totals.all == 0) {
        complain(Text::tr("There are no follow-ups in this range."));
        return NoResults;
    }
    if (!report.writePdf(request.pdfPath)) {
        complain(Text::tr("cannot write %1").arg(request.pdfPath));
        return WriteFailed;
    }
    // The absolute native path and the page count go to standard output for the log.
    std::fprintf(stdout, "%s\n",
                 Text::tr("wrote %1 (pages: %2)")
                     .arg(QDir::toNativeSeparators(QFileInfo(request.pdfPath).absoluteFilePath()))
                     .arg(report.pageCount)
                     .toLocal8Bit()
                     .constData());
    std::fflush(stdout);
    return Written;
}

}

QString parse(const QStringList &arguments, const QDate &today, Request *request)
{
    // The index in this list becomes reportKind: location 0, user 1, plan 2, followups 3. The last
    // must equal Request::followupsKind.
    static const QStringList kinds{QStringLiteral("location"), QStringLiteral("user"), QStringLiteral("plan"),
                                   QStringLiteral("followups")};
    // The index in this list becomes periodKind and is compared with ReportAnalysis values below,
    // so the order must match them.
    static const QStringList periods{QStringLiteral("all"), QStringLiteral("range"), QStringLiteral("day"),
                                     QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("year")};
    static const QStringList known{QStringLiteral("--report"), QStringLiteral("--period"), QStringLiteral("--count"),
                                   QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--pdf"),
                                   QStringLiteral("--sta"), QStringLiteral("--force")};
    QHash<QString, QString> given;
    for (int i = 0; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        QString value;
        bool haveValue = false;
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        // Splits "--opt=value". A value may be empty: "--pdf=" gives an empty path, which then
        // fails as nothing to write unless --sta is given.
        if (option.startsWith(QLatin1String("--")) && equals > 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
            haveValue = true;
        }
        // Checked after the split, so "--period=day" is matched by its name alone.
        if (!known.contains(option))
            return Text::tr("unknown option: %1").arg(arguments.at(i));
        // Each option may appear once; a repeat is an error, not an override.
        if (given.contains(option))
            return Text::tr("%1 is given more than once").arg(option);
        // The only flag without a value; "--force=yes" is refused as an unknown option.
        if (option == QLatin1String("--force")) {
            if (haveValue)
                return Text::tr("unknown option: %1").arg(arguments.at(i));
            given.insert(option, QString());
            continue;
        }
        if (!haveValue) {
            // A next word starting with "--" counts as the next option, so such a value can only
            // be given in the "=" form.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--")))
                return Text::tr("%1 needs a value").arg(option);
            value = arguments.at(++i);
        }
        given.insert(option, value);
    }

    Request r;
    // indexOf gives -1 for both an absent and a wrong --report, so both get the same message.
    r.reportKind = int(kinds.indexOf(given.value(QStringLiteral("--report"))));
    if (r.reportKind < 0)
        return Text::tr("--report needs location, user, plan or followups");
    if (!given.contains(QStringLiteral("--period")))
        return Text::tr("--period is missing (all, range, day, week, month or year)");
    r.periodKind = int(periods.indexOf(given.value(QStringLiteral("--period"))));
    if (r.periodKind < 0)
        return Text::tr("--period needs all, range, day, week, month or year");
    // Relies on Daily being the first counted kind; all and range take no count.
    const bool counted = r.periodKind >= ReportAnalysis::Daily;

    if (given.contains(QStringLiteral("--count"))) {
        if (!counted)
            return Text::tr("--count only applies to day, week, month and year");
        bool ok = false;
        r.periodCount = given.value(QStringLiteral("--count")).toInt(&ok);
        // Accepts 1 to 14 inclusive; "0", "15" or "two" fail.
        if (!ok || r.periodCount < 1 || r.periodCount > 14)
            return Text::tr("--count needs a whole number from 1 to 14");
    } else {
        // The wizard's count box starts at 2 periods.
        r.periodCount = counted ? 2 : 1;
    }

    // Defaults to today; a later --to is taken as given.
    r.endDate = today;
    if (given.contains(QStringLiteral("--to"))) {
        if (r.periodKind == ReportAnalysis::Unlimited)
            return Text::tr("--to does not apply to --period all, which reaches the newest record");
        r.endDate = optionDate(given.value(QStringLiteral("--to")));
        if (!r.endDate.isValid())
            return Text::tr("%1 is not a date of the form YYYY-MM-DD").arg(given.value(QStringLiteral("--to")));
        if (r.endDate < firstDay)
            return Text::tr("%1 lies before 2001-01-01").arg(given.value(QStringLiteral("--to")));
    }
    if (given.contains(QStringLiteral("--from")) && r.periodKind != ReportAnalysis::SpecificRange)
        return Text::tr("--from only applies to --period range");
    switch (r.periodKind) {
    case ReportAnalysis::Unlimited:
        r.startDate = firstDay;
        break;
    case ReportAnalysis::SpecificRange:
        if (!given.contains(QStringLiteral("--from")))
            return Text::tr("--period range needs --from");
        r.startDate = optionDate(given.value(QStringLiteral("--from")));
        if (!r.startDate.isValid())
            return Text::tr("%1 is not a date of the form YYYY-MM-DD").arg(given.value(QStringLiteral("--from")));
        if (r.startDate < firstDay)
            return Text::tr("%1 lies before 2001-01-01").arg(given.value(QStringLiteral("--from")));
        if (r.startDate > r.endDate)
            return QCoreApplication::translate("DatePage", "The date of start greater than end!");
        break;
    default:
        // For day, week, month and year, the start is derived from the kind, the count and the end
        // date.
        r.startDate = ReportAnalysis::periodStartDate(r.periodKind, r.periodCount, r.endDate, r.endDate);
        break;
    }

    r.pdfPath = given.value(QStringLiteral("--pdf"));
    r.staPath = given.value(QStringLiteral("--sta"));
    r.force = given.contains(QStringLiteral("--force"));
    // Follow-ups make only a PDF, so --sta is refused here and --pdf is required next.
    if (r.reportKind == Request::followupsKind && !r.staPath.isEmpty())
        return Text::tr("--sta does not apply to --report followups, which is a PDF only");
    if (r.reportKind == Request::followupsKind && r.pdfPath.isEmpty())
        return Text::tr("nothing to write: give --pdf FILE");
    if (r.pdfPath.isEmpty() && r.staPath.isEmpty())
        return Text::tr("nothing to write: give --pdf FILE, --sta FILE or both");
    // Compared as absolute paths, so "out.x" and "./out.x" collide instead of one file overwriting
    // the other.
    if (!r.pdfPath.isEmpty() && !r.staPath.isEmpty()
        && QFileInfo(r.pdfPath).absoluteFilePath() == QFileInfo(r.staPath).absoluteFilePath())
        return Text::tr("--pdf and --sta name the same file");
    *request = r;
    return QString();
}

int run(const Request &request, const QString &dataDir)
{
    // The database the window would open: data.db, or the server the `database` setting names.
    const Database::Target target = Database::target(dataDir);
    const bool server = target.backend == Database::Backend::Postgresql;
    const QString dbPath = server ? target.serverName() : target.path;
    // A server target must be valid, and a file target must exist as a regular file.
    if (server && !target.isValid()) {
        complain(Text::tr("the database %1 cannot be used: %2").arg(dbPath, target.error));
        return DatabaseUnusable;
    }
    if (!server && !QFileInfo(dbPath).isFile()) {
        complain(Text::tr("there is no database at %1").arg(dbPath));
        return DatabaseUnusable;
    }
    // The files are checked before anything is read, so a refused run creates nothing.
    for (const QString &path : {request.staPath, request.pdfPath}) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // Only for a file database: an output that resolves to the database file is refused even
        // with --force.
        if (!server && Paths::sameFile(path, dbPath)) {
            complain(Text::tr("%1 is the database; a report never replaces it").arg(QDir::toNativeSeparators(path)));
            return WriteFailed;
        }
        if (!info.absoluteDir().exists()) {
            complain(Text::tr("cannot write %1: its folder does not exist").arg(QDir::toNativeSeparators(path)));
            return WriteFailed;
        }
        // A folder of that name fails as any unwritable file does, below.
        if (info.exists() && !info.isDir() && !request.force) {
            complain(Text::tr("%1 exists; add --force to replace it").arg(QDir::toNativeSeparators(path)));
            return WriteFailed;
        }
    }
    // Declared before db, so db is destroyed first and the guard then closes and removes the
    // connection on every return below.
    Connection guard;
    // A scheduled run asks for no password: libpq's own sources (~/.pgpass, PGPASSWORD,
    // certificates) give it, or the server refuses and the run says so.
    QSqlDatabase db = Database::addConnection(target, QLatin1String(Connection::name));
    // A report only reads; it must not be able to change the records whatever happens.
    if (!server)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    bool usable = db.open();
    Database::prepareSession(db);
    QString reason;
    if (usable && server) {
        QSqlQuery readOnly(db);
        // A server counts only with the current schema. The session is then made read only, so
        // every later transaction refuses writes.
        usable = Database::schemaState(db) == Database::SchemaState::Current
            && readOnly.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        if (!usable)
            reason = Text::tr("it holds no KORAVEX data of this version (koravex --provision creates it)");
    } else if (usable) {
        // SQLite opens any file and fails only on the first read; a file that is no database, or
        // one left half-written, must not pass for a database without records.
        QFile raw(dbPath);
        QSqlQuery probe(db);
        // The first 16 bytes must be the SQLite header string including its trailing zero byte.
        // The sqlite_master query then catches a file damaged past the header.
        if (!raw.open(QIODevice::ReadOnly) || raw.read(16) != QByteArray("SQLite format 3", 16)
            || !probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
            usable = false;
            reason = Text::tr("it is not a database or is damaged");
        } else {
            // Releases the probe's result before tables() queries the same connection.
            probe.finish();
            // The table of test records, named value, must exist; if it is missing, the fallback
            // reason below is used.
            usable = db.tables().contains(QStringLiteral("value"));
        }
    }
    if (!usable) {
        // A specific reason set above wins. Otherwise the driver's last error is used, or the
        // missing-table text when none was recorded.
        if (reason.isEmpty())
            reason = db.lastError().isValid() ? db.lastError().text() : Text::tr("no table of test records");
        complain(Text::tr("the database %1 cannot be used: %2").arg(dbPath, reason));
        return DatabaseUnusable;
    }

    if (request.reportKind == Request::followupsKind)
        return writeFollowups(request, db, dataDir);

    ReportAnalysis analysis;
    analysis.reportKind = request.reportKind;
    analysis.periodKind = request.periodKind;
    analysis.periodCount = request.periodCount;
    analysis.startDate = request.startDate;
    analysis.endDate = request.endDate;
    // Zero matching records end the run before any output file is created.
    if (analysis.countFromDatabase(db) == 0) {
        complain(QCoreApplication::translate("MainWindow", "There are no test results that match the report criteria."));
        return NoResults;
    }

    analysis.readPaperDetails(db);
    // The PDF is drawn from the statistics file as written, as the chart window's export draws it.
    QTemporaryDir scratch;
    QString staPath = request.staPath;
    if (staPath.isEmpty()) {
        if (!scratch.isValid()) {
            complain(Text::tr("cannot create a temporary folder: %1").arg(scratch.errorString()));
            return WriteFailed;
        }
        staPath = scratch.filePath(QStringLiteral("report.sta"));
    }
    if (!analysis.writeStatistics(staPath)) {
        complain(Text::tr("cannot write %1").arg(staPath));
        return WriteFailed;
    }
    // What was written goes to standard output, so a scheduled run's log shows where to look.
    QStringList written;
    if (!request.staPath.isEmpty())
        written << Text::tr("wrote %1").arg(QDir::toNativeSeparators(QFileInfo(request.staPath).absoluteFilePath()));
    if (!request.pdfPath.isEmpty()) {
        // The PDF is titled after the --sta file when given, otherwise after itself; for example,
        // --pdf out/week.pdf alone gives "week".
        const QString name = QFileInfo(request.staPath.isEmpty() ? request.pdfPath : request.staPath).completeBaseName();
        // Reads back the file just written and adds the paper details, so the PDF shows exactly
        // what was written.
        StatFileData report = StatFileReader::read(staPath);
        analysis.addPaperDetails(report);
        int pages = 0;
        if (!ReportPdf::write(request.pdfPath, report, 0, true, name, db, &pages)) {
            complain(Text::tr("cannot write %1").arg(request.pdfPath));
            return WriteFailed;
        }
        written << Text::tr("wrote %1 (pages: %2)")
                       .arg(QDir::toNativeSeparators(QFileInfo(request.pdfPath).absoluteFilePath()))
                       .arg(pages);
    }
    // Lines print only after every file succeeded, so a failed PDF prints no line for a statistics
    // file already written.
    for (const QString &line : std::as_const(written))
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
    return Written;
}

int main(int argc, char **argv)
{
    // Scheduled runs have no display; nothing here is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the one line that says why a report failed; notices of the
    // libraries (a missing runtime folder, font substitutions) would bury it in a log.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // Debug, info and warning messages are dropped; critical and fatal ones keep the
        // "koravex:" prefix.
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "koravex: %s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    Startup::configureApplication();
    const QString dataDir = Paths::dataFolder();
    QTranslator translator;
    // The translator is used only for the "cn" setting; a failed load leaves the texts in English.
    if (AppSettings::language(dataDir) == QLatin1String("cn") && translator.load(QStringLiteral(":zh_CN.qm")))
        QCoreApplication::installTranslator(&translator);

    // Drops the program name, so parse sees only the options.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    Request request;
    // Today is read once here and passed in, so parse itself reads no clock.
    const QString problem = parse(arguments, QDate::currentDate(), &request);
    if (!problem.isEmpty()) {
        complain(problem);
        return BadArguments;
    }
    return run(request, dataDir);
}

}

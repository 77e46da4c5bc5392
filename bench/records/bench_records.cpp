// Times the record page on a large data.db: opening it, each filter change, sorting by Date and
// Time, deleting a selection of 10,000 records, and the process's peak memory. Every figure is
// printed beside the time the sqlite3 shell needs for the same statement on the same file, so
// the comparison holds on any machine.
//
//   bench_records [--records N] [--keep DIR]
//
// With --keep the data folder is kept in DIR and re-used by the next run (generation is skipped
// when DIR/data.db holds N records).

#include "bench/support/recordgenerator.h"
#include "records/recordmanage.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"
#include "store/valuesummary.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>

namespace {

QString sqlite3Binary;
QString dbPath;

void die(const QString &what)
{
    std::fprintf(stderr, "bench_records: %s\n", qPrintable(what));
    std::exit(1);
}

qint64 countRecords()
{
    QSqlQuery q(QStringLiteral("select count(*) from value"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The record page's set, stored as an older installation has it (records only), then prepared as
// the program does after its window shows: indexes and per-day counts built once rather than row
// by row.
void generate(qint64 n)
{
    QElapsedTimer t;
    t.start();
    {
        RecordGenerator generator(dbPath);
        if (!generator.makeOlder() || !generator.uploads(n))
            die(generator.error());
    }
    std::printf("generated %lld records in %.1f s\n", n, t.elapsed() / 1000.0);
    t.restart();
    ValueSummaryPreparer preparer(QSqlDatabase::database());
    if (!preparer.runToEnd())
        die(preparer.error());
    std::printf("prepared them (5 indexes, per-day counts) in %.1f s\n", t.elapsed() / 1000.0);
}

// Wall time of the sqlite3 shell running a script on the data file, and the sum of the
// statements' own times as its .timer reports them.
struct ShellTime
{
    double statementsMs = 0;
    double wallMs = 0;
};

ShellTime runShell(const QString &script, const QString &file = dbPath)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(sqlite3Binary, {file});
    p.waitForStarted();
    p.write(".timer on\n.output /dev/null\n" + script.toUtf8() + "\n.quit\n");
    p.closeWriteChannel();
    p.waitForFinished(600000);
    ShellTime result;
    result.wallMs = t.nsecsElapsed() / 1e6;
    // The shell reports real time in whole milliseconds only; below a few milliseconds its
    // processor time (in microseconds) is the better figure.
    static const QRegularExpression runTime(
        QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    auto it = runTime.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const double real = m.captured(1).toDouble() * 1000.0;
        const double cpu = (m.captured(2).toDouble() + m.captured(3).toDouble()) * 1000.0;
        result.statementsMs += real < 5.0 ? std::max(cpu, real > 0 ? real - 0.5 : 0.0) : real;
    }
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        die(QString::fromUtf8(err));
    return result;
}

// The statement the page's model just ran, as the shell should run it for the same answer:
// the page shows the first batch of rows the driver hands over, so the shell reads that many.
double shellFirstRows(const QString &statement, int rows)
{
    // Best of three, as for the page, so neither side pays for a cold cache alone.
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, runShell(statement + QStringLiteral(" LIMIT %1;").arg(rows)).statementsMs);
    return best;
}

struct Figure
{
    QString name;
    double pageMs;
    double shellMs;
    QString statement;
};
QList<Figure> figures;

void report(const QString &name, double pageMs, RecordManage *page)
{
    MySqlTableModel *model = page->model();
    const QString statement = model->query().executedQuery();
    const int rows = std::max(1, model->rowCount());
    const double shell = shellFirstRows(statement, rows);
    figures.append({name, pageMs, shell, statement});
    std::printf("%-44s page %8.1f ms   sqlite3 %7.2f ms   rows shown %d\n", qPrintable(name), pageMs, shell, rows);
    std::fflush(stdout);
}

template <typename F>
double timed(F &&step)
{
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents(); // the view repaints with the new rows
    return t.nsecsElapsed() / 1e6;
}

// Types text into a filter box as a user does, one keystroke at a time; every keystroke is a
// filter change, so each is reported.
void typeInto(RecordManage *page, QComboBox *box, const QString &label, const QString &text)
{
    QLineEdit *edit = box->lineEdit();
    if (!edit->text().isEmpty()) {
        edit->selectAll();
        const double ms = timed([&] { QTest::keyClick(edit, Qt::Key_Backspace); });
        report(QStringLiteral("%1: cleared").arg(label), ms, page);
    }
    QString typed;
    for (const QChar ch : text) {
        typed += ch;
        const double ms = timed([&] { QTest::keyClick(edit, ch.toLatin1()); });
        report(QStringLiteral("%1: \"%2\"").arg(label, typed), ms, page);
    }
}

void clickHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 n = 1000000;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--records") && i + 1 < args.size())
            n = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--keep") && i + 1 < args.size())
            keep = args.at(++i);
    }
    sqlite3Binary = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3Binary.isEmpty())
        die(QStringLiteral("the sqlite3 shell is needed for the reference times (apt-get install sqlite3)"));

    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() + QLatin1Char('/') : keep + QLatin1Char('/');
    QString error;
    if (!Installation::provision(dir, &error))
        die(error);
    dbPath = dir + QStringLiteral("data.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(dbPath);
        if (!db.open())
            die(db.lastError().text());
        if (countRecords() != n || !ValueSummary::pending(db).isEmpty())
            generate(n);
    }
    // Let the shell's first run pay for reading the file from disk, not the measured ones.
    runShell(QStringLiteral("select count(*) from value;"));

    // The figures below are for the page alone, not for building the data set.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();

    std::printf("data.db with %lld records, sqlite3 %s\n", n, qPrintable(sqlite3Binary));
    // Qt's one-time set-up (fonts, style) belongs to the main window's start, not to the page.
    {
        QTableView warmUp;
        warmUp.show();
        QCoreApplication::processEvents();
    }
    // The page is opened three times and the median kept, as the machine may be busy with
    // something else for a moment; the shell's figure is the best of three as well.
    RecordManage *page = nullptr;
    QList<double> opens;
    for (int i = 0; i < 3; ++i) {
        delete page;
        opens << timed([&] {
            page = new RecordManage;
            page->setLanguage(QStringLiteral("en"));
            page->resize(1600, 900);
            page->show();
        });
    }
    std::sort(opens.begin(), opens.end());
    const double openMs = opens.at(1);
    std::printf("open the page three times: %.1f, %.1f, %.1f ms\n", opens.at(0), opens.at(1), opens.at(2));
    report(QStringLiteral("open the page (median)"), openMs, page);

    // Dates first, then the three boxes as a user fills them, one keystroke at a time.
    report(QStringLiteral("start date 2025-01-01"), timed([&] { page->startDateEdit->setDate(QDate(2025, 1, 1)); }),
           page);
    report(QStringLiteral("end date 2025-03-31"), timed([&] { page->endDateEdit->setDate(QDate(2025, 3, 31)); }), page);
    typeInto(page, page->locationFilter, QStringLiteral("location"), QStringLiteral("bakery 002"));
    typeInto(page, page->planFilter, QStringLiteral("plan"), QStringLiteral("17"));
    typeInto(page, page->userFilter, QStringLiteral("user"), QStringLiteral("user05"));
    typeInto(page, page->locationFilter, QStringLiteral("location"), QString());
    typeInto(page, page->planFilter, QStringLiteral("plan"), QString());
    typeInto(page, page->userFilter, QStringLiteral("user"), QString());
    report(QStringLiteral("start date 2001-01-01"), timed([&] { page->startDateEdit->setDate(QDate(2001, 1, 1)); }),
           page);
    report(QStringLiteral("end date today"), timed([&] { page->endDateEdit->setDate(QDate::currentDate()); }), page);

    // Whole date range, table order.
    typeInto(page, page->locationFilter, QStringLiteral("location"), QStringLiteral("cold room 100"));
    typeInto(page, page->userFilter, QStringLiteral("user"), QStringLiteral("user07"));
    typeInto(page, page->planFilter, QStringLiteral("plan"), QStringLiteral("33"));
    typeInto(page, page->planFilter, QStringLiteral("plan"), QString());
    typeInto(page, page->userFilter, QStringLiteral("user"), QString());
    typeInto(page, page->locationFilter, QStringLiteral("location"), QStringLiteral("line%"));
    typeInto(page, page->locationFilter, QStringLiteral("location"), QStringLiteral("%room 1%"));
    typeInto(page, page->locationFilter, QStringLiteral("location"), QStringLiteral("zz%"));
    typeInto(page, page->locationFilter, QStringLiteral("location"), QStringLiteral("%room"));
    typeInto(page, page->locationFilter, QStringLiteral("location"), QString());

    // Sorting, then the same filters under the chronological order.
    report(QStringLiteral("sort by Date"), timed([&] { clickHeader(page->recordView, 11); }), page);
    report(QStringLiteral("sort by Time"), timed([&] { clickHeader(page->recordView, 10); }), page);
    report(QStringLiteral("sort by Time, reversed"), timed([&] { clickHeader(page->recordView, 10); }), page);
    report(QStringLiteral("sort by Date, ascending"), timed([&] { clickHeader(page->recordView, 11); }), page);
    report(QStringLiteral("sort by Date, reversed"), timed([&] { clickHeader(page->recordView, 11); }), page);
    typeInto(page, page->locationFilter, QStringLiteral("date order, location"), QStringLiteral("cold room 100"));
    typeInto(page, page->userFilter, QStringLiteral("date order, user"), QStringLiteral("user07"));
    typeInto(page, page->planFilter, QStringLiteral("date order, plan"), QStringLiteral("3"));
    typeInto(page, page->planFilter, QStringLiteral("date order, plan"), QString());
    typeInto(page, page->userFilter, QStringLiteral("date order, user"), QString());
    typeInto(page, page->locationFilter, QStringLiteral("date order, location"), QStringLiteral("line%"));
    typeInto(page, page->locationFilter, QStringLiteral("date order, location"), QStringLiteral("zz%"));
    typeInto(page, page->locationFilter, QStringLiteral("date order, location"), QStringLiteral("%room"));
    typeInto(page, page->locationFilter, QStringLiteral("date order, location"), QStringLiteral("%room 1%"));
    typeInto(page, page->locationFilter, QStringLiteral("date order, location"), QString());

    // Deleting 10,000 selected records: the user has scrolled through them and selected them.
    MySqlTableModel *model = page->model();
    while (model->rowCount() < 10000 && model->canFetchMore())
        model->fetchMore();
    const int selectCount = std::min(10000, model->rowCount());
    QItemSelection selection(model->index(0, 0), model->index(selectCount - 1, 12));
    page->recordView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    model->privilege = 1;
    // The same deletions, one statement per record in one transaction, on a copy for the shell.
    QString script = QStringLiteral("BEGIN;\n");
    for (int row = 0; row < selectCount; ++row) {
        const QSqlRecord r = model->record(row);
        QStringList terms;
        for (int c = 0; c < r.count(); ++c) {
            if (r.isNull(c))
                terms << r.fieldName(c) + QStringLiteral(" IS NULL");
            else if (r.value(c).typeId() == QMetaType::QString)
                terms << r.fieldName(c) + QStringLiteral(" = '") + r.value(c).toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            else
                terms << r.fieldName(c) + QStringLiteral(" = ") + r.value(c).toString();
        }
        script += QStringLiteral("DELETE FROM value WHERE rowid IN (SELECT rowid FROM value WHERE %1 LIMIT 1);\n")
                      .arg(terms.join(QStringLiteral(" AND ")));
    }
    script += QStringLiteral("COMMIT;\n");
    const QString copy = dir + QStringLiteral("reference.db");
    QFile::remove(copy);
    QFile::copy(dbPath, copy);
    const qint64 before = countRecords();

    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    answer.start();
    const double deleteMs = timed([&] { page->deleteData(); });
    answer.stop();
    const qint64 after = countRecords();
    const ShellTime shellDelete = runShell(script, copy);
    QFile::remove(copy);
    std::printf("%-44s page %8.1f ms   sqlite3 %7.1f ms   (%lld records deleted; shell: the same %d deletes in one "
                "transaction, wall time)\n",
                "delete 10,000 selected records", deleteMs, shellDelete.wallMs, before - after, selectCount);
    if (before - after != selectCount)
        die(QStringLiteral("deleted %1 records, expected %2").arg(before - after).arg(selectCount));

    const long peakKb = peakRssKb();
    std::printf("%-44s %ld MB (VmHWM of the whole process, page open through the deletion)\n", "peak memory",
                peakKb / 1024);

    // A filter text with % or _ cannot be looked up in an index unless it starts with a prefix the
    // planner takes; those are reported apart, beside the shell's time for the same scan.
    auto isWildcard = [](const Figure &f) { return f.name.contains(QLatin1Char('%')) || f.name.contains(QLatin1Char('_')); };
    auto byTime = [](const Figure &a, const Figure &b) { return a.pageMs < b.pageMs; };
    QList<Figure> plain, wildcard;
    for (const Figure &f : figures)
        (isWildcard(f) ? wildcard : plain).append(f);
    const auto slowest = std::max_element(plain.begin(), plain.end(), byTime);
    std::printf("slowest answer without wildcards: %s, %.1f ms (sqlite3 %.1f ms)\n  statement: %s\n",
                qPrintable(slowest->name), slowest->pageMs, slowest->shellMs, qPrintable(slowest->statement));
    if (!wildcard.isEmpty()) {
        const auto scan = std::max_element(wildcard.begin(), wildcard.end(), byTime);
        std::printf("slowest answer with wildcards: %s, %.1f ms (sqlite3 %.1f ms)\n  statement: %s\n",
                    qPrintable(scan->name), scan->pageMs, scan->shellMs, qPrintable(scan->statement));
    }
    std::printf("open %.1f ms; slowest filter or sort without wildcards %.1f ms; delete 10,000 %.0f ms (sqlite3 %.0f "
                "ms); peak %ld MB\n",
                openMs, slowest->pageMs, deleteMs, shellDelete.wallMs, peakKb / 1024);
    const auto slowestOfAll = std::max_element(figures.begin(), figures.end(), byTime);
    std::printf("RESULT records_page_slowest_answer %.1f ms ratio %.2f (slowest open, date change, sort or filter, "
                "wildcards included, against the goal of 100 ms; %s)\n",
                slowestOfAll->pageMs, slowestOfAll->pageMs / 100.0, qPrintable(slowestOfAll->name));
    delete page;
    return 0;
}

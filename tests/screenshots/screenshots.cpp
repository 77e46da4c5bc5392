// Starts the main window with the simulated meter, connects, synchronises (keeping the meter's
// records), builds a report through the wizard and saves a PNG of every tab:
//
//   koravex_screenshots OUT_DIR SUFFIX      (data folder: KORAVEX_DATA_DIR, provisioned beforehand)
//
// Message boxes are answered as a cautious user would: "No" where offered, otherwise the default.

#include "app/accounts.h"
#include "app/accountsdialog.h"
#include "app/followupactions.h"
#include "app/logindialog.h"
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "records/followupreport.h"
#include "records/followupwindow.h"
#include "records/historywindow.h"
#include "records/recordmanage.h"
#include "reports/overviewwindow.h"
#include "reports/reportanalysis.h"
#include "reports/reportpdf.h"
#include "reports/statfilereader.h"
#include "reports/transwizard.h"
#include "store/appsettings.h"
#include "store/followups.h"
#include "store/paths.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <cstdio>

namespace {

// The first page of a PDF as a picture, as a reader's viewer shows it.
bool savePage(const QString &pdf, const QString &png)
{
    // pdftoppm is given the picture's path without its four-character extension, because with
    // -singlefile it writes exactly that base plus ".png", so the page lands at png itself.
    QString base = png;
    base.chop(4);
    // Only page 1 is rendered (-f 1 -l 1), at 80 dots per inch. execute blocks until the tool
    // exits, and a tool that cannot be started gives a nonzero code, so success needs both a zero
    // code and the file on disk.
    const int code = QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("80"),
                                                                    QStringLiteral("-png"), QStringLiteral("-f"),
                                                                    QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                                    QStringLiteral("-singlefile"), pdf, base});
    const bool ok = code == 0 && QFileInfo::exists(png);
    // Each picture prints one "wrote" or "FAILED" line on stdout, in the same form save uses, so
    // the run's log lists every file in order.
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(png));
    return ok;
}

// Grabs the widget as it is currently painted and writes it to file, with the format chosen from
// the file's extension; returns whether the write succeeded.
bool save(QWidget *w, const QString &file)
{
    // Pending events are handled and 300 ms waited first so that layouts, resizes and repaints
    // triggered just before the call reach the picture; without this a freshly shown or resized
    // widget can be grabbed half laid out.
    QCoreApplication::processEvents();
    QTest::qWait(300);
    const bool ok = w->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // QApplication is built before the arguments are checked; a usage error exits with 2, which
    // keeps it apart from the 1 given for failed pictures or steps.
    if (argc < 3) {
        std::fprintf(stderr, "usage: koravex_screenshots OUT_DIR SUFFIX\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString suffix = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    // A fixed style, name and version make the pictures independent of the platform's native look,
    // and the version shown in them follows the build's KORAVEX_VERSION.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORAVEX_VERSION));
    // The simulated meter must be handed to PortFactory before the window exists so that the
    // connect action reaches it instead of a real port; useRealMeter restores the normal factory
    // at the very end.
    auto meter = std::make_shared<SimulatedMeter>();
    PortFactory::useSimulatedMeter(meter);

    // Set for the last synchronisation: the clearing question gets Yes, and the confirmation that
    // would empty the meter's setup is saved as a picture before it gets No.
    bool askToEmptyTheMeter = false;
    // Counts the confirmation pictures saved during the last synchronisation; the final check
    // accepts exactly one.
    int confirmationsSaved = 0;
    // A modal message box runs its own event loop and blocks the code that opened it, so boxes are
    // answered from this timer, which fires inside that loop every 200 ms and acts on whatever
    // modal widget is active.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Only during the last synchronisation: a box whose text holds an arrow is taken for the
        // confirmation, pictured first and then refused with No, so the meter's setup is never
        // emptied.
        if (askToEmptyTheMeter && box->text().contains(QStringLiteral("→"))) {
            confirmationsSaved += save(box, QStringLiteral("%1/setup-confirm-%2.png").arg(out, suffix)) ? 1 : 0;
            box->button(QMessageBox::No)->click();
            return;
        }
        // During the last synchronisation any other box that offers Yes gets Yes; this is how the
        // clearing question is accepted.
        if (askToEmptyTheMeter && box->button(QMessageBox::Yes)) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        // In every other case: No when the box offers it, else its default button, else its first
        // button; a box with no buttons at all is left open.
        if (QAbstractButton *no = box->button(QMessageBox::No))
            no->click();
        else if (QAbstractButton *def = box->defaultButton())
            def->click();
        else if (!box->buttons().isEmpty())
            box->buttons().first()->click();
    });
    answer.start(200);

    // The PC's own lists (users, test points, plans) as a site would have typed them.
    {
        // A separate named connection keeps these writes off the default connection the window
        // opens later, and the scope closes it before removeDatabase, which must find no
        // QSqlDatabase still referring to the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(qEnvironmentVariable("KORAVEX_DATA_DIR") + QStringLiteral("/data.db"));
        if (db.open()) {
            QSqlQuery q(db);
            // The suffix "cn" picks the template_cn table, any other suffix picks template_en.
            // Every copied test point gets the same three constant values after Location and
            // Surface.
            const QString templates = suffix == QLatin1String("cn") ? QStringLiteral("template_cn") : QStringLiteral("template_en");
            // Query results are not checked here, so a missing table or a duplicate name only
            // leaves the lists shorter in the pictures; the run is not counted as failed.
            q.exec(QStringLiteral("insert into program select Location, Surface, '150', '300', '' from %1").arg(templates));
            for (const char *name : {"Admin", "Li Na", "Zhang Wei", "王芳"})
                q.exec(QStringLiteral("insert into userid values ('%1', '')").arg(QString::fromUtf8(name)));
            // Two plans are inserted in one statement; each plan's second value is a
            // comma-separated list.
            q.exec(QStringLiteral("insert into plan values ('Morning', '1,2,3,4'), ('Evening', '5,6,7')"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    // Each failed picture or step adds one; the process exits with 1 when any occurred.
    int failures = 0;
    {
        MainWindow window;
        // A window that could not start ends the run with 1 before any picture is taken.
        if (!window.startOk)
            return 1;
        window.resize(1280, 800);
        window.show();
        QTest::qWait(300);

        // connected is checked straight after trigger, so with the simulated meter the connection
        // has to be complete by the time the action returns.
        window.connectAct->trigger();
        if (!window.exchangePage->connected) {
            std::fprintf(stderr, "koravex_screenshots: the simulated meter did not connect\n");
            return 1;
        }
        // Index 5 is the exchange tab, as the names list further down shows.
        window.tabs->setCurrentIndex(5);
        window.exchangePage->syncButton->click();
        // The synchronisation counts as ended once the button is enabled again and no modal box is
        // open; the timer answers any box meanwhile. After 60 s without that state the run stops
        // with 1.
        if (!QTest::qWaitFor(
                [&] { return window.exchangePage->syncButton->isEnabled() && !QApplication::activeModalWidget(); },
                60000)) {
            std::fprintf(stderr, "koravex_screenshots: the synchronisation did not end\n");
            return 1;
        }
        QTest::qWait(500);

        // Each kind of paper, as an auditor receives it: the site named in every header.
        QTemporaryDir paper;
        // The site name goes into the settings of the data folder before any PDF is written, so
        // every header carries it; the language of the name follows the suffix.
        AppSettings::setSiteName(Paths::dataFolder(), suffix == QLatin1String("cn") ? QStringLiteral("三号工厂 北厅")
                                                                                     : QStringLiteral("Plant 3, North hall"));
        {
            const QString pdf = paper.filePath(QStringLiteral("records.pdf"));
            // !(a && b) adds one failure whether writing the PDF or rendering its first page
            // failed; a failed write skips the rendering.
            failures += !(window.recordPage->writePdf(pdf)
                          && savePage(pdf, QStringLiteral("%1/pdf-records-%2.png").arg(out, suffix)));
            // Six months by location up to the newest record: months without records show as such.
            QSqlQuery newest(QStringLiteral("select max(TestDate) from value"));
            ReportAnalysis analysis;
            analysis.reportKind = ReportAnalysis::ByLocation;
            analysis.periodKind = ReportAnalysis::Monthly;
            analysis.periodCount = 6;
            analysis.endDate = newest.next() ? QDate::fromString(newest.value(0).toString(), QStringLiteral("yyyy-MM-dd"))
                                             : QDate::currentDate();
            // The start is derived from the period kind, the count of six and the end date.
            analysis.startDate = ReportAnalysis::periodStartDate(analysis.periodKind, analysis.periodCount,
                                                                 analysis.endDate, analysis.endDate);
            const QString sta = paper.filePath(QStringLiteral("months.sta"));
            const QString report = paper.filePath(QStringLiteral("months.pdf"));
            // Statistics are written and read back only when at least one record was counted. If
            // nothing was counted, or writing the .sta file fails, months stays
            // default-constructed and ReportPdf is still asked to write from it.
            const bool counted = analysis.countFromDatabase(QSqlDatabase::database()) > 0;
            analysis.readPaperDetails(QSqlDatabase::database());
            StatFileData months;
            if (counted && analysis.writeStatistics(sta)) {
                months = StatFileReader::read(sta);
                analysis.addPaperDetails(months);
            }
            failures += !(ReportPdf::write(report, months, 0, true, QStringLiteral("months"))
                          && savePage(report, QStringLiteral("%1/pdf-report-%2.png").arg(out, suffix)));
        }

        // Names are indexed by tab position. Index 4, the report tab, is skipped here and pictured
        // after the wizard has built a report.
        const QStringList names = {"record", "user", "program", "plan", "report", "exchange"};
        for (int i : {0, 1, 2, 3, 5}) {
            window.tabs->setCurrentIndex(i);
            failures += !save(&window, QStringLiteral("%1/%2-%3.png").arg(out, names.at(i), suffix));
        }

        // Personal accounts as an administrator set them up: the login as it greets a person and
        // Option > "Accounts..." with one account of each role, one disabled. The passwords are made
        // up for the run and never shown.
        {
            QSqlDatabase db = QSqlDatabase::database();
            // A fresh random 64-bit number in base 36 plus a fixed ending, so the passwords differ
            // on every run and none appears in the source.
            auto madeUp = [] {
                return QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral("-Kx9");
            };
            const QString annasPassword = madeUp();
            // The && chain stops at the first refusal, so later accounts are not added and at most
            // one failure is counted. tom is added enabled and then disabled.
            const bool added =
                Accounts::add(db, QStringLiteral("zhang.wei"), Access::Role::Administrator, madeUp(), false)
                    == Accounts::Outcome::Done
                && Accounts::add(db, QStringLiteral("anna"), Access::Role::Supervisor, annasPassword, false)
                    == Accounts::Outcome::Done
                && Accounts::add(db, QStringLiteral("li.na"), Access::Role::Operator, madeUp(), true)
                    == Accounts::Outcome::Done
                && Accounts::add(db, QStringLiteral("tom"), Access::Role::Operator, madeUp(), false)
                    == Accounts::Outcome::Done
                && Accounts::setEnabled(db, QStringLiteral("tom"), false) == Accounts::Outcome::Done;
            failures += added ? 0 : 1;
            // The dialog works on the same default connection that holds the accounts just added.
            LoginDialog login(db, &window);
            login.resize(360, login.sizeHint().height());
            // The name is filled in and focus moved to the password field, so the picture shows
            // the dialog waiting for anna's password.
            login.nameEdit()->setText(QStringLiteral("anna"));
            login.show();
            login.passwordEdit()->setFocus();
            failures += !save(&login, QStringLiteral("%1/login-%2.png").arg(out, suffix));
            // reject closes the dialog without logging anyone in.
            login.reject();
            AccountsDialog accounts(db, &window);
            accounts.resize(920, 340);
            accounts.show();
            // The second row is selected only when the table has more than one row.
            if (accounts.table()->rowCount() > 1)
                accounts.table()->selectRow(1);
            failures += !save(&accounts, QStringLiteral("%1/accounts-%2.png").arg(out, suffix));
            accounts.reject();
            // The history below then names the person beside the OS user.
            failures += Accounts::logIn(db, QStringLiteral("anna"), annasPassword) == Accounts::Outcome::Done ? 0 : 1;
        }

        // The audit trail after the synchronisation, as Option > History... opens it.
        window.historyAct->trigger();
        QTest::qWait(300);
        // A missing history window adds one failure in place of both of its pictures.
        if (window.historyWindow) {
            window.historyWindow->resize(1100, 600);
            QTest::qWait(200);
            failures += !save(window.historyWindow, QStringLiteral("%1/history-%2.png").arg(out, suffix));
            const QString pdf = paper.filePath(QStringLiteral("history.pdf"));
            failures += !(window.historyWindow->writePdf(pdf)
                          && savePage(pdf, QStringLiteral("%1/pdf-history-%2.png").arg(out, suffix)));
            window.historyWindow->close();
        } else {
            ++failures;
        }
        Accounts::logOff(QSqlDatabase::database());

        // Option > "Overview..." over the twelve months up to the newest record, beside the first plan.
        window.overviewAct->trigger();
        QTest::qWait(300);
        if (window.overviewWindow) {
            // Same rule as for the monthly report: the newest record's date, or today when there
            // is none.
            QSqlQuery newest(QStringLiteral("select max(TestDate) from value"));
            const QDate last = newest.next() ? QDate::fromString(newest.value(0).toString(), QStringLiteral("yyyy-MM-dd"))
                                             : QDate::currentDate();
            // The range runs from defaultFirstDay(last) up to the newest record's date.
            window.overviewWindow->setRange(OverviewWindow::defaultFirstDay(last), last);
            // The second entry of the choice box is chosen only when the box has more than one.
            if (window.overviewWindow->choiceBox->count() > 1)
                window.overviewWindow->choiceBox->setCurrentIndex(1);
            window.overviewWindow->resize(1100, 760);
            QTest::qWait(200);
            failures += !save(window.overviewWindow, QStringLiteral("%1/overview-%2.png").arg(out, suffix));
            const QString pdf = paper.filePath(QStringLiteral("overview.pdf"));
            failures += !(window.overviewWindow->writePdf(pdf)
                          && savePage(pdf, QStringLiteral("%1/pdf-overview-%2.png").arg(out, suffix)));
            window.overviewWindow->close();
        } else {
            ++failures;
        }

        // Option > "Follow-ups..." after the synchronisation's Fails opened theirs: actions recorded
        // on the oldest three, the first whose retest passed closed by a supervisor.
        {
            QSqlDatabase db = QSqlDatabase::database();
            const bool cn = suffix == QLatin1String("cn");
            const QStringList texts
                = cn ? QStringList{QStringLiteral("地漏盖已刷洗"), QString(), QStringLiteral("刷头已更换")}
                     : QStringList{QStringLiteral("Drain cover scrubbed"), QString(),
                                   QStringLiteral("Brush head replaced")};
            const QStringList people = cn ? QStringList{QStringLiteral("王芳"), QStringLiteral("李娜")}
                                          : QStringList{QStringLiteral("Li Na"), QStringLiteral("Zhang Wei")};
            QList<Followups::Item> items;
            QSqlQuery listed(db);
            // The oldest three follow-ups by date, then time, then id, so the order stays the same
            // between runs.
            listed.exec(QStringLiteral("SELECT %1 FROM followup ORDER BY TestDate, TestTime, id LIMIT 3")
                            .arg(Followups::itemColumns()));
            while (listed.next())
                items << Followups::itemFrom(listed);
            bool closed = false;
            // Follow-up i gets Followups::actions[i] and texts[i]; the second text is empty.
            // people alternates with i % 2. Each action is dated 30 minutes (1800 s) after the
            // failure; for example a failure at 10:00:00 gives an action at 10:30:00.
            for (int i = 0; i < items.size(); ++i) {
                const Followups::Item &item = items.at(i);
                const QDateTime at = item.failedAt().addSecs(1800);
                Followups::recordAction(db, item.id, item.version, QString::fromLatin1(Followups::actions[i]),
                                        texts.at(i), people.at(i % 2), at, at);
                const std::optional<Followups::Item> now = Followups::find(db, item.id);
                // Closed an hour after its retest.
                const QDateTime retested(
                    QDate::fromString(now ? now->retestDate : QString(), QStringLiteral("yyyy-MM-dd")),
                    QTime::fromString(now ? now->retestTime : QString(), QStringLiteral("HH:mm:ss")));
                // closed becomes true only if the close succeeds, and once it is true no later
                // follow-up is closed: only the first with a passed retest and a valid retest time
                // is closed, one hour (3600 s) after that retest, by people.at(1).
                if (!closed && now && now->status == Followups::RetestPassed && retested.isValid())
                    closed = Followups::close(db, now->id, now->version, people.at(1), retested.addSecs(3600))
                             == Followups::Outcome::Done;
            }
            // The count is updated before the window is opened, and the window is refreshed again
            // below so that it shows the actions just recorded.
            window.followupActions->updateCount();
            window.followupActions->showWindow();
            QTest::qWait(300);
            if (FollowupWindow *followups = window.followupActions->followupWindow) {
                followups->refresh();
                followups->resize(1480, 640);
                QTest::qWait(200);
                failures += !save(followups, QStringLiteral("%1/followups-%2.png").arg(out, suffix));
                QSqlQuery range(db);
                range.exec(QStringLiteral("SELECT min(TestDate), max(TestDate) FROM followup"));
                FollowupReport report;
                report.db = db;
                // The report covers the follow-up table's first to last TestDate; an empty table
                // leaves first and last default-constructed.
                if (range.next()) {
                    report.first = QDate::fromString(range.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
                    report.last = QDate::fromString(range.value(1).toString(), QStringLiteral("yyyy-MM-dd"));
                }
                const QString pdf = paper.filePath(QStringLiteral("followups.pdf"));
                // The report counts as failed also when fewer than three follow-ups were found or
                // none was closed.
                failures += !(items.size() == 3 && closed && report.writePdf(pdf)
                              && savePage(pdf, QStringLiteral("%1/pdf-followups-%2.png").arg(out, suffix)));
                followups->close();
            } else {
                ++failures;
            }
        }

        // A report by location over all records, through the wizard as a user builds it.
        window.newFile();
        QTest::qWait(300);
        if (QWizard *wizard = window.wizard) {
            failures += !save(wizard, QStringLiteral("%1/wizard-%2.png").arg(out, suffix));
            for (IntroPage *intro : wizard->findChildren<IntroPage *>())
                intro->nameEdit->setText(QStringLiteral("hygiene-%1").arg(suffix));
            // The wizard is advanced until nextId reports no further page (-1), but at most 10
            // times, and is then accepted.
            for (int step = 0; step < 10 && wizard->nextId() != -1; ++step) {
                wizard->next();
                QTest::qWait(100);
            }
            wizard->accept();
        }
        QTest::qWait(800);
        // Index 4 is the report tab, now showing the report the wizard built.
        window.tabs->setCurrentIndex(4);
        failures += !save(&window, QStringLiteral("%1/report-%2.png").arg(out, suffix));

        // A fresh install's empty tables against the meter's setup: the confirmation, default No.
        {
            // Emptying the three lists on the default connection makes the PC side look like a
            // fresh install against the meter's setup.
            QSqlQuery empty;
            empty.exec(QStringLiteral("delete from plan"));
            empty.exec(QStringLiteral("delete from program"));
            empty.exec(QStringLiteral("delete from userid"));
        }
        // Switches the answer timer to its last-synchronisation rules; it is reset as soon as the
        // wait ends.
        askToEmptyTheMeter = true;
        window.tabs->setCurrentIndex(5);
        window.exchangePage->syncButton->click();
        const bool ended = QTest::qWaitFor(
            [&] { return window.exchangePage->syncButton->isEnabled() && !QApplication::activeModalWidget(); }, 60000);
        askToEmptyTheMeter = false;
        // One failure unless the synchronisation ended within 60 s and exactly one confirmation
        // was pictured.
        failures += ended && confirmationsSaved == 1 ? 0 : 1;
        // When the meter is still connected, the connect action is triggered once more.
        if (window.exchangePage->connected)
            window.connectAct->trigger();
        QTest::qWait(300);
    }
    // Runs after the window's scope has closed, so the window is destroyed before PortFactory goes
    // back to the real meter.
    PortFactory::useRealMeter();
    return failures == 0 ? 0 : 1;
}

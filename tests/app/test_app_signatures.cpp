// Electronic signatures of the program's PDFs: the signer types their password again and picks a
// meaning, every page carries the signature block, the trail keeps the file's SHA-256 beside the
// person and role, and `koravex --verify-signature FILE.pdf` finds exactly that file again, from
// the file and the site's database alone.
#include "app/accounts.h"
#include "app/signdialog.h"
#include "app/startup.h"
#include "records/historywindow.h"
#include "records/recordmanage.h"
#include "reports/reportchart.h"
#include "reports/reportedit.h"
#include "reports/signing.h"
#include "store/access.h"
#include "store/auditlog.h"
#include "store/signatures.h"
#include "tests/records/recordfixture.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QTreeView>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <memory>

using Access::Role;
// Lets Role serve as a column type in the data-driven tests below.
Q_DECLARE_METATYPE(Access::Role)

namespace {

// The one right password of the account "Anna" that logIn creates. Several tests check that it
// never shows up in the trail.
const QString password = QStringLiteral("anna-pass-1");

// Answers the signer's dialog: a meaning and a password, then Enter, as a person types them.
// `typed` tries the passwords in turn while the dialog stays; Esc after the last when it is still
// up. *said gets what the dialog answered to each refused one.
DialogAnswerer::Handler signWith(const QStringList &typed, const QString &meaning, QStringList *said = nullptr)
{
    // The handler declines any widget that is not a SignDialog and returns true for one. The
    // typing is queued with a zero timer, so it runs inside the dialog's own event loop after the
    // handler has returned.
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<SignDialog *>(w);
        if (!dialog)
            return false;
        QTimer::singleShot(0, dialog, [=] {
            // The meaning is looked up in the combo box's item data, not its text, so "Approved"
            // is still found when the labels are translated, as in chineseSignature.
            dialog->meaningBox()->setCurrentIndex(dialog->meaningBox()->findData(meaning));
            for (const QString &text : typed) {
                QTest::keyClicks(dialog->passwordEdit(), text);
                QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
                // An accepted password closes the dialog and ends the loop. Only refused passwords
                // add a reply to *said, so {wrong, right} leaves exactly one entry.
                if (!dialog->isVisible())
                    return;
                if (said)
                    *said << dialog->message();
            }
            // Reached only when every password was refused; Esc cancels, which signPaper reports
            // as Outcome::Cancelled.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        return true;
    };
}

// One audit row as read back, in the column order of the query in entries.
struct EntrySeen
{
    QString event;
    QString subject;
    QString person;
    QString personRole;
    QString details;
};

QList<EntrySeen> entries(QSqlDatabase db)
{
    QList<EntrySeen> seen;
    QSqlQuery q(db);
    // Ordered by id, so the list is in insertion order and last() is the newest entry.
    q.exec(QStringLiteral("SELECT Event, Subject, Person, PersonRole, Details FROM audit ORDER BY id"));
    while (q.next())
        seen.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString()});
    return seen;
}

// Only document-signed entries; a signing adds exactly one, and a refusal or cancel adds none.
QList<EntrySeen> signatureEntries(QSqlDatabase db)
{
    QList<EntrySeen> found;
    for (const EntrySeen &e : entries(db)) {
        if (e.event == QLatin1String(AuditLog::Event::documentSigned))
            found << e;
    }
    return found;
}

// Like the runner in the CLI test, but stdout and stderr are joined into one buffer for the
// checks. It returns -1 on a 60 second timeout or an abnormal exit.
int run(const QStringList &arguments, QByteArray *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(TestPaths::binary(), arguments);
    if (!p.waitForFinished(60000))
        return -1;
    *output = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}

class TestAppSignatures : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    // Holds the PDFs and report files. init makes it anew for each test and cleanup deletes it.
    std::unique_ptr<QTemporaryDir> out;

    // A report of three groups (three pages) over two weeks of March 2024.
    QString writeReport()
    {
        // Three indexed groups, each with a title, two periods and six values. The periods span 18
        // to 31 March 2024, the range signPaper expects on the page.
        const QString path = out->filePath(QStringLiteral("ATP_Plan.sta"));
        QSettings s(path, QSettings::IniFormat);
        s.setValue("vbox", 3);
        s.setValue("hbox", 2);
        for (int i = 0; i < 3; ++i) {
            s.setValue(QStringLiteral("cTitle%1").arg(i), QStringLiteral("Location: Room %1 (2 Week Trend Report)").arg(i));
            s.setValue(QStringLiteral("cPeriodName%1").arg(i), "24/03/25-24/03/31,24/03/18-24/03/24");
            s.setValue(QStringLiteral("cValue%1").arg(i), "2,1,0,3,0,2");
        }
        // Written to disk before the chart or the list opens the file by its path.
        s.sync();
        return path;
    }

    // Someone with that role logged in to a personal account.
    QSqlDatabase logIn(Role role)
    {
        // Adds Anna with the given role, turns on personal accounts and logs her in. Any failure
        // stops the whole run, since every later check needs this login.
        QSqlDatabase db = data->openDefaultDatabase();
        if (Accounts::add(db, QStringLiteral("Anna"), role, password, false) != Accounts::Outcome::Done)
            qFatal("account not added");
        Access::setPersonal(true);
        if (Accounts::logIn(db, QStringLiteral("Anna"), password) != Accounts::Outcome::Done)
            qFatal("not logged in");
        return db;
    }

    // Signs one kind of paper into pdf through its page; *range gets the range it should print.
    Signing::Outcome signPaper(const QString &paper, const QString &pdf, QString *range)
    {
        // The default connection is the one logIn opened. Each branch signs through a different
        // window, and the last one serves "history" and any unknown name.
        QSqlDatabase db = QSqlDatabase::database();
        if (paper == QLatin1String("report in the chart window")) {
            ReportChart chart;
            chart.open(writeReport());
            *range = QStringLiteral("2024-03-18 - 2024-03-31");
            return chart.signTo(pdf);
        }
        if (paper == QLatin1String("report in the list")) {
            *range = QStringLiteral("2024-03-18 - 2024-03-31");
            return ReportEdit::signTo(nullptr, writeReport(), pdf);
        }
        if (paper == QLatin1String("record list")) {
            // One record dated 2024-01-05, so the record list prints its range as "all dates
            // (2024-01-05)".
            TestRecord r;
            r.vindex = 7;
            r.user = QStringLiteral("ann");
            r.location = QStringLiteral("Sink");
            r.date = QStringLiteral("2024-01-05");
            insertRecord(r);
            RecordManage page;
            page.setLanguage(QStringLiteral("en"));
            *range = QStringLiteral("all dates (2024-01-05)");
            return page.signTo(pdf);
        }
        HistoryWindow window(nullptr, db);
        *range = QStringLiteral("all dates");
        return window.signTo(pdf);
    }

private slots:
    void initTestCase()
    {
        Startup::configureApplication();
        // PdfText reads the pages back with pdftotext, so the tests fail here with a clear reason
        // when it is missing.
        QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "poppler-utils is not installed");
    }

    // Each test starts with a new output folder and data folder in English, shared accounts, and
    // the real SignDialog as the signing ceremony. Tests that sign switch to personal accounts
    // through logIn.
    void init()
    {
        out = std::make_unique<QTemporaryDir>();
        QVERIFY(out->isValid());
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        Access::setPersonal(false);
        Signing::setCeremony(&SignDialog::ask);
    }

    void cleanup()
    {
        // The ceremony is cleared and the default database closed before the folder is deleted,
        // and personal mode is reset, so no state carries into the next test.
        Signing::setCeremony({});
        TestDataDir::closeDefaultDatabase();
        data.reset();
        out.reset();
        Access::setPersonal(false);
    }

    // Every kind of paper is signed once, and the rows spread both signing roles and both meanings
    // among them.
    void signedPdfVerifiesAndAChangedByteDoesNot_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("report, chart window") << "report in the chart window" << Role::Supervisor << "Approved";
        QTest::newRow("report, list") << "report in the list" << Role::Administrator << "Reviewed";
        QTest::newRow("record list") << "record list" << Role::Supervisor << "Reviewed";
        QTest::newRow("history") << "history" << Role::Administrator << "Approved";
    }

    void signedPdfVerifiesAndAChangedByteDoesNot()
    {
        QFETCH(QString, paper);
        QFETCH(Role, role);
        QFETCH(QString, meaning);
        QSqlDatabase db = logIn(role);
        const QString roleName = Access::roleName(role);
        const QString pdf = out->filePath(QStringLiteral("signed.pdf"));

        DialogAnswerer answers;
        answers.then(signWith({password}, meaning));
        QString range;
        // The answerer is armed before signPaper, which blocks while the dialog is up; waitDone
        // then confirms the handler ran.
        QCOMPARE(signPaper(paper, pdf, &range), Signing::Outcome::Signed);
        QVERIFY(answers.waitDone());

        // The block, read back as a reader sees it, on every page.
        const int pages = PdfText::pageCount(pdf);
        QVERIFY(pages >= 1);
        // Pages count from 1. Every page must carry the signer, the role, the meaning, the range
        // and today's date.
        for (int page = 1; page <= pages; ++page) {
            const QString text = PdfText::simplified(PdfText::text(pdf, page, page));
            QVERIFY2(text.contains(QStringLiteral("Electronically signed by Anna (%1): %2").arg(roleName, meaning)),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("for the date range ") + range), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Signed on ") + QDate::currentDate().toString(Qt::ISODate)),
                     qPrintable(text));
        }
        // A report has three groups and so three pages. The other papers' page count depends on
        // their content, so only at least one is required.
        if (paper.startsWith(QLatin1String("report")))
            QCOMPARE(pages, 3);

        // The trail's entry: the person, the role, the meaning and the file's hash.
        const QString sha256 = Signatures::sha256OfFile(pdf);
        // 64 hex characters, a SHA-256 digest written as text.
        QCOMPARE(sha256.size(), 64);
        const QList<EntrySeen> signatures = signatureEntries(db);
        QCOMPARE(signatures.size(), 1);
        // The subject is "document " followed by the file's hash. This is how the command finds
        // the entry from the file alone.
        QCOMPARE(signatures.at(0).subject, QStringLiteral("document ") + sha256);
        QCOMPARE(signatures.at(0).person, QStringLiteral("Anna"));
        QCOMPARE(signatures.at(0).personRole, roleName);
        QVERIFY2(signatures.at(0).details.contains(QStringLiteral("\"meaning\":\"%1\"").arg(meaning)),
                 qPrintable(signatures.at(0).details));
        QVERIFY2(signatures.at(0).details.contains(QStringLiteral("\"sha256\":\"%1\"").arg(sha256)),
                 qPrintable(signatures.at(0).details));
        // The typed password must never be stored in the details.
        QVERIFY(!signatures.at(0).details.contains(password));
        // The signing entry must leave the trail's chain intact.
        QVERIFY(AuditLog::verify(db).intact());

        // The command finds it from the file and the data folder's database.
        QByteArray said;
        // The command runs as a separate process, so it has only the file and the data folder's
        // database to go on.
        QCOMPARE(run({QStringLiteral("--verify-signature"), pdf}, &said), 0);
        QVERIFY2(said.contains(QStringLiteral("signed by Anna (%1)").arg(roleName).toUtf8()), said.constData());
        QVERIFY2(said.contains(QStringLiteral("meaning \"%1\"").arg(meaning).toUtf8()), said.constData());
        QVERIFY2(said.contains(range.toUtf8()), said.constData());
        // The same moment as the block on the paper, to the second and with its offset.
        static const QRegularExpression moment(QStringLiteral("Signed on (\\S+ \\S+ UTC[+-]\\d\\d:\\d\\d)"));
        const QRegularExpressionMatch printed = moment.match(PdfText::simplified(PdfText::text(pdf, 1, 1)));
        QVERIFY(printed.hasMatch());
        QVERIFY2(said.contains(QByteArray(" on ") + printed.captured(1).toUtf8() + ", meaning"), said.constData());

        // One byte changed anywhere: another hash, no signature.
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // Flips the lowest bit of the middle byte and of the second-to-last byte in turn. Either
        // change gives another hash, so no entry matches: exit 1 and no name shown.
        for (const qsizetype at : {bytes.size() / 2, bytes.size() - 2}) {
            QByteArray changed = bytes;
            changed[at] = char(changed.at(at) ^ 0x01);
            // The same copy path is reused for both bytes; Truncate drops the previous copy before
            // writing.
            const QString copy = out->filePath(QStringLiteral("changed.pdf"));
            QFile write(copy);
            QVERIFY(write.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(write.write(changed), changed.size());
            write.close();
            QCOMPARE(run({QStringLiteral("--verify-signature"), copy}, &said), 1);
            QVERIFY2(said.contains("no signature"), said.constData());
            QVERIFY(!said.contains("Anna"));
        }
    }

    void entryWrittenByAnotherToolIsNoSignature()
    {
        if (TestDataDir::onServer())
            QSKIP("data.db: a server's trail takes entries through its own function only");
        // A signed PDF whose entry another SQLite client wrote, copying a real entry's fields but
        // unable to compute its hash under the site key: the chain breaks there.
        QSqlDatabase db = logIn(Role::Supervisor);
        const QString pdf = out->filePath(QStringLiteral("real.pdf"));
        DialogAnswerer answers;
        answers.then(signWith({password}, QStringLiteral("Approved")));
        QString range;
        QCOMPARE(signPaper(QStringLiteral("history"), pdf, &range), Signing::Outcome::Signed);
        QVERIFY(answers.waitDone());
        const QString forged = out->filePath(QStringLiteral("forged.pdf"));
        QVERIFY(QFile::copy(pdf, forged));
        QFile file(forged);
        QVERIFY(file.open(QIODevice::Append));
        file.write("% added\n");
        file.close();
        const QString sha256 = Signatures::sha256OfFile(forged);
        QSqlQuery q(db);
        // Copies the newest row, the real signature. Subject gets the forged file's hash, and in
        // Details the old hash is replaced with the new one: substr from position 10 skips the
        // nine characters of "document ". PrevHash chains to the real row's Hash, and Hash gets a
        // value not made with the site key.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO audit (Time, OsUser, Admin, Version, Event, Subject, Details, "
                                      "PrevHash, Hash, Person, PersonRole) SELECT Time, OsUser, Admin, Version, Event, "
                                      "'document ' || '%1', replace(Details, substr(Subject, 10), '%1'), Hash, "
                                      "'hmac:00', Person, PersonRole FROM audit ORDER BY id DESC LIMIT 1")
                           .arg(sha256)));
        q.finish();
        QByteArray said;
        QCOMPARE(run({QStringLiteral("--verify-signature"), forged}, &said), 1);
        // The forged entry comes after the real one, so the chain check breaks there and the
        // command refuses to name a signer.
        QVERIFY2(said.contains("cannot be relied on"), said.constData());
        QVERIFY(!said.contains("signed by"));
        // The real one, before the break, still verifies.
        QCOMPARE(run({QStringLiteral("--verify-signature"), pdf}, &said), 0);
        QVERIFY2(said.contains("signed by Anna (supervisor)"), said.constData());
    }

    // One wrong password and then Esc: cancelled, no PDF and no signature entry. It still counts
    // as a failed attempt.
    void wrongPasswordWritesNothing()
    {
        QSqlDatabase db = logIn(Role::Supervisor);
        const QString pdf = out->filePath(QStringLiteral("never.pdf"));
        QStringList said;
        DialogAnswerer answers;
        answers.then(signWith({QStringLiteral("not-her-password")}, QStringLiteral("Approved"), &said));
        QString range;
        QCOMPARE(signPaper(QStringLiteral("report in the chart window"), pdf, &range), Signing::Outcome::Cancelled);
        QVERIFY(answers.waitDone());
        QCOMPARE(said, QStringList{QStringLiteral("The password is wrong.")});
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(signatureEntries(db).isEmpty());
        // The wrong password counts as a failed attempt, as at login, and says where it was typed.
        QCOMPARE(Accounts::find(db, QStringLiteral("Anna"))->failedAttempts, 1);
        const QList<EntrySeen> seen = entries(db);
        // The newest entry is the failed attempt; its details say where the password was typed but
        // never the typed text.
        QCOMPARE(seen.last().event, QStringLiteral("login failed"));
        QVERIFY2(seen.last().details.contains(QStringLiteral("\"during\":\"signing\"")), qPrintable(seen.last().details));
        QVERIFY(!seen.last().details.contains(QStringLiteral("not-her-password")));
    }

    void wrongThenRightPasswordSigns()
    {
        QSqlDatabase db = logIn(Role::Supervisor);
        const QString pdf = out->filePath(QStringLiteral("second-try.pdf"));
        QStringList said;
        DialogAnswerer answers;
        answers.then(signWith({QStringLiteral("typo-typo"), password}, QStringLiteral("Reviewed"), &said));
        QString range;
        QCOMPARE(signPaper(QStringLiteral("history"), pdf, &range), Signing::Outcome::Signed);
        QVERIFY(answers.waitDone());
        // Only the refused first try gets a reply.
        QCOMPARE(said.size(), 1);
        QVERIFY(QFile::exists(pdf));
        QCOMPARE(signatureEntries(db).size(), 1);
        // The right one ends the run of wrong ones.
        QCOMPARE(Accounts::find(db, QStringLiteral("Anna"))->failedAttempts, 0);
    }

    // A second connection to the same database changes Anna's role after her login. The refusal
    // after the password shows that the role is read again at signing time.
    void roleTakenAwayOnAnotherPcMeanwhile()
    {
        // Logged in as a supervisor; an administrator elsewhere makes the account an operator.
        QSqlDatabase db = logIn(Role::Supervisor);
        QSqlDatabase other = data->addConnection(QStringLiteral("other-pc"));
        QVERIFY(other.open());
        QCOMPARE(Accounts::setRole(other, QStringLiteral("Anna"), Role::Operator), Accounts::Outcome::Done);
        other.close();
        // The handle is cleared before removeDatabase, because Qt warns and keeps the connection
        // while a QSqlDatabase copy still exists.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other-pc"));

        const QString pdf = out->filePath(QStringLiteral("demoted.pdf"));
        QStringList said;
        DialogAnswerer answers;
        answers.then(signWith({password}, QStringLiteral("Approved"), &said));
        QString range;
        QCOMPARE(signPaper(QStringLiteral("report in the chart window"), pdf, &range), Signing::Outcome::Cancelled);
        QVERIFY(answers.waitDone());
        QCOMPARE(said, QStringList{QStringLiteral("Your role does not allow this.")});
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(signatureEntries(db).isEmpty());
    }

    // maximumFailures wrong passwords, then the right one. Each gets a reply; the last wrong one
    // already speaks of the lock, and the right one is refused as well.
    void fiveWrongPasswordsLockTheAccount()
    {
        QSqlDatabase db = logIn(Role::Supervisor);
        const QString pdf = out->filePath(QStringLiteral("locked.pdf"));
        QStringList said;
        QStringList wrong;
        for (int i = 0; i < Accounts::maximumFailures; ++i)
            wrong << QStringLiteral("wrong-%1").arg(i);
        wrong << password;  // refused too once locked
        DialogAnswerer answers;
        answers.then(signWith(wrong, QStringLiteral("Approved"), &said));
        QString range;
        QCOMPARE(signPaper(QStringLiteral("report in the list"), pdf, &range), Signing::Outcome::Cancelled);
        QVERIFY(answers.waitDone());
        // One reply for each password typed, so the dialog stayed open until Esc.
        QCOMPARE(said.size(), wrong.size());
        QVERIFY2(said.at(Accounts::maximumFailures - 1).contains(QStringLiteral("locked")), qPrintable(said.join('|')));
        QVERIFY2(said.last().contains(QStringLiteral("locked")), qPrintable(said.last()));
        QVERIFY(Accounts::find(db, QStringLiteral("Anna"))->locked());
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(signatureEntries(db).isEmpty());
    }

    void operatorMayNotSign_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::newRow("report, chart window") << "report in the chart window";
        QTest::newRow("report, list") << "report in the list";
        QTest::newRow("record list") << "record list";
        QTest::newRow("history") << "history";
    }

    void operatorMayNotSign()
    {
        QFETCH(QString, paper);
        QSqlDatabase db = logIn(Role::Operator);
        // The answerer has no handler; seen() staying empty shows that the refusal comes before
        // any dialog.
        const QString pdf = out->filePath(QStringLiteral("operator.pdf"));
        // No dialog is shown at all.
        DialogAnswerer answers;
        QString range;
        QCOMPARE(signPaper(paper, pdf, &range), Signing::Outcome::Refused);
        QVERIFY(answers.seen().isEmpty());
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(signatureEntries(db).isEmpty());
    }

    // Shared accounts have no role, so signing is neither shown nor enabled. An operator sees it
    // disabled, and a supervisor or administrator sees it enabled.
    void actionsFollowTheRole_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::addColumn<Role>("role");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("shared") << false << Role::None << false << false;
        QTest::newRow("operator") << true << Role::Operator << true << false;
        QTest::newRow("supervisor") << true << Role::Supervisor << true << true;
        QTest::newRow("administrator") << true << Role::Administrator << true << true;
    }

    void actionsFollowTheRole()
    {
        QFETCH(bool, personal);
        QFETCH(Role, role);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        QSqlDatabase db = personal ? logIn(role) : data->openDefaultDatabase();
        // The rights check must agree with what every window below shows.
        QCOMPARE(Access::may(Access::Right::Sign, true), enabled);

        ReportChart chart;
        chart.open(writeReport());
        // Opening and then hiding the context menu fills in its actions, so they can be inspected.
        chart.contextMenuStart(QPoint());
        chart.menu()->hide();
        QCOMPARE(chart.menu()->actions().contains(chart.signAction()), shown);
        QCOMPARE(chart.signAction()->isEnabled(), enabled);

        RecordManage page;
        page.setLanguage(QStringLiteral("en"));
        for (QMenu *menu : {page.outputMenu, page.selectionMenu, page.recordMenu})
            Signing::offerIn(menu, page.signAction, page.pdfAction);
        for (QMenu *menu : {page.outputMenu, page.selectionMenu, page.recordMenu}) {
            const qsizetype at = menu->actions().indexOf(page.signAction);
            QCOMPARE(at >= 0, shown);
            if (shown)
                QCOMPARE(menu->actions().at(at - 1), page.pdfAction);
        }
        QCOMPARE(page.signAction->isEnabled(), enabled);

        HistoryWindow window(nullptr, db);
        QCOMPARE(window.signButton->isVisibleTo(&window), shown);
        QCOMPARE(window.signButton->isEnabled(), enabled);

        // The report list: for a report, not for a folder.
        const QString folder = out->filePath(QStringLiteral("reports"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/2024")));
        QVERIFY(QFile::copy(writeReport(), folder + QStringLiteral("/ATP_Plan.sta")));
        ReportEdit list;
        list.setReportDir(folder);
        list.show();
        // The sign action shows for both a report and a folder, but it is enabled only for a .sta
        // file.
        for (const QString &name : {QStringLiteral("ATP_Plan.sta"), QStringLiteral("2024")}) {
            QModelIndex index;
            // QTRY_VERIFY waits because the file system model fills in its entries asynchronously.
            QTRY_VERIFY((index = list.model->index(folder + QLatin1Char('/') + name)).isValid());
            list.view->setCurrentIndex(index);
            list.popMenuStart(QPoint());
            QCOMPARE(list.menu->actions().contains(list.signAction()), shown);
            QCOMPARE(list.signAction()->isEnabled(), enabled && name.endsWith(QLatin1String(".sta")));
            list.menu->hide();
        }

        // The slot itself refuses with a word, should it be reached however.
        if (!enabled) {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            chart.signPdf();
            QVERIFY(answers.waitDone());
            QCOMPARE(answers.seen().at(0).text, personal ? QStringLiteral("Your role does not allow this.")
                                                         : QStringLiteral("Signing needs personal accounts (accounts=personal)."));
        }
    }

    void chineseSignature()
    {
        QSqlDatabase db = logIn(Role::Supervisor);
        // Chinese settings for the child process, and the zh_CN translation only around the
        // signing. It is removed right away so the rest of the run stays in English.
        data->writeSettings(QStringLiteral("cn"));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
        QCoreApplication::installTranslator(&translator);
        const QString pdf = out->filePath(QStringLiteral("cn.pdf"));
        DialogAnswerer answers;
        answers.then(signWith({password}, QStringLiteral("Approved")));
        QString range;
        const Signing::Outcome outcome = signPaper(QStringLiteral("report in the chart window"), pdf, &range);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(outcome, Signing::Outcome::Signed);
        QVERIFY(answers.waitDone());
        const QString text = PdfText::simplified(PdfText::text(pdf, 1, 1));
        QVERIFY2(text.contains(QStringLiteral("电子签名：Anna（主管）：已批准")), qPrintable(text));
        // The trail keeps the meaning by its name, whatever the language.
        QVERIFY(signatureEntries(db).at(0).details.contains(QStringLiteral("\"meaning\":\"Approved\"")));
        QByteArray said;
        QCOMPARE(run({QStringLiteral("--verify-signature"), pdf}, &said), 0);
        QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("由 Anna（主管）")), said.constData());
        QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("含义“已批准”")), said.constData());
    }

    void verifyCommandCannotCheck_data()
    {
        // Each row takes one thing away: an empty data folder with no database, or a PDF never
        // written. Both give exit 2, could not check.
        QTest::addColumn<QString>("setUp");  // what the data folder lacks
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("no database") << "no database" << QByteArray("There is no database");
        QTest::newRow("no file") << "no file" << QByteArray("Cannot read");
    }

    void verifyCommandCannotCheck()
    {
        QFETCH(QString, setUp);
        QFETCH(QByteArray, says);
        if (TestDataDir::onServer() && setUp == QLatin1String("no database"))
            QSKIP("a server database is named by the setting, not a file");
        data.reset();
        // A database named by a server setting cannot be taken away by an empty folder, which is
        // why that row is skipped on a server.
        data = std::make_unique<TestDataDir>(setUp == QLatin1String("no database") ? TestDataDir::Empty
                                                                                    : TestDataDir::Provisioned);
        data->writeSettings(QStringLiteral("en"));
        const QString pdf = out->filePath(QStringLiteral("a.pdf"));
        if (setUp != QLatin1String("no file")) {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n%%EOF\n");
        }
        QByteArray said;
        QCOMPARE(run({QStringLiteral("--verify-signature"), pdf}, &said), 2);
        QVERIFY2(said.contains(says), said.constData());
    }

    void unsignedPdfIsNotValid()
    {
        data->openDefaultDatabase();
        const QString pdf = out->filePath(QStringLiteral("plain.pdf"));
        ReportChart chart;
        chart.open(writeReport());
        // writePdf makes a PDF without the ceremony, so there is no signature block and no trail
        // entry; the command gives exit 1.
        QVERIFY(chart.writePdf(pdf));
        QVERIFY(!PdfText::text(pdf).contains(QStringLiteral("Electronically signed")));
        QByteArray said;
        QCOMPARE(run({QStringLiteral("--verify-signature"), pdf}, &said), 1);
        QVERIFY2(said.contains("no signature"), said.constData());
        // A firmware image is still checked against its .sig file, not the trail.
        const QString image = out->filePath(QStringLiteral("ATP.bin"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("KVX-I0?1?0?2?1?5") + QByteArray(400, '\x33'));
        file.close();
        // A .bin file is checked against its .sig file instead of the trail. With no .sig written
        // it gives exit 2, "signature file".
        QCOMPARE(run({QStringLiteral("--verify-signature"), image}, &said), 2);
        QVERIFY2(said.contains("signature file"), said.constData());
    }
};

QTEST_MAIN(TestAppSignatures)
#include "test_app_signatures.moc"

/*
 * Tests personal accounts from storage up to the main window: the Access rights table, the
 * Accounts store and the audit entries it writes on whichever backend TestDataDir gives, the login
 * and new-password dialogs, the window's behaviour for each role, and the program's --add-account
 * command run as a child process. Each test gets a fresh data directory and a simulated meter in
 * init. cleanup closes the database and resets the process-wide Access and AuditLog state, so one
 * test's mode or person cannot carry into the next. Modal dialogs are answered by DialogAnswerer
 * handlers that are queued before the call that opens them. Audit rows are read straight from the
 * table in id order, to check events, persons and that no password text was written.
 */
#include "app/accounts.h"
#include "app/accountsdialog.h"
#include "app/backupactions.h"
#include "app/logindialog.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "editors/celltableview.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/recordmanage.h"
#include "store/access.h"
#include "store/auditlog.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

using Access::Right;
using Access::Role;

// Registers the enums with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// them in data-driven rows.
Q_DECLARE_METATYPE(Access::Role)
Q_DECLARE_METATYPE(Access::Right)

namespace {

// The one password the tests share. Several tests search audit subjects and details for this exact
// text to prove it is never written. At 11 characters it passes the 8-character minimum that the
// add checks enforce.
const QString annaPassword = QStringLiteral("anna-pass-1");

// One audit row as read back, holding only the columns the tests inspect; the hash chain itself is
// left to AuditLog::verify.
struct EntrySeen
{
    QString event;
    QString subject;
    QString osUser;
    QString person;
    // Holds the role's lower-case name, such as supervisor, and is empty for rows written while
    // nobody was logged in.
    QString personRole;
    QString details;
};

// Reads every audit row in insertion order, so tests can pick entries by position. A failed query
// only warns and yields an empty list, which the callers' size checks then catch.
QList<EntrySeen> entries(QSqlDatabase db)
{
    QList<EntrySeen> seen;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Event, Subject, OsUser, Person, PersonRole, Details FROM audit ORDER BY id")))
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next())
        seen.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString(), q.value(5).toString()});
    return seen;
}

// Types into the login dialog and presses Enter there, once the dialog's own loop runs.
DialogAnswerer::Handler logInWith(const QString &name, const QString &password)
{
    // Returns false for any widget that is not a LoginDialog, so this handler does not answer
    // other dialogs.
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<LoginDialog *>(w);
        if (!dialog)
            return false;
        dialog->nameEdit()->setText(name);
        dialog->passwordEdit()->setText(password);
        // The fields are filled directly, but Return goes through the event queue so that it is
        // handled inside the dialog's exec loop, where the dialog's own submit logic runs and may
        // accept it.
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return); });
        return true;
    };
}

// Cancels the next dialog of any kind. Every QDialog matches, message boxes included, and Escape
// makes a QDialog reject.
DialogAnswerer::Handler pressEscape()
{
    return [](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog)
            return false;
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
        return true;
    };
}

// Answers the new-password dialog with two entries, which a test makes equal or different. When
// said is given, it receives the dialog's message as it stood before the typing, which is how a
// test reads a refusal shown when the dialog comes back.
DialogAnswerer::Handler newPassword(const QString &first, const QString &second, QString *said = nullptr)
{
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<NewPasswordDialog *>(w);
        if (!dialog)
            return false;
        if (said)
            *said = dialog->message();
        dialog->firstEdit()->setText(first);
        dialog->secondEdit()->setText(second);
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog->secondEdit(), Qt::Key_Return); });
        return true;
    };
}

}

// Personal accounts: their storage on both backends, the login with its lock-out and forced
// change of password, the rights of each role in the window and `koravex --add-account`.
class TestAppAccounts : public QObject
{
    Q_OBJECT

private:
    // Recreated in init for each test, so every test starts from a new data directory whose
    // settings are written in English, the language of the messages compared below.
    std::unique_ptr<TestDataDir> data;
    // Shared with PortFactory so the window talks to a simulated meter. cleanup switches back to
    // the real meter before releasing it.
    std::shared_ptr<SimulatedMeter> meter;

    // Turns on personal accounts by appending a settings line. It must run before MainWindow or a
    // child process reads the settings, and the tests that use it create those afterwards.
    void usePersonal()
    {
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("accounts=personal\n");
    }

    // Starts the program's binary with the given arguments and feeds input on standard input.
    // Returns the exit code, or -1 when the process does not finish within 60 seconds or does not
    // exit normally, for example after a crash. Standard error is captured only when the caller
    // asks for it.
    static int run(const QStringList &arguments, const QByteArray &input, QByteArray *errorOutput = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Neither the platform variable nor the display variable reaches the child, so the
        // command-line path runs without them.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), arguments);
        p.write(input);
        // Closing the write channel gives the child end of file after the supplied lines. The "no
        // second line" case depends on this, because the child then sees only one password line.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return -1;
        if (errorOutput)
            *errorOutput = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Adds accounts through the program's own command, as a site sets them up.
    void addAccount(const QString &name, const QString &role, const QString &password)
    {
        QByteArray said;
        // The password goes in twice, one line each, because the command reads it and then its
        // confirmation. A nonzero exit records a failure for the calling test.
        const QByteArray line = password.toUtf8() + '\n';
        QCOMPARE(run({QStringLiteral("--add-account"), name, QStringLiteral("--role"), role}, line + line, &said), 0);
    }

private slots:
    // Applies the program's application-wide setup once, before any test slot runs.
    void initTestCase()
    {
        Startup::configureApplication();
    }

    // A new data directory and meter are made for each test. Personal mode is switched off
    // explicitly because Access keeps it in process-wide state.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        meter = std::make_shared<SimulatedMeter>();
        PortFactory::useSimulatedMeter(meter);
        Access::setPersonal(false);
    }

    // Closes the default connection before the data directory object is released, so no open
    // connection outlives its files. Personal mode and AuditLog's administrator flag are reset so
    // the next test starts in shared mode.
    void cleanup()
    {
        TestDataDir::closeDefaultDatabase();
        PortFactory::useRealMeter();
        meter.reset();
        data.reset();
        Access::setPersonal(false);
        AuditLog::setAdministrator(false);
    }

    // --- Who may do what ---

    void rightsTable_data()
    {
        // The columns give the expected answer for each role, and for shared mode without and with
        // the administrator login. Role::None is checked in the test itself and refuses every
        // right.
        QTest::addColumn<Right>("right");
        QTest::addColumn<bool>("operatorMay");
        QTest::addColumn<bool>("supervisorMay");
        QTest::addColumn<bool>("administratorMay");
        QTest::addColumn<bool>("sharedWithoutLogin");
        QTest::addColumn<bool>("sharedWithLogin");
        QTest::newRow("connect") << Right::Connect << true << true << true << true << true;
        QTest::newRow("synchronise") << Right::Synchronise << true << true << true << true << true;
        QTest::newRow("view records") << Right::ViewRecords << true << true << true << true << true;
        QTest::newRow("export") << Right::Export << true << true << true << true << true;
        QTest::newRow("run reports") << Right::RunReports << true << true << true << true << true;
        // Correcting and deleting records need a supervisor role or higher, or, in shared mode,
        // the administrator login.
        QTest::newRow("correct records") << Right::CorrectRecords << false << true << true << false << true;
        QTest::newRow("delete records") << Right::DeleteRecords << false << true << true << false << true;
        // Editing the meter's set-up is open in shared mode even without login, but among roles it
        // needs a supervisor.
        QTest::newRow("edit users") << Right::EditUsers << false << true << true << true << true;
        QTest::newRow("edit programs") << Right::EditPrograms << false << true << true << true << true;
        QTest::newRow("edit plans") << Right::EditPlans << false << true << true << true << true;
        QTest::newRow("apply limits") << Right::ApplyLimits << false << true << true << true << true;
        // Only an administrator account may manage accounts. Shared mode never may, with or
        // without login.
        QTest::newRow("accounts") << Right::ManageAccounts << false << false << true << false << false;
        // Settings and development mode are open in shared mode without login, yet among roles
        // only the administrator has them.
        QTest::newRow("settings") << Right::Settings << false << false << true << true << true;
        // Restore needs the login in shared mode and is the administrator's alone among roles.
        QTest::newRow("restore") << Right::Restore << false << false << true << false << true;
        QTest::newRow("development mode") << Right::DevelopmentMode << false << false << true << true << true;
        // A signature names a person: nobody signs in shared mode.
        QTest::newRow("sign") << Right::Sign << false << true << true << false << false;
    }

    // Checks the static tables, then the same answers through the session, so Access::may is shown
    // to pick the right table for each mode.
    void rightsTable()
    {
        QFETCH(Right, right);
        QFETCH(bool, operatorMay);
        QFETCH(bool, supervisorMay);
        QFETCH(bool, administratorMay);
        QFETCH(bool, sharedWithoutLogin);
        QFETCH(bool, sharedWithLogin);
        QCOMPARE(Access::roleMay(Role::Operator, right), operatorMay);
        QCOMPARE(Access::roleMay(Role::Supervisor, right), supervisorMay);
        QCOMPARE(Access::roleMay(Role::Administrator, right), administratorMay);
        QVERIFY(!Access::roleMay(Role::None, right));
        QCOMPARE(Access::sharedMay(false, right), sharedWithoutLogin);
        QCOMPARE(Access::sharedMay(true, right), sharedWithLogin);
        // The session answers with the person's role in personal mode only.
        Access::setPersonal(false);
        // In shared mode may() ignores the person set here, even an administrator, and answers
        // from the login flag given as its second argument.
        Access::setPerson(QStringLiteral("x"), Role::Administrator);
        QCOMPARE(Access::may(right, false), sharedWithoutLogin);
        // In personal mode a login flag of true widens nothing: an operator gets exactly the
        // operator column.
        Access::setPersonal(true);
        Access::setPerson(QStringLiteral("x"), Role::Operator);
        QCOMPARE(Access::may(right, true), operatorMay);
        // With no person set, personal mode refuses every right, even with the flag set.
        Access::clearPerson();
        QVERIFY(!Access::may(right, true));
    }

    // Role names round-trip for the three real roles. The lookup is case-sensitive, so a
    // capitalised name maps to None, and so does an empty one.
    void roleNames()
    {
        for (Role role : {Role::Operator, Role::Supervisor, Role::Administrator})
            QCOMPARE(Access::roleFromName(Access::roleName(role)), role);
        QCOMPARE(Access::roleFromName(QStringLiteral("Administrator")), Role::None);
        QCOMPARE(Access::roleFromName(QString()), Role::None);
    }

    // --- Storage, on both backends ---

    void storedAccounts()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        QVERIFY(Accounts::available(db));
        // The name is trimmed before it is stored, and later lookups ignore case. Adding the
        // upper-case form of the same name therefore returns Exists.
        QCOMPARE(Accounts::add(db, QStringLiteral("  Anna  "), Role::Supervisor, annaPassword, false),
                 Accounts::Outcome::Done);
        QCOMPARE(Accounts::add(db, QStringLiteral("ANNA"), Role::Operator, annaPassword, false),
                 Accounts::Outcome::Exists);
        // Seven characters is one short of the minimum of eight.
        QCOMPARE(Accounts::add(db, QStringLiteral("Ben"), Role::Operator, QStringLiteral("1234567"), false),
                 Accounts::Outcome::TooShort);
        // A name of spaces alone trims to empty and is a BadName.
        QCOMPARE(Accounts::add(db, QStringLiteral("   "), Role::Operator, annaPassword, false),
                 Accounts::Outcome::BadName);
        QCOMPARE(Accounts::add(db, QStringLiteral("Ben"), Role::None, annaPassword, false), Accounts::Outcome::BadRole);
        // Non-Latin names and passwords are accepted. This password is eight characters, exactly
        // the minimum.
        QCOMPARE(Accounts::add(db, QStringLiteral("李明"), Role::Operator, QStringLiteral("密码密码密码密码"), false),
                 Accounts::Outcome::Done);

        // find ignores case and returns the spelling that was stored.
        const std::optional<Accounts::Account> anna = Accounts::find(db, QStringLiteral("anna"));
        QVERIFY(anna);
        QCOMPARE(anna->name, QStringLiteral("Anna"));
        QCOMPARE(anna->role, Role::Supervisor);
        QVERIFY(anna->enabled);
        QCOMPARE(anna->failedAttempts, 0);
        QVERIFY(!anna->mustChange);
        QVERIFY(!anna->passwordChangedAt.isEmpty());
        // Two rows, because the four refused adds stored nothing.
        QCOMPARE(Accounts::list(db)->size(), 2);

        // Only the salted hash is kept, in the administrator password's form.
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT PasswordHash FROM account WHERE Name = 'Anna'")) && q.next());
        // The stored value starts with the scheme and the iteration count 100000, followed by the
        // rest of the hash.
        QVERIFY(q.value(0).toString().startsWith(QStringLiteral("pbkdf2-sha256:100000:")));
        QVERIFY(!q.value(0).toString().contains(annaPassword));
        // finish releases this query's result set before entries() runs its own query on the same
        // connection.
        q.finish();
        const QList<EntrySeen> seen = entries(db);
        // Two audit rows, one for each successful add; the four refused adds log nothing.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).event, QStringLiteral("account added"));
        QCOMPARE(seen.at(0).subject, QStringLiteral("account Anna"));
        QVERIFY(seen.at(0).details.contains(QStringLiteral("supervisor")));
        for (const EntrySeen &e : seen)
            QVERIFY(!e.details.contains(annaPassword));
        // verify walks the hash chain over every row, and intact() reports that no break was
        // found.
        QVERIFY(AuditLog::verify(db).intact());
    }

    void lockOutAfterFiveFailures()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        QCOMPARE(Accounts::add(db, QStringLiteral("Anna"), Role::Operator, annaPassword, false),
                 Accounts::Outcome::Done);
        // Four wrong passwords stay below the limit.
        for (int attempt = 1; attempt <= 4; ++attempt)
            QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), QStringLiteral("wrong-%1").arg(attempt)),
                     Accounts::Outcome::Refused);
        // Four in a row do not lock; a right one clears the count.
        QCOMPARE(Accounts::logIn(db, QStringLiteral("anna"), annaPassword), Accounts::Outcome::Done);
        QCOMPARE(Access::personName(), QStringLiteral("Anna"));
        Accounts::logOff(db);
        QVERIFY(Access::personName().isEmpty());
        // The successful login reset the stored failure count to zero.
        QCOMPARE(Accounts::find(db, QStringLiteral("Anna"))->failedAttempts, 0);
        for (int attempt = 1; attempt <= 4; ++attempt)
            QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), QStringLiteral("wrong")), Accounts::Outcome::Refused);
        // The fifth failure in a row returns Locked instead of Refused.
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), QStringLiteral("wrong")), Accounts::Outcome::Locked);
        // Locked: the right password too is refused, and nobody is logged in.
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), annaPassword), Accounts::Outcome::Locked);
        QVERIFY(Access::personName().isEmpty());
        QVERIFY(Accounts::find(db, QStringLiteral("Anna"))->locked());
        // A name that is no account leaves no trace: it may be a password typed into it.
        QCOMPARE(Accounts::logIn(db, annaPassword, annaPassword), Accounts::Outcome::Refused);

        // unlock clears the lock, so the right password works again.
        QCOMPARE(Accounts::unlock(db, QStringLiteral("Anna")), Accounts::Outcome::Done);
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), annaPassword), Accounts::Outcome::Done);
        Accounts::logOff(db);
        // A disabled account is refused with its own outcome, even with the right password.
        QCOMPARE(Accounts::setEnabled(db, QStringLiteral("Anna"), false), Accounts::Outcome::Done);
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), annaPassword), Accounts::Outcome::Disabled);

        QStringList events;
        for (const EntrySeen &e : entries(db)) {
            events << e.event;
            QVERIFY2(!e.subject.contains(annaPassword) && !e.details.contains(annaPassword), qPrintable(e.subject));
        }
        // Nine failures: four, then five more, the last of which locked the account. The right
        // password tried while locked and the unknown name are not counted among them. Two logins
        // and two log-offs match the two successful logins. The two account changes are the unlock
        // and the disable.
        QCOMPARE(events.count(QStringLiteral("login failed")), 9);
        QCOMPARE(events.count(QStringLiteral("logged in")), 2);
        QCOMPARE(events.count(QStringLiteral("logged off")), 2);
        QCOMPARE(events.count(QStringLiteral("account changed")), 2);
        QVERIFY(AuditLog::verify(db).intact());
    }

    void entriesNamePersonAndRole()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        // One entry written before anyone logs in, while still in shared mode.
        QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
        QCOMPARE(Accounts::add(db, QStringLiteral("Anna"), Role::Supervisor, annaPassword, false),
                 Accounts::Outcome::Done);
        Access::setPersonal(true);
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), annaPassword), Accounts::Outcome::Done);
        QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
        Accounts::logOff(db);
        const QList<EntrySeen> seen = entries(db);
        // Five rows, in order: the first export, account added, logged in, the second export and
        // logged off.
        QCOMPARE(seen.size(), 5);
        // Before anyone logged in: no person, as in shared mode.
        QCOMPARE(seen.at(0).person, QString());
        QCOMPARE(seen.at(0).personRole, QString());
        // Every row from the login up to and including the log-off carries the person, the role
        // and the operating-system user.
        for (int i : {2, 3, 4}) {
            QCOMPARE(seen.at(i).person, QStringLiteral("Anna"));
            QCOMPARE(seen.at(i).personRole, QStringLiteral("supervisor"));
            QCOMPARE(seen.at(i).osUser, AuditLog::osUserName());
        }
        QVERIFY(AuditLog::verify(db).intact());
        // The hash covers the person: a name changed underneath breaks the chain.
        QSqlQuery q(db);
        // Each backend guards the trail with a trigger that refuses updates. It must be dropped
        // before a row can be changed, and its name and syntax differ between the backends.
        const QString drop = TestDataDir::onServer() ? QStringLiteral("DROP TRIGGER audit_no_change ON audit")
                                                     : QStringLiteral("DROP TRIGGER audit_no_update");
        QVERIFY2(q.exec(drop), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("UPDATE audit SET Person = 'Ben' WHERE id = 4")));
        // Changing only the person of one row makes verify report a content fault, with that row
        // named as the first broken one.
        const AuditLog::Verification broken = AuditLog::verify(db);
        QCOMPARE(broken.fault, AuditLog::Verification::Fault::Content);
        QCOMPARE(broken.firstBroken, 4);
    }

    void olderDataFileGetsAccountsAndKeepsItsTrail()
    {
        if (TestDataDir::onServer())
            QSKIP("data.db only; a server gets them from koravex --provision");
        {
            // The inner scope ends this database handle before cleanup closes the default
            // connection.
            QSqlDatabase db = data->openDefaultDatabase();
            QSqlQuery q(db);
            // The layout before accounts: the trail without the person's columns.
            QVERIFY(q.exec(QStringLiteral("DROP TABLE account")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE audit DROP COLUMN PersonRole")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE audit DROP COLUMN Person")));
            q.finish();
            // The trail keeps working in the older layout: an entry is added and verifies before
            // any upgrade.
            QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
            QVERIFY(AuditLog::verify(db).intact());
            QVERIFY(!Accounts::available(db));
            // ensureAccounts runs twice to show that a second run on an already upgraded file also
            // succeeds.
            QVERIFY(Installation::ensureAccounts(db));
            QVERIFY(Installation::ensureAccounts(db));
            QVERIFY(Accounts::available(db));
            // The upgrade brought back the person columns of the audit table as well as the
            // account table.
            QVERIFY(db.record(QStringLiteral("audit")).indexOf(QStringLiteral("PersonRole")) >= 0);
            QCOMPARE(Accounts::add(db, QStringLiteral("Anna"), Role::Operator, annaPassword, false),
                     Accounts::Outcome::Done);
            Access::setPerson(QStringLiteral("Anna"), Role::Operator);
            QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
            Access::clearPerson();
            QVERIFY(AuditLog::verify(db).intact());
            // Three entries: the export before the upgrade, account added, and the export made by
            // the person. They still form one intact chain, so older rows and rows with person
            // columns verify together.
            QCOMPARE(AuditLog::verify(db).entries, 3);
        }
    }

    void serverProvisionedBeforeAccountsGetsThemFromProvision()
    {
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        usePersonal();
        {
            QSqlDatabase db = data->openDefaultDatabase();
            // An entry is written first, so the trail has a row made before the person columns
            // existed.
            QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("DROP TABLE account")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE audit DROP COLUMN PersonRole")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE audit DROP COLUMN Person")));
        }
        // The connection is closed so that the window opens its own, on the stripped-down layout.
        TestDataDir::closeDefaultDatabase();
        // A PC may not create the table: it says how, and does not open.
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            MainWindow window;
            // The window does not start; its message box names the provision command.
            QVERIFY(!window.startOk);
            QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("koravex --provision")));
        }
        QByteArray said;
        // The add command is refused too, with exit code 1 and a message naming --provision.
        QCOMPARE(run({QStringLiteral("--add-account"), QStringLiteral("Anna"), QStringLiteral("--role"),
                      QStringLiteral("administrator")},
                     "anna-pass-1\nanna-pass-1\n", &said),
                 1);
        QVERIFY2(said.contains("--provision"), said.constData());
        // Provisioning upgrades the server layout, and after it the add command succeeds.
        QCOMPARE(run({QStringLiteral("--provision")}, QByteArray(), &said), 0);
        addAccount(QStringLiteral("Anna"), QStringLiteral("administrator"), annaPassword);
        QSqlDatabase db = data->openDefaultDatabase();
        QVERIFY(db.record(QStringLiteral("audit")).indexOf(QStringLiteral("PersonRole")) >= 0);
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), annaPassword), Accounts::Outcome::Done);
        Accounts::logOff(db);
        const QList<EntrySeen> seen = entries(db);
        // Four rows: the early export, account added, logged in and logged off. The early row has
        // no person, and the login row carries one.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0).person, QString());
        QCOMPARE(seen.at(2).person, QStringLiteral("Anna"));
        QVERIFY(AuditLog::verify(db).intact());
    }

    // --- The login dialog ---

    void loginDialogByKeyboard()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        QCOMPARE(Accounts::add(db, QStringLiteral("Anna"), Role::Operator, annaPassword, false),
                 Accounts::Outcome::Done);
        Access::setPersonal(true);
        // The dialog works on the database handed to it and sets the session's person only when
        // the login succeeds.
        LoginDialog dialog(db);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Log in"));
        QCOMPARE(dialog.logInButton()->text(), QStringLiteral("Log in"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Four wrong passwords: refused, the dialog stays with the password emptied.
        for (int attempt = 1; attempt <= 4; ++attempt) {
            dialog.nameEdit()->setText(QStringLiteral("Anna"));
            QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("nope"));
            QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
            QVERIFY(dialog.isVisible());
            // result() stays Rejected because nothing accepted the dialog; it is still open.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(dialog.message(), QStringLiteral("The name or the password is wrong."));
            QVERIFY(dialog.passwordEdit()->text().isEmpty());
        }
        QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("nope"));
        // The fifth attempt uses the keypad's Enter, so both Return and Enter submit.
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Enter);
        QVERIFY(dialog.message().contains(QStringLiteral("locked")));
        QTest::keyClicks(dialog.passwordEdit(), annaPassword);
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
        // While the account is locked, the right password is refused the same way and no person is
        // set.
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.message().contains(QStringLiteral("locked")));
        QVERIFY(Access::personName().isEmpty());

        // After an unlock done outside the dialog, the next attempt from the same open dialog
        // succeeds.
        QCOMPARE(Accounts::unlock(db, QStringLiteral("Anna")), Accounts::Outcome::Done);
        QTest::keyClicks(dialog.passwordEdit(), annaPassword);
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Access::personName(), QStringLiteral("Anna"));
        QCOMPARE(Access::personRole(), Role::Operator);
    }

    void mustChangeAtLogin()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        // The last argument marks the account as having to change its password at the next login.
        QCOMPARE(Accounts::add(db, QStringLiteral("Anna"), Role::Operator, annaPassword, true),
                 Accounts::Outcome::Done);
        Access::setPersonal(true);
        LoginDialog dialog(db);
        dialog.show();
        // The change dialog stays up after each refusal, and comes back after the database
        // refused the old password again: it is answered where it stands each time.
        QString saidShort;
        QString saidDiffer;
        QString saidSame;
        int stage = 0;
        // Every 10 ms the timer looks for a visible change dialog on top. stage makes sure each
        // round of typing happens only once.
        QTimer driver;
        driver.setInterval(10);
        connect(&driver, &QTimer::timeout, this, [&] {
            auto *change = qobject_cast<NewPasswordDialog *>(QApplication::activeModalWidget());
            if (!change || !change->isVisible())
                return;
            auto type = [change](const QString &first, const QString &second) {
                change->firstEdit()->setText(first);
                change->secondEdit()->setText(second);
                QTest::keyClick(change->secondEdit(), Qt::Key_Return);
            };
            // The first tick types three answers in a row: a password that is too short, two that
            // differ, and one equal to the current password. The first two refusals keep the
            // dialog up, so its message can be read right after each key press.
            if (stage == 0) {
                stage = 1;
                type(QStringLiteral("short"), QStringLiteral("short"));
                saidShort = change->message();
                type(QStringLiteral("new-pass-1"), QStringLiteral("new-pass-2"));
                saidDiffer = change->message();
                type(annaPassword, annaPassword);
            } else if (stage == 1 && !change->message().isEmpty()) {
                stage = 2;
                saidSame = change->message();
                type(QStringLiteral("brand-new-1"), QStringLiteral("brand-new-1"));
            }
        });
        driver.start();
        dialog.nameEdit()->setText(QStringLiteral("Anna"));
        dialog.passwordEdit()->setText(annaPassword);
        // Return starts the login. The key click returns only when the whole chain of nested
        // dialogs has finished, so the timer is stopped right after it.
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
        driver.stop();
        QCOMPARE(stage, 2);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(saidShort, QStringLiteral("The password needs at least 8 characters."));
        QCOMPARE(saidDiffer, QStringLiteral("The two passwords differ."));
        QCOMPARE(saidSame, QStringLiteral("Choose a password other than the current one."));
        QVERIFY(!Accounts::find(db, QStringLiteral("Anna"))->mustChange);
        Accounts::logOff(db);
        // The old password no longer works and the new one does, and mustChange was cleared.
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), annaPassword), Accounts::Outcome::Refused);
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), QStringLiteral("brand-new-1")), Accounts::Outcome::Done);
        QStringList events;
        for (const EntrySeen &e : entries(db))
            events << e.event;
        QVERIFY(events.contains(QStringLiteral("password changed")));
    }

    void cancelledChangeLetsNobodyIn()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        QCOMPARE(Accounts::add(db, QStringLiteral("Anna"), Role::Operator, annaPassword, true),
                 Accounts::Outcome::Done);
        Access::setPersonal(true);
        LoginDialog dialog(db);
        dialog.show();
        DialogAnswerer answers;
        // The queued handler cancels the change dialog that the login opens.
        answers.then(pressEscape());
        dialog.nameEdit()->setText(QStringLiteral("Anna"));
        dialog.passwordEdit()->setText(annaPassword);
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
        // Cancelling the change keeps the login dialog open with a message. Nobody is logged in,
        // and the flag stays set for the next login.
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.message().contains(QStringLiteral("must be changed")));
        QVERIFY(Access::personName().isEmpty());
        QVERIFY(Accounts::find(db, QStringLiteral("Anna"))->mustChange);
    }

    // --- The window ---

    void escapeAtStartOpensNoWindow()
    {
        usePersonal();
        // The account is made by the child process, so the window reads it from the data
        // directory.
        addAccount(QStringLiteral("Anna"), QStringLiteral("administrator"), annaPassword);
        DialogAnswerer answers;
        answers.then(pressEscape());
        MainWindow window;
        // startOk is false because the window gave up at the start. The login dialog was the only
        // dialog shown.
        QVERIFY(!window.startOk);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Log in"));
        QVERIFY(Access::personName().isEmpty());
    }

    void noAccountYetSaysHowToAddOne()
    {
        // Personal mode with no account yet: the window explains how to add the first
        // administrator, and does not start.
        usePersonal();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        MainWindow window;
        QVERIFY(!window.startOk);
        QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("koravex --add-account NAME --role administrator")));
    }

    void rightsInTheWindow_data()
    {
        // Each role with the three groups of rights it should get in the window: correcting
        // records, editing the set-up pages and administration.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<bool>("editSetUp");
        QTest::addColumn<bool>("administer");
        QTest::newRow("operator") << "operator" << false << false << false;
        QTest::newRow("supervisor") << "supervisor" << true << true << false;
        QTest::newRow("administrator") << "administrator" << true << true << true;
    }

    void rightsInTheWindow()
    {
        QFETCH(QString, role);
        QFETCH(bool, correct);
        QFETCH(bool, editSetUp);
        QFETCH(bool, administer);
        usePersonal();
        addAccount(QStringLiteral("Anna"), role, annaPassword);
        DialogAnswerer answers;
        // The handler is queued before the window is built, because its constructor opens the
        // login dialog.
        answers.then(logInWith(QStringLiteral("Anna"), annaPassword));
        MainWindow window;
        QVERIFY(window.startOk);
        window.show();
        QCOMPARE(Access::personName(), QStringLiteral("Anna"));

        // The shared administrator login is gone; Log off and Accounts are there.
        QVERIFY(!window.loginAct->isVisible());
        QVERIFY(window.fileMenu->actions().contains(window.logOffAct));
        QVERIFY(window.optionMenu->actions().contains(window.accountsAct));
        QCOMPARE(window.accountsAct->isEnabled(), administer);
        QVERIFY(window.personLabel->text().contains(QStringLiteral("Anna")));

        // Records: correcting the User column and deleting go with the privilege.
        QCOMPARE(window.recordPage->model()->privilege, correct ? 1 : 0);
        QCOMPARE(window.may(Right::DeleteRecords), correct);
        // Everyone may look, export and connect.
        QVERIFY(window.may(Right::Export) && window.may(Right::Connect) && window.may(Right::RunReports));
        QVERIFY(window.exportAct->isEnabled());
        QVERIFY(window.connectAct->isEnabled());

        // The meter's set-up pages: read-only for an operator.
        QCOMPARE(window.userPage->view()->editTriggers() != QAbstractItemView::NoEditTriggers, editSetUp);
        QCOMPARE(window.userPage->addButton()->isVisibleTo(window.userPage), editSetUp);
        QCOMPARE(window.programPage->addButton()->isVisibleTo(window.programPage), editSetUp);
        QCOMPARE(window.programPage->suggestButton()->isVisibleTo(window.programPage), editSetUp);
        QCOMPARE(window.planPage->planAddButtonWidget()->isVisibleTo(window.planPage), editSetUp);
        // The pane itself is off until a plan is chosen; the table is off for good.
        QCOMPARE(window.planPage->detailTableWidget()->isEnabledTo(window.planPage->detailPaneWidget()), editSetUp);

        // Restore and development mode are the administrator's.
        DialogAnswerer refusals;
        // A refused role gets a message box. An administrator instead gets the input dialog that
        // development mode asks for, answered with the text given here.
        if (!administer)
            refusals.pressMessageBox(QMessageBox::Ok);
        if (administer) {
            refusals.answerInputDialog(QStringLiteral("47103962"));
        }
        window.developModeFunc();
        QVERIFY(refusals.waitDone());
        // The develop property is set only when the administrator got in.
        QCOMPARE(window.property("develop").toBool(), administer);
        if (!administer) {
            QCOMPARE(refusals.seen().at(0).text, QStringLiteral("Your role does not allow this."));
            DialogAnswerer restore;
            restore.pressMessageBox(QMessageBox::Ok);
            // A role other than administrator is refused before the file is used, with a message
            // asking for the administrator login.
            QVERIFY(!window.backupActions->restoreFrom(data->filePath(QStringLiteral("data.db"))));
            QCOMPARE(restore.seen().at(0).text, QStringLiteral("Log in as the administrator to restore the data."));
        } else {
            window.developModeFunc();
        }

        // The accounts window opens for the administrator only.
        DialogAnswerer accounts;
        // The handler rejects the accounts dialog at once. No handler is queued for other roles,
        // and showAccounts must open no dialog, which a seen() size of zero confirms.
        if (administer)
            accounts.then([](QWidget *w) {
                auto *dialog = qobject_cast<AccountsDialog *>(w);
                if (!dialog)
                    return false;
                dialog->reject();
                return true;
            });
        window.showAccounts();
        QCOMPARE(accounts.seen().size(), administer ? 1 : 0);
    }

    void logOffAndAnotherPersonLogsIn()
    {
        usePersonal();
        addAccount(QStringLiteral("Anna"), QStringLiteral("operator"), annaPassword);
        addAccount(QStringLiteral("Ben"), QStringLiteral("supervisor"), QStringLiteral("ben-pass-1"));
        DialogAnswerer answers;
        answers.then(logInWith(QStringLiteral("Anna"), annaPassword));
        MainWindow window;
        QVERIFY(window.startOk);
        window.show();
        // The operator's record model starts without the privilege.
        QCOMPARE(window.recordPage->model()->privilege, 0);

        // The next answer is queued before Log off, because triggering it shows the login dialog
        // again at once.
        DialogAnswerer next;
        next.then(logInWith(QStringLiteral("Ben"), QStringLiteral("ben-pass-1")));
        window.logOffAct->trigger();
        QVERIFY(next.waitDone());
        QCOMPARE(Access::personName(), QStringLiteral("Ben"));
        // The window stays open across the change of person, and the record model takes on the new
        // role.
        QCOMPARE(window.recordPage->model()->privilege, 1);
        QVERIFY(window.isVisible());

        // The window has opened the default connection, so the test reads the trail through it.
        QSqlDatabase db = QSqlDatabase::database();
        QStringList seen;
        for (const EntrySeen &e : entries(db)) {
            // Only the log events, each with its person and role. The log-off is recorded under
            // the person who is leaving.
            if (e.event.startsWith(QLatin1String("log")))
                seen << e.event + QLatin1Char(' ') + e.person + QLatin1Char(' ') + e.personRole;
        }
        QCOMPARE(seen, QStringList({"logged in Anna operator", "logged off Anna operator",
                                    "logged in Ben supervisor"}));

        // Log off, then Cancel: the program ends.
        DialogAnswerer cancel;
        cancel.then(pressEscape());
        window.logOffAct->trigger();
        QVERIFY(cancel.waitDone());
        // Cancelling the login after a log-off hides the window and leaves nobody logged in.
        QVERIFY(!window.isVisible());
        QVERIFY(Access::personName().isEmpty());
    }

    void accountsWindowChangesAreRecorded()
    {
        QSqlDatabase db = data->openDefaultDatabase();
        QCOMPARE(Accounts::add(db, QStringLiteral("Root"), Role::Administrator, annaPassword, false),
                 Accounts::Outcome::Done);
        Access::setPersonal(true);
        // The dialog acts as this logged-in administrator, who is named in every change it
        // records.
        QCOMPARE(Accounts::logIn(db, QStringLiteral("Root"), annaPassword), Accounts::Outcome::Done);
        AccountsDialog dialog(db);
        // One row, the administrator's own.
        QCOMPARE(dialog.table()->rowCount(), 1);

        // Adding asks three dialogs in turn: the name, the role and the first password. The
        // handlers are queued in that same order.
        DialogAnswerer answers;
        answers.answerInputDialog(QStringLiteral("Cleo"));
        answers.then([](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            if (!input)
                return false;
            // The role is picked by the text from roleText, which is what the dialog offers.
            input->setTextValue(Access::roleText(Role::Supervisor));
            input->accept();
            return true;
        });
        answers.then(newPassword(QStringLiteral("cleo-first"), QStringLiteral("cleo-first")));
        dialog.addAccount();
        QVERIFY(answers.waitDone());
        QCOMPARE(dialog.table()->rowCount(), 2);
        std::optional<Accounts::Account> cleo = Accounts::find(db, QStringLiteral("Cleo"));
        QVERIFY(cleo);
        QCOMPARE(cleo->role, Role::Supervisor);
        // An account added through the dialog must change its password at its first login.
        QVERIFY(cleo->mustChange);

        // Own account: neither disabled nor demoted.
        dialog.table()->selectRow(1);  // "Root" sorts after "Cleo"
        DialogAnswerer own;
        // Disabling one's own account is refused with a message box, and the row stays enabled.
        own.pressMessageBox(QMessageBox::Ok);
        dialog.enableButton()->click();
        QVERIFY(own.waitDone());
        QVERIFY(Accounts::find(db, QStringLiteral("Root"))->enabled);

        dialog.table()->selectRow(0);
        // The button's label follows the state of the selected row.
        QCOMPARE(dialog.enableButton()->text(), QStringLiteral("Disable"));
        dialog.enableButton()->click();
        QVERIFY(!Accounts::find(db, QStringLiteral("Cleo"))->enabled);
        QCOMPARE(dialog.enableButton()->text(), QStringLiteral("Enable"));
        // The table is updated after the click and shows No in the Enabled column.
        QCOMPARE(dialog.table()->item(0, AccountsDialog::Enabled)->text(), QStringLiteral("No"));
        dialog.enableButton()->click();
        QVERIFY(Accounts::find(db, QStringLiteral("Cleo"))->enabled);

        DialogAnswerer role;
        role.then([](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            if (!input)
                return false;
            input->setTextValue(Access::roleText(Role::Operator));
            input->accept();
            return true;
        });
        dialog.roleButton()->click();
        QVERIFY(role.waitDone());
        QCOMPARE(Accounts::find(db, QStringLiteral("Cleo"))->role, Role::Operator);

        // Locked by five failures, unlocked by the administrator.
        for (int i = 0; i < Accounts::maximumFailures; ++i)
            Accounts::logIn(db, QStringLiteral("Cleo"), QStringLiteral("wrong"));
        // Failed logins for another account leave the current person logged in.
        QCOMPARE(Access::personName(), QStringLiteral("Root"));
        // refresh reloads from the database, so the lock shows and Unlock becomes enabled. The row
        // is selected again after it.
        dialog.refresh();
        dialog.table()->selectRow(0);
        QVERIFY(dialog.unlockButton()->isEnabled());
        dialog.unlockButton()->click();
        QVERIFY(!Accounts::find(db, QStringLiteral("Cleo"))->locked());

        DialogAnswerer reset;
        reset.then(newPassword(QStringLiteral("cleo-second"), QStringLiteral("cleo-second")));
        dialog.resetButton()->click();
        QVERIFY(reset.waitDone());
        // A reset by the administrator sets the must-change flag again.
        QVERIFY(Accounts::find(db, QStringLiteral("Cleo"))->mustChange);

        // Every change to the account is recorded under the administrator who made it, and no
        // password text appears in the details.
        QStringList changes;
        for (const EntrySeen &e : entries(db)) {
            if (e.subject == QLatin1String("account Cleo") && e.event.startsWith(QLatin1String("account"))) {
                QCOMPARE(e.person, QStringLiteral("Root"));
                QCOMPARE(e.personRole, QStringLiteral("administrator"));
                QVERIFY(!e.details.contains(QStringLiteral("cleo-")));
                changes << e.event + QLatin1Char(' ') + e.details;
            }
        }
        // Six changes, in order: added, disabled, enabled, set to operator, unlocked and password
        // reset. The failed logins are left out by the event prefix.
        QCOMPARE(changes.size(), 6);
        QVERIFY(changes.at(0).startsWith(QStringLiteral("account added")));
        QVERIFY(changes.at(1).contains(QStringLiteral("\"enabled\":false")));
        QVERIFY(changes.at(2).contains(QStringLiteral("\"enabled\":true")));
        QVERIFY(changes.at(3).contains(QStringLiteral("\"role\":\"operator\"")));
        QVERIFY(changes.at(4).contains(QStringLiteral("unlocked")));
        QVERIFY(changes.at(5).contains(QStringLiteral("password reset")));
        QVERIFY(AuditLog::verify(db).intact());
    }

    void sharedModeKeepsTheAdministratorLogin()
    {
        // No accounts setting: no login dialog, the administrator login as always.
        MainWindow window;
        QVERIFY(window.startOk);
        QVERIFY(!Access::personal());
        QVERIFY(window.loginAct->isVisible());
        QVERIFY(!window.fileMenu->actions().contains(window.logOffAct));
        QVERIFY(!window.optionMenu->actions().contains(window.accountsAct));
        // Shared mode builds no person label.
        QVERIFY(window.personLabel == nullptr);
        QVERIFY(window.userPage->addButton()->isVisibleTo(window.userPage));
        // In shared mode, rights follow the record model's privilege, which stands for the
        // administrator login. Setting it to 1 grants restore and deletion, but never account
        // management.
        QVERIFY(!window.may(Right::Restore));
        window.recordPage->model()->privilege = 1;
        QVERIFY(window.may(Right::Restore));
        QVERIFY(window.may(Right::DeleteRecords));
        QVERIFY(!window.may(Right::ManageAccounts));
    }

    // --- koravex --add-account ---

    void addAccountCommand_data()
    {
        // Exit codes: 0 when the account is added, 2 for a malformed command line, and 1 when the
        // command line is well formed but the password or name is refused.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("says");
        QTest::addColumn<QString>("role");  // the role stored, empty when nothing is
        const QByteArray twice = "good-pass-1\ngood-pass-1\n";
        QTest::newRow("operator") << QStringList{"--add-account", "Anna", "--role", "operator"} << twice << 0
                                  << QByteArray() << "operator";
        QTest::newRow("supervisor") << QStringList{"--add-account", "Anna", "--role", "supervisor"} << twice << 0
                                    << QByteArray() << "supervisor";
        // The order of the options does not matter.
        QTest::newRow("administrator, role first")
            << QStringList{"--role", "administrator", "--add-account", "Anna"} << twice << 0 << QByteArray()
            << "administrator";
        QTest::newRow("unknown role") << QStringList{"--add-account", "Anna", "--role", "root"} << twice << 2
                                      << QByteArray("unknown role: root") << "";
        QTest::newRow("no role") << QStringList{"--add-account", "Anna"} << twice << 2 << QByteArray("Usage") << "";
        QTest::newRow("no name") << QStringList{"--add-account", "--role", "operator"} << twice << 2
                                 << QByteArray("Usage") << "";
        // A blank name is a command-line error here, with code 2.
        QTest::newRow("blank name") << QStringList{"--add-account", "  ", "--role", "operator"} << twice << 2
                                    << QByteArray("cannot be an account's name") << "";
        QTest::newRow("stray argument") << QStringList{"--add-account", "Anna", "--role", "operator", "extra"}
                                        << twice << 2 << QByteArray("unexpected argument: extra") << "";
        QTest::newRow("too short") << QStringList{"--add-account", "Anna", "--role", "operator"}
                                   << QByteArray("1234567\n1234567\n") << 1 << QByteArray("at least 8") << "";
        QTest::newRow("typed differently") << QStringList{"--add-account", "Anna", "--role", "operator"}
                                           << QByteArray("good-pass-1\ngood-pass-2\n") << 1
                                           << QByteArray("differ") << "";
        // With only one line, the confirmation is missing and counts as differing.
        QTest::newRow("no second line") << QStringList{"--add-account", "Anna", "--role", "operator"}
                                        << QByteArray("good-pass-1\n") << 1 << QByteArray("differ") << "";
        // The uppercase name matches the operator account the test body adds first, because names
        // compare without case.
        QTest::newRow("existing name, other case") << QStringList{"--add-account", "BEN", "--role", "operator"}
                                                   << twice << 1 << QByteArray("exists already") << "";
    }

    void addAccountCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QByteArray, says);
        QFETCH(QString, role);
        // Every row starts with an operator account already present, and it must come out
        // unchanged.
        addAccount(QStringLiteral("Ben"), QStringLiteral("operator"), QStringLiteral("ben-pass-1"));
        QByteArray said;
        QCOMPARE(run(arguments, input, &said), code);
        if (!says.isEmpty())
            QVERIFY2(said.contains(says), said.constData());
        // Never the password in what it says.
        QVERIFY(!said.contains("good-pass"));
        QSqlDatabase db = data->openDefaultDatabase();
        const std::optional<Accounts::Account> anna = Accounts::find(db, QStringLiteral("Anna"));
        // The new account exists exactly when the row names a stored role.
        QCOMPARE(anna.has_value(), !role.isEmpty());
        QCOMPARE(Accounts::find(db, QStringLiteral("Ben"))->role, Role::Operator);
        if (anna) {
            QCOMPARE(Access::roleName(anna->role), role);
            // A stored account logs in with the password that was typed, proving the command
            // stored it.
            QCOMPARE(Accounts::logIn(db, QStringLiteral("Anna"), QStringLiteral("good-pass-1")),
                     Accounts::Outcome::Done);
            Accounts::logOff(db);
        }
    }

    void helpListsAddAccount()
    {
        QByteArray said;
        QProcess p;
        p.start(TestPaths::binary(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(60000));
        // Only the usage line in standard output is checked.
        QVERIFY(p.readAllStandardOutput().contains("--add-account NAME --role operator|supervisor|administrator"));
    }
};

// Generates a main that creates the QApplication the widget tests need and runs every private slot
// as a test.
QTEST_MAIN(TestAppAccounts)
#include "test_app_accounts.moc"

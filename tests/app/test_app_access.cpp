/*
 * Tests the password scheme, the administrator login, development mode and the About box against a
 * real MainWindow talking to a simulated meter. Each test gets a fresh data folder with English
 * settings and a simulated meter behind PortFactory in init(). cleanup() tears these down in
 * reverse order. Modal prompts and message boxes are answered ahead of time through DialogAnswerer
 * queues, so a call that opens them returns on its own, and pending() shows whether every queued
 * answer was used. Data-driven tests pair a _data slot that builds named rows with a slot that
 * fetches them by column name.
 */
#include "app/mainwindow.h"
#include "app/passwords.h"
#include "app/startup.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/developmode.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "records/recordmanage.h"
#include "store/appsettings.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>
#include <memory>

namespace {

// Passwords the program accepts while settings.ini configures none, or configures empty values;
// the binary and data-folder scans check that neither is stored in clear.
const QString factoryAdmin = QStringLiteral("6417");
const QString factoryDevelop = QStringLiteral("47103962");

// What a password prompt looked like when it was answered.
struct PromptSeen
{
    QString title;
    QString label;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString okText;
    QString cancelText;
    // Checked in adminLogin for the absence of minimise and maximise buttons on the prompt.
    Qt::WindowFlags flags;
};

// Queues one handler that takes only a QInputDialog, records how it looked before filling in the
// text, then accepts or rejects it. text and accept are copied into the lambda; seen is a pointer,
// so the list must outlive the dialog being answered.
void answerPrompt(DialogAnswerer &answers, const QString &text, bool accept, QList<PromptSeen> *seen)
{
    answers.then([=](QWidget *w) {
        auto *dialog = qobject_cast<QInputDialog *>(w);
        if (!dialog)
            return false;
        seen->append({dialog->windowTitle(), dialog->labelText(), dialog->textEchoMode(), dialog->okButtonText(),
                      dialog->cancelButtonText(), dialog->windowFlags()});
        dialog->setTextValue(text);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        return true;
    });
}

// Truncates settings.ini and writes the [General] header and language first, so the given lines
// land in that section. A failed open fails the test but only returns from this helper.
void writeIni(const TestDataDir &data, const QByteArray &lines)
{
    QFile ini(data.filePath(QStringLiteral("settings.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[General]\nlanguage=en\n" + lines);
}

}

// Administrator login, development mode and the About box of the main window, and the
// password checks behind them.
class TestAppAccess : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDataDir> data;
    // Destroyed first in cleanup(), while the simulated meter is still installed and the data
    // folder still exists.
    std::unique_ptr<MainWindow> window;
    // Shared with PortFactory, so tests can preload files and count the requests the window's
    // engine sends.
    std::shared_ptr<SimulatedMeter> meter;

    void openWindow()
    {
        window = std::make_unique<MainWindow>();
        // startOk is false when the window's startup failed; nothing else in the test makes sense
        // after that.
        QVERIFY(window->startOk);
        window->show();
    }

    // Enters development mode with the given text; true when the mode came on.
    bool enterDevelop(const QString &typed)
    {
        // Only the input dialog is answered, so this helper suits texts expected to be accepted.
        // The outcome is read back from the window's develop property.
        DialogAnswerer answers;
        answers.answerInputDialog(typed);
        window->developModeFunc();
        return window->property("develop").toBool();
    }

    void login()
    {
        DialogAnswerer answers;
        // A right password is followed by one confirmation box, answered with Ok; privilege 1 on
        // the record model is the administrator state.
        answers.answerInputDialog(factoryAdmin).pressMessageBox(QMessageBox::Ok);
        window->permissionChanged();
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(window->recordPage->model()->privilege, 1);
    }

private slots:
    void initTestCase()
    {
        // Done once for the whole run, as the program itself does before building its window.
        Startup::configureApplication();
    }

    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        meter = std::make_shared<SimulatedMeter>();
        // Installed before any window exists, so the window's engine gets its port from the
        // simulated meter.
        PortFactory::useSimulatedMeter(meter);
    }

    void cleanup()
    {
        // Order matters: the window releases its port and database before the real meter factory
        // returns and the folder it used is removed.
        window.reset();
        PortFactory::useRealMeter();
        meter.reset();
        data.reset();
    }

    // --- Password checks ---

    void verifyHashes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("matches");
        // A fixed salt makes hashWithSalt repeatable, so the rows below can alter single fields of
        // the stored text: the scheme name, the iteration count between colons, the key length and
        // the salt hex.
        const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QString good = Passwords::hashWithSalt(QStringLiteral("s3cret"), salt, 1000);
        QTest::newRow("right") << "s3cret" << good << true;
        QTest::newRow("wrong") << "s3creT" << good << false;
        // The typed password is compared exactly, unlike the stored text, whose surrounding blanks
        // and newline are ignored (row "stored with blanks around").
        QTest::newRow("trailing blank counts") << "s3cret " << good << false;
        QTest::newRow("empty") << "" << good << false;
        QTest::newRow("stored with blanks around") << "s3cret" << QStringLiteral("  %1\n").arg(good) << true;
        QTest::newRow("clear text stored") << "s3cret" << "s3cret" << false;
        QTest::newRow("empty stored") << "" << "" << false;
        QTest::newRow("other scheme") << "s3cret" << QString(good).replace("pbkdf2-sha256", "md5") << false;
        // Iteration counts of zero or far beyond normal use are refused rather than computed.
        QTest::newRow("zero iterations") << "s3cret" << QString(good).replace(":1000:", ":0:") << false;
        QTest::newRow("absurd iterations") << "s3cret" << QString(good).replace(":1000:", ":999999999:") << false;
        QTest::newRow("key cut short") << "s3cret" << good.left(good.size() - 2) << false;
        QTest::newRow("salt not hex") << "s3cret" << QString(good).replace("00112233", "zz112233") << false;
        QTest::newRow("chinese password") << "密码"
                                          << Passwords::hashWithSalt(QStringLiteral("密码"), salt, 1000) << true;
    }

    void verifyHashes()
    {
        QFETCH(QString, password);
        QFETCH(QString, stored);
        QFETCH(bool, matches);
        QCOMPARE(Passwords::verify(password, stored), matches);
    }

    void freshHashesAreSaltedAndVerify()
    {
        // Not hex digits: the salt and key in hex hold a text of hex digits now and then ("abc" in
        // about one hash in forty-five).
        const QString password = QStringLiteral("xyz");
        // Each call draws a new salt, so two hashes of one password differ yet both verify.
        const QString a = Passwords::hash(password, 1000);
        const QString b = Passwords::hash(password, 1000);
        QVERIFY(a != b);
        QVERIFY(!a.contains(password));
        QVERIFY(Passwords::verify(password, a));
        QVERIFY(Passwords::verify(password, b));
        // Without an explicit count the hash records 100000 iterations.
        QVERIFY(Passwords::hash(password).startsWith(QStringLiteral("pbkdf2-sha256:100000:")));
    }

    void factoryAndConfiguredPasswords_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<bool>("adminOk");
        QTest::addColumn<QString>("develop");
        QTest::addColumn<bool>("developOk");
        // Two hashed lines as the --hash-password option prints them; they replace both factory
        // passwords.
        const QByteArray configured = "adminPassword=" + Passwords::hash(QStringLiteral("new admin"), 1000).toUtf8()
            + "\ndevelopPassword=" + Passwords::hash(QStringLiteral("dev2"), 1000).toUtf8() + "\n";
        QTest::newRow("factory") << QByteArray() << factoryAdmin << true << factoryDevelop << true;
        // The administrator check takes the text as typed, while the development check trims
        // blanks and tabs first.
        QTest::newRow("factory, admin not trimmed") << QByteArray() << " 6417" << false << " 47103962\t" << true;
        QTest::newRow("factory, wrong") << QByteArray() << "641" << false << "4710396" << false;
        QTest::newRow("configured, new ones") << configured << "new admin" << true << " dev2 " << true;
        // Once a hash is configured, the factory password for that kind stops working.
        QTest::newRow("configured, factory ones refused") << configured << factoryAdmin << false << factoryDevelop
                                                          << false;
        // An empty value counts as not configured, so the factory passwords apply again.
        QTest::newRow("empty settings fall back to factory")
            << QByteArray("adminPassword=\ndevelopPassword=\n") << factoryAdmin << true << factoryDevelop << true;
    }

    void factoryAndConfiguredPasswords()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, admin);
        QFETCH(bool, adminOk);
        QFETCH(QString, develop);
        QFETCH(bool, developOk);
        writeIni(*data, ini);
        QCOMPARE(Passwords::checkAdministrator(data->path(), admin), adminOk);
        QCOMPARE(Passwords::checkDevelopment(data->path(), develop), developOk);
    }

    void clearTextsNowhereInProgramOrDataFolder()
    {
        QFile binary(TestPaths::binary());
        QVERIFY(binary.open(QIODevice::ReadOnly));
        const QByteArray bytes = binary.readAll();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(factoryDevelop.toLatin1()));
        // The short administrator text is sought only with quotes around it, as a string literal
        // would hold it.
        QVERIFY(!bytes.contains(QByteArray("\"6417\"")));

        openWindow();
        login();
        QVERIFY(enterDevelop(factoryDevelop));
        // Login and development mode have written to the data folder by now; the window is closed
        // before that folder is read.
        window.reset();
        // The site key and the trail's hashes are random hex digits, which hold "6417" now and
        // then (in about one 64-digit run in a thousand); a clear text is never part of such a run.
        static const QRegularExpression randomHex(QStringLiteral("[0-9A-Fa-f]{16,}"));
        QDirIterator files(data->path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Reading as Latin-1 maps each byte to one character and back, so stripping long hex
            // runs cannot garble the rest of a binary file.
            const QByteArray content = QString::fromLatin1(file.readAll()).remove(randomHex).toLatin1();
            QVERIFY2(!content.contains(factoryDevelop.toLatin1()) && !content.contains(factoryAdmin.toLatin1()),
                     qPrintable(file.fileName()));
        }
    }

    void hashPasswordOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("accepted");
        // The administrator password keeps its inner and outer blanks; the develop row shows that
        // kind is trimmed.
        QTest::newRow("admin") << QStringList{"--hash-password", "admin"} << QByteArray(" a b \n") << 0
                               << "adminPassword" << " a b ";
        QTest::newRow("develop trimmed") << QStringList{"--hash-password", "develop"} << QByteArray("  dev9\t\r\n")
                                         << 0 << "developPassword" << "dev9";
        // A missing or unknown kind is a usage error with exit code 2; a password that is empty
        // after trimming gives exit code 1.
        QTest::newRow("no kind") << QStringList{"--hash-password"} << QByteArray("x\n") << 2 << "" << "";
        QTest::newRow("unknown kind") << QStringList{"--hash-password", "root"} << QByteArray("x\n") << 2 << ""
                                      << "";
        QTest::newRow("empty password") << QStringList{"--hash-password", "develop"} << QByteArray("   \n") << 1
                                        << "" << "";
    }

    void hashPasswordOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, key);
        QFETCH(QString, accepted);
        QProcess koravex;
        koravex.start(TestPaths::binary(), arguments);
        QVERIFY(koravex.waitForStarted());
        // Closing the write channel gives the process end of input after the one line.
        koravex.write(input);
        koravex.closeWriteChannel();
        QVERIFY(koravex.waitForFinished(30000));
        QCOMPARE(koravex.exitCode(), exitCode);
        const QString output = QString::fromUtf8(koravex.readAllStandardOutput()).trimmed();
        // On failure nothing goes to stdout and a message goes to stderr.
        if (exitCode != 0) {
            QVERIFY(output.isEmpty());
            QVERIFY(!koravex.readAllStandardError().isEmpty());
            return;
        }
        // The printed line carries only the hash, never the password itself.
        QVERIFY(!output.contains(accepted.trimmed()));
        QVERIFY(output.startsWith(key + QLatin1Char('=')));
        // The printed line, put into settings.ini, is what the program then accepts.
        writeIni(*data, output.toUtf8() + "\n");
        if (key == QLatin1String("adminPassword")) {
            QVERIFY(Passwords::checkAdministrator(data->path(), accepted));
            QVERIFY(!Passwords::checkAdministrator(data->path(), factoryAdmin));
        } else {
            QVERIFY(Passwords::checkDevelopment(data->path(), accepted));
            QVERIFY(!Passwords::checkDevelopment(data->path(), factoryDevelop));
        }
    }

    // --- Administrator login ---

    void adminLogin_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("cancelAtEnd");
        QTest::addColumn<bool>("granted");
        QTest::newRow("right at once") << QStringList{factoryAdmin} << false << true;
        // Every typed text is accepted. Wrong ones bring an error box and a new prompt, the right
        // one ends the loop, and a final cancel ends it without privilege.
        QTest::newRow("two wrong, then right") << QStringList{"1234", " 6417", factoryAdmin} << false << true;
        QTest::newRow("cancel after a wrong one") << QStringList{"6417 "} << true << false;
        QTest::newRow("cancel at once") << QStringList{} << true << false;
    }

    void adminLogin()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, cancelAtEnd);
        QFETCH(bool, granted);
        openWindow();
        DialogAnswerer answers;
        QList<PromptSeen> prompts;
        for (const QString &text : typed) {
            answerPrompt(answers, text, true, &prompts);
            // Each accepted prompt is followed by exactly one message box, either the error or the
            // success notice.
            answers.pressMessageBox(QMessageBox::Ok);
        }
        if (cancelAtEnd)
            answerPrompt(answers, QStringLiteral("ignored"), false, &prompts);
        window->permissionChanged();
        QCOMPARE(answers.pending(), 0);

        // All typed texts but the last are wrong when access is granted. For "two wrong, then
        // right", 3 typed gives wrong = 2, 3 prompts and 3 boxes; for "cancel after a wrong one",
        // wrong = 1, 2 prompts and 1 box.
        const int wrong = int(typed.size()) - (granted ? 1 : 0);
        QCOMPARE(prompts.size(), int(typed.size()) + (cancelAtEnd ? 1 : 0));
        for (const PromptSeen &prompt : prompts) {
            QCOMPARE(prompt.title, QStringLiteral("Login"));
            QCOMPARE(prompt.label, QStringLiteral("Input administrator password:"));
            QCOMPARE(prompt.echo, QLineEdit::Password);
            QVERIFY(!(prompt.flags & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(prompt.flags & Qt::WindowMaximizeButtonHint));
        }
        QList<DialogAnswerer::Seen> boxes;
        // seen() lists input dialogs as well, so the message boxes are picked out by class name.
        for (const DialogAnswerer::Seen &s : answers.seen()) {
            if (s.className == QLatin1String("QMessageBox"))
                boxes << s;
        }
        QCOMPARE(boxes.size(), wrong + (granted ? 1 : 0));
        for (int i = 0; i < wrong; ++i) {
            QCOMPARE(boxes.at(i).title, QStringLiteral("Error"));
            QCOMPARE(boxes.at(i).text, QStringLiteral("The password you typed is invalid."));
            QCOMPARE(boxes.at(i).icon, QMessageBox::Critical);
        }
        if (granted) {
            QCOMPARE(boxes.last().title, QStringLiteral("Login"));
            QCOMPARE(boxes.last().text, QStringLiteral("Got the adminstrator privilege."));
            QCOMPARE(boxes.last().icon, QMessageBox::Information);
        }
        QCOMPARE(window->recordPage->model()->privilege, granted ? 1 : 0);
        QCOMPARE(window->loginAct->text(), granted ? QStringLiteral("Log Off") : QStringLiteral("Login..."));
    }

    void logOffRemovesDeleteMenuAndUserEditing()
    {
        data->openDefaultDatabase();
        QSqlQuery q;
        QVERIFY2(q.exec(QStringLiteral("insert into value values (1, 'ann', 1, 1, 'Sink', 'Tap', 0, 10, 1, 9, "
                                       "'08:00:00', '2026-01-01', null)")),
                 qPrintable(q.lastError().text()));
        // Replacing the query frees the default connection before closeDefaultDatabase removes it.
        q = QSqlQuery();
        TestDataDir::closeDefaultDatabase();
        openWindow();
        RecordManage *page = window->recordPage;
        QTableView *view = page->recordView;
        // Column 1 is the User cell; it is read-only until login.
        const QModelIndex user = page->model()->index(0, 1);
        QVERIFY(user.isValid());
        QVERIFY(!(page->model()->flags(user) & Qt::ItemIsEditable));

        // Whether the record table's context menu opens (it is closed again at once).
        auto menuOpens = [&] {
            view->selectRow(0);
            bool opened = false;
            // Fires while the context menu runs its own event loop: it closes the record menu and
            // marks it opened, or closes whichever other popup appeared.
            QTimer::singleShot(50, [&] {
                if (QApplication::activePopupWidget() == page->recordMenu) {
                    opened = true;
                    page->recordMenu->close();
                } else if (QWidget *printing = QApplication::activePopupWidget()) {
                    printing->close();  // the menu without Delete
                }
            });
            // Started from the event loop, so qWait below drives both timers even though showing
            // the menu blocks.
            QTimer::singleShot(0, [&] { page->contextMenuPop(QPoint(5, 5)); });
            QTest::qWait(200);
            if (page->recordMenu->isVisible())
                page->recordMenu->close();
            return opened;
        };

        login();
        QVERIFY(page->model()->flags(user) & Qt::ItemIsEditable);
        QVERIFY(menuOpens());
        QCOMPARE(page->recordMenu->actions().value(0)->text(), QStringLiteral("Delete"));

        DialogAnswerer none;
        // A catch-all handler for any dialog; pending() still being 1 afterwards proves log-off
        // opened none.
        none.closeDialog(false);
        window->permissionChanged();   // log off: no prompt, no message
        QTest::qWait(50);
        QCOMPARE(none.pending(), 1);
        QCOMPARE(page->model()->privilege, 0);
        QCOMPARE(window->loginAct->text(), QStringLiteral("Login..."));
        QVERIFY(!(page->model()->flags(user) & Qt::ItemIsEditable));
        QVERIFY(!menuOpens());
        // Editing the User cell by the view's own means no longer opens an editor.
        view->setCurrentIndex(view->model()->index(0, 1));
        // The view's own edit request fails on the read-only cell, so no line editor is created.
        view->edit(view->currentIndex());
        QVERIFY(!view->isPersistentEditorOpen(view->currentIndex()));
        QCOMPARE(view->findChildren<QLineEdit *>().size(), 0);
    }

    // --- Development mode ---

    void developPrompt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("on");
        QTest::newRow("right") << factoryDevelop << true << true;
        // Surrounding blanks are trimmed, but a blank inside the text, the administrator password
        // or a cancelled prompt leave the mode off.
        QTest::newRow("blanks around") << "  47103962 \t" << true << true;
        QTest::newRow("blank inside") << "4710 3962" << true << false;
        QTest::newRow("wrong") << "47103963" << true << false;
        QTest::newRow("administrator's") << factoryAdmin << true << false;
        QTest::newRow("cancelled") << factoryDevelop << false << false;
    }

    void developPrompt()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(bool, on);
        openWindow();
        window->tabs->setCurrentIndex(2);
        DialogAnswerer answers;
        QList<PromptSeen> prompts;
        answerPrompt(answers, typed, accept, &prompts);
        // A warning appears only for an accepted wrong text; cancelling shows nothing more.
        const bool warned = accept && !on;
        if (warned)
            answers.pressMessageBox(QMessageBox::Ok);
        window->developModeFunc();
        QCOMPARE(answers.pending(), 0);

        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts.at(0).label, QStringLiteral("Password:"));
        QCOMPARE(prompts.at(0).echo, QLineEdit::Password);
        QCOMPARE(prompts.at(0).okText, QStringLiteral("Confirm"));
        QCOMPARE(prompts.at(0).cancelText, QStringLiteral("Cannel"));
        if (warned) {
            // Index 0 of seen() is the prompt itself, index 1 the warning.
            QCOMPARE(answers.seen().at(1).title, QStringLiteral("Warning"));
            QCOMPARE(answers.seen().at(1).text, QStringLiteral("Password error."));
            QCOMPARE(answers.seen().at(1).icon, QMessageBox::Warning);
        }
        QCOMPARE(window->property("develop").toBool(), on);
        QCOMPARE(window->developAct->isCheckable(), on);
        QCOMPARE(window->developAct->isChecked(), on);
        // Entering appends a seventh tab at index 6 and switches to it; a refusal leaves the tab
        // count and the current tab as they were.
        QCOMPARE(window->tabs->count(), on ? 7 : 6);
        QCOMPARE(window->developPage != nullptr, on);
        if (on) {
            QCOMPARE(window->property("prevIndex").toInt(), 3);
            QCOMPARE(window->tabs->currentIndex(), 6);
            QCOMPARE(window->tabs->widget(6), static_cast<QWidget *>(window->developPage));
            QCOMPARE(window->tabs->tabText(6), QStringLiteral("Develop"));
            QVERIFY(!window->tabs->tabIcon(6).isNull());
        } else {
            QCOMPARE(window->tabs->currentIndex(), 2);
        }
    }

    void leavingRestoresTheTab_data()
    {
        QTest::addColumn<int>("enteredFrom");
        // Leaving from the Develop tab returns to the tab the mode was entered from; leaving from
        // another tab keeps that tab.
        QTest::addColumn<int>("leftFrom");   // -1: the Develop tab
        QTest::addColumn<int>("current");
        QTest::newRow("from Plan, left on Develop") << 3 << -1 << 3;
        QTest::newRow("from Plan, left on User") << 3 << 1 << 1;
        QTest::newRow("from Record, left on Develop") << 0 << -1 << 0;
        QTest::newRow("from Exchange, left on Report") << 5 << 4 << 4;
    }

    void leavingRestoresTheTab()
    {
        QFETCH(int, enteredFrom);
        QFETCH(int, leftFrom);
        QFETCH(int, current);
        openWindow();
        window->tabs->setCurrentIndex(enteredFrom);
        QVERIFY(enterDevelop(factoryDevelop));
        if (leftFrom >= 0)
            window->tabs->setCurrentIndex(leftFrom);
        // A QPointer notices when leaving the mode deletes the tab.
        QPointer<DevelopMode> page = window->developPage;

        DialogAnswerer none;
        none.closeDialog(false);
        window->developModeFunc();   // leaving asks nothing
        QTest::qWait(50);
        QCOMPARE(none.pending(), 1);

        QVERIFY(page.isNull());
        QCOMPARE(window->developPage, nullptr);
        QCOMPARE(window->property("develop").toBool(), false);
        QVERIFY(!window->developAct->isCheckable());
        QVERIFY(!window->developAct->isChecked());
        QCOMPARE(window->tabs->count(), 6);
        QCOMPARE(window->tabs->currentIndex(), current);
        // The export action is on only while one of the first four tabs is current.
        QVERIFY(window->exportAct->isEnabled() == (current <= 3));
    }

    // The six connections carry their traffic while the mode is on, and nothing is left over
    // from an earlier time in the mode.
    void sixConnectionsOnlyWhileOn()
    {
        // The file the meter stores under 2 is what getFile(3) must fetch, in a single request.
        meter->setFile(2, QByteArray("AD 1 2 3"));
        openWindow();
        ComExchange *exchange = window->exchangePage;
        QVERIFY(exchange->comOpen());
        QTRY_VERIFY(exchange->connected);

        // A second round shows that a new Develop tab gets fresh connections: each signal reaches
        // it once, with nothing left from the first tab.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(enterDevelop(factoryDevelop));
            DevelopMode *page = window->developPage;
            // The tab learned the link state at creation (no comConnected signal since).
            QVERIFY(page->getFileButton->isEnabled());
            QVERIFY(page->sendButton->isEnabled());

            // 1. comConnected
            emit exchange->comConnected(false);
            QVERIFY(!page->getFileButton->isEnabled());
            emit exchange->comConnected(true);
            QVERIFY(page->getFileButton->isEnabled());
            // 2.-3. fileData, fileEnd
            page->getFileButton->setEnabled(false);
            emit exchange->fileData(QStringLiteral("piece"));
            QCOMPARE(page->fileView->toPlainText(), QStringLiteral("piece"));
            emit exchange->fileEnd();
            QVERIFY(page->getFileButton->isEnabled());
            // 4. pkgString, exactly once per frame
            page->packetLog->clear();
            // The sending direction adds the "Send:" prefix; the log holding exactly one line
            // shows a single delivery.
            emit exchange->pkgString(true, 0x30, 0, QStringLiteral("aa bb"));
            QCOMPARE(page->packetLog->toPlainText(), QStringLiteral("Send:aa bb"));
            // 5. getFile -> getMachineFile: the whole file arrives.
            page->fileView->clear();
            meter->clearRequests();
            emit page->getFile(3);
            QTRY_COMPARE(page->fileView->toPlainText(), QStringLiteral("AD 1 2 3"));
            QCOMPARE(meter->requestCount(0x42, 2), 1);
            // 6. sendTestCmd -> getTestCmd
            emit page->sendTestCmd(0x40, 0x05, QByteArray("\x01\x02", 2));
            QTRY_COMPARE(meter->requestCount(0x40, 0x05), 1);
            // A test command leaves the engine's test property set.
            QCOMPARE(exchange->property("test").toBool(), true);

            QPointer<DevelopMode> gone = page;
            window->developModeFunc();
            QVERIFY(gone.isNull());
            // With the mode off the engine's signals reach no tab, and the link carries on.
            emit exchange->fileData(QStringLiteral("nobody"));
            emit exchange->pkgString(false, 0x30, 0, QStringLiteral("x"));
            QVERIFY(exchange->connected);
        }
        exchange->comClose();
    }

    void aboutBox()
    {
        openWindow();
        QString title, text;
        QPixmap icon;
        QWidget *parent = nullptr;
        DialogAnswerer answers;
        // Records the box and clicks Ok; the window is expected as the parent and a 200-pixel-wide
        // icon pixmap.
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            title = box->windowTitle();
            text = box->text();
            icon = box->iconPixmap();
            parent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        window->about();
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(title, QStringLiteral("About"));
        QCOMPARE(text, QStringLiteral("<h2><center>KORAVEX Data Manager</center></h2><p><center>Version: 1.0.13"
                                      "</center></center>"));
        QCOMPARE(icon.width(), 200);
        QCOMPARE(parent, static_cast<QWidget *>(window.get()));
        // The box is gone afterwards.
        QTest::qWait(20);
        // After the short wait the closed box no longer exists as a child of the window.
        QCOMPARE(window->findChildren<QMessageBox *>().size(), 0);
    }
};

QTEST_MAIN(TestAppAccess)
#include "test_app_access.moc"

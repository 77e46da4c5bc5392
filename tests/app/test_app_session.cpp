/*
 * Drives the main window, its dialogs and the built command-line binary through shared and
 * personal-account scenarios, then checks what reached the database and its audit table. Each test
 * gets a fresh data directory and a simulated meter in init, and cleanup undoes them and resets
 * the process-wide Access, ChangeReason and AuditLog settings so one row cannot see the last one's
 * state. Dialogs are answered by handlers queued on a DialogAnswerer; each handler checks the
 * widget's type and presses keys from a zero-delay timer. Audit rows are read back in id order by
 * entries and entriesOf, which compare event, subject, person and the JSON details.
 */
#include "app/accounts.h"
#include "app/idlelock.h"
#include "app/logindialog.h"
#include "app/mainwindow.h"
#include "app/reasondialog.h"
#include "app/startup.h"
#include "app/tabwidget.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "editors/celltableview.h"
#include "editors/programedit.h"
#include "records/recordmanage.h"
#include "store/access.h"
#include "store/auditlog.h"
#include "store/changereason.h"
#include "store/deletedrecords.h"
#include "store/mysqltablemodel.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>
#include <memory>

using Access::Role;

namespace {

// addAccounts gives Ben benPassword and every other name annaPassword, so Root, Sue and Otto in
// the command-line rows also log in with annaPassword.
const QString annaPassword = QStringLiteral("anna-pass-1");
const QString benPassword = QStringLiteral("ben-pass-22");

// One audit row as read back; details is the Details column parsed as JSON, and an empty object
// when that text is not a JSON object.
struct EntrySeen
{
    QString event;
    QString subject;
    QString person;
    QJsonObject details;
};

// Reads every audit row through the given connection, ordered by id so the entries come in the
// order they were written. A failed query is only logged, and the list then comes back empty.
QList<EntrySeen> entries(QSqlDatabase db)
{
    QList<EntrySeen> seen;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Event, Subject, Person, Details FROM audit ORDER BY id")))
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next())
        seen.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()});
    return seen;
}

// Keeps the rows whose event matches exactly, in id order; each call reads the whole audit table
// again.
QList<EntrySeen> entriesOf(QSqlDatabase db, const QString &event)
{
    QList<EntrySeen> found;
    for (const EntrySeen &e : entries(db)) {
        if (e.event == event)
            found << e;
    }
    return found;
}

// Types into the login dialog and presses Enter there, once the dialog's own loop runs; *intro
// gets what the dialog said above the fields.
DialogAnswerer::Handler logInWith(const QString &name, const QString &password, QString *filledName = nullptr)
{
    // Captures by value, so filledName is a pointer that must still be valid when the dialog
    // appears. Returns false for any widget that is not a LoginDialog.
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<LoginDialog *>(w);
        if (!dialog)
            return false;
        // Kept before the fields are overwritten, so a test can see which name the dialog offered,
        // for example the locked window's last person.
        if (filledName)
            *filledName = dialog->nameEdit()->text();
        dialog->nameEdit()->setText(name);
        dialog->passwordEdit()->setText(password);
        // The zero-delay timer sends Enter only after control is back in the event loop, not from
        // inside this handler.
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return); });
        return true;
    };
}

// Types as a keyboard would; text outside ASCII comes as an input method commits it, at once.
void typeInto(QLineEdit *edit, const QString &text)
{
    // A single character at or above 128 sends the whole text through insert; "Wrong test point"
    // is clicked key by key, while the Chinese rows' text arrives in one piece.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

// Answers the reason's question by keyboard: the text typed and Enter, or Esc for a null text.
DialogAnswerer::Handler giveReason(const QString &text, QString *question = nullptr)
{
    // The dialog's window title is copied to *question when a pointer is given, so a test can
    // check the wording of the question.
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<ReasonDialog *>(w);
        if (!dialog)
            return false;
        if (question)
            *question = dialog->windowTitle();
        // text is captured by value, because the timer fires after this handler has returned.
        QTimer::singleShot(0, dialog, [dialog, text] {
            if (text.isNull()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // The line edit is cleared first, so the typed text becomes the whole answer and is
            // not added to what the box already held.
            dialog->reasonBox()->lineEdit()->clear();
            typeInto(dialog->reasonBox()->lineEdit(), text);
            QTest::keyClick(dialog->reasonBox()->lineEdit(), Qt::Key_Return);
        });
        return true;
    };
}

}

// What personal accounts add around a change: the reason asked before it is written, the window
// locked after a while without use, the session of an account changed elsewhere, who removed a
// record, and the administrator's account for a restore from the command line.
class TestAppSession : public QObject
{
    Q_OBJECT

private:
    // Recreated in every init and destroyed in every cleanup, so each test row starts with its own
    // settings and database files.
    std::unique_ptr<TestDataDir> data;
    // Shared with PortFactory, which uses it in place of a real meter until cleanup switches back.
    std::shared_ptr<SimulatedMeter> meter;

    // Appends raw lines to the settings.ini written in init. It must run before the window,
    // IdleLock or the binary reads the settings, or they will not see the lines.
    void appendIni(const QByteArray &lines)
    {
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(lines);
    }

    // Accounts written through a connection of the test's own, as another PC or the command would.
    void addAccounts(const QList<std::pair<QString, Role>> &accounts)
    {
        {
            // A named connection of its own, opened inside a block so that the handle is gone
            // before removeDatabase. Qt warns when a connection is removed while a QSqlDatabase
            // still refers to it.
            QSqlDatabase db = data->addConnection(QStringLiteral("setup"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            for (const auto &[name, role] : accounts) {
                const QString password = name == QLatin1String("Ben") ? benPassword : annaPassword;
                QCOMPARE(Accounts::add(db, name, role, password, false), Accounts::Outcome::Done);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("setup"));
        // Leaves no person set on Access, so the window's own login is the first one.
        Access::clearPerson();
    }

    // Writes through the default connection, so the default database must be open. In this column
    // order Location is the fifth column and Notes the thirteenth, matching model columns 4 and 12
    // used by the tests.
    void insertRecord(int vindex, const QString &notes)
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                 "Lower_ID, Upper_ID, TestTime, TestDate, Notes) values (?, 'Ann', 1, 1, 'Sink', "
                                 "'Tap', 0, 120, 150, 300, '08:00:00', '2024-03-01', ?)"));
        q.addBindValue(vindex);
        q.addBindValue(notes);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    static QString storedNotes(int vindex)
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("select Notes from value where vindex = ?"));
        q.addBindValue(vindex);
        if (!q.exec() || !q.next())
            return QStringLiteral("<none>");
        return q.value(0).toString();
    }

    // Runs the built program as a child process. QT_QPA_PLATFORM and DISPLAY are removed so the
    // child does not inherit the test's platform or display. The input is written and stdin
    // closed, so a password prompt reads the whole input and then end of input.
    static int run(const QStringList &arguments, const QByteArray &input, QByteArray *errorOutput = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), arguments);
        p.write(input);
        p.closeWriteChannel();
        // A run that is still going after 60 seconds gives -1. So does a crash, so neither can be
        // confused with the exit codes 0, 1 and 2 the rows expect.
        if (!p.waitForFinished(60000))
            return -1;
        if (errorOutput)
            *errorOutput = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // A personal window with Anna logged in; the login dialog is answered here.
    std::unique_ptr<MainWindow> openAsAnna()
    {
        // The login handler is queued before the window is built, because startOk is checked
        // straight after construction.
        DialogAnswerer answers;
        answers.then(logInWith(QStringLiteral("Anna"), annaPassword));
        auto window = std::make_unique<MainWindow>();
        if (!window->startOk)
            return nullptr;
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        // Gives nullptr on any failure; callers check the result with QVERIFY.
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        // Runs once for the whole class, before the first test.
        Startup::configureApplication();
    }

    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        meter = std::make_shared<SimulatedMeter>();
        PortFactory::useSimulatedMeter(meter);
        // Shared mode is the starting point. Personal rows switch it on through accounts=personal
        // in the settings, which the window reads as it starts.
        Access::setPersonal(false);
    }

    void cleanup()
    {
        // The default connection is closed before the data directory object is destroyed a few
        // steps later.
        TestDataDir::closeDefaultDatabase();
        PortFactory::useRealMeter();
        meter.reset();
        data.reset();
        Access::setPersonal(false);
        // The asker, the requireReason flag and the administrator flag are process-wide, so they
        // are reset here for the next row.
        ChangeReason::setAsker({});
        ChangeReason::setRequiredBySetting(false);
        AuditLog::setAdministrator(false);
    }

    // --- The reason's question ---

    void reasonDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        // A null typed value presses Esc instead of typing.
        QTest::addColumn<QString>("typed");     // null: Esc
        QTest::addColumn<QString>("recorded");  // null: cancelled
        // Typing a pick's text word for word records that pick.
        QTest::newRow("a pick, typed out") << "en" << int(ChangeReason::Kind::Correction) << "Wrong test point"
                                           << "Wrong test point";
        // Blanks around one's own words are trimmed before they are recorded.
        QTest::newRow("own words") << "en" << int(ChangeReason::Kind::Deletion) << "  swab dropped  "
                                   << "swab dropped";
        QTest::newRow("Esc") << "en" << int(ChangeReason::Kind::Edit) << QString() << QString();
        // "keep" presses Enter without typing, so the text the box shows for Limits is recorded.
        QTest::newRow("limits come with their pick") << "en" << int(ChangeReason::Kind::Limits) << "keep"
                                                     << "Limits revised";
        // The third pick, typed in its Chinese form, is recorded in English as "Retest", whatever
        // the screen language.
        QTest::newRow("chinese pick recorded in English") << "cn" << int(ChangeReason::Kind::Correction)
                                                          << "重新测试" << "Retest";
        QTest::newRow("chinese own words") << "cn" << int(ChangeReason::Kind::Correction) << "拭子掉了"
                                           << "拭子掉了";
    }

    void reasonDialog()
    {
        QFETCH(QString, language);
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, recorded);
        // Loaded from the resources only for the cn rows; it is removed as soon as ask returns, so
        // later rows and the checks below see English again.
        QTranslator translator;
        if (language == QLatin1String("cn")) {
            QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        QStringList shown;
        // Starts true, so the check further down fails unless the dialog really reported its OK
        // button as disabled while the text was empty.
        bool okWhileEmpty = true;
        DialogAnswerer answers;
        // Captures by reference. ask returns only after the dialog closes, so these locals still
        // exist when the timer fires.
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<ReasonDialog *>(w);
            if (!dialog)
                return false;
            // Records every entry the reason box offers, in order, before anything is typed.
            for (int i = 0; i < dialog->reasonBox()->count(); ++i)
                shown << dialog->reasonBox()->itemText(i);
            QTimer::singleShot(0, dialog, [&, dialog] {
                if (typed.isNull()) {
                    QTest::keyClick(dialog, Qt::Key_Escape);
                    return;
                }
                // Enter on the text the box already shows, with no clearing.
                if (typed == QLatin1String("keep")) {
                    QTest::keyClick(dialog->reasonBox()->lineEdit(), Qt::Key_Return);
                    return;
                }
                dialog->reasonBox()->lineEdit()->clear();
                // Read right after clearing: with an empty text OK must be disabled.
                okWhileEmpty = dialog->okButton()->isEnabled();
                // Enter on an empty text does not close it.
                QTest::keyClick(dialog->reasonBox()->lineEdit(), Qt::Key_Return);
                QVERIFY(dialog->isVisible());
                typeInto(dialog->reasonBox()->lineEdit(), typed);
                QTest::keyClick(dialog->reasonBox()->lineEdit(), Qt::Key_Return);
            });
            return true;
        });
        // Blocks in the dialog's own loop until Enter or Esc closes it, so the queued handler runs
        // from inside this call.
        const std::optional<QString> answer = ReasonDialog::ask(ChangeReason::Kind(kind), nullptr);
        // The translator is a local object, so it must be removed before it is destroyed at the
        // end of this function.
        QCoreApplication::removeTranslator(&translator);
        QVERIFY(answers.waitDone());
        // An answer exists exactly when the row expects something to be recorded; Esc gives an
        // empty optional.
        QCOMPARE(answer.has_value(), !recorded.isNull());
        if (answer)
            QCOMPARE(*answer, recorded);
        if (typed != QLatin1String("keep") && !typed.isNull())
            QVERIFY(!okWhileEmpty);
        // Four picks are always offered. In Chinese they are shown translated, so "Retest" must
        // not appear among the texts on screen.
        QCOMPARE(shown.size(), 4);
        if (language == QLatin1String("cn"))
            QVERIFY(!shown.contains(QStringLiteral("Retest")));
        else
            QCOMPARE(shown, ReasonDialog::picks());
        // The English picks in this order are what is recorded, which is why the cn pick row
        // expects "Retest", the third.
        QCOMPARE(ReasonDialog::picks(),
                 QStringList({"Typing error", "Wrong test point", "Retest", "Limits revised"}));
    }

    // --- The question in the window ---

    void windowAsksBeforeWriting_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("answer");  // null: Esc
        QTest::addColumn<bool>("asked");
        // With no requireReason setting, a shared window writes without asking.
        QTest::newRow("shared, no setting: as before") << QByteArray() << QString() << false;
        QTest::newRow("shared, requireReason=false") << QByteArray("requireReason=false\n") << QString() << false;
        // requireReason=true makes a shared window ask as well.
        QTest::newRow("shared, requireReason=true, a pick") << QByteArray("requireReason=true\n")
                                                            << QStringLiteral("Typing error") << true;
        QTest::newRow("shared, requireReason=true, Esc") << QByteArray("requireReason=true\n") << QString() << true;
        // Personal accounts ask even though this settings text has no requireReason line.
        QTest::newRow("personal, own words") << QByteArray("accounts=personal\n") << QStringLiteral("re-swabbed")
                                             << true;
        QTest::newRow("personal, Esc") << QByteArray("accounts=personal\n") << QString() << true;
    }

    void windowAsksBeforeWriting()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        appendIni(ini);
        // Personal mode is detected from the settings text itself, so the row and the window agree
        // on the mode.
        const bool personal = ini.contains("personal");
        if (personal)
            addAccounts({{QStringLiteral("Anna"), Role::Supervisor}});
        {
            // Seeds two records and one program row through the default connection, then closes it
            // before the window opens its own.
            QSqlDatabase db = data->openDefaultDatabase();
            insertRecord(11, QStringLiteral("first"));
            insertRecord(12, QStringLiteral("second"));
            // A QSqlQuery built with a non-empty query text runs that query at once; the program's
            // upper limit starts at '10'.
            QSqlQuery(QStringLiteral("insert into program (Location, Surface, Lower_ID, Upper_ID) values "
                                     "('Sink', 'Tap', '1', '10')"));
            TestDataDir::closeDefaultDatabase();
        }
        std::unique_ptr<MainWindow> window;
        if (personal) {
            window = openAsAnna();
            QVERIFY(window);
        } else {
            // Shared mode has no login, so the window is built and shown directly.
            window = std::make_unique<MainWindow>();
            QVERIFY(window->startOk);
            window->show();
        }
        QSqlDatabase db = QSqlDatabase::database();

        // A note corrected by keyboard on the record page, written as the row is left.
        RecordManage *page = window->recordPage;
        MySqlTableModel *model = page->model();
        // Loads every row, so the search below can find vindex 11 however many rows the model
        // fetches at first.
        while (model->canFetchMore())
            model->fetchMore();
        int row = 0;
        // The row is found by its vindex, so the test does not depend on the model's row order.
        while (row < model->rowCount() && model->index(row, 0).data().toInt() != 11)
            ++row;
        QVERIFY(row < model->rowCount());
        const QModelIndex notes = model->index(row, 12);
        page->recordView->setFocus();
        page->recordView->setCurrentIndex(notes);
        page->recordView->edit(notes);
        auto *editor = qobject_cast<QLineEdit *>(page->recordView->indexWidget(notes));
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("rinsed"));
        // Return commits the text to the model only; the database is written when the current row
        // changes, below.
        QTest::keyClick(editor, Qt::Key_Return);
        QString title;
        DialogAnswerer answers;
        // The handler is queued before the row is left, because leaving the row is what raises the
        // question.
        if (asked)
            answers.then(giveReason(answer, &title));
        // Moves to the other row: row 0 moves to 1, any other row moves to 0.
        page->recordView->setCurrentIndex(model->index(row == 0 ? 1 : 0, 0));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), asked ? 1 : 0);
        // For example the "requireReason=true, Esc" row: asked is true and answer is null, so
        // written is false, the database keeps "first", and the model still shows "rinsed".
        const bool written = !asked || !answer.isNull();
        QCOMPARE(storedNotes(11), written ? QStringLiteral("rinsed") : QStringLiteral("first"));
        QCOMPARE(model->index(row, 12).data().toString(), QStringLiteral("rinsed"));
        if (asked)
            QCOMPARE(title, QStringLiteral("Reason for the change"));

        // A program's limit changed on the Program page, through its model as the editor writes; a
        // step of its own, after the first has ended.
        QCoreApplication::processEvents();
        QSqlTableModel *programs = window->programPage->model();
        DialogAnswerer programAnswers;
        if (asked)
            programAnswers.then(giveReason(answer));
        // Column 3 is Upper_ID, written as the Program page's editor would write it.
        QVERIFY(programs->setData(programs->index(0, 3), QStringLiteral("12")));
        // submit reports false when the reason was refused with Esc, and true otherwise.
        QCOMPARE(programs->submit(), written);
        QVERIFY(programAnswers.waitDone());
        QSqlQuery upper(QStringLiteral("select Upper_ID from program"));
        QVERIFY(upper.next());
        QCOMPARE(upper.value(0).toString(), written ? QStringLiteral("12") : QStringLiteral("10"));
        // Releases the query before further statements use the connection.
        upper.finish();
        // The model keeps the new value even when the write was refused.
        QCOMPARE(programs->index(0, 3).data().toString(), QStringLiteral("12"));

        const QList<EntrySeen> corrected = entriesOf(db, QStringLiteral("record corrected"));
        const QList<EntrySeen> changed = entriesOf(db, QStringLiteral("program changed"));
        // Exactly one audit entry per change is written, and none when Esc kept the change out.
        QCOMPARE(corrected.size(), written ? 1 : 0);
        QCOMPARE(changed.size(), written ? 1 : 0);
        for (const EntrySeen &e : corrected + changed) {
            // The reason appears in details only when one was asked; the person is empty in shared
            // mode.
            if (asked)
                QCOMPARE(e.details.value(QStringLiteral("reason")).toString(), answer);
            else
                QVERIFY(!e.details.contains(QStringLiteral("reason")));
            QCOMPARE(e.person, personal ? QStringLiteral("Anna") : QString());
        }
        // The audit table must still pass AuditLog::verify after these writes.
        QVERIFY(AuditLog::verify(db).intact());
    }

    // --- The idle lock ---

    void lockMinutesSetting_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("minutes");
        // Absent, zero, negative or non-numeric values all fall back to 15 minutes; blanks around
        // a number are allowed.
        QTest::newRow("absent") << QByteArray() << 15;
        QTest::newRow("five") << QByteArray("lockMinutes=5\n") << 5;
        QTest::newRow("blanks around") << QByteArray("lockMinutes= 30 \n") << 30;
        QTest::newRow("zero") << QByteArray("lockMinutes=0\n") << 15;
        QTest::newRow("negative") << QByteArray("lockMinutes=-2\n") << 15;
        QTest::newRow("not a number") << QByteArray("lockMinutes=soon\n") << 15;
    }

    void lockMinutesSetting()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, minutes);
        appendIni(ini);
        QCOMPARE(IdleLock::minutesSetting(data->path()), minutes);

        // The clock counts from the last input; input of any widget starts it again.
        qint64 now = 1000;
        IdleLock lock(minutes);
        lock.setClock([&] { return now; });
        QSignalSpy idle(&lock, &IdleLock::idle);
        // One millisecond short of the limit: for 5 minutes, 300000 - 1 ms after the start, so no
        // idle signal.
        now += qint64(minutes) * 60000 - 1;
        lock.check();
        QCOMPARE(idle.size(), 0);
        QLineEdit somewhere;
        somewhere.show();
        // A key press on an unrelated widget counts as input and starts the count again from here.
        QTest::keyClick(&somewhere, Qt::Key_A);
        // Only 2 ms have passed since that key press, so check still finds nothing.
        now += 2;
        lock.check();
        QCOMPARE(idle.size(), 0);
        // A full period after the last input, so due reports true.
        now += qint64(minutes) * 60000;
        QVERIFY(lock.due());
        // While paused, check emits nothing even though the lock is due.
        lock.setPaused(true);
        lock.check();
        QCOMPARE(idle.size(), 0);
        lock.setPaused(false);
        // After unpausing and another full period, idle is emitted exactly once.
        now += qint64(minutes) * 60000;
        lock.check();
        QCOMPARE(idle.size(), 1);
    }

    void idleLockKeepsUnsavedWork_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("next");
        // Each kind of unsaved work is tried with the same person unlocking and with another
        // person.
        for (const char *work : {"record note being typed", "new program held"}) {
            QTest::addRow("%s, same person", work) << work << "Anna";
            QTest::addRow("%s, another person", work) << work << "Ben";
        }
    }

    void idleLockKeepsUnsavedWork()
    {
        QFETCH(QString, work);
        QFETCH(QString, next);
        // A 5-minute lock in personal mode; both accounts are supervisors, so either may write
        // what is left.
        appendIni("accounts=personal\nlockMinutes=5\n");
        addAccounts({{QStringLiteral("Anna"), Role::Supervisor}, {QStringLiteral("Ben"), Role::Supervisor}});
        {
            data->openDefaultDatabase();
            insertRecord(11, QStringLiteral("first"));
            insertRecord(12, QStringLiteral("second"));
            QSqlQuery(QStringLiteral("insert into program (Location, Surface, Lower_ID, Upper_ID) values "
                                     "('Sink', 'Tap', '1', '10')"));
            TestDataDir::closeDefaultDatabase();
        }
        std::unique_ptr<MainWindow> window = openAsAnna();
        QVERIFY(window);
        QVERIFY(window->idleLock);
        // The window's clock is replaced, so the lock depends only on the minutes added below.
        qint64 now = 0;
        window->idleLock->setClock([&] { return now; });
        QSqlDatabase db = QSqlDatabase::database();
        // Counts the audit rows already present, so only the rows written around the lock are
        // compared later.
        const int entriesBefore = int(entries(db).size());

        // A QPointer, because the cell editor may be destroyed while the window is locked; it
        // reads null if so.
        QPointer<QWidget> editor;
        MySqlTableModel *records = window->recordPage->model();
        ProgramEdit *programPage = window->programPage;
        if (work.startsWith(QLatin1String("record"))) {
            const QModelIndex notes = records->index(0, 12);
            window->recordPage->recordView->setFocus();
            window->recordPage->recordView->setCurrentIndex(notes);
            window->recordPage->recordView->edit(notes);
            editor = window->recordPage->recordView->indexWidget(notes);
            QVERIFY(editor);
            auto *line = qobject_cast<QLineEdit *>(editor.data());
            line->selectAll();
            QTest::keyClicks(line, QStringLiteral("half typed"));
        } else {
            window->tabs->setCurrentIndex(2);
            // Adds a program row, types "Drain" into its first cell and presses Enter. The next
            // cell's editor opens and the row stays held, not inserted.
            programPage->addButton()->click();
            QWidget *cell = EditorTest::waitForEditor(programPage->view());
            QVERIFY(cell);
            EditorTest::type(cell, QStringLiteral("Drain"));
            EditorTest::pressEnter(cell);
            QVERIFY(EditorTest::waitForEditor(programPage->view()));
            QVERIFY(programPage->heldRow() >= 0);
        }

        // Not yet: a minute short of the limit.
        now += 4 * 60000;
        window->idleLock->check();
        QVERIFY(!window->isLocked());

        QString filledName;
        DialogAnswerer answers;
        // A wrong password first: the lock stays, and says why; then the right one.
        const QString password = next == QLatin1String("Ben") ? benPassword : annaPassword;
        QString refusal;
        // Both attempts are made in one timer callback. After the wrong password the dialog stays
        // open and its message is read, then the right password is entered.
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<LoginDialog *>(w);
            if (!dialog)
                return false;
            filledName = dialog->nameEdit()->text();
            QTimer::singleShot(0, dialog, [&, dialog] {
                dialog->nameEdit()->setText(next);
                dialog->passwordEdit()->setText(QStringLiteral("wrong-password"));
                QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
                refusal = dialog->message();
                QVERIFY(dialog->isVisible());
                dialog->passwordEdit()->setText(password);
                QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
            });
            return true;
        });
        // This fifth minute reaches the 5 minutes set in the settings, so this check locks the
        // window and brings up the queued login.
        now += 60000;
        window->idleLock->check();
        QVERIFY(answers.waitDone());
        QVERIFY(!window->isLocked());
        // The locked window named the one who was working.
        QCOMPARE(filledName, QStringLiteral("Anna"));
        QCOMPARE(refusal, QStringLiteral("The name or the password is wrong."));
        QCOMPARE(Access::personName(), next);
        QVERIFY(window->centralWidget()->isVisible());

        // Nothing was written while locked, and nothing typed is gone.
        const QList<EntrySeen> after = entries(db);
        // Exactly two new audit rows: the failed login and then the successful one, both for the
        // person now logging in.
        QStringList logins;
        for (int i = entriesBefore; i < after.size(); ++i)
            logins << after.at(i).event + QLatin1Char(' ') + after.at(i).subject;
        QCOMPARE(logins, QStringList({"login failed account " + next, "logged in account " + next}));
        QCOMPARE(after.last().event, QStringLiteral("logged in"));
        QCOMPARE(after.last().subject, QStringLiteral("account ") + next);
        if (work.startsWith(QLatin1String("record"))) {
            QCOMPARE(storedNotes(11), QStringLiteral("first"));
            // If the editor is gone or hidden, the text is read from the model instead, so either
            // way it must still be "half typed".
            const QString shown = editor && editor->isVisible()
                                      ? qobject_cast<QLineEdit *>(editor.data())->text()
                                      : records->index(0, 12).data().toString();
            QCOMPARE(shown, QStringLiteral("half typed"));
            // Written once the row is left, by whoever is logged in now, with their reason.
            DialogAnswerer reason;
            reason.then(giveReason(QStringLiteral("Typing error")));
            // The correction is written now, with the reason asked again, and the audit entry
            // names the person now logged in.
            QVERIFY(window->recordPage->saveCorrection());
            QVERIFY(reason.waitDone());
            QCOMPARE(storedNotes(11), QStringLiteral("half typed"));
            const QList<EntrySeen> corrected = entriesOf(db, QStringLiteral("record corrected"));
            QCOMPARE(corrected.size(), 1);
            QCOMPARE(corrected.first().person, next);
        } else {
            // The held program row is still in the model with "Drain", but the table still counts
            // one row, so it was never inserted.
            const int held = programPage->heldRow();
            QVERIFY(held >= 0);
            QCOMPARE(programPage->model()->index(held, 0).data().toString(), QStringLiteral("Drain"));
            QSqlQuery count(QStringLiteral("select count(*) from program"));
            QVERIFY(count.next());
            QCOMPARE(count.value(0).toInt(), 1);
        }
    }

    // Cancel at the lock does not unlock: it asks whether to close the program, and No brings the
    // login back.
    void cancelAtTheLockAsksBeforeClosing()
    {
        appendIni("accounts=personal\n");
        addAccounts({{QStringLiteral("Anna"), Role::Supervisor}});
        std::unique_ptr<MainWindow> window = openAsAnna();
        QVERIFY(window);
        DialogAnswerer answers;
        // Three answers in order: Esc at the login, No to the message box that follows, then a
        // normal login.
        answers
            .then([](QWidget *w) {
                auto *dialog = qobject_cast<LoginDialog *>(w);
                if (!dialog)
                    return false;
                QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
                return true;
            })
            .pressMessageBox(QMessageBox::No)
            .then(logInWith(QStringLiteral("Anna"), annaPassword));
        window->lockWindow(QStringLiteral("locked for the test"));
        QVERIFY(answers.waitDone());
        // The second widget answered is the message box; its text is the question about closing.
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Close the program? What has not been written yet is lost."));
        QVERIFY(!window->isLocked());
        QVERIFY(window->isVisible());
        QCOMPARE(Access::personName(), QStringLiteral("Anna"));
    }

    // A supervisor's correction left unwritten at the lock meets an operator who logs in instead:
    // it stays on screen, and is not written in the operator's name.
    void lockTakenOverByALesserRole()
    {
        appendIni("accounts=personal\n");
        addAccounts({{QStringLiteral("Anna"), Role::Supervisor}, {QStringLiteral("Ben"), Role::Operator}});
        {
            data->openDefaultDatabase();
            insertRecord(11, QStringLiteral("first"));
            TestDataDir::closeDefaultDatabase();
        }
        std::unique_ptr<MainWindow> window = openAsAnna();
        QVERIFY(window);
        MySqlTableModel *records = window->recordPage->model();
        // The supervisor's model has privilege 1; after the operator logs in it is 0.
        QCOMPARE(records->privilege, 1);
        // A change held in the model only; the Location column still reads 'Sink' in the database.
        QVERIFY(records->setData(records->index(0, 4), QStringLiteral("Basin")));

        DialogAnswerer answers;
        answers.then(logInWith(QStringLiteral("Ben"), benPassword));
        // Locks with an empty text, and Ben answers the login.
        window->lockWindow(QString());
        QVERIFY(answers.waitDone());
        QCOMPARE(records->privilege, 0);
        QCOMPARE(records->index(0, 4).data().toString(), QStringLiteral("Basin"));

        DialogAnswerer refused;
        refused.pressMessageBox(QMessageBox::Ok);
        // Saving as the operator is refused with a message box answered by Ok; nothing reaches the
        // database or the audit table.
        QVERIFY(!window->recordPage->saveCorrection());
        QVERIFY(refused.waitDone());
        QVERIFY(refused.seen().first().text.startsWith(QStringLiteral("The correction could not be saved")));
        QSqlQuery q(QStringLiteral("select Location from value where vindex = 11"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Sink"));
        QCOMPARE(entriesOf(QSqlDatabase::database(), QStringLiteral("record corrected")).size(), 0);
    }

    // --- An account changed on another PC ---

    void sessionEndsWhenAccountChangedElsewhere_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("disabled") << "disabled";
        // Lowering the role and raising it both end the session, the same as disabling the
        // account.
        QTest::newRow("role lowered") << "operator";
        QTest::newRow("role raised") << "administrator";
    }

    void sessionEndsWhenAccountChangedElsewhere()
    {
        QFETCH(QString, change);
        appendIni("accounts=personal\n");
        addAccounts({{QStringLiteral("Anna"), Role::Supervisor}, {QStringLiteral("Ben"), Role::Supervisor}});
        {
            data->openDefaultDatabase();
            insertRecord(11, QStringLiteral("first"));
            TestDataDir::closeDefaultDatabase();
        }
        std::unique_ptr<MainWindow> window = openAsAnna();
        QVERIFY(window);
        QVERIFY(window->may(Access::Right::EditPrograms));
        QSqlDatabase db = QSqlDatabase::database();

        // Another PC changes Anna's account.
        {
            // A second connection stands in for the other PC; the block ends its handle before
            // removeDatabase.
            QSqlDatabase other = data->addConnection(QStringLiteral("other PC"));
            QVERIFY(other.open());
            if (change == QLatin1String("disabled"))
                QCOMPARE(Accounts::setEnabled(other, QStringLiteral("Anna"), false), Accounts::Outcome::Done);
            else
                QCOMPARE(Accounts::setRole(other, QStringLiteral("Anna"), Access::roleFromName(change)),
                         Accounts::Outcome::Done);
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other PC"));

        // Her next step that needs a right: refused, no reason asked, nothing written; then the
        // session ends and the window asks for a login.
        QString said;
        DialogAnswerer answers;
        // The message box is accepted and its text kept; then Ben logs in.
        answers.then([&](QWidget *w) {
                   auto *box = qobject_cast<QMessageBox *>(w);
                   if (!box)
                       return false;
                   said = box->text();
                   box->accept();
                   return true;
               })
            .then(logInWith(QStringLiteral("Ben"), benPassword));
        MySqlTableModel *records = window->recordPage->model();
        // The note is set in the model; the save that follows is refused because Anna's account
        // was changed.
        QVERIFY(records->setData(records->index(0, 12), QStringLiteral("late")));
        QVERIFY(!window->recordPage->saveCorrection());
        QCOMPARE(storedNotes(11), QStringLiteral("first"));
        QVERIFY(!window->may(Access::Right::EditPrograms));
        // A longer wait of 10 seconds, because the session ends and a new login comes up before
        // this point.
        QVERIFY(answers.waitDone(10000));
        QVERIFY2(said.contains(QStringLiteral("disabled or its role was changed")), qPrintable(said));
        QCOMPARE(Access::personName(), QStringLiteral("Ben"));
        // Ben is a supervisor too, so the right comes back with his login.
        QVERIFY(window->may(Access::Right::EditPrograms));
        // The note she typed is still there for Ben to write or drop.
        QCOMPARE(records->index(0, 12).data().toString(), QStringLiteral("late"));

        QStringList logins;
        // The "log" prefix also matches "login failed", so the expected list also shows that no
        // login failed.
        for (const EntrySeen &e : entries(db)) {
            if (e.event.startsWith(QLatin1String("log")))
                logins << e.event + QLatin1Char(' ') + e.subject;
        }
        QCOMPARE(logins, QStringList({"logged in account Anna", "logged off account Anna", "logged in account Ben"}));
    }

    // --- Who removed a record ---

    void deletionNamesThePerson_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::newRow("personal: the person") << true;
        QTest::newRow("shared: the operating-system account") << false;
    }

    void deletionNamesThePerson()
    {
        QFETCH(bool, personal);
        QSqlDatabase db = data->openDefaultDatabase();
        // A person is set in both modes; only personal mode is meant to name her.
        Access::setPersonal(personal);
        Access::setPerson(QStringLiteral("Anna"), Role::Supervisor);
        {
            // The Recorder writes inside an AuditLog::Change that is committed as a whole.
            AuditLog::Change change(db);
            DeletedRecords::Recorder remembered(db);
            QVERIFY(remembered.add(11, QStringLiteral("2024-03-01"), QStringLiteral("08:00:00")));
            QVERIFY(change.commit());
        }
        QSqlQuery q(QStringLiteral("select DeletedBy from deleted_record where vindex = 11"));
        QVERIFY(q.next());
        // In shared mode the operating-system account name is stored, even though Anna is set on
        // Access.
        QCOMPARE(q.value(0).toString(), personal ? QStringLiteral("Anna") : AuditLog::osUserName());
        // Clears the person set above, so it does not carry over to the next row.
        Access::clearPerson();
    }

    // --- The command line's rights ---

    void commandLineRights_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("restored");
        const QByteArray personal("accounts=personal\n");
        const QStringList restore = {"--restore", "BACKUP", "--yes"};
        // annaPassword followed by a newline, which is the password addAccounts gives Root, Sue
        // and Otto.
        const QByteArray right = annaPassword.toUtf8() + '\n';
        // Exit codes in the rows: 0 is success, 1 is refused, and 2 is a missing account or a
        // missing name after --account.
        QTest::newRow("shared: restore without an account") << QByteArray() << restore << QByteArray() << 0 << true;
        QTest::newRow("personal: restore by an administrator")
            << personal << restore + QStringList{"--account", "Root"} << right << 0 << true;
        QTest::newRow("personal: restore by a supervisor")
            << personal << restore + QStringList{"--account", "Sue"} << right << 1 << false;
        QTest::newRow("personal: restore by an operator")
            << personal << restore + QStringList{"--account", "Otto"} << right << 1 << false;
        QTest::newRow("personal: restore, wrong password")
            << personal << restore + QStringList{"--account", "Root"} << QByteArray("not-the-one\n") << 1 << false;
        QTest::newRow("personal: restore, no such account")
            << personal << restore + QStringList{"--account", "Nobody"} << right << 1 << false;
        QTest::newRow("personal: restore without an account") << personal << restore << right << 2 << false;
        QTest::newRow("personal: --account without a name")
            << personal << restore + QStringList{"--account"} << right << 2 << false;
        // Backup and verify run without an account, and neither restores anything.
        QTest::newRow("personal: backup needs no account")
            << personal << QStringList{"--backup", "COPY"} << QByteArray() << 0 << false;
        QTest::newRow("personal: verify needs no account")
            << personal << QStringList{"--verify"} << QByteArray() << 0 << false;
    }

    void commandLineRights()
    {
        // Skipped when the test data is on a server.
        if (TestDataDir::onServer())
            QSKIP("backups and restores from the command line are data.db's; a server has its own tools");
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(bool, restored);
        // The accounts are added before the settings turn personal mode on, so they exist in both
        // modes.
        addAccounts({{QStringLiteral("Root"), Role::Administrator},
                     {QStringLiteral("Sue"), Role::Supervisor},
                     {QStringLiteral("Otto"), Role::Operator}});
        // The backup holds one record; the live data two.
        const QString backup = data->filePath(QStringLiteral("one.kbak"));
        {
            data->openDefaultDatabase();
            insertRecord(11, QStringLiteral("kept"));
            TestDataDir::closeDefaultDatabase();
        }
        QByteArray said;
        // The backup is taken in shared mode while the table holds one record, before record 12 is
        // added.
        QCOMPARE(run({QStringLiteral("--backup"), backup}, QByteArray(), &said), 0);
        {
            data->openDefaultDatabase();
            insertRecord(12, QStringLiteral("later"));
            TestDataDir::closeDefaultDatabase();
        }
        // The row's settings are added only after the backup, so they apply to the run under test
        // and not to the backup.
        appendIni(ini);
        // The placeholders become real paths inside this test's data directory.
        arguments.replaceInStrings(QStringLiteral("BACKUP"), backup);
        arguments.replaceInStrings(QStringLiteral("COPY"), data->filePath(QStringLiteral("copy.kbak")));
        QCOMPARE(run(arguments, input, &said), code);

        QSqlDatabase db = data->openDefaultDatabase();
        QSqlQuery count(QStringLiteral("select count(*) from value"));
        QVERIFY(count.next());
        // A restore brings back the backup's single record; otherwise both live records remain.
        QCOMPARE(count.value(0).toInt(), restored ? 1 : 2);
        count.finish();
        const QList<EntrySeen> restores = entriesOf(db, QStringLiteral("data restored"));
        QCOMPARE(restores.size(), restored ? 1 : 0);
        if (restored)
            QCOMPARE(restores.first().person, ini.isEmpty() ? QString() : QStringLiteral("Root"));
        // Size above 4 skips the "--account without a name" row. For example {"--restore", path,
        // "--yes", "--account", "Root"} has 5 items, while a bare "--account" leaves 4.
        if (!ini.isEmpty() && arguments.contains(QStringLiteral("--account")) && arguments.size() > 4) {
            // The login was checked as the window checks it: a right one recorded, a wrong one counted.
            const QString name = arguments.at(arguments.indexOf(QStringLiteral("--account")) + 1);
            // "Nobody" has no account, so find returns nothing and no count is checked for that
            // row.
            const std::optional<Accounts::Account> account = Accounts::find(db, name);
            // The wrong password leaves one failed attempt on the account; a correct one leaves
            // none.
            if (account)
                QCOMPARE(account->failedAttempts, input == QByteArray("not-the-one\n") ? 1 : 0);
        }
        QVERIFY(AuditLog::verify(db).intact());
    }
};

// Generates main, which creates the application object and runs every private slot of the class as
// a test.
QTEST_MAIN(TestAppSession)
#include "test_app_session.moc"

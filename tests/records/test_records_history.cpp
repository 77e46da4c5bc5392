/*
 * Tests HistoryWindow and HistoryModel over audit entries. Each slot starts from AuditFixture's
 * setUp and ends with tearDown, writes entries through AuditLog::record or an AuditLog::Writer,
 * then opens a window on the database and reads its columns through listed, which fetches every
 * row first. HistoryModel's static text helpers are checked directly and then against what the
 * window lists. Tests that install the zh_CN translator or change TZ undo it with a scope guard,
 * so later slots see English text and the original zone. Files are written either through the
 * buttons, with DialogAnswerer filling the file dialog, or by calling writeCsv and writePdf
 * directly.
 */
#include "auditfixture.h"
#include "records/historywindow.h"
#include "store/access.h"
#include "store/changereason.h"
#include "store/sqldialect.h"
#include "store/auditlog.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"
#include "reports/pageframe.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTableView>
#include <QTimeZone>
#include <QTranslator>
#include <QtTest>

#include <ctime>

// The History window: listing, filters that cannot change the statement, a record's own history,
// Verify, export and paper.
class TestRecordsHistory : public QObject, protected AuditFixture
{
    Q_OBJECT

private:
    // Drains canFetchMore first, so rows past the model's first batch are included; returns one
    // column's display texts from top to bottom.
    static QStringList listed(HistoryWindow &window, int column)
    {
        HistoryModel *model = window.model();
        while (model->canFetchMore())
            model->fetchMore();
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        return texts;
    }

private slots:
    // Each slot gets a fresh fixture, so entry numbers start at 1 in every test.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Three entries listed newest first: numbers follow the order of writing, and the
    // Administrator column shows a word, not the stored value.
    void historyListsNewestFirst()
    {
        QSqlDatabase db = QSqlDatabase::database();
        for (const char *event : {"administrator login", "CSV export", "administrator log off"})
            QVERIFY(AuditLog::record(db, QString::fromLatin1(event), QString(), {}));
        HistoryWindow window(nullptr, db);
        QCOMPARE(listed(window, HistoryModel::Event),
                 QStringList({"administrator log off", "CSV export", "administrator login"}));
        QCOMPARE(listed(window, HistoryModel::Number), QStringList({"3", "2", "1"}));
        QCOMPARE(listed(window, HistoryModel::Administrator), QStringList({"No", "No", "No"}));
        QCOMPARE(window.model()->headerData(HistoryModel::Time, Qt::Horizontal).toString(), QStringLiteral("Time"));
    }

    // Times are stored in UTC and shown in the local time of the PC.
    void historyShowsLocalTime_data()
    {
        // Zones on both sides of UTC, plus UTC itself, so an offset applied in the wrong direction
        // or not at all is caught.
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("east of UTC") << QByteArray("Asia/Shanghai");
        QTest::newRow("west of UTC") << QByteArray("America/New_York");
        QTest::newRow("UTC") << QByteArray("UTC");
    }

    void historyShowsLocalTime()
    {
        QFETCH(QByteArray, zone);
        // isNull tells an unset TZ from an empty one, so the guard can unset it again rather than
        // leave it empty. tzset makes the C runtime read TZ anew, both now and on restore.
        const QByteArray oldZone = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        // The guard also runs when a QCOMPARE returns early.
        auto restore = qScopeGuard([&] {
            if (oldZone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", oldZone);
            tzset();
        });
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select Time from audit")) && q.next());
        // The stored text is parsed as ISO with milliseconds; converting it to the named zone and
        // cutting it to seconds gives the text the window must show.
        const QDateTime stored = QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs);
        QVERIFY(stored.isValid());
        const QString expected =
            stored.toTimeZone(QTimeZone(zone)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        HistoryWindow window(nullptr, db);
        QCOMPARE(listed(window, HistoryModel::Time), QStringList{expected});
    }

    // Details are shown as sentences in the program's language, never as the stored JSON.
    void historyDetailsText_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("text");
        // The old and new values are quoted around an arrow, and the record's own fields are not
        // shown.
        QTest::newRow("record corrected")
            << "record corrected"
            << R"({"column":"Notes","new":"wiped once","old":"pre","record":{"Notes":"pre","vindex":12}})"
            << "Notes: 'pre' \u2192 'wiped once'";
        // A null old value is worded as "(empty)".
        QTest::newRow("correction of an empty value")
            << "record corrected" << R"({"column":"Location","new":"Belt","old":null,"record":{}})"
            << "Location: (empty) \u2192 'Belt'";
        // A program change shows only the fields that differ, under display names (Upper_ID as
        // Upper); unchanged fields are left out.
        QTest::newRow("program changed")
            << "program changed"
            << R"({"number":3,"old":{"Location":"Sink","Lower_ID":"10","Notes":null,"Surface":"Tap","Upper_ID":"20"},)"
               R"("new":{"Location":"Sink","Lower_ID":"10","Notes":"wet","Surface":"Tap","Upper_ID":"30"}})"
            << "Upper: '20' \u2192 '30'; Notes: (empty) \u2192 'wet'";
        // A null field in a single object is left out, so only the name is shown.
        QTest::newRow("user added") << "user added" << R"({"new":{"Name":"Ann","Notes":null},"number":2})"
                                    << "Name: 'Ann'";
        QTest::newRow("plan removed") << "plan removed" << R"({"number":1,"old":{"Name":"P1","Programs":"1,2"}})"
                                      << "Name: 'P1', Programs: '1,2'";
        // Stored column names get display names (vindex, UserID, TestDate), fields are listed in a
        // fixed order, and null fields are dropped.
        QTest::newRow("record deleted")
            << "record deleted"
            << R"({"record":{"Location":"Sink","Notes":null,"RLU":140,"TestDate":"2024-03-01","UserID":"Ann","vindex":11}})"
            << "SerialMac: 11, User: 'Ann', Location: 'Sink', RLU: 140, Date: '2024-03-01'";
        QTest::newRow("records stored")
            << "records stored" << R"({"duplicates":1,"meter":5,"received":3,"skippedDeleted":0,"stored":2})"
            << "Meter: 5, Received: 3, Stored: 2, Duplicates: 1, Skipped as deleted: 0";
        // Arrays are joined with commas, and an empty one is worded "(empty)".
        QTest::newRow("download") << "download to the meter"
                                  << R"({"plans":[],"programs":["Sink"],"users":["Ann","Bob"]})"
                                  << "Users: Ann, Bob, Plans: (empty), Programs: Sink";
        // A nested object is shown in parentheses, with its own keys given display names.
        QTest::newRow("nested") << "data restored" << R"({"backup trail head":{"entry":4,"hash":"ab"}})"
                                << "Last entry of the backup: (Entry: 4, Hash: 'ab')";
        // An unknown key keeps its stored name, and true becomes "Yes".
        QTest::newRow("unknown field") << "CSV export" << R"({"custom":true})" << "custom: Yes";
        QTest::newRow("account") << "account added" << R"({"role":"supervisor","must change password":true})"
                                 << "Role: 'supervisor', Must change password: Yes";
        QTest::newRow("account unlocked") << "account changed" << R"({"unlocked":true,"failed attempts":0})"
                                          << "Unlocked: Yes, Failed attempts: 0";
        // A reason goes after a semicolon, unquoted, behind the changes.
        QTest::newRow("correction with its reason")
            << "record corrected"
            << R"({"column":"Notes","new":"b","old":"a","reason":"Typing error","record":{"vindex":12}})"
            << "Notes: 'a' \u2192 'b'; Reason: Typing error";
        QTest::newRow("deletion with a reason of one's own")
            << "record deleted" << R"({"reason":"swab dropped","record":{"Location":"Sink","vindex":11}})"
            << "SerialMac: 11, Location: 'Sink'; Reason: swab dropped";
        // The basis object is not shown; only the changed limit and the reason are.
        QTest::newRow("limits with basis and reason")
            << "program changed"
            << R"({"basis":{"n":25},"number":1,"new":{"Upper_ID":"30"},"old":{"Upper_ID":"20"},"reason":"Limits revised"})"
            << "Upper: '20' \u2192 '30'; Reason: Limits revised";
        QTest::newRow("fraction") << "CSV export" << R"({"custom":0.1})" << "custom: 0.1";
        // An empty object gives empty text; text that is not JSON is shown as it is.
        QTest::newRow("nothing") << "administrator login" << "{}" << "";
        QTest::newRow("not JSON") << "CSV export" << "plain words" << "plain words";
    }

    void historyDetailsText()
    {
        QFETCH(QString, event);
        QFETCH(QString, details);
        QFETCH(QString, text);
        // The static conversion is checked first; the window must then show the same for the
        // stored entry.
        QCOMPARE(HistoryModel::detailsText(event, details), text);
        // The window shows the same for an entry that holds it.
        QSqlDatabase db = QSqlDatabase::database();
        const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8());
        // Only the row whose details are not a JSON object stops here, since AuditLog::record
        // takes an object.
        if (!document.isObject())
            return;
        QVERIFY(AuditLog::record(db, event, QString(), document.object()));
        HistoryWindow window(nullptr, db);
        QCOMPARE(listed(window, HistoryModel::Details), QStringList{text});
        // In full where the column is too narrow.
        QCOMPARE(window.model()->index(0, HistoryModel::Details).data(Qt::ToolTipRole).toString(), text);
    }

    // A program is named by its location and surface beside its number, as it was when the entry
    // was written; other subjects keep their form, their kind in the program's language.
    void historySubjectText_data()
    {
        // Columns: the stored subject, the entry's details and the text the Subject column must
        // show.
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("text");
        // When both new and old places are present the new one names the program; an empty surface
        // is kept, leaving "(Belt / )".
        QTest::newRow("program added") << "program 3" << R"({"new":{"Location":"Sink","Surface":"Tap"},"number":3})"
                                       << "program 3 (Sink / Tap)";
        QTest::newRow("program changed")
            << "program 3" << R"({"new":{"Location":"Drain","Surface":"Grate"},"number":3,"old":{"Location":"Sink"}})"
            << "program 3 (Drain / Grate)";
        QTest::newRow("program removed") << "program 4" << R"({"number":4,"old":{"Location":"Belt","Surface":""}})"
                                         << "program 4 (Belt / )";
        // With no place in the details, the subject stays as stored.
        QTest::newRow("program without a place") << "program 5" << "{}" << "program 5";
        QTest::newRow("user") << "user Bob" << R"({"new":{"Name":"Bob"}})" << "user Bob";
        QTest::newRow("record") << "record 12 2024-03-02 09:00:00" << "{}" << "record 12 2024-03-02 09:00:00";
        QTest::newRow("none") << "" << "{}" << "";
    }

    void historySubjectText()
    {
        QFETCH(QString, subject);
        QFETCH(QString, details);
        QFETCH(QString, text);
        QCOMPARE(HistoryModel::subjectText(subject, details), text);
        QSqlDatabase db = QSqlDatabase::database();
        // All entries use the same event, so the subject text shown depends only on the subject
        // and the details.
        QVERIFY(AuditLog::record(db, QStringLiteral("program changed"), subject,
                                 QJsonDocument::fromJson(details.toUtf8()).object()));
        HistoryWindow window(nullptr, db);
        QCOMPARE(listed(window, HistoryModel::Subject), QStringList{text});
    }

    // In Chinese the window shows Chinese words, and the text filter finds the entries by them.
    void historyInChinese_data()
    {
        // Numbers are entry numbers, newest first: 1 is the correction, 2 the user added, 3 the
        // export. The filter matches translated event names, subject kinds and field names, as
        // well as the stored text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("none") << "" << QStringList{"3", "2", "1"};
        QTest::newRow("event name") << QStringLiteral("记录已修改") << QStringList{"1"};
        QTest::newRow("part of an event name") << QStringLiteral("导出") << QStringList{"3"};
        QTest::newRow("kind of subject") << QStringLiteral("用户") << QStringList{"2"};
        QTest::newRow("field of a correction") << QStringLiteral("备注") << QStringList{"1"};
        QTest::newRow("field of a row") << QStringLiteral("名称") << QStringList{"2"};
        QTest::newRow("field of an export") << QStringLiteral("行数") << QStringList{"3"};
        QTest::newRow("stored words still") << QStringLiteral("Bob") << QStringList{"2"};
        QTest::newRow("nothing of it") << QStringLiteral("固件") << QStringList{};
    }

    void historyInChinese()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        QTranslator translator;
        // Installed before the window is created, and removed by the guard even if a check fails.
        QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
        QCoreApplication::installTranslator(&translator);
        auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(AuditLog::record(db, QStringLiteral("record corrected"), QStringLiteral("record 1 2024-01-01 10:00:00"),
                                 QJsonObject{{QStringLiteral("column"), QStringLiteral("Notes")},
                                             {QStringLiteral("old"), QStringLiteral("pre")},
                                             {QStringLiteral("new"), QStringLiteral("wiped once")}}));
        QVERIFY(AuditLog::record(db, QStringLiteral("user added"), QStringLiteral("user Bob"),
                                 QJsonObject{{QStringLiteral("new"), QJsonObject{{QStringLiteral("Name"), "Bob"}}}}));
        QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(),
                                 QJsonObject{{QStringLiteral("rows"), 1}}));
        HistoryWindow window(nullptr, db);
        window.textFilter->setText(text);
        QCOMPARE(listed(window, HistoryModel::Number), numbers);
        QVERIFY(window.model()->lastError().type() == QSqlError::NoError);
        // Only the unfiltered run checks the translated column texts.
        if (!text.isEmpty())
            return;
        QCOMPARE(listed(window, HistoryModel::Event),
                 QStringList({QStringLiteral("CSV导出"), QStringLiteral("添加用户"), QStringLiteral("记录已修改")}));
        QCOMPARE(listed(window, HistoryModel::Subject),
                 QStringList({QString(), QStringLiteral("用户 Bob"), QStringLiteral("记录 1 2024-01-01 10:00:00")}));
        // The Chinese details use a full-width colon between field and value.
        QCOMPARE(listed(window, HistoryModel::Details),
                 QStringList({QStringLiteral("行数：1"), QStringLiteral("名称：'Bob'"),
                              QStringLiteral("备注：'pre' \u2192 'wiped once'")}));
    }

    // The History window is a window of its own, not a dialog: Esc and its Close button still
    // close it, from the list or from the text filter.
    void historyClosesByEscAndClose_data()
    {
        // Three ways to close: Esc with the list focused, Esc with the text filter focused, and
        // the Close button.
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc in the list") << "esc list";
        QTest::newRow("Esc in the text filter") << "esc filter";
        QTest::newRow("Close button") << "button";
    }

    void historyClosesByEscAndClose()
    {
        QFETCH(QString, how);
        HistoryWindow window(nullptr, QSqlDatabase::database());
        window.show();
        window.activateWindow();
        // Waits until the window is active, so the key press goes to a window that can take focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(window.isVisible());
        if (how == QLatin1String("button")) {
            QPushButton *close = nullptr;
            // The button is found by its English text, so a renamed button would fail here.
            for (QPushButton *button : window.findChildren<QPushButton *>()) {
                if (button->text() == QLatin1String("Close"))
                    close = button;
            }
            QVERIFY(close);
            close->click();
        } else {
            QWidget *target = how == QLatin1String("esc list") ? static_cast<QWidget *>(window.view) : window.textFilter;
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
        }
        // Polled, since closing may finish only once the event loop has run.
        QTRY_VERIFY(!window.isVisible());
    }

    // The text filter: entries containing the text, wildcards keep their meaning, and a quote
    // typed is a character to find, never part of the statement.
    void historyTextFilter_data()
    {
        // Subjects are listed newest first; each row gives the typed text and the subjects it must
        // leave.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("subjects");
        QTest::newRow("none") << "" << QStringList{"user O'Hara", "user Bob", "record 1 2024-01-01 10:00:00"};
        QTest::newRow("plain") << "bob" << QStringList{"user Bob"};
        QTest::newRow("quote") << "O'Ha" << QStringList{"user O'Hara"};
        // Text with quotes finds no entry and leaves every table as it was (checked after the
        // listing).
        QTest::newRow("injection") << "x' OR '1'='1" << QStringList{};
        QTest::newRow("closing statement") << "'); delete from value; --" << QStringList{};
        // A double quote finds the one entry whose stored details are non-empty JSON, so the
        // filter also searches the raw details.
        QTest::newRow("double quote") << "\"" << QStringList{"user Bob"};
        // "%" stands for any run of characters, so "2024-%10:" matches the date and hour of the
        // record's subject.
        QTest::newRow("wildcard") << "2024-%10:" << QStringList{"record 1 2024-01-01 10:00:00"};
        // "_" stands for one character, so "B_b" matches "Bob".
        QTest::newRow("single character") << "B_b" << QStringList{"user Bob"};
        QTest::newRow("in the details") << "night shift" << QStringList{"user Bob"};
        QTest::newRow("event name") << "record corrected" << QStringList{"record 1 2024-01-01 10:00:00"};
    }

    void historyTextFilter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, subjects);
        insertThree();
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(AuditLog::record(db, QStringLiteral("record corrected"), QStringLiteral("record 1 2024-01-01 10:00:00"), {}));
        QVERIFY(AuditLog::record(db, QStringLiteral("user added"), QStringLiteral("user Bob"),
                                 QJsonObject{{QStringLiteral("new"), QJsonObject{{QStringLiteral("Notes"), "night shift"}}}}));
        QVERIFY(AuditLog::record(db, QStringLiteral("user added"), QStringLiteral("user O'Hara"), {}));
        HistoryWindow window(nullptr, db);
        window.show();
        // Typed as a user types, one key at a time.
        window.textFilter->setFocus();
        // keyClicks types one key at a time, so every partial text is filtered on the way.
        QTest::keyClicks(window.textFilter, text);
        QCOMPARE(window.textFilter->text(), text);
        QCOMPARE(listed(window, HistoryModel::Subject), subjects);
        QVERIFY(window.model()->lastError().type() == QSqlError::NoError);
        // The stored records and the audit entries are what the test wrote, so no typed text ran
        // as SQL.
        QCOMPARE(storedSerials(), QList<int>({11, 12, 13}));
        QCOMPARE(entries().size(), 3);
    }

    void historyDateRange()
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
        HistoryWindow window(nullptr, db);
        // The default range includes today's entry.
        QCOMPARE(listed(window, HistoryModel::Event).size(), 1);
        const QDate today = QDate::currentDate();
        // A range that ends yesterday holds nothing of today.
        window.startDateEdit->setDate(today.addDays(-3));
        window.endDateEdit->setDate(today.addDays(-1));
        QCOMPARE(listed(window, HistoryModel::Event).size(), 0);
        // Both end days are included.
        window.endDateEdit->setDate(today);
        QCOMPARE(listed(window, HistoryModel::Event).size(), 1);
        window.startDateEdit->setDate(today);
        QCOMPARE(listed(window, HistoryModel::Event).size(), 1);
        // An end before the start: the warning, and the full range again.
        DialogAnswerer answers;
        // Queued before the date change, because the warning box opens during setDate.
        answers.pressMessageBox(QMessageBox::Ok);
        window.endDateEdit->setDate(today.addDays(-2));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().first().text, QStringLiteral("The date of start greater than end!"));
        // After the warning the start goes back to its earliest default and the end to today, and
        // the entry is listed again.
        QCOMPARE(window.startDateEdit->date(), QDate(2001, 1, 1));
        QCOMPARE(window.endDateEdit->date(), today);
        QCOMPARE(listed(window, HistoryModel::Event).size(), 1);
    }

    void showHistoryListsTheRecordsOwnEntries()
    {
        // Three edits: record 12's location, record 11's location, then record 12's notes. Only
        // record 12's two entries belong in its window.
        insertThree();
        RecordManage *page = fx.build();
        page->show();
        MySqlTableModel *model = page->model();
        model->privilege = 1;
        QVERIFY(model->setData(model->index(rowOf(model, 12), 4), QStringLiteral("Belt 2")));
        QVERIFY(model->submitAll());
        QVERIFY(model->setData(model->index(rowOf(model, 11), 4), QStringLiteral("Sink 2")));
        QVERIFY(model->submitAll());
        QVERIFY(model->setData(model->index(rowOf(model, 12), 12), QStringLiteral("again")));
        QVERIFY(model->submitAll());

        // The row must be selected before the action runs, since the window opens for the selected
        // record.
        selectRows(page->recordView, {rowOf(model, 12)});
        // The second action of the record menu is the one checked here.
        QAction *show = page->recordMenu->actions().value(1);
        QVERIFY(show);
        QCOMPARE(show->text(), QStringLiteral("Show history"));
        show->trigger();
        auto *window = page->findChild<HistoryWindow *>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->subjectLabel->text().contains(QStringLiteral("12")));
        QCOMPARE(listed(*window, HistoryModel::Subject),
                 QStringList({"record 12 2024-03-02 09:00:00", "record 12 2024-03-02 09:00:00"}));
        QCOMPARE(listed(*window, HistoryModel::Details).size(), 2);
        // The newest entry, the notes change, is listed first.
        QVERIFY(listed(*window, HistoryModel::Details).first().contains(QStringLiteral("again")));
        // Its filters narrow within the record's entries.
        window->textFilter->setText(QStringLiteral("again"));
        QCOMPARE(listed(*window, HistoryModel::Subject).size(), 1);
        // The old note comes from the record the fixture inserted.
        QCOMPARE(listed(*window, HistoryModel::Details).first(), QStringLiteral("Notes: 'checked' \u2192 'again'"));
        window->close();
    }

    void verifyReportsIntactAndBroken()
    {
        // Only on SQLite can the trigger that refuses updates be dropped to alter an entry.
        if (TestDataDir::onServer())
            QSKIP("the tampering drops SQLite's triggers; the server's refusals are checked in test_store_database");
        QSqlDatabase db = QSqlDatabase::database();
        for (int i = 0; i < 3; ++i)
            QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{QStringLiteral("rows"), i}}));
        HistoryWindow window(nullptr, db);
        window.show();
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            window.verifyButton->click();
            QVERIFY(answers.waitDone());
            // An intact chain is reported with the number of entries checked and an information
            // icon.
            QCOMPARE(answers.seen().first().text, QStringLiteral("The history is intact: 3 entries checked."));
            QCOMPARE(answers.seen().first().icon, QMessageBox::Information);
        }
        // Dropping the trigger allows the update, so entry 2's content no longer matches its hash
        // and Verify must name entry 2 with a critical icon.
        execSql(QStringLiteral("drop trigger audit_no_update"));
        execSql(QStringLiteral("update audit set Details = '{\"rows\":7}' where id = 2"));
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            window.verifyButton->click();
            QVERIFY(answers.waitDone());
            QCOMPARE(answers.seen().first().text,
                     QStringLiteral("The history is broken at entry 2: its content was changed."));
            QCOMPARE(answers.seen().first().icon, QMessageBox::Critical);
        }
    }

    void exportFollowsTheTableExportRules()
    {
        QSqlDatabase db = QSqlDatabase::database();
        // A subject that would be a spreadsheet formula and details with a comma and quotes, to
        // check how fields are escaped.
        QVERIFY(AuditLog::record(db, QStringLiteral("user added"), QStringLiteral("=SUM(A1)"),
                                 QJsonObject{{QStringLiteral("new"), QJsonObject{{QStringLiteral("Notes"), "a, \"b\""}}}}));
        QVERIFY(AuditLog::record(db, QStringLiteral("user removed"), QStringLiteral("user 张三"), {}));
        HistoryWindow window(nullptr, db);
        const QString path = fx.data->filePath(QStringLiteral("report/history.csv"));
        DialogAnswerer answers;
        // The handler returns false for any widget that is not a file dialog with a file name
        // field, so the answerer keeps waiting; it accepts the dialog directly once the path is
        // set.
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name)
                return false;
            name->setText(path);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            return true;
        });
        window.exportButton->click();
        QVERIFY(answers.waitDone());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 4); // header, two entries, nothing after the last "\r\n"
        // The person's columns follow the columns the file always had; the server's stamps where
        // a server made them.
        const QByteArray serverColumns = TestDataDir::onServer() ? ",Server time (UTC),Database role,Client address" : "";
        QCOMPARE(lines.at(0), QByteArray("No.,Time (UTC),OS user,Administrator,Version,Event,Subject,Details,PrevHash,Hash,"
                                         "Person,Role")
                                  + serverColumns + "\r");
        // The number of columns after Hash: 12 columns locally give 11 commas, leaving 2 (Person
        // and Role); on a server the 3 extra columns give 5.
        const qsizetype after = lines.at(0).count(',') - 9;  // columns after Hash
        // Newest first: entry 2 leads.
        QVERIFY2(lines.at(1).startsWith("2,"), lines.at(1).constData());
        // GBK, as every CSV file of the program.
        QVERIFY(lines.at(1).contains(QByteArray("user \xd5\xc5\xc8\xfd")));
        QVERIFY(lines.at(2).startsWith("1,"));
        // The formula is defused, the comma and quotes stay in one quoted field.
        QVERIFY2(lines.at(2).contains(",'=SUM(A1),"), lines.at(2).constData());
        // The field is quoted and every quote doubled, including the JSON's own escaped quotes, so
        // the comma stays inside one field.
        QVERIFY2(lines.at(2).contains(R"(,"{""new"":{""Notes"":""a, \""b\""""}}",)"), lines.at(2).constData());
        QVERIFY(lines.at(2).contains(",No,"));
        QVERIFY(lines.at(2).endsWith('\r'));
        // Each entry carries its link and its hash as stored: the first entry's hash is the one
        // the second names as the entry before it.
        auto hashes = [after](const QByteArray &line) {
            const QList<QByteArray> fields = line.trimmed().split(',');
            return std::pair{QString::fromLatin1(fields.value(fields.size() - 2 - after)),
                             QString::fromLatin1(fields.value(fields.size() - 1 - after))};
        };
        QSqlQuery stored(db);
        QVERIFY(stored.exec(QStringLiteral("select PrevHash, Hash from audit order by id")));
        QList<std::pair<QString, QString>> links;
        while (stored.next())
            links.append({stored.value(0).toString(), stored.value(1).toString()});
        // Three rows: the two entries and the export's own entry, written after the file.
        QCOMPARE(links.size(), 3);
        QCOMPARE(hashes(lines.at(2)), links.at(0));
        QCOMPARE(hashes(lines.at(1)), links.at(1));
        QVERIFY(!links.at(0).second.isEmpty());
        // The chain: the second entry's PrevHash is the first entry's Hash.
        QCOMPARE(hashes(lines.at(1)).first, hashes(lines.at(2)).second);

        // The export itself is an entry, naming the file and the rows written.
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.last().event, QStringLiteral("CSV export"));
        QCOMPARE(rows.last().details.value(QStringLiteral("table")).toString(), QStringLiteral("audit"));
        // The export's entry counts only the two rows written, not itself.
        QCOMPARE(rows.last().details.value(QStringLiteral("rows")).toInt(), 2);
        QCOMPARE(rows.last().details.value(QStringLiteral("file")).toString(), QFileInfo(path).absoluteFilePath());
    }

    // On paper as in the window: translated details, programs by their place, local times, only
    // the entries the filters leave, each page numbered and titled.
    void historyOnPaper()
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(AuditLog::record(db, QStringLiteral("record corrected"), QStringLiteral("record 12 2024-03-02 09:00:00"),
                                 QJsonObject{{QStringLiteral("column"), QStringLiteral("Notes")},
                                             {QStringLiteral("old"), QStringLiteral("pre")},
                                             {QStringLiteral("new"), QStringLiteral("wiped once")}}));
        QVERIFY(AuditLog::record(db, QStringLiteral("program added"), QStringLiteral("program 3"),
                                 QJsonObject{{QStringLiteral("number"), 3},
                                             {QStringLiteral("new"), QJsonObject{{QStringLiteral("Location"), "Sink"},
                                                                                 {QStringLiteral("Surface"), "Tap"}}}}));
        HistoryWindow window(nullptr, db);
        const QString all = fx.data->filePath(QStringLiteral("report/history-all.pdf"));
        DialogAnswerer answers;
        // Same handler as for the CSV: it fills and accepts only a file dialog that has the file
        // name field.
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                return false;
            name->setText(all);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            return true;
        });
        window.pdfButton->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(PdfText::pageCount(all), 1);
        const QString text = PdfText::text(all, 0, 0, true);
        QVERIFY2(text.contains(QStringLiteral("History")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Notes: 'pre' \u2192 'wiped once'")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("program 3 (Sink / Tap)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("record corrected")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Entries: 2")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Page 1 of 1")), qPrintable(text));
        // The first Time text in the window appears on paper, so the PDF uses local time too.
        QVERIFY2(text.contains(listed(window, HistoryModel::Time).first()), qPrintable(text));
        // No raw JSON keys reach the paper.
        QVERIFY2(!text.contains(QStringLiteral("\"column\"")), qPrintable(text));

        // The filter applies to paper as well; writePdf is called directly, without a dialog.
        window.textFilter->setText(QStringLiteral("Sink"));
        const QString some = fx.data->filePath(QStringLiteral("report/history-some.pdf"));
        QVERIFY(window.writePdf(some));
        const QString filtered = PdfText::text(some, 0, 0, true);
        QVERIFY2(filtered.contains(QStringLiteral("program 3 (Sink / Tap)")), qPrintable(filtered));
        QVERIFY2(!filtered.contains(QStringLiteral("wiped once")), qPrintable(filtered));
        QVERIFY2(filtered.contains(QStringLiteral("Text filter: Sink")), qPrintable(filtered));
        QVERIFY2(filtered.contains(QStringLiteral("Entries: 1")), qPrintable(filtered));

        // In Chinese, the paper speaks Chinese too.
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
        QCoreApplication::installTranslator(&translator);
        auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        // The filter is cleared after the translator is installed, so the PDF that follows lists
        // both entries in Chinese.
        window.textFilter->clear();
        const QString cn = fx.data->filePath(QStringLiteral("report/history-cn.pdf"));
        QVERIFY(window.writePdf(cn));
        const QString chinese = PdfText::text(cn, 0, 0, true);
        QVERIFY2(chinese.contains(QStringLiteral("历史记录")), qPrintable(chinese));
        QVERIFY2(chinese.contains(QStringLiteral("备注：'pre' \u2192 'wiped once'")), qPrintable(chinese));
        QVERIFY2(chinese.contains(QStringLiteral("程序 3（Sink / Tap）")), qPrintable(chinese));
        QVERIFY2(chinese.contains(QStringLiteral("第 1 页，共 1 页")), qPrintable(chinese));
    }

    void historyOnSeveralPages()
    {
        QSqlDatabase db = QSqlDatabase::database();
        {
            // All 120 entries go into one change and are committed together through the writer.
            AuditLog::Change change(db);
            QVERIFY(change.isOpen());
            AuditLog::Writer writer(db);
            for (int i = 1; i <= 120; ++i)
                QVERIFY(writer.add({QStringLiteral("CSV export"), QString(),
                                    QJsonObject{{QStringLiteral("rows"), 1000 + i}}}));
            QVERIFY(change.commit());
        }
        HistoryWindow window(nullptr, db);
        // The report is taken from the window with its current filters, all dates and no text
        // here.
        HistoryReport paper = window.report();
        const QString pdf = fx.data->filePath(QStringLiteral("report/history-long.pdf"));
        QList<int> progress;
        // The callback gets the count done; returning true lets the writing go on, and its last
        // call reports the page count.
        QVERIFY(paper.writePdf(pdf, [&](int done, int) {
            progress << done;
            return true;
        }));
        const int pages = PdfText::pageCount(pdf);
        QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
        QCOMPARE(paper.pageCount, pages);
        QCOMPARE(paper.entryCount, 120);
        QCOMPARE(progress.last(), pages);
        QStringList rows;
        for (int p = 1; p <= pages; ++p) {
            const QString text = PdfText::text(pdf, p, p, true);
            QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(p).arg(pages)), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Details")));  // column titles on every page
            // The frame on every page, the filter and count above the list once.
            const QString flat = text.simplified();
            for (const QString &expected :
                 {QStringLiteral("History"), QStringLiteral("Date range: all dates"),
                  QStringLiteral("Data source: ") + PageFrame::dataSourceText(db),
                  QStringLiteral("Printed: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                  QStringLiteral("by ") + PageFrame::generatedByName()})
                QVERIFY2(flat.contains(expected), qPrintable(expected + " missing: " + flat));
            // The entry count appears above the list on the first page only.
            QCOMPARE(text.contains(QStringLiteral("Entries: 120")), p == 1);
            // Each entry's details read "Rows: N". Collected page by page, they must give every N
            // once, from 1120 down to 1001.
            static const QRegularExpression row(QStringLiteral("Rows: (\\d+)"));
            for (auto it = row.globalMatch(text); it.hasNext();)
                rows << it.next().captured(1);
        }
        // Every entry once, newest first.
        QStringList expected;
        for (int i = 120; i >= 1; --i)
            expected << QString::number(1000 + i);
        QCOMPARE(rows, expected);
    }

    // Who was logged in, beside the OS user: in the window as "name (role)", found by the text
    // filter by name and by the role's word, on paper too; empty for entries of shared mode.
    void personShownAndFound_data()
    {
        // Columns: the text typed into the filter and the persons it must leave.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("persons");
        QTest::newRow("name") << QStringLiteral("anna") << QStringList{QStringLiteral("anna (supervisor)")};
        QTest::newRow("name in other case") << QStringLiteral("ANN") << QStringList{QStringLiteral("anna (supervisor)")};
        QTest::newRow("role") << QStringLiteral("operat") << QStringList{QStringLiteral("bo (operator)")};
        QTest::newRow("nobody") << QStringLiteral("zed") << QStringList{};
    }

    void personShownAndFound()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, persons);
        QSqlDatabase db = QSqlDatabase::database();
        // The person set here is attached to the entries written after it; clearPerson leaves the
        // last entry's person empty.
        Access::setPerson(QStringLiteral("anna"), Access::Role::Supervisor);
        QVERIFY(AuditLog::record(db, QStringLiteral("plan added"), QStringLiteral("plan Morning"), {}));
        Access::setPerson(QStringLiteral("bo"), Access::Role::Operator);
        QVERIFY(AuditLog::record(db, QStringLiteral("plan changed"), QStringLiteral("plan Morning"), {}));
        Access::clearPerson();
        QVERIFY(AuditLog::record(db, QStringLiteral("plan removed"), QStringLiteral("plan Morning"), {}));

        HistoryWindow window(nullptr, db);
        window.show();
        // Newest first: the entry without a person, then the operator's, then the supervisor's.
        QCOMPARE(listed(window, HistoryModel::Person),
                 (QStringList{QString(), QStringLiteral("bo (operator)"), QStringLiteral("anna (supervisor)")}));
        QVERIFY(!window.view->isColumnHidden(HistoryModel::Person));
        QCOMPARE(window.model()->headerData(HistoryModel::Person, Qt::Horizontal).toString(), QStringLiteral("Person"));
        // Beside the OS user, not after the hashes.
        QCOMPARE(window.view->horizontalHeader()->visualIndex(HistoryModel::Person),
                 window.view->horizontalHeader()->visualIndex(HistoryModel::OsUser) + 1);

        window.textFilter->setFocus();
        QTest::keyClicks(window.textFilter, typed);
        QCOMPARE(listed(window, HistoryModel::Person), persons);
        // listCount gives the number of entries the filter leaves.
        QCOMPARE(window.listCount(), qint64(persons.size()));

        window.textFilter->clear();
        const QString pdf = fx.data->filePath(QStringLiteral("report/history-persons.pdf"));
        QVERIFY(window.writePdf(pdf));
        const QString text = PdfText::text(pdf, 0, 0, true);
        QVERIFY2(text.contains(QStringLiteral("Person")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("anna (supervisor)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("bo (operator)")), qPrintable(text));

        // In Chinese the role is worded in Chinese, and the Chinese word finds it.
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
        QCoreApplication::installTranslator(&translator);
        auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        // Translated, the role goes inside full-width parentheses.
        QCOMPARE(HistoryModel::personText(QStringLiteral("anna"), QStringLiteral("supervisor")),
                 QStringLiteral("anna（主管）"));
        window.textFilter->setText(QStringLiteral("主管"));
        QCOMPARE(listed(window, HistoryModel::Person), QStringList{QStringLiteral("anna（主管）")});
    }

    // The file carries the person and role of each entry, and on a server the server's own time,
    // database role and client address as the server stamped them.
    void exportCarriesPersonAndServerStamps()
    {
        QSqlDatabase db = QSqlDatabase::database();
        Access::setPerson(QStringLiteral("anna"), Access::Role::Supervisor);
        QVERIFY(AuditLog::record(db, QStringLiteral("user added"), QStringLiteral("user Ann"), {}));
        Access::clearPerson();
        HistoryWindow window(nullptr, db);
        // The server columns exist and show only on a server; locally they are hidden.
        QCOMPARE(window.hasServerColumns(), TestDataDir::onServer());
        QCOMPARE(window.view->isColumnHidden(HistoryModel::ServerTime), !TestDataDir::onServer());
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        qint64 rows = 0;
        // Written to memory; the row count comes back through the pointer.
        QVERIFY(window.writeCsv(buffer, &rows));
        QCOMPARE(rows, qint64(1));
        const QList<QByteArray> lines = buffer.data().split('\n');
        // Three parts: header, one entry, and the empty rest after the last newline.
        QCOMPARE(lines.size(), 3);
        const QList<QByteArray> header = lines.at(0).trimmed().split(',');
        const QList<QByteArray> fields = lines.at(1).trimmed().split(',');
        // The fields hold no commas, so the split matches the header one to one.
        QCOMPARE(fields.size(), header.size());
        auto field = [&](const char *label) { return QString::fromUtf8(fields.value(header.indexOf(label))); };
        // Person comes right after the ten columns up to Hash.
        QCOMPARE(header.indexOf("Person"), 10);
        QCOMPARE(field("Person"), QStringLiteral("anna"));
        QCOMPARE(field("Role"), QStringLiteral("supervisor"));
        if (!TestDataDir::onServer()) {
            // Locally the file ends with Person and Role.
            QCOMPARE(header.size(), 12);
            return;
        }
        QSqlQuery stored(db);
        QVERIFY(stored.exec(QStringLiteral("SELECT ServerTime, DbRole, ClientAddr, session_user FROM audit "
                                           "ORDER BY id DESC LIMIT 1")));
        QVERIFY(stored.next());
        QVERIFY(!stored.value(0).toString().isEmpty());
        // The role stamped is the session's database user.
        QCOMPARE(stored.value(1).toString(), stored.value(3).toString());
        QCOMPARE(header.mid(12), (QList<QByteArray>{"Server time (UTC)", "Database role", "Client address"}));
        QCOMPARE(field("Server time (UTC)"), stored.value(0).toString());
        QCOMPARE(field("Database role"), stored.value(1).toString());
        QCOMPARE(field("Client address"), stored.value(2).toString());
        // The window shows the server's time in local time and the role with the address.
        const QModelIndex first = window.model()->index(0, HistoryModel::ServerTime);
        QCOMPARE(first.data().toString(), HistoryModel::timeText(stored.value(0).toString()));
        // The window converts the stored server time, so its text differs from the stored one.
        QVERIFY(first.data().toString() != stored.value(0).toString());
        QCOMPARE(first.siblingAtColumn(HistoryModel::DbRole).data().toString(),
                 HistoryModel::serverText(stored.value(1).toString(), stored.value(2).toString()));
        // The shown role begins with the database user, with the address added after it.
        QVERIFY(first.siblingAtColumn(HistoryModel::DbRole).data().toString().startsWith(stored.value(3).toString()));
        // The filter finds entries by the database role too.
        window.textFilter->setText(stored.value(3).toString());
        QVERIFY(window.listCount() >= 1);
    }

    // A trail written before the person's and the server's columns (an older data.db) still lists,
    // filters and exports: the columns it lacks are empty.
    void trailWithoutTheNewerColumns()
    {
        // A separate SQLite file and connection whose audit table lacks the person and server
        // columns.
        const QString path = fx.data->filePath(QStringLiteral("older.db"));
        {
            QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            older.setDatabaseName(path);
            QVERIFY(older.open());
            QSqlQuery q(older);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE audit (id INTEGER PRIMARY KEY AUTOINCREMENT, Time TEXT, "
                                          "OsUser TEXT, Admin INTEGER, Version TEXT, Event TEXT, Subject TEXT, "
                                          "Details TEXT, PrevHash TEXT, Hash TEXT)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO audit (Time, OsUser, Admin, Version, Event, Subject, Details, "
                                          "PrevHash, Hash) VALUES ('2024-03-01T08:00:00.000Z', 'anna', 0, '1.0', "
                                          "'user added', 'user Ann', '{}', '', 'ab')")));
        }
        // Declared before the window's block, so the connection is removed only after the window
        // using it is gone.
        auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("older")); });
        {
            HistoryWindow window(nullptr, QSqlDatabase::database(QStringLiteral("older")));
            QVERIFY(!window.hasServerColumns());
            QCOMPARE(listed(window, HistoryModel::Subject), QStringList{QStringLiteral("user Ann")});
            QCOMPARE(listed(window, HistoryModel::Person), QStringList{QString()});
            // The OS user still matches; the filter's statement names no column the table lacks.
            window.textFilter->setText(QStringLiteral("anna"));
            QCOMPARE(window.listCount(), qint64(1));
            window.textFilter->setText(QStringLiteral("supervisor"));
            // No entry has a role here, so the role's word finds nothing; the statement must still
            // run without error.
            QCOMPARE(window.listCount(), qint64(0));
            QBuffer buffer;
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            window.textFilter->clear();
            QVERIFY(window.writeCsv(buffer));
            const QList<QByteArray> lines = buffer.data().split('\n');
            QCOMPARE(lines.size(), 3);
            QVERIFY2(lines.at(0).endsWith(",PrevHash,Hash,Person,Role\r"), lines.at(0).constData());
            // The entry ends with an empty PrevHash, its hash and empty Person and Role fields.
            QVERIFY2(lines.at(1).endsWith(",,ab,,\r"), lines.at(1).constData());
        }
    }

    // Reads the window's source text and requires each event name inside an exact
    // QT_TRANSLATE_NOOP("HistoryModel", ...) call, so a change in spacing or context would fail
    // the test.
    void everyEventNameIsTranslatable()
    {
        // The window shows stored names through the catalogue; a name missing from its list
        // would stay English in the Chinese program.
        QFile source(TestPaths::source(QStringLiteral("records/historywindow.cpp")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray text = source.readAll();
        for (const char *name : AuditLog::eventNames())
            QVERIFY2(text.contains(QByteArray("QT_TRANSLATE_NOOP(\"HistoryModel\", \"") + name + "\")"), name);
    }
};

QTEST_MAIN(TestRecordsHistory)
#include "test_records_history.moc"

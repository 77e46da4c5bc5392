/*
 * Checks the offer to take the meter's users and programs into an empty PC database, using
 * SyncFixture's window and the simulated meter. Each test synchronises while answering No to
 * clearing the meter. It then waits for the question box that MeterSetupActions holds in its
 * question member and clicks that box's buttons directly. A DialogAnswerer confirms the report box
 * that follows. The tables are read back with rows(), which joins each result row with '|'; for
 * example, a count query gives {"5"}.
 */
#include "app/metersetupactions.h"
#include "editors/useredit.h"
#include "tests/device/syncfixture.h"

#include <QMessageBox>

// The meter's users and programs taken into an empty PC through the real engine and the
// simulated meter, whose ready-made setup has names with spaces.
class TestDeviceMeterSetup : public QObject
{
    Q_OBJECT

    static QStringList rows(const QString &sql)
    {
        QStringList values;
        QSqlQuery q;
        // A failed query yields {"error"}, so a comparison fails visibly instead of matching an
        // empty list.
        if (!q.exec(sql))
            return {QStringLiteral("error")};
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c).toString();
            values << row.join(QLatin1Char('|'));
        }
        return values;
    }

    // Synchronises and answers No to clearing the meter.
    static void syncKeepingTheMeter(SyncFixture &f)
    {
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        // A synchronisation can be slow; seen() is only read after the clearing question has been
        // answered.
        QVERIFY(answers.waitDone(20000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
    }

    static QMessageBox *waitForQuestion(SyncFixture &f, int timeoutMs)
    {
        MeterSetupActions *actions = f.window->meterSetupActions;
        // question is null before the offer is made and after it closes. Null on timeout lets
        // callers assert both that the question appears and that it does not.
        const bool shown = QTest::qWaitFor([&] { return actions->question && actions->question->isVisible(); }, timeoutMs);
        return shown ? actions->question.data() : nullptr;
    }

private slots:
    void proposedAfterTheFirstSynchronisationAndTaken()
    {
        SyncFixture f;
        QVERIFY(f.open());
        syncKeepingTheMeter(f);

        QMessageBox *question = waitForQuestion(f, 3000);
        QVERIFY(question);
        QVERIFY2(question->text().contains(QStringLiteral("5 users and 8 programs")), qPrintable(question->text()));
        DialogAnswerer told;
        told.pressMessageBox(QMessageBox::Ok);
        // told is armed before the click, because the report box is opened by the Yes handler.
        question->button(QMessageBox::Yes)->click();
        QVERIFY(told.waitDone(5000));
        const QString text = told.seen().first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Taken from the meter: 5 users, 8 programs.")), qPrintable(text));
        // A name with spaces is stored with the spaces removed, and the report lists each
        // renaming.
        QVERIFY2(text.contains(QStringLiteral("\"Zhang Wei\" → \"ZhangWei\"")), qPrintable(text));

        QCOMPARE(rows(QStringLiteral("select Name from userid")),
                 (QStringList{"Admin", "ZhangWei", "LiNa", "王芳", "ChenJie"}));
        QStringList expected;
        for (const MeterProgram &p : SimulatedMeter::readyMadePrograms())
            expected << QStringLiteral("%1|%2|%3|%4").arg(p.location, p.surface).arg(p.lower).arg(p.upper);
        QCOMPARE(rows(QStringLiteral("select Location, Surface, Lower_ID, Upper_ID from program")), expected);
        // The pages show what was taken without being opened again.
        QCOMPARE(f.window->userPage->model()->rowCount(), 5);
        // One "user added" audit entry is written per user taken.
        QCOMPARE(rows(QStringLiteral("select count(*) from audit where Event = 'user added'")), QStringList{"5"});

        // Once the tables hold something, a synchronisation asks nothing more.
        syncKeepingTheMeter(f);
        // This gives a question time to appear; none may appear, because the tables are no longer
        // empty.
        QTest::qWait(100);
        QVERIFY(!f.window->meterSetupActions->question);
    }

    void askedOnlyOnce()
    {
        SyncFixture f;
        QVERIFY(f.open());
        syncKeepingTheMeter(f);
        QMessageBox *question = waitForQuestion(f, 3000);
        QVERIFY(question);
        question->button(QMessageBox::No)->click();
        QTRY_VERIFY(!f.window->meterSetupActions->question);
        // Declining takes nothing, and the later 300 ms wait shows the offer is not repeated.
        QCOMPARE(rows(QStringLiteral("select count(*) from userid")), QStringList{"0"});

        syncKeepingTheMeter(f);
        QVERIFY(!waitForQuestion(f, 300));

        // The Exchange page's button still takes them.
        DialogAnswerer told;
        told.pressMessageBox(QMessageBox::Ok);
        // The Exchange page's button takes the setup even after the offer was declined.
        f.engine()->takeSetupButton->click();
        QVERIFY(told.waitDone(5000));
        QCOMPARE(rows(QStringLiteral("select count(*) from userid")), QStringList{"5"});
        QCOMPARE(rows(QStringLiteral("select count(*) from program")), QStringList{"8"});
    }

    void nothingToTakeBeforeASynchronisation()
    {
        SyncFixture f;
        QVERIFY(f.open());
        DialogAnswerer told;
        told.pressMessageBox(QMessageBox::Ok);
        f.engine()->takeSetupButton->click();
        QVERIFY(told.waitDone(5000));
        // Without a synchronisation there is no setup to take: the box asks for one and userid
        // stays empty.
        QVERIFY(told.seen().first().text.contains(QStringLiteral("Synchronize first")));
        QCOMPARE(rows(QStringLiteral("select count(*) from userid")), QStringList{"0"});
    }
};

QTEST_MAIN(TestDeviceMeterSetup)
#include "test_device_metersetup.moc"

// The connect flow of the main window with the simulated meter behind the port.
#include "app/mainwindow.h"
#include "device/comexchange.h"
#include "device/framecodec.h"
#include "device/hidthread.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

// Each test gets its own SimulatedMeter, handed to PortFactory by init() and taken back by
// cleanup(), so an unplug, a fault or request counts set in one test never reach the next one.
class TestDeviceMainWindow : public QObject
{
    Q_OBJECT

    std::shared_ptr<SimulatedMeter> meter;

private slots:
    void init()
    {
        meter = std::make_shared<SimulatedMeter>();
        PortFactory::useSimulatedMeter(meter);
    }

    void cleanup()
    {
        // Runs after every test function; the factory is switched back to the real meter before
        // the test's meter is released.
        PortFactory::useRealMeter();
        meter.reset();
    }

    void connectAndDisconnect()
    {
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        MainWindow w;
        QVERIFY(w.startOk);
        w.show();
        QCOMPARE(w.connectAct->text(), QStringLiteral("Connect..."));
        QVERIFY(!w.exchangePage->syncButton->isEnabled());

        // The busy dialog runs modally until the meter's answer closes it.
        QString busyLabel;
        // A zero-delay timer only fires once an event loop runs, and here that is the busy
        // dialog's modal loop entered inside trigger(); this is the only moment the label can be
        // read, since connectProgress is null again by the time trigger() returns.
        QTimer::singleShot(0, &w, [&] {
            if (w.connectProgress)
                busyLabel = w.connectProgress->labelText();
        });
        w.connectAct->trigger();
        QCOMPARE(busyLabel, QStringLiteral("Connecting to the device..."));
        QVERIFY(w.connectProgress == nullptr);
        // The connect returns only after the meter has answered, so these checks need no waiting.
        QVERIFY(w.exchangePage->connected);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Connected."));
        QCOMPARE(w.connectAct->text(), QStringLiteral("Disconnect..."));
        QCOMPARE(w.connectAct->statusTip(), QStringLiteral("Disconnect the connection from device."));
        QVERIFY(w.exchangePage->syncButton->isEnabled());
        // The page keeps the index number reported by the simulated meter during the connect.
        QCOMPARE(w.exchangePage->deviceIndex, meter->indexNumber());

        w.connectAct->trigger();
        // The disconnect completes after trigger() returns, so the status message is polled for up
        // to 1000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(), QStringLiteral("Disconnected."), 1000);
        // Exactly one Disconnect frame reached the meter, and the port is closed afterwards.
        QCOMPARE(meter->requestCount(FrameCodec::Disconnect), 1);
        QCOMPARE(w.connectAct->text(), QStringLiteral("Connect..."));
        QCOMPARE(w.connectAct->statusTip(), QStringLiteral("Connect to the device."));
        QVERIFY(!w.exchangePage->connected);
        QVERIFY(!w.exchangePage->syncButton->isEnabled());
        QVERIFY(!meter->isOpen());

        // And once more: the same reader thread and port serve the next link.
        w.connectAct->trigger();
        // The reconnect must succeed without a new window, because the thread and port are reused.
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Connected."));
    }

    void unavailableMeter()
    {
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        MainWindow w;
        QVERIFY(w.startOk);
        w.show();
        // The meter is unplugged before the connect, so opening the port fails at once.
        meter->unplug();
        DialogAnswerer answers;
        // The answerer clicks Ok on the error box, since a modal box would otherwise block
        // trigger() forever.
        answers.pressMessageBox(QMessageBox::Ok);
        w.connectAct->trigger();
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Error"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The device is unavailable."));
        QCOMPARE(answers.seen().first().icon, QMessageBox::Critical);
        QVERIFY(w.connectProgress == nullptr);
        // A failed open leaves no reader thread running and no busy dialog, and the status bar
        // stays empty.
        QVERIFY(!w.exchangePage->hidThread->isRunning());
        QCOMPARE(w.connectAct->text(), QStringLiteral("Connect..."));
        QCOMPARE(w.statusBar()->currentMessage(), QString());
    }

    void silentMeterClosesTheBusyDialog()
    {
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        MainWindow w;
        QVERIFY(w.startOk);
        w.show();
        // With NoReply the port opens but the meter never answers, so the busy dialog must be
        // closed by the failure path. The status then reads "Disconnected.", unlike the unplugged
        // case.
        meter->setFault(SimulatedMeter::Fault::NoReply);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        w.connectAct->trigger();
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Failed!"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Failed to connect!"));
        QVERIFY(w.connectProgress == nullptr);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Disconnected."));
        QCOMPARE(w.connectAct->text(), QStringLiteral("Connect..."));
    }

    void chineseTexts()
    {
        TestDataDir data;
        // The expected texts come from tr(), so the test does not hard-code the Chinese strings.
        // The != checks prove a translation was actually loaded.
        data.writeSettings(QStringLiteral("cn"));
        MainWindow w;
        QVERIFY(w.startOk);
        w.connectAct->trigger();
        QCOMPARE(w.statusBar()->currentMessage(), MainWindow::tr("Connected."));
        QVERIFY(w.statusBar()->currentMessage() != QStringLiteral("Connected."));
        QCOMPARE(w.exchangePage->syncButton->text(), ComExchange::tr("Synchronization"));
        QVERIFY(w.exchangePage->syncButton->text() != QStringLiteral("Synchronization"));
    }

    void closingWhileConnectedAsksTheMeterToDisconnect()
    {
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        {
            MainWindow w;
            // The window is destroyed at the end of this block while it is still connected.
            w.connectAct->trigger();
            QVERIFY(w.exchangePage->connected);
        }
        // Closing the window sent the meter exactly one Disconnect request.
        QCOMPARE(meter->requestCount(FrameCodec::Disconnect), 1);
    }
};

QTEST_MAIN(TestDeviceMainWindow)
#include "test_device_mainwindow.moc"

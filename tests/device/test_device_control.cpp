// Remote control commands with the simulated meter: the single test with its progress dialog
// following the meter's status frames, and the shutdown.
#include "device/comexchange.h"
#include "device/framecodec.h"
#include "device/simulatedmeter.h"
#include "tests/support/dialoganswerer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

using Fault = SimulatedMeter::Fault;

namespace {
// Extends bytes with zero bytes to 65 in all, the length of the reports the meter records for each
// request; the 9-byte frames written below get 56 zeros.
QByteArray padded65(const QByteArray &bytes)
{
    QByteArray b = bytes;
    b.append(65 - b.size(), '\0');
    return b;
}

// Builds a Control frame as the meter would send it, with the given data and addition (0 unless
// stated), through the same FrameCodec the engine decodes with.
QByteArray controlFrame(const QByteArray &data, quint8 addition = 0)
{
    return FrameCodec::frame(FrameCodec::Control, addition, data);
}

// A Control frame whose one data byte is the status; the tests use 0 to move the bar, 1 for not
// ready, 2 for canceled and 3 for a status the engine ignores.
QByteArray status(int value)
{
    return controlFrame(QByteArray(1, char(value)));
}
}

// Drives ComExchange's control commands against a SimulatedMeter behind a SimulatedPort, reading
// the engine's state from inside the progress dialog's modal loop while it is open and checking it
// again after the dialog has closed.
class TestDeviceControl : public QObject
{
    Q_OBJECT

    std::shared_ptr<SimulatedMeter> meter;
    // The engine under test; init builds a new one for each test function and data row, and
    // cleanup releases it before the meter.
    std::unique_ptr<ComExchange> ex;
    // Counts the Control frames the engine reported as received (pkgString with out false);
    // deliver waits for it to grow.
    int controlFramesHandled = 0;

    // Opens the port, waits up to 1 s for the connect exchange, then empties the meter's request
    // log so later counts see only what the test itself caused, plus pings.
    void connectLink()
    {
        QVERIFY(ex->comOpen());
        QTRY_VERIFY_WITH_TIMEOUT(ex->connected, 1000);
        meter->clearRequests();
    }

    // Hands the meter's frame to the engine and returns once the engine has handled it.
    bool deliver(const QByteArray &frame)
    {
        // Taken before inject so that only a frame handled after this call counts; false after 2 s
        // means the engine never reported the frame, and the scripts then stop.
        const int before = controlFramesHandled;
        meter->inject(frame);
        return QTest::qWaitFor([&] { return controlFramesHandled > before; }, 2000);
    }

    // Runs the single test; script runs inside the dialog's modal loop. A watchdog ends the
    // dialog should the code under test never close it.
    void runSingleTest(const std::function<void()> &script)
    {
        // Index 0 of the command box is the single test; shutdownEndsTheLinkAtTheNextPing picks
        // index 1.
        ex->commandBox->setCurrentIndex(0);
        // Queued with delay 0, the script runs only when the event loop spins again, which is
        // inside the dialog opened by the click below, since that click returns only after the
        // dialog closes.
        QTimer::singleShot(0, this, script);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Canceling a dialog the code under test never closes lets click() return, so the test
        // fails instead of hanging.
        connect(&watchdog, &QTimer::timeout, this, [this] {
            if (ex->progress)
                ex->progress->cancel();
        });
        watchdog.start(15000);
        ex->controlButton->click();
        // Still active means click() returned before the watchdog fired, that is, the dialog
        // closed by itself within 15 s.
        QVERIFY2(watchdog.isActive(), "the dialog was still open after 15 s");
    }

private slots:
    void init()
    {
        meter = std::make_shared<SimulatedMeter>();
        ex = std::make_unique<ComExchange>();
        ex->setPort(std::make_unique<SimulatedPort>(meter));
        controlFramesHandled = 0;
        // Only incoming Control frames count; counting outgoing frames or pings would let deliver
        // return before the frame it injected was handled.
        connect(ex.get(), &ComExchange::pkgString, this, [this](bool out, quint8 type, quint8, const QString &) {
            if (!out && type == FrameCodec::Control)
                ++controlFramesHandled;
        });
    }

    void cleanup()
    {
        // The engine is released before the meter that its SimulatedPort was given in init.
        ex.reset();
        meter.reset();
    }

    void singleTestWithMeter()
    {
        meter->setMeasurement(SimulatedMeter::Measurement::Completes, 3, 100);
        connectLink();
        // Each value starts opposite to what is checked below, so if the script finds no dialog
        // and returns early, the checks fail.
        QString title, label;
        int maximum = -1;
        int value = -1;
        QSize size;
        Qt::WindowModality modality = Qt::NonModal;
        bool helpButton = true;
        bool pingRunning = false;
        bool replyTimerRunning = true;
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        // The values are read inside the modal loop because by the time click() returns the dialog
        // is gone and progress is null.
        runSingleTest([&] {
            QProgressDialog *dialog = ex->progress;
            if (!dialog)
                return;
            title = dialog->windowTitle();
            label = dialog->labelText();
            maximum = dialog->maximum();
            value = dialog->value();
            size = dialog->size();
            modality = dialog->windowModality();
            helpButton = dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
            pingRunning = ex->pingTimer->isActive();
            replyTimerRunning = ex->replyTimer->isActive();
        });
        QCOMPARE(title, QStringLiteral("Command Send"));
        QCOMPARE(label, QStringLiteral("Waiting for the device is measured..."));
        QCOMPARE(maximum, 100);
        QCOMPARE(value, 0);
        QCOMPARE(size, QSize(500, 150));
        QCOMPARE(modality, Qt::WindowModal);
        QVERIFY(!helpButton);
        QVERIFY(pingRunning);
        QVERIFY(!replyTimerRunning);

        // Closed by the measurement frame, without any message.
        QVERIFY(ex->progress == nullptr);
        // Four incoming Control frames were handled in all before the measurement ended the
        // dialog.
        QCOMPARE(controlFramesHandled, 4);
        // The Ok press queued above is still pending: no message box appeared.
        QCOMPARE(answers.pending(), 1);
        const QList<SimulatedMeter::Request> sent = meter->requests(FrameCodec::Control);
        QCOMPARE(sent.size(), 1);
        // The single test request as a 65-byte report; the shutdown and cancel tests compare their
        // requests the same way.
        QCOMPARE(sent.first().report, padded65(QByteArray::fromHex("00ff08400000004" "8fe")));
        QCOMPARE(meter->singleTests(), 1);
        QVERIFY(ex->connected);
        QVERIFY(ex->pingTimer->isActive());
    }

    void strayFramesDuringTheMeasurement_data()
    {
        QTest::addColumn<QByteArray>("stray");
        // Raising the byte before the last by one spoils the frame FrameCodec built; were it
        // accepted, this status 1 would close the dialog with the not-ready warning and use up the
        // queued Ok press.
        QByteArray corrupt = status(1);
        corrupt[corrupt.size() - 2] = char(quint8(corrupt.at(corrupt.size() - 2)) + 1);
        QTest::newRow("records") << FrameCodec::frame(FrameCodec::Records, 0, QByteArray(18, '\1'));
        QTest::newRow("download acknowledgement") << FrameCodec::frame(FrameCodec::UserDownload, 1, QByteArray(2, '\0'));
        QTest::newRow("corrupt not-ready status") << corrupt;
    }

    void strayFramesDuringTheMeasurement()
    {
        QFETCH(QByteArray, stray);
        meter->setMeasurement(SimulatedMeter::Measurement::Completes, 4, 100);
        connectLink();
        // Between the status frames, while the bar moves.
        meter->injectAfter(FrameCodec::Control, 0, stray, 150);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        runSingleTest([] {});
        QCOMPARE(meter->strayCount(), 0);
        // Closed by the measurement, with no message; nothing sent but the single test.
        QVERIFY(ex->progress == nullptr);
        QCOMPARE(answers.pending(), 1);
        QCOMPARE(meter->requestCount(FrameCodec::Control), 1);
        // Every request the meter got was the single test or a ping, so none of the stray frames
        // drew an answer from the engine.
        QCOMPARE(meter->requests().size(), meter->requestCount(FrameCodec::Control) + meter->requestCount(FrameCodec::Ping));
        QVERIFY(ex->connected);
    }

    // The bar reads 0 after the first status frame and 10 more after each later one, held at 90:
    // with thirteen frames the tenth shows 90 and frames eleven to thirteen leave it there.
    void statusFramesMoveTheBar_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("three") << 3 << QList<int>{0, 10, 20};
        QTest::newRow("ten") << 10 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
        QTest::newRow("thirteen") << 13 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90, 90, 90};
    }
    void statusFramesMoveTheBar()
    {
        QFETCH(int, frames);
        QFETCH(QList<int>, shown);
        // With the meter silent on Control requests, every frame the engine sees during the test
        // comes from deliver, one at a time.
        meter->setFault(Fault::NoReply, FrameCodec::Control);
        connectLink();
        QList<int> values;
        bool closedByMeasurement = false;
        runSingleTest([&] {
            for (int i = 0; i < frames; ++i) {
                // Stops if a frame went unhandled for 2 s or the dialog closed early; values then
                // comes out short and the comparison fails.
                if (!deliver(status(0)) || !ex->progress)
                    return;
                values << ex->progress->value();
            }
            // Ten data bytes make a measurement frame, as the rows of replyOutcomes show, and it
            // must close the dialog.
            closedByMeasurement = deliver(controlFrame(QByteArray(10, '\x07'))) && !ex->progress;
        });
        QCOMPARE(values, shown);
        QVERIFY(closedByMeasurement);
        QVERIFY(ex->progress == nullptr);
    }

    // Each row gives the frame sent after one status 0, whether it closes the dialog, the bar
    // value if not, and the warning expected if any. Nine data bytes are read as a status from the
    // first byte: 0 moves the bar from 0 to 10, 2 cancels. Status 3, addition 1 and empty data
    // leave the bar at 0.
    void replyOutcomes_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("valueAfter");
        QTest::addColumn<QString>("message");
        const QString notReady = QStringLiteral("The device isn't ready to measure.");
        const QString canceled = QStringLiteral("The test is canceled.");
        QTest::newRow("measurement of 10 bytes") << controlFrame(QByteArray(10, '\0')) << true << -1 << QString();
        QTest::newRow("measurement of 12 bytes") << controlFrame(QByteArray(12, '\x05')) << true << -1 << QString();
        QTest::newRow("9 bytes read as status 0") << controlFrame(QByteArray(9, '\0')) << false << 10 << QString();
        QTest::newRow("9 bytes read as status 2") << controlFrame(QByteArray(1, '\x02') + QByteArray(8, '\0')) << true
                                                << -1 << canceled;
        QTest::newRow("status 1") << status(1) << true << -1 << notReady;
        QTest::newRow("status 2") << status(2) << true << -1 << canceled;
        QTest::newRow("other status") << status(3) << false << 0 << QString();
        QTest::newRow("other addition") << controlFrame(QByteArray(10, '\0'), 1) << false << 0 << QString();
        QTest::newRow("no data") << controlFrame(QByteArray()) << false << 0 << QString();
    }
    void replyOutcomes()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, closes);
        QFETCH(int, valueAfter);
        QFETCH(QString, message);
        meter->setFault(Fault::NoReply, FrameCodec::Control);
        connectLink();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        bool closed = false;
        int value = -1;
        runSingleTest([&] {
            // One status frame first: the bar shows 0 and the next status step is 10.
            if (!deliver(status(0)) || !deliver(frame))
                return;
            closed = ex->progress == nullptr;
            if (!closed) {
                value = ex->progress->value();
                // A measurement frame closes the dialog that is still open, so runSingleTest
                // returns without its watchdog.
                deliver(controlFrame(QByteArray(10, '\0')));
            }
        });
        QCOMPARE(closed, closes);
        if (!closes)
            QCOMPARE(value, valueAfter);
        QVERIFY(ex->progress == nullptr);
        // No message expected: the queued Ok press must still be unused.
        if (message.isEmpty()) {
            QCOMPARE(answers.pending(), 1);
        } else {
            QVERIFY(answers.waitDone(1000));
            QCOMPARE(answers.seen().first().title, QStringLiteral("Warning"));
            QCOMPARE(answers.seen().first().text, message);
            QCOMPARE(answers.seen().first().icon, QMessageBox::Warning);
        }
        QVERIFY(ex->connected);
    }

    // After two status frames the operator clicks the dialog's push button; the engine sends the
    // cancel frame and hides the dialog but keeps it, and it still reacts to later frames.
    void operatorCancel()
    {
        meter->setFault(Fault::NoReply, FrameCodec::Control);
        connectLink();
        // QPointer turns null when the dialog is deleted, which tells a hidden dialog apart from a
        // deleted one in the checks below.
        QPointer<QProgressDialog> dialog;
        runSingleTest([&] {
            if (!deliver(status(0)) || !deliver(status(0)))
                return;
            dialog = ex->progress;
            if (QPushButton *cancel = dialog ? dialog->findChild<QPushButton *>() : nullptr)
                cancel->click();
        });
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        // The cancel frame is the single test frame with type 0x00; nothing else went out.
        const QList<SimulatedMeter::Request> sent = meter->requests();
        // Two requests only: the single test and the cancel frame, with no ping between them.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).type, quint8(FrameCodec::Control));
        QCOMPARE(sent.at(1).report, padded65(QByteArray::fromHex("00ff080000000008fe")));
        QVERIFY(ex->pingTimer->isActive());

        // A late status frame changes nothing visible.
        QVERIFY(deliver(status(0)));
        QVERIFY(dialog && !dialog->isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // A late "not ready" still removes the hidden dialog and tells the operator.
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QVERIFY(deliver(status(1)));
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The device isn't ready to measure."));
        QVERIFY(!dialog);
        QVERIFY(ex->progress == nullptr);
        QVERIFY(ex->connected);
    }

    // The meter itself ends the measurement in these two ways, and each must bring its warning and
    // close the dialog.
    void measurementOutcomesOfTheMeter_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("not ready") << int(SimulatedMeter::Measurement::NotReady)
                                   << QStringLiteral("The device isn't ready to measure.");
        QTest::newRow("cancelled on the meter") << int(SimulatedMeter::Measurement::CancelledOnMeter)
                                                << QStringLiteral("The test is canceled.");
    }
    void measurementOutcomesOfTheMeter()
    {
        QFETCH(int, outcome);
        QFETCH(QString, message);
        meter->setMeasurement(SimulatedMeter::Measurement(outcome), 2, 50);
        connectLink();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        runSingleTest([] {});
        QVERIFY(answers.waitDone(2000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().first().text, message);
        QVERIFY(ex->progress == nullptr);
        QVERIFY(ex->connected);
    }

    // A press while a ping's answer is still awaited sends nothing and opens no dialog; the same
    // press after the answer arrives runs the single test.
    void pressWhileReplyAwaitedSendsNothing()
    {
        // The ping's answer comes late, so it is still awaited when the button is pressed.
        meter->setFault(Fault::Delayed, FrameCodec::Ping);
        meter->setFaultDelay(300);
        connectLink();
        // Called directly so the ping goes out now rather than at the next timer tick; replyIdle
        // stays false until its delayed answer arrives.
        ex->pingTimerTimeout();
        QVERIFY(!ex->replyIdle);
        ex->commandBox->setCurrentIndex(0);
        ex->controlButton->click();
        QCOMPARE(meter->requestCount(FrameCodec::Control), 0);
        QVERIFY(ex->progress == nullptr);
        // Once the answer is in, the same press does send.
        QTRY_VERIFY_WITH_TIMEOUT(ex->replyIdle, 2000);
        // The measurement is set only now, so the second press finds a meter that completes it.
        meter->setMeasurement(SimulatedMeter::Measurement::Completes, 1, 20);
        runSingleTest([] {});
        QCOMPARE(meter->requestCount(FrameCodec::Control), 1);
        QVERIFY(ex->progress == nullptr);
    }

    // Shutdown sends one frame and returns at once; the meter powers off, the next ping goes
    // unanswered, and the engine reports the lost link once, with a message.
    void shutdownEndsTheLinkAtTheNextPing()
    {
        connectLink();
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->commandBox->setCurrentIndex(1);
        QElapsedTimer pressed;
        pressed.start();
        ex->controlButton->click();
        // No dialog, no waiting: the press returns at once.
        QVERIFY(ex->progress == nullptr);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        const QList<SimulatedMeter::Request> sent = meter->requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().report, padded65(QByteArray::fromHex("00ff084001" "000049fe")));
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(ex->pingTimer->isActive());
        QVERIFY(!meter->isPoweredOn());

        // 6 s leaves room past the 4.5 s the link needs, a ping 3 s after the press plus 1.5 s
        // without an answer; 5 % early gives about 4.275 s, still above the 4000 ms lower bound
        // checked below.
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 6000);
        QCOMPARE(link.first().at(0).toBool(), false);
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Faild"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Can't connect to the device."));
        // The ping 3 s after the press went unanswered for 1.5 s (a switched-off meter takes no writes);
        // coarse timers may fire up to 5 % early.
        QVERIFY2(pressed.elapsed() >= 4000, qPrintable(QString::number(pressed.elapsed())));
        QVERIFY(!ex->connected);
        QVERIFY(!ex->controlButton->isEnabled());
    }

    // runSingleTest returns once the lost link takes the dialog away, before the 15 s watchdog
    // fires.
    void linkLossClosesTheDialog()
    {
        // The meter falls silent during the measurement: the next ping times out, and the
        // dialog goes with the link.
        connectLink();
        meter->setFault(Fault::NoReply);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        runSingleTest([] {});
        QCOMPARE(link.size(), 1);
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Can't connect to the device."));
        QVERIFY(!ex->connected);
        // The dialog may still exist once the link is gone, but not on screen.
        QVERIFY(!ex->progress || !ex->progress->isVisible());
    }
};

QTEST_MAIN(TestDeviceControl)
#include "test_device_control.moc"

// The meter link end to end: the real HidThread and ComExchange with the simulated meter behind
// the port: framing, replies, time-outs, ping, raw test frames and meter files.
#include "device/comexchange.h"
#include "device/framecodec.h"
#include "device/hidthread.h"
#include "device/simulatedmeter.h"
#include "tests/support/dialoganswerer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using Fault = SimulatedMeter::Fault;

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Pads an expected report to the 65 bytes of every output report. The input must not already be
// longer than 65.
QByteArray padded65(const QByteArray &bytes)
{
    QByteArray b = bytes;
    b.append(65 - b.size(), '\0');
    return b;
}

// Both helpers need all four controls to agree, so a half-enabled state fails both checks.
bool controlsEnabled(const ComExchange &ex)
{
    return ex.firmwareButton->isEnabled() && ex.syncButton->isEnabled() && ex.controlButton->isEnabled()
        && ex.commandBox->isEnabled();
}

bool controlsDisabled(const ComExchange &ex)
{
    return !ex.firmwareButton->isEnabled() && !ex.syncButton->isEnabled() && !ex.controlButton->isEnabled()
        && !ex.commandBox->isEnabled();
}
}

class TestDeviceLink : public QObject
{
    Q_OBJECT

    std::shared_ptr<SimulatedMeter> meter;
    // Built anew in init() for each test around a SimulatedPort that shares the meter. A test can
    // therefore script the meter and inspect what it received while the exchange talks to it.
    std::unique_ptr<ComExchange> ex;

    // comOpen() only sends the connect request. connected turns true later, when the reply has
    // been read, so it is polled.
    void connectLink()
    {
        QVERIFY(ex->comOpen());
        QTRY_VERIFY_WITH_TIMEOUT(ex->connected, 1000);
    }

private slots:
    void init()
    {
        meter = std::make_shared<SimulatedMeter>();
        ex = std::make_unique<ComExchange>();
        ex->setPort(std::make_unique<SimulatedPort>(meter));
    }

    // The exchange is reset first, which ends its link and reader before the test drops its own
    // handle on the meter.
    void cleanup()
    {
        ex.reset();
        meter.reset();
    }

    // Right after comOpen() the meter has seen exactly one report: ID 00, the connect frame with
    // checksum 08 + 30 = 38, and zero padding.
    void connectRequestIsExact()
    {
        QSignalSpy sent(ex.get(), &ComExchange::pkgString);
        QVERIFY(ex->comOpen());
        const QList<SimulatedMeter::Request> requests = meter->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().report, padded65(hex("00FF0830000000" "38FE")));
        QVERIFY(sent.size() >= 1);
        // The first pkgString is the outgoing side: argument 0 true marks a send, argument 1 is
        // the frame type and argument 3 the report as text.
        QCOMPARE(sent.first().at(0).toBool(), true);
        QCOMPARE(sent.first().at(1).value<quint8>(), quint8(0x30));
        // Sent text covers all 65 report bytes: the nine written here plus 56 padding zeros.
        QString expected = QStringLiteral("00 ff 08 30 00 00 00 38 fe");
        for (int i = 0; i < 56; ++i)
            expected += QStringLiteral(" 00");
        QCOMPARE(sent.first().at(3).toString(), expected);
        QTRY_VERIFY_WITH_TIMEOUT(ex->connected, 1000);
    }

    // Before the connect reply the controls are off and no reader runs. After it the reader thread
    // runs, no reply is awaited and only the 3000 ms ping timer is armed.
    void connectEnablesControls()
    {
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QVERIFY(controlsDisabled(*ex));
        QVERIFY(!ex->hidThread->isRunning());
        connectLink();
        QCOMPARE(link.size(), 1);
        QCOMPARE(link.first().at(0).toBool(), true);
        // The device index is read from the connect reply and must match what the meter reports
        // about itself.
        QCOMPARE(ex->deviceIndex, meter->indexNumber());
        QVERIFY(controlsEnabled(*ex));
        QVERIFY(ex->hidThread->isRunning());
        QVERIFY(ex->replyIdle);
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(ex->pingTimer->isActive());
        QCOMPARE(ex->pingTimer->interval(), 3000);
    }

    // Requests are cleared after connecting, so only traffic during the 6.6 s wait counts. Pings
    // fall at about 3 s and 6 s, and the third would come at 9 s. Each is checked within 300 ms of
    // its slot, and no other request may appear.
    void pingsEveryThreeSecondsWhileIdle()
    {
        connectLink();
        meter->clearRequests();
        const qint64 start = meter->elapsedMs();
        QTest::qWait(6600);
        const QList<SimulatedMeter::Request> pings = meter->requests(FrameCodec::Ping);
        QCOMPARE(meter->requests().size(), pings.size());
        QCOMPARE(pings.size(), 2);
        QCOMPARE(pings.at(0).report, padded65(hex("00FF08EF000000F7FE")));
        QVERIFY2(qAbs(pings.at(0).atMs - start - 3000) < 300, qPrintable(QString::number(pings.at(0).atMs - start)));
        QVERIFY2(qAbs(pings.at(1).atMs - pings.at(0).atMs - 3000) < 300,
                 qPrintable(QString::number(pings.at(1).atMs - pings.at(0).atMs)));
        QVERIFY(ex->connected);
    }

    // The ping timer stops at once. The link-down signal comes after the disconnect frame (08 + 36
    // = 3E) has gone out, and by then the reader has stopped and the meter is closed.
    void disconnectExchangesTheDisconnectFrame()
    {
        connectLink();
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        ex->comDisconnect();
        QVERIFY(!ex->pingTimer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 1000);
        QCOMPARE(link.first().at(0).toBool(), false);
        const QList<SimulatedMeter::Request> bye = meter->requests(FrameCodec::Disconnect);
        QCOMPARE(bye.size(), 1);
        QCOMPARE(bye.first().report, padded65(hex("00FF0836000000" "3EFE")));
        QVERIFY(!ex->connected);
        QVERIFY(controlsDisabled(*ex));
        QVERIFY(!ex->hidThread->isRunning());
        QVERIFY(!meter->isOpen());
    }

    // With the meter unplugged, comOpen() fails at once: nothing is sent, no reader starts, and no
    // comConnected follows even after the event loop runs for 50 ms.
    void noMeterStartsNothing()
    {
        meter->unplug();
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QVERIFY(!ex->comOpen());
        QVERIFY(!ex->hidThread->isRunning());
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(meter->requests().isEmpty());
        QTest::qWait(50);
        QCOMPARE(link.size(), 0);
        // A later attempt starts again from the beginning and reuses the same reader object.
        HidThread *reader = ex->hidThread;
        meter->plugIn();
        connectLink();
        QCOMPARE(ex->hidThread, reader);
    }

    // Without a reply, the connect request's time-out ends the attempt after at least about 1.5 s
    // (1450 leaves room for timer slack). A single warning box then appears and everything is shut
    // down. DialogAnswerer clicks OK so the modal box does not stall the test.
    void silentMeterWhileOpening()
    {
        meter->setFault(Fault::NoReply);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ex->comOpen());
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 3000);
        QVERIFY(clock.elapsed() >= 1450);
        QCOMPARE(link.first().at(0).toBool(), false);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Failed!"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Failed to connect!"));
        QCOMPARE(answers.seen().first().icon, QMessageBox::Warning);
        QVERIFY(!ex->hidThread->isRunning());
        QVERIFY(!meter->isOpen());
        QVERIFY(controlsDisabled(*ex));
    }

    // Only pings go unanswered. The first ping is due 3 s after connecting and its time-out 1.5 s
    // later, so a single ping ends the link within the 6 s wait. The message shown differs from
    // the one shown while opening.
    void silentMeterWhileConnected()
    {
        connectLink();
        meter->setFault(Fault::NoReply, FrameCodec::Ping);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 6000);
        QCOMPARE(link.first().at(0).toBool(), false);
        QCOMPARE(meter->requestCount(FrameCodec::Ping), 1);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Faild"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Can't connect to the device."));
        QVERIFY(!ex->connected);
        QVERIFY(controlsDisabled(*ex));
        QVERIFY(!ex->hidThread->isRunning());
        QVERIFY(!ex->pingTimer->isActive());
    }

    // Each fault spoils one byte of the connect reply FF 09 30 00 1E E0 A5 DC FE: the start byte
    // becomes 00, the checksum DC becomes DD, or the end byte FE becomes 00. The length-above-64
    // row has no fixed text and is checked separately.
    void droppedReportsAreShownButNotReplies_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("shown");
        const QString connectReply = QStringLiteral("ff 09 30 00 1e e0 a5 %1 %2 ");
        QTest::newRow("bad start") << int(Fault::BadStart) << connectReply.arg(QStringLiteral("dc"), QStringLiteral("fe")).replace(0, 2, QStringLiteral("00"));
        QTest::newRow("bad end") << int(Fault::WrongEnd) << connectReply.arg(QStringLiteral("dc"), QStringLiteral("00"));
        QTest::newRow("bad checksum") << int(Fault::BadChecksum) << connectReply.arg(QStringLiteral("dd"), QStringLiteral("fe"));
        QTest::newRow("length above 64") << int(Fault::WrongLength) << QString();
    }

    void droppedReportsAreShownButNotReplies()
    {
        QFETCH(int, fault);
        QFETCH(QString, shown);
        meter->setFault(Fault(fault), FrameCodec::Connect);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy log(ex.get(), &ComExchange::pkgString);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QVERIFY(ex->comOpen());
        // The second pkgString is the received report; argument 0 false marks it as incoming. It
        // is logged even though parsing rejects it.
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, 1000);
        QCOMPARE(log.at(1).at(0).toBool(), false);
        const QString text = log.at(1).at(3).toString();
        if (shown.isEmpty()) {
            // Length byte 70: the text covers the 64 bytes of the report only.
            QCOMPARE(text.size(), 64 * 3);
            QVERIFY(text.startsWith(QStringLiteral("ff 46 30 00 1e e0 a5 dc fe 00 ")));
        } else {
            QCOMPARE(text, shown);
        }
        // A rejected frame raises no comReceived, and the reply timer keeps running because the
        // request still counts as unanswered.
        QCOMPARE(received.size(), 0);
        QVERIFY(ex->replyTimer->isActive());
        // Not a reply: the request runs into its time-out.
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 3000);
        QCOMPARE(answers.seen().first().text, QStringLiteral("Failed to connect!"));
        QCOMPARE(received.size(), 0);
    }

    // Feeds an all-zero report straight into the handler on the test thread, so the log entry is
    // there at once. Length byte 0 gives empty text and nothing is delivered.
    void emptyReportIsDroppedWithEmptyText()
    {
        connectLink();
        QSignalSpy log(ex.get(), &ComExchange::pkgString);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        ex->serialThreadData(QByteArray(64, '\0'));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().at(3).toString(), QString());
        QCOMPARE(received.size(), 0);
    }

    // The meter answers a ping with type 0x39, which the exchange has no handler for.
    // pingTimerTimeout() is called directly to send a ping now. The answer still counts as a
    // reply: it is delivered, stops the reply timer, sets replyIdle and clears waitLimit. The 1700
    // ms wait, longer than the reply time-out, shows no time-out follows.
    void unhandledTypeOnlyStopsTheReplyTimer()
    {
        connectLink();
        meter->setFault(Fault::UnhandledType, FrameCodec::Ping);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        QSignalSpy log(ex.get(), &ComExchange::pkgString);
        ex->pingTimerTimeout();
        QVERIFY(ex->replyTimer->isActive());
        QVERIFY(!ex->replyIdle);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 1000);
        QCOMPARE(log.last().at(1).value<quint8>(), quint8(0x39));
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(ex->replyIdle);
        QCOMPARE(ex->waitLimit, quint8(0));
        QVERIFY(ex->connected);
        QVERIFY(controlsEnabled(*ex));
        QVERIFY(ex->pingTimer->isActive());
        QTest::qWait(1700);
        QCOMPARE(link.size(), 0);
        QVERIFY(ex->connected);
    }

    // The usable connect reply carries 3 data bytes; these rows carry 2 and 4.
    void connectReplyOfWrongSizeIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("2 bytes") << QByteArray("\x01\x02", 2);
        QTest::newRow("4 bytes") << QByteArray("\x01\x02\x03\x04", 4);
    }

    void connectReplyOfWrongSizeIsIgnored()
    {
        // The unusable reply is no answer to the connect request: its time-out still ends the
        // attempt, so the main window's busy dialog always closes.
        QFETCH(QByteArray, data);
        // The meter never answers the connect request itself. The only reply is the injected
        // frame, which the exchange reports through frameIgnored with its type and otherwise
        // treats as if nothing had arrived.
        meter->setFault(Fault::NoReply, FrameCodec::Connect);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QSignalSpy ignored(ex.get(), &ComExchange::frameIgnored);
        QVERIFY(ex->comOpen());
        meter->inject(FrameCodec::frame(FrameCodec::Connect, 0, data), 5);
        QTRY_COMPARE_WITH_TIMEOUT(ignored.size(), 1, 1000);
        QCOMPARE(ignored.first().at(0).value<quint8>(), quint8(FrameCodec::Connect));
        QVERIFY(!ex->connected);
        QVERIFY(ex->replyTimer->isActive());
        QVERIFY(controlsDisabled(*ex));
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 2500);
        QCOMPARE(link.first().at(0).toBool(), false);
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Failed!"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Failed to connect!"));
        // The device index stays at 0 because no usable reply was read, and the port is closed
        // once the time-out has ended the attempt.
        QCOMPARE(ex->deviceIndex, quint32(0));
        QVERIFY(!ex->isPortOpen());
    }

    // getTestCmd sends a raw frame (type 30, addition 00, data 00 00) outside the request flow.
    // The test property is set and neither timer runs, so the reply is only logged.
    void rawTestModeOnlyShowsFrames()
    {
        connectLink();
        meter->clearRequests();
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        QSignalSpy log(ex.get(), &ComExchange::pkgString);
        ex->getTestCmd(0x30, 0x00, QByteArray("\0\0", 2));
        QCOMPARE(ex->property("test").toBool(), true);
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(!ex->pingTimer->isActive());
        QCOMPARE(meter->requests().size(), 1);
        QCOMPARE(meter->requests().first().report, padded65(hex("00FF0830000000" "38FE")));
        // The meter answers; the answer is logged and nothing else happens.
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, 1000);
        QCOMPARE(log.at(1).at(0).toBool(), false);
        QCOMPARE(log.at(1).at(1).value<quint8>(), quint8(0x30));
        QCOMPARE(log.at(1).at(3).toString(), QStringLiteral("ff 09 30 00 1e e0 a5 dc fe "));
        QCOMPARE(received.size(), 0);
        QCOMPARE(link.size(), 0);
        QVERIFY(ex->connected);
        // No ping while in raw test mode, even when the ping timer fires.
        ex->pingTimerTimeout();
        // Calling the ping handler directly must send nothing in test mode. The 3300 ms wait also
        // spans one full ping interval.
        QTest::qWait(3300);
        QCOMPARE(meter->requestCount(FrameCodec::Ping), 0);
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(ex->connected);
        // The next ordinary request leaves raw test mode.
        ex->getMachineFile(4);
        // An ordinary request clears the test property and arms the reply timer. The ping timer
        // returns only after the file exchange ends.
        QCOMPARE(ex->property("test").toBool(), false);
        QVERIFY(ex->replyTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(ex->pingTimer->isActive(), 2000);
    }

    // Pieces hold at most 50 bytes, and each piece costs one file request. 120 bytes give 50, 50,
    // 20. 100 bytes end with an empty piece, because a full piece does not mark the end. An empty
    // file is a single empty piece.
    void fileArrivesInPiecesOfFifty_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("120 bytes") << 120 << QList<int>{50, 50, 20};
        QTest::newRow("100 bytes") << 100 << QList<int>{50, 50, 0};
        QTest::newRow("empty") << 0 << QList<int>{0};
    }

    void fileArrivesInPiecesOfFifty()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, pieces);
        // Letters cycle through A to Z, so a missing, repeated or misordered piece changes the
        // joined text.
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content.append(char('A' + i % 26));
        meter->setFile(2, content);
        connectLink();
        meter->clearRequests();
        QSignalSpy data(ex.get(), &ComExchange::fileData);
        QSignalSpy end(ex.get(), &ComExchange::fileEnd);
        // getMachineFile(3) asks for meter file 2: tskAdd becomes 2 and every file request carries
        // addition 2 with data 00 00. Pinging pauses for the transfer.
        ex->getMachineFile(3);
        QVERIFY(!ex->pingTimer->isActive());
        QCOMPARE(ex->property("tskAdd").toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(end.size(), 1, 2000);
        QCOMPARE(data.size(), pieces.size());
        QString joined;
        for (int i = 0; i < data.size(); ++i) {
            QCOMPARE(data.at(i).at(0).toString().size(), pieces.at(i));
            joined += data.at(i).at(0).toString();
        }
        QCOMPARE(joined, QString::fromLatin1(content));
        const QList<SimulatedMeter::Request> asked = meter->requests(FrameCodec::File);
        QCOMPARE(asked.size(), pieces.size());
        for (const SimulatedMeter::Request &r : asked) {
            QCOMPARE(r.addition, quint8(2));
            QCOMPARE(r.data, QByteArray("\0\0", 2));
        }
        // After fileEnd the task is cleared and pinging resumes.
        QCOMPARE(ex->property("tskAdd").toInt(), 0);
        QVERIFY(ex->pingTimer->isActive());
        QVERIFY(ex->connected);
    }

    void strayFramesWhileConnecting_data()
    {
        QTest::addColumn<QByteArray>("stray");
        QTest::addColumn<int>("delay");
        const QByteArray goAhead = FrameCodec::frame(FrameCodec::Firmware, 1, QByteArray(2, '\0'));
        QByteArray corrupt = FrameCodec::frame(FrameCodec::Connect, 0, QByteArray("\x01\x02\x03", 3));
        // The checksum, second byte from the end, is raised by one so the frame fails parsing.
        corrupt[corrupt.size() - 2] = char(quint8(corrupt.at(corrupt.size() - 2)) + 1);
        // Negative delays put the stray in front of the connect reply.
        QTest::newRow("firmware go-ahead before the reply") << goAhead << -2;
        QTest::newRow("firmware go-ahead after the reply") << goAhead << 1;
        QTest::newRow("corrupt connect reply before the reply") << corrupt << -2;
        QTest::newRow("corrupt connect reply after the reply") << corrupt << 1;
        QTest::newRow("records before the reply") << FrameCodec::frame(FrameCodec::Records, 0, QByteArray(18, '\1')) << -2;
        QTest::newRow("ping reply before the reply") << FrameCodec::frame(FrameCodec::Ping, 0, QByteArray(2, '\0')) << -2;
    }

    // The meter answers after 5 ms, so strays can be placed before or after the reply. Whatever
    // the stray, the link must come up once with the real reply's index. The stray must also cause
    // no further request, no progress object and no extra comConnected within 100 ms.
    void strayFramesWhileConnecting()
    {
        QFETCH(QByteArray, stray);
        QFETCH(int, delay);
        meter->setLatency(5);
        meter->injectAfter(FrameCodec::Connect, 0, stray, delay);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QVERIFY(ex->comOpen());
        QTRY_VERIFY_WITH_TIMEOUT(ex->connected, 1500);
        QCOMPARE(meter->strayCount(), 0);
        QTest::qWait(100);
        QCOMPARE(link.size(), 1);
        QCOMPARE(ex->deviceIndex, meter->indexNumber());
        // Nothing but the connect request went out: no firmware packet, no other request.
        QCOMPARE(meter->requests().size(), 1);
        QVERIFY(ex->progress == nullptr);
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(ex->pingTimer->isActive());
    }

    // A manual ping is followed at once by a file request, which takes over the awaited reply. The
    // meter sends the ping's answer (pendingReplies reaches 0), but it must not count for the file
    // request: nothing is delivered and the reply timer stays armed.
    void latePingReplyLeavesTheNextRequestsTimeOut()
    {
        connectLink();
        meter->setFault(Fault::NoReply, FrameCodec::File);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        // A ping waits; a file request takes its place before the ping's reply is in.
        ex->pingTimerTimeout();
        ex->getMachineFile(1);
        QTRY_COMPARE_WITH_TIMEOUT(meter->pendingReplies(), 0, 500);
        QTest::qWait(50);
        QCOMPARE(received.size(), 0);
        QVERIFY(ex->replyTimer->isActive());
        QVERIFY(!ex->replyIdle);
        // The file request is never answered: its own time-out ends the link.
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 2500);
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Faild"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Can't connect to the device."));
        QVERIFY(!ex->connected);
    }

    // The ping reply is held 300 ms while the 70-byte file arrives as 50 + 20; the 20-byte piece
    // ends it after two requests. The 1800 ms wait covers the late ping reply plus a reply
    // time-out.
    void pingReplyDelayedPastTheNextRequest()
    {
        connectLink();
        meter->setFaultDelay(300);
        meter->setFault(Fault::Delayed, FrameCodec::Ping);
        meter->setFile(3, QByteArray(70, 'x'));
        QSignalSpy end(ex.get(), &ComExchange::fileEnd);
        QSignalSpy data(ex.get(), &ComExchange::fileData);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        ex->pingTimerTimeout();
        ex->getMachineFile(4);
        QTRY_COMPARE_WITH_TIMEOUT(end.size(), 1, 1000);
        QCOMPARE(data.size(), 2);
        // The ping's reply comes after the file; the link stays up.
        QTest::qWait(1800);
        QCOMPARE(link.size(), 0);
        QVERIFY(ex->connected);
        QCOMPARE(meter->requestCount(FrameCodec::File), 2);
    }

    void strayFramesDuringAFile_data()
    {
        QTest::addColumn<QByteArray>("stray");
        QByteArray corrupt = FrameCodec::frame(FrameCodec::File, 1, QByteArray(50, 'y'));
        corrupt[corrupt.size() - 2] = char(quint8(corrupt.at(corrupt.size() - 2)) + 1);
        QTest::newRow("records") << FrameCodec::frame(FrameCodec::Records, 0, QByteArray(18, '\1'));
        QTest::newRow("firmware go-ahead") << FrameCodec::frame(FrameCodec::Firmware, 1, QByteArray(1, '\0'));
        QTest::newRow("corrupt piece") << corrupt;
    }

    // The stray follows the first file request. The 120-byte file must still arrive as 50, 50, 20
    // from exactly three requests, so the stray neither adds a piece nor prompts another request.
    void strayFramesDuringAFile()
    {
        QFETCH(QByteArray, stray);
        meter->setFile(1, QByteArray(120, 'x'));
        connectLink();
        meter->clearRequests();
        meter->injectAfter(FrameCodec::File, 0, stray);
        QSignalSpy data(ex.get(), &ComExchange::fileData);
        QSignalSpy end(ex.get(), &ComExchange::fileEnd);
        ex->getMachineFile(2);
        QTRY_COMPARE_WITH_TIMEOUT(end.size(), 1, 2000);
        QCOMPARE(meter->strayCount(), 0);
        QString joined;
        for (const QList<QVariant> &piece : data)
            joined += piece.at(0).toString();
        QCOMPARE(joined, QString(120, QLatin1Char('x')));
        QCOMPARE(data.size(), 3);
        QCOMPARE(meter->requests().size(), 3);
        QCOMPARE(meter->requestCount(FrameCodec::File), 3);
        QVERIFY(ex->connected);
    }

    // With the file request left unanswered, cancelling emits comReceived once at once, stops the
    // reply timer and resumes pinging. It also resends the last frame with type 0: FF 08 00 01 00
    // 00 09 FE, where addition 01 is that of file 1 and the checksum is 08 + 01 = 09.
    void cancelRepeatsTheLastFrameWithTypeZero()
    {
        connectLink();
        meter->clearRequests();
        meter->setFault(Fault::NoReply, FrameCodec::File);
        ex->getMachineFile(2);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        ex->comTransferCanceled();
        QCOMPARE(received.size(), 1);
        QVERIFY(!ex->replyTimer->isActive());
        QVERIFY(ex->pingTimer->isActive());
        const QList<SimulatedMeter::Request> requests = meter->requests();
        QCOMPARE(requests.last().report, padded65(hex("00FF0800010000" "09FE")));
        QTest::qWait(200);
        QCOMPARE(meter->pendingReplies(), 0);
        QVERIFY(ex->connected);
    }

    // 800 ms lies inside the reply time-out, so the link comes up. The 750 ms lower bound shows
    // the delay really happened.
    void delayedReplyWithinTheTimeOutIsFine()
    {
        meter->setFaultDelay(800);
        meter->setFault(Fault::Delayed, FrameCodec::Connect);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ex->comOpen());
        QTRY_VERIFY_WITH_TIMEOUT(ex->connected, 1400);
        QVERIFY(clock.elapsed() >= 750);
    }

    // The reply is due at 2.5 s, after the time-out of about 1.5 s has ended the attempt. The
    // extra 1200 ms lets it arrive, and it must not raise a second comConnected.
    void replyLaterThanTheTimeOutEndsTheLink()
    {
        meter->setFaultDelay(2500);
        meter->setFault(Fault::Delayed, FrameCodec::Connect);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QVERIFY(ex->comOpen());
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 3000);
        QCOMPARE(answers.seen().first().text, QStringLiteral("Failed to connect!"));
        QTest::qWait(1200);
        QCOMPARE(link.size(), 1);
        QVERIFY(!ex->connected);
    }

    // The answer callback returns false until the message box has been shown for 800 ms, then
    // clicks OK. The connect reply, due at 1.8 s, therefore arrives while the time-out box is
    // still open, and it must not bring the link back once the box closes.
    void lateReplyWhileTheTimeOutIsShownDoesNotReconnect()
    {
        meter->setFaultDelay(1800);
        meter->setFault(Fault::Delayed, FrameCodec::Connect);
        DialogAnswerer answers;
        QElapsedTimer shown;
        // The operator reads the message for a while; the meter's late answer falls due meanwhile.
        answers.then([&shown](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            if (!shown.isValid())
                shown.start();
            if (shown.elapsed() < 800)
                return false;
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QVERIFY(ex->comOpen());
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 4000);
        QCOMPARE(link.first().at(0).toBool(), false);
        QCOMPARE(answers.seen().first().text, QStringLiteral("Failed to connect!"));
        QTest::qWait(300);
        QCOMPARE(link.size(), 1);
        QVERIFY(!ex->connected);
        QVERIFY(controlsDisabled(*ex));
    }

    // The meter sends a disconnect frame on its own. The exchange ends the link on it without
    // waiting for any time-out.
    void unsolicitedDisconnectFrameEndsTheLink()
    {
        connectLink();
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        meter->inject(FrameCodec::frame(FrameCodec::Disconnect, 0, QByteArray("\0\0", 2)));
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 1000);
        QCOMPARE(link.first().at(0).toBool(), false);
        QVERIFY(!ex->connected);
        QVERIFY(controlsDisabled(*ex));
        QVERIFY(!ex->hidThread->isRunning());
    }

    void unpluggingEndsTheLinkWithinTheTimeOut()
    {
        connectLink();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        QSignalSpy received(ex.get(), &ComExchange::comReceived);
        QElapsedTimer clock;
        clock.start();
        meter->unplug();
        // The next ping (at most 3 s away) is not answered within 1.5 s.
        QTRY_COMPARE_WITH_TIMEOUT(link.size(), 1, 8000);
        // 4.5 s at the most by the timers; the rest is room for a machine busy with other tests.
        QVERIFY2(clock.elapsed() <= 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(received.size(), 0);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Faild"));
        QVERIFY(!ex->hidThread->isRunning());
        QVERIFY(!ex->connected);
        // Unplugged, the meter cannot be opened again; plugged in, it can.
        QVERIFY(!ex->comOpen());
        meter->plugIn();
        connectLink();
    }

    // comClose() joins the reader before it returns, so by the next line the reader has finished
    // rather than merely been asked to stop.
    void closingJoinsTheReader()
    {
        connectLink();
        QVERIFY(ex->hidThread->isRunning());
        ex->comClose();
        QVERIFY(ex->hidThread->isFinished());
        QVERIFY(!ex->connected);
        QVERIFY(!meter->isOpen());
        // Closing twice is harmless; reopening reuses the reader.
        ex->comClose();
        connectLink();
        QVERIFY(ex->hidThread->isRunning());
    }

    // The reader is destroyed along with the exchange, so the QPointer goes null, and the meter
    // ends up closed without an explicit comClose().
    void destroyingWhileConnectedJoinsTheReader()
    {
        connectLink();
        QPointer<HidThread> reader = ex->hidThread;
        ex.reset();
        QVERIFY(reader.isNull());
        QVERIFY(!meter->isOpen());
    }
};

QTEST_MAIN(TestDeviceLink)
#include "test_device_link.moc"

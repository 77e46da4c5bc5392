// Firmware upgrade end to end: the image, its digest and its signature come from a local HTTP
// server started by the test, signed by a key the test makes and adds through the settings; the real engine announces and transfers it to the simulated meter.
#include "app/mainwindow.h"
#include "device/comexchange.h"
#include "device/firmwareimage.h"
#include "device/framecodec.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "store/appsettings.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"
#include "tests/support/testsigner.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Plain HTTP/1.1 on the loopback address: each path answers with a fixed status and body.
class LocalHttpServer
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
    };

    // Connects the new-connection handler before listening so no early connection is missed. Port
    // 0 lets the system choose a free loopback port, which url() reads back afterwards. Returns
    // false if listening fails, and init() stops the test on that.
    bool start()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { accept(); });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    // A second call for the same path replaces the earlier route, so a test can override what
    // init() or serveSigned() set up.
    void serve(const QString &path, const QByteArray &body, int status = 200) { routes[path] = {status, body}; }
    // Holds the path of every request that got an answer, in arrival order, including those
    // answered with 404. wholeTransfer counts it to prove exactly three downloads happened.
    QStringList requested;

private:
    // One newConnection signal can stand for several queued connections, so the loop drains them
    // all. Each socket deletes itself when disconnected. The readyRead lambda uses the socket as
    // its context, so the lambda goes away with the socket.
    void accept()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        }
    }
    // Bytes are collected per socket until the blank line that ends the headers arrives. Only the
    // request line is parsed. Any request body is ignored, which is enough for the GET requests
    // the engine sends.
    void answer(QTcpSocket *socket)
    {
        QByteArray &pending = buffers[socket];
        pending += socket->readAll();
        // The headers are still partial, so the buffered bytes are kept and the next readyRead
        // appends to them.
        if (!pending.contains("\r\n\r\n"))
            return;
        // A request line such as "GET /qmvx/ATP.bin HTTP/1.1" splits on spaces, and its second
        // token is the path. A query string stays part of that token, so routes match only the
        // exact path.
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        buffers.remove(socket);
        // A request line with no second token gives an empty path, which finds no route and is
        // answered with 404.
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        requested.append(path);
        // Any path without a route gets status 404 and the body "not found". This is how the 404
        // rows and the missing signature route in emptyBodyDoesNothing are produced.
        const Response response = routes.value(path, Response{404, QByteArray("not found")});
        // Only status 200 gets the reason phrase "OK". Every other status is written with "Not
        // Found", so only the numeric status tells cases apart.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status)
            + (response.status == 200 ? " OK" : " Not Found") + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        // Content-Length tells the client where the body ends. An empty body is sent as length 0,
        // which emptyBodyDoesNothing relies on.
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // Each request gets its own connection. disconnectFromHost waits until the written
        // response has been flushed before it closes the socket.
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        socket->disconnectFromHost();
    }

    // Sockets returned by nextPendingConnection are children of this server, so destroying the
    // server in cleanup also destroys any socket still open.
    QTcpServer server;
    QHash<QString, Response> routes;
    // Partial request bytes, keyed by socket. An entry is removed once a complete header has been
    // answered.
    QHash<QTcpSocket *, QByteArray> buffers;
};

// Only the image URL goes into the settings. The digest and the signature are served under the
// same path plus a suffix, and wholeTransfer checks that all three paths are requested.
const QString imagePath = QStringLiteral("/qmvx/ATP.bin");
const QString digestPath = QStringLiteral("/qmvx/ATP.bin.sha256");
const QString signaturePath = QStringLiteral("/qmvx/ATP.bin.sig");

// An image announcing version 1.2.15, newer than the simulated meter's 1.2.10.
QByteArray firmware(int size)
{
    // The first 16 bytes are the fixed header. For a size below 16 the header itself is cut, which
    // gives the "image under 16 bytes" row its 15-byte image.
    QByteArray image = QByteArray("KVX-I0?1?0?2?1?5").left(qMin(size, 16));
    // Filler byte i is (i*31+7)&0xFF; at index 16 that is 503&255 = 247. Because 31 is odd, any
    // 256 consecutive bytes are all different, so a packet sent at the wrong offset fails the
    // per-packet comparison.
    while (image.size() < size)
        image.append(char((image.size() * 31 + 7) & 0xFF));
    return image;
}

// Builds the hex digest, two spaces, the file name and a line end, in the layout sha256sum prints.
QByteArray sha256Line(const QByteArray &image)
{
    return QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex() + "  ATP.bin\n";
}

// Pads with zero bytes up to the 65 bytes of a report. The 12-byte announcements in the
// wholeTransfer rows get 53 zeros added.
QByteArray padded65(const QByteArray &bytes)
{
    QByteArray b = bytes;
    b.append(65 - b.size(), '\0');
    return b;
}

// True only when all four controls are disabled. Tests check this at the moment a message box
// appears, to prove the page already shows the link as closed.
bool controlsDisabled(const ComExchange &ex)
{
    return !ex.firmwareButton->isEnabled() && !ex.syncButton->isEnabled() && !ex.controlButton->isEnabled()
        && !ex.commandBox->isEnabled();
}

}

// init() and cleanup() give every test function, and every data row, a fresh data directory, HTTP
// server, simulated meter and exchange. Only the signer lives for the whole run.
class TestDeviceFirmware : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<LocalHttpServer> http;
    // Shared between the test and the SimulatedPort handed to the exchange, so the test can
    // inspect everything the port delivered.
    std::shared_ptr<SimulatedMeter> meter;
    std::unique_ptr<ComExchange> ex;
    // Made once per run. initTestCase checks it is valid, and init writes its public key into each
    // fresh settings file.
    TestSigner signer;

    // The QSettings object writes the ini file in the test's data directory when it is destroyed
    // at the end of this method. The change is therefore on disk before the test presses the
    // button.
    void useUrl(const QString &url)
    {
        QSettings settings(AppSettings::fileName(data->path()), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(AppSettings::firmwareUrlKey), url);
    }

    // The image with its digest and its signature by the test's key, as the maker publishes it.
    void serveSigned(const QByteArray &image)
    {
        // All three routes answer 200: the image, its sha256 line, and the signer's signature over
        // the raw image bytes.
        http->serve(imagePath, image);
        http->serve(digestPath, sha256Line(image));
        http->serve(signaturePath, signer.sign(image));
    }

    // Waits up to one second for the handshake to finish, then clears the meter's request log.
    // Later counts then see only what the button and the link produce afterwards.
    void connectLink()
    {
        QVERIFY(ex->comOpen());
        QTRY_VERIFY_WITH_TIMEOUT(ex->connected, 1000);
        meter->clearRequests();
    }

    // Presses the button and waits until the three downloads have been handled.
    void pressAndWaitForDownloads()
    {
        // The spy is made right after the click. This works because the replies only finish on
        // later event-loop turns, which the QTRY polling runs. It needs networkManager to exist
        // once the button has been clicked.
        ex->firmwareButton->click();
        QVERIFY(ex->networkManager);
        QSignalSpy finished(ex->networkManager, &QNetworkAccessManager::finished);
        // Image, digest and signature each emit finished once, whether they succeed or fail, so
        // three emissions means all three downloads are settled.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
    }

private slots:
    void initTestCase() { QVERIFY(signer.valid()); }

    // The settings file is written before the server starts, and the server starts before its URL
    // is stored, because the port is known only after listening.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        http = std::make_unique<LocalHttpServer>();
        QVERIFY(http->start());
        useUrl(http->url(imagePath));
        // Adds the test's public key next to the built-in one, so images signed by the test's
        // signer are accepted. keyNotAddedSendsNothing removes it again.
        QSettings(AppSettings::fileName(data->path()), QSettings::IniFormat)
            .setValue(QString::fromLatin1(AppSettings::firmwareKeysKey), signer.publicKey());
        meter = std::make_shared<SimulatedMeter>();
        ex = std::make_unique<ComExchange>();
        // The exchange talks to the same meter object the test inspects, through a simulated port.
        ex->setPort(std::make_unique<SimulatedPort>(meter));
    }

    void cleanup()
    {
        // A test that switched the factory to the simulated meter must not carry that into the
        // next test, so the factory is reset first. The exchange is destroyed before the meter and
        // the server it talks to.
        PortFactory::useRealMeter();
        ex.reset();
        meter.reset();
        http.reset();
        data.reset();
    }

    // Packets carry 56 image bytes each. 112 bytes make 2 full packets, so the last carries 56.
    // 113 bytes make 3 packets with 1 byte left for the last. 3000 bytes make 54 packets, and the
    // last carries 3000 - 2968 = 32.
    void wholeTransfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("announcement");
        QTest::addColumn<int>("lastPayload");
        QTest::newRow("112 bytes") << 112 << QByteArray("00ff0b350100020102" "0f55fe") << 56;
        QTest::newRow("113 bytes") << 113 << QByteArray("00ff0b350100030102" "0f56fe") << 1;
        QTest::newRow("3000 bytes") << 3000 << QByteArray("00ff0b350100360102" "0f89fe") << 3000 - 53 * 56;
    }
    void wholeTransfer()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, announcement);
        QFETCH(int, lastPayload);
        const QByteArray image = firmware(size);
        serveSigned(image);
        connectLink();

        // The dialog as it stands when the first packet goes out.
        QString title, label;
        // The value -1 marks that nothing has been captured yet. The other values start opposite
        // to what the test expects, so a capture that never happens makes the checks fail.
        int maximum = -1;
        QSize dialogSize;
        Qt::WindowModality modality = Qt::NonModal;
        bool helpButton = true;
        bool pingDuringTransfer = true;
        connect(ex.get(), &ComExchange::pkgString, this, [&](bool out, quint8 type, quint8 add, const QString &) {
            // Reacts only to the first outgoing firmware packet with add 0, and only while a
            // progress dialog exists. Once maximum is set, later packets are ignored.
            if (!out || type != FrameCodec::Firmware || add != 0 || maximum != -1 || !ex->progress)
                return;
            title = ex->progress->windowTitle();
            label = ex->progress->labelText();
            maximum = ex->progress->maximum();
            dialogSize = ex->progress->size();
            modality = ex->progress->windowModality();
            helpButton = ex->progress->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
            pingDuringTransfer = ex->pingTimer->isActive();
        });

        // The link is reported closed before the completion message shows.
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        bool closedBeforeBox = false;
        DialogAnswerer answers;
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            // Every condition is read when the completion box appears: link down, controls
            // disabled, exactly one comConnected(false) emission, progress dialog gone, and the
            // meter's port closed.
            closedBeforeBox = !ex->connected && controlsDisabled(*ex) && link.size() == 1
                && !link.first().at(0).toBool() && ex->progress == nullptr && !meter->isOpen();
            // Pressing Ok ends the box's own event loop. Returning true tells the answerer that
            // this widget was handled.
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(15000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Device Firmware Upgrade"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware downloading is completed."));
        QCOMPARE(answers.seen().first().icon, QMessageBox::Information);
        QVERIFY(closedBeforeBox);

        QCOMPARE(title, QStringLiteral("Device Firmware Upgrade"));
        QCOMPARE(label, QStringLiteral("Transfer the firmware to device..."));
        // This is a ceiling division by the 56-byte payload: (113 + 55) / 56 = 3.
        const int packets = (size + 55) / 56;
        QCOMPARE(maximum, packets);
        QCOMPARE(dialogSize, QSize(500, 150));
        QCOMPARE(modality, Qt::WindowModal);
        QVERIFY(!helpButton);
        // The captured value shows the ping timer was stopped by the time the first packet went
        // out.
        QVERIFY(!pingDuringTransfer);

        // What the meter saw: one announcement, then every packet once and in order.
        QCOMPARE(http->requested.size(), 3);
        QVERIFY(http->requested.contains(imagePath));
        QVERIFY(http->requested.contains(digestPath));
        QVERIFY(http->requested.contains(signaturePath));
        // The second argument selects the add byte: 1 picks the announcement, 0 picks the numbered
        // data packets.
        const QList<SimulatedMeter::Request> announced = meter->requests(FrameCodec::Firmware, 1);
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.first().report, padded65(QByteArray::fromHex(announcement)));
        const QList<SimulatedMeter::Request> sent = meter->requests(FrameCodec::Firmware, 0);
        QCOMPARE(sent.size(), packets);
        for (int i = 0; i < packets; ++i) {
            // The first two data bytes are the packet index, high byte first; packet 300 starts
            // with 0x01 0x2C. The rest must be the matching 56-byte slice of the image, or a
            // shorter remainder for the last packet.
            QCOMPARE(sent.at(i).data.left(2), QByteArray(1, char(i >> 8)) + char(i & 0xFF));
            QCOMPARE(sent.at(i).data.mid(2), image.mid(i * 56, 56));
            // The report's third byte equals the data length plus 6; a full packet with 58 data
            // bytes gives 64.
            QCOMPARE(int(quint8(sent.at(i).report.at(2))), sent.at(i).data.size() + 6);
        }
        // Index bytes plus the row's last payload: 3 bytes for the 113-byte image.
        QCOMPARE(sent.last().data.size(), 2 + lastPayload);
        QCOMPARE(meter->requestCount(FrameCodec::Cancel), 0);
        // The meter's reassembled image must match byte for byte, be installed once, and leave the
        // version given in the check.
        QCOMPARE(meter->firmwareImage(), image);
        QCOMPARE(meter->firmwarePacketsAnnounced(), packets);
        QCOMPARE(meter->firmwareInstalls(), 1);
        QCOMPARE(meter->firmwareVersion(), QByteArray::fromHex("01020f"));
        // Only the closing emission happened. The transfer never reconnects, and pings stay
        // stopped afterwards.
        QCOMPARE(link.size(), 1);
        QVERIFY(!ex->pingTimer->isActive());
    }

    void refusalResumesPing()
    {
        const QByteArray image = firmware(500);
        serveSigned(image);
        // The meter refuses the announcement, so no packet may ever be sent.
        meter->setFirmwarePolicy(SimulatedMeter::FirmwarePolicy::AlwaysRefuse);
        connectLink();

        bool pingAtBox = false;
        DialogAnswerer answers;
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            pingAtBox = ex->pingTimer->isActive();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Your device may already have the latest firmware version."));
        QCOMPARE(answers.seen().first().icon, QMessageBox::Warning);
        // Captured inside the box, this proves pinging restarts before the warning shows, not only
        // after it is closed.
        QVERIFY(pingAtBox);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware, 1), 1);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware, 0), 0);
        QVERIFY(ex->progress == nullptr);
        QVERIFY(ex->connected);
        // The ping really goes out again and is answered.
        QTRY_COMPARE_WITH_TIMEOUT(meter->requestCount(FrameCodec::Ping), 1, 4000);
        QTest::qWait(100);
        QVERIFY(ex->connected);
        QCOMPARE(meter->firmwareInstalls(), 0);
    }

    void cancelHalfway()
    {
        // 200 full packets plus added meter latency keep the transfer running long enough to
        // cancel after 50 acknowledged steps.
        const QByteArray image = firmware(200 * 56);
        serveSigned(image);
        meter->setLatency(15);
        connectLink();

        ex->firmwareButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ex->progress && ex->progress->value() >= 50, 10000);
        // The progress dialog's QPushButton is its cancel button. Clicking it cancels the
        // transfer, and the ping timer must be running again right after the click.
        QPushButton *cancel = ex->progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(ex->pingTimer->isActive());
        // Time for the acknowledgement still on its way, and for anything it might trigger.
        QTest::qWait(400);

        const QList<SimulatedMeter::Request> all = meter->requests();
        int cancelAt = -1;
        // A second cancel frame fails the QCOMPARE inside the loop, so exactly one is allowed.
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).type == FrameCodec::Cancel) {
                QCOMPARE(cancelAt, -1);
                cancelAt = i;
            }
        }
        // The cancel is not the first request and is the last one, so no packet went out after it.
        QVERIFY(cancelAt > 0);
        QCOMPARE(cancelAt, all.size() - 1);
        // The cancel frame repeats the last packet with type 0x00.
        QByteArray expected = all.at(cancelAt - 1).report;
        QCOMPARE(quint8(expected.at(3)), quint8(FrameCodec::Firmware));
        const int length = quint8(expected.at(2));
        expected[3] = '\0';
        expected[length - 1] = char(quint8(expected.at(length - 1)) - FrameCodec::Firmware);
        QCOMPARE(all.at(cancelAt).report, expected);
        const int packetsSent = meter->requestCount(FrameCodec::Firmware, 0);
        // The message shows the actual count if the check fails. Cancel came after at least 50
        // packets and before the last of the 200.
        QVERIFY2(packetsSent >= 50 && packetsSent < 200, qPrintable(QString::number(packetsSent)));
        QCOMPARE(meter->firmwareInstalls(), 0);
        QVERIFY(ex->connected);
        // The dialog may still exist but must be hidden, and no modal widget may remain to block
        // the user.
        QVERIFY(!ex->progress || !ex->progress->isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // The link stays up on pings.
        QTRY_COMPARE_WITH_TIMEOUT(meter->requestCount(FrameCodec::Ping), 1, 4000);
        // Even after pings resume, the packet count is unchanged, so the transfer does not
        // continue in the background.
        QCOMPARE(meter->requestCount(FrameCodec::Firmware, 0), packetsSent);
    }

    // Every row is served with a valid signature of the image, so only the digest, the HTTP
    // status, the connection or the size check can cause the refusal.
    void invalidDownloadSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("imageStatus");
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<int>("digestStatus");
        QTest::addColumn<bool>("serverGone");
        const QByteArray good = firmware(500);
        // This digest belongs to a 501-byte image, so it cannot match the 500 bytes served.
        QTest::newRow("digest mismatch") << good << 200 << sha256Line(firmware(501)) << 200 << false;
        // The digest is computed over a copy with byte 300 replaced by 0x01, so it differs from
        // the served image by one byte.
        QTest::newRow("digest of one changed byte")
            << good << 200 << sha256Line(QByteArray(good).replace(300, 1, "\x01")) << 200 << false;
        QTest::newRow("digest missing") << good << 200 << QByteArray() << 404 << false;
        QTest::newRow("digest not a digest") << good << 200 << QByteArray("<html>moved</html>") << 200 << false;
        QTest::newRow("image missing") << good << 404 << sha256Line(good) << 200 << false;
        QTest::newRow("network error") << good << 200 << sha256Line(good) << 200 << true;
        const QByteArray tiny = firmware(15);
        QTest::newRow("image under 16 bytes") << tiny << 200 << sha256Line(tiny) << 200 << false;
        // One byte over FirmwareImage::maximumSize; the row name puts that limit at 65535 packets.
        const QByteArray huge = firmware(int(FirmwareImage::maximumSize) + 1);
        QTest::newRow("image over 65535 packets") << huge << 200 << sha256Line(huge) << 200 << false;
    }
    void invalidDownloadSendsNothing()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, imageStatus);
        QFETCH(QByteArray, digest);
        QFETCH(int, digestStatus);
        QFETCH(bool, serverGone);
        http->serve(imagePath, image, imageStatus);
        http->serve(digestPath, digest, digestStatus);
        // Well signed: the digest alone has to refuse these.
        http->serve(signaturePath, signer.sign(image));
        if (serverGone) {
            // A port that was just ours and is closed now: the connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            useUrl(QStringLiteral("http://127.0.0.1:%1/qmvx/ATP.bin").arg(port));
        }
        connectLink();

        DialogAnswerer answers;
        // Queues one Ok answer for the next message box. The test then checks that exactly one box
        // was seen.
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware upgrade file is invalid."));
        QCOMPARE(answers.seen().first().icon, QMessageBox::Warning);
        QTest::qWait(100);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware), 0);
        // Apart from pings, the meter received nothing.
        QVERIFY(meter->requests().size() == meter->requestCount(FrameCodec::Ping));
        // The exchange keeps no downloaded data after a refusal.
        QVERIFY(ex->transferData.isEmpty());
        QVERIFY(ex->progress == nullptr);
        // The link is untouched: still up, the ping still running.
        QVERIFY(ex->connected);
        QVERIFY(ex->pingTimer->isActive());
    }

    // An image with a good digest that the maker did not sign: whoever can change the image on
    // the server can change its digest too.
    void unsignedImageSendsNothing_data()
    {
        // As the rows expect, a signature of the wrong shape (missing, empty, base64 text, 65
        // bytes, 63 bytes) gives the "not signed" text. A 64-byte signature that fails
        // verification gives the "not signed by the maker" text.
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("signatureStatus");
        QTest::addColumn<QString>("message");
        const QString unsignedText = QStringLiteral("The firmware upgrade file is not signed. Nothing was sent to the device.");
        const QString foreign = QStringLiteral(
            "The firmware upgrade file is not signed by the maker of the device. Nothing was sent to the device.");
        const QByteArray image = firmware(500);
        const QByteArray good = signer.sign(image);
        // Its public key is never written to the settings, so its signatures must not be accepted.
        const TestSigner stranger;
        QTest::newRow("no signature file") << QByteArray() << 404 << unsignedText;
        QTest::newRow("empty signature file") << QByteArray() << 200 << unsignedText;
        QTest::newRow("signature as base64 text") << good.toBase64() << 200 << unsignedText;
        QTest::newRow("signature with a line end") << good + "\n" << 200 << unsignedText;
        QTest::newRow("signature cut short") << good.left(63) << 200 << unsignedText;
        QTest::newRow("signed by an unknown key") << stranger.sign(image) << 200 << foreign;
        QTest::newRow("signature of another image") << signer.sign(firmware(501)) << 200 << foreign;
        QByteArray flipped = good;
        // Flips the lowest bit of byte 10 of an otherwise valid signature.
        flipped[10] = char(flipped.at(10) ^ 0x01);
        QTest::newRow("signature with one bit changed") << flipped << 200 << foreign;
        QTest::newRow("all zeros") << QByteArray(64, '\0') << 200 << foreign;
    }
    void unsignedImageSendsNothing()
    {
        QFETCH(QByteArray, signature);
        QFETCH(int, signatureStatus);
        QFETCH(QString, message);
        const QByteArray image = firmware(500);
        http->serve(imagePath, image);
        http->serve(digestPath, sha256Line(image));
        // Image and digest agree here, so only the signature can decide the outcome.
        http->serve(signaturePath, signature, signatureStatus);
        connectLink();

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().first().text, message);
        QCOMPARE(answers.seen().first().icon, QMessageBox::Warning);
        QTest::qWait(100);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware), 0);
        QCOMPARE(meter->firmwareInstalls(), 0);
        QVERIFY(ex->transferData.isEmpty());
        QVERIFY(ex->connected);
        QVERIFY(ex->pingTimer->isActive());
    }

    // Without the added key only the maker's built-in one counts: the test's own image, signed
    // as before, is refused.
    void keyNotAddedSendsNothing()
    {
        // The temporary QSettings writes the removal when the statement ends, before the link is
        // opened and the button pressed.
        QSettings(AppSettings::fileName(data->path()), QSettings::IniFormat)
            .remove(QString::fromLatin1(AppSettings::firmwareKeysKey));
        serveSigned(firmware(500));
        connectLink();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().first().text,
                 QStringLiteral("The firmware upgrade file is not signed by the maker of the device. Nothing was sent to the device."));
        QTest::qWait(100);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware), 0);
    }

    void emptyBodyDoesNothing_data()
    {
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<int>("digestStatus");
        QTest::newRow("with its digest") << sha256Line(QByteArray()) << 200;
        QTest::newRow("without digest") << QByteArray() << 404;
    }
    void emptyBodyDoesNothing()
    {
        QFETCH(QByteArray, digest);
        QFETCH(int, digestStatus);
        // An empty image; no signature route exists, so the signature request gets a 404.
        http->serve(imagePath, QByteArray());
        http->serve(digestPath, digest, digestStatus);
        connectLink();

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        pressAndWaitForDownloads();
        QTest::qWait(300);
        // The queued Ok answer was never used, so no message box appeared at all.
        QCOMPARE(answers.pending(), 1);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware), 0);
        QVERIFY(ex->progress == nullptr);
        QVERIFY(ex->connected);
        QVERIFY(ex->pingTimer->isActive());
    }

    void secondPressReplacesFirst()
    {
        const QByteArray image = firmware(300);
        serveSigned(image);
        connectLink();

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        // Two clicks in a row: the second request replaces the first. There is still only one
        // announcement, one message and one install.
        ex->firmwareButton->click();
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware downloading is completed."));
        QTest::qWait(200);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware, 1), 1);
        QCOMPARE(meter->firmwareImage(), image);
        QCOMPARE(meter->firmwareInstalls(), 1);
    }

    void linkGoneDuringDownload()
    {
        const QByteArray image = firmware(300);
        serveSigned(image);
        connectLink();

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        // Closes the link right after the downloads have started. networkManager must already
        // exist for the spy below.
        ex->comClose();
        QSignalSpy finished(ex->networkManager, &QNetworkAccessManager::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        // Nobody to announce to, and no time-out message for a request that never had a link.
        QTest::qWait(1800);
        // The unused answer proves no message box appeared during the wait.
        QCOMPARE(answers.pending(), 1);
        QCOMPARE(meter->requestCount(FrameCodec::Firmware), 0);
        QVERIFY(ex->progress == nullptr);
    }

    void mainWindowShowsTheLinkClosedBeforeTheMessage()
    {
        const QByteArray image = firmware(700);
        serveSigned(image);
        // The main window's connect action then opens a port on this same meter.
        PortFactory::useSimulatedMeter(meter);
        {
            // The window lives in its own scope, so it is destroyed before the factory is reset
            // below.
            MainWindow w;
            QVERIFY(w.startOk);
            w.show();
            w.connectAct->trigger();
            // The connect action finishes its handshake before returning, so the link is up at
            // once.
            QVERIFY(w.exchangePage->connected);
            QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Connected."));

            QString statusAtBox, actionAtBox;
            bool pageDisabledAtBox = false;
            DialogAnswerer answers;
            answers.then([&](QWidget *widget) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box)
                    return false;
                // Status text, action text and page state are read while the completion box is
                // showing.
                statusAtBox = w.statusBar()->currentMessage();
                actionAtBox = w.connectAct->text();
                pageDisabledAtBox = controlsDisabled(*w.exchangePage);
                box->button(QMessageBox::Ok)->click();
                return true;
            });
            w.exchangePage->firmwareButton->click();
            QVERIFY(answers.waitDone(10000));
            QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware downloading is completed."));
            QCOMPARE(statusAtBox, QStringLiteral("Disconnected."));
            QCOMPARE(actionAtBox, QStringLiteral("Connect..."));
            QVERIFY(pageDisabledAtBox);
            QCOMPARE(meter->firmwareImage(), image);
            QCOMPARE(meter->firmwareInstalls(), 1);
        }
        PortFactory::useRealMeter();
    }

    void strayFramesDuringTheTransfer_data()
    {
        QTest::addColumn<QByteArray>("stray");
        // Raising the second-to-last byte by one makes the frame differ from what
        // FrameCodec::frame builds for the same content.
        QByteArray corrupt = FrameCodec::frame(FrameCodec::Firmware, 0, QByteArray(2, '\0'));
        corrupt[corrupt.size() - 2] = char(quint8(corrupt.at(corrupt.size() - 2)) + 1);
        QTest::newRow("records") << FrameCodec::frame(FrameCodec::Records, 0, QByteArray(18, '\1'));
        QTest::newRow("second go-ahead") << FrameCodec::frame(FrameCodec::Firmware, 1, QByteArray(1, '\0'));
        QTest::newRow("user acknowledgement") << FrameCodec::frame(FrameCodec::UserDownload, 1, QByteArray(2, '\0'));
        QTest::newRow("corrupt acknowledgement") << corrupt;
    }

    void strayFramesDuringTheTransfer()
    {
        QFETCH(QByteArray, stray);
        const QByteArray image = firmware(20 * 56);
        serveSigned(image);
        connectLink();
        // Behind the acknowledgement of the fifth packet, while the bar moves.
        meter->injectAfter(FrameCodec::Firmware, 5, stray);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(15000));
        QCOMPARE(meter->strayCount(), 0);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware downloading is completed."));
        QCOMPARE(meter->requestCount(FrameCodec::Firmware, 1), 1);
        const QList<SimulatedMeter::Request> sent = meter->requests(FrameCodec::Firmware, 0);
        QCOMPARE(sent.size(), 20);
        // Indexes 0 to 19 in order, with no gap or repeat, despite the stray frame.
        for (int i = 0; i < sent.size(); ++i)
            QCOMPARE(int(FrameCodec::readBe(sent.at(i).data, 0, 2)), i);
        QCOMPARE(meter->firmwareImage(), image);
        QCOMPARE(meter->firmwareInstalls(), 1);
    }

    void goAheadAfterAReconnectStartsNothing()
    {
        const QByteArray image = firmware(300);
        serveSigned(image);
        connectLink();
        // The announcement is never answered: the link ends by its time-out.
        meter->setFault(SimulatedMeter::Fault::NoReply, FrameCodec::Firmware);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Can't connect to the device."));
        QVERIFY(!ex->connected);
        meter->clearFault();
        // connectLink clears the request log, so the count below covers only the new link.
        connectLink();
        // The go-ahead to the old announcement arrives on the new link.
        meter->inject(FrameCodec::frame(FrameCodec::Firmware, 1, QByteArray(1, '\0')));
        QTest::qWait(300);
        // An injected go-ahead for the old announcement must not start sending on the new link.
        QCOMPARE(meter->requestCount(FrameCodec::Firmware), 0);
        QVERIFY(ex->progress == nullptr);
        QVERIFY(ex->connected);
    }

    void noOtherTransferWhileTheImageDownloads()
    {
        // The image is missing, so the download ends in the invalid-file message.
        http->serve(digestPath, sha256Line(firmware(300)));
        connectLink();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        ex->firmwareButton->click();
        QVERIFY(!ex->syncButton->isEnabled());
        QVERIFY(!ex->controlButton->isEnabled());
        // The firmware button stays enabled during the download, so a second press can replace the
        // first.
        QVERIFY(ex->firmwareButton->isEnabled());
        // The slots refuse as well, whoever calls them.
        ex->syncData();
        ex->commandBox->setCurrentIndex(0);
        ex->ctrlCmdSend();
        QVERIFY(ex->progress == nullptr);
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware upgrade file is invalid."));
        QCOMPARE(meter->requestCount(FrameCodec::Records), 0);
        QCOMPARE(meter->requestCount(FrameCodec::Control), 0);
        // Both buttons are enabled again once the refusal has been shown.
        QVERIFY(ex->syncButton->isEnabled());
        QVERIFY(ex->controlButton->isEnabled());
    }

    void connectRightAfterTheCompletionBox()
    {
        const QByteArray image = firmware(600);
        serveSigned(image);
        PortFactory::useSimulatedMeter(meter);
        MainWindow w;
        QVERIFY(w.startOk);
        w.show();
        w.connectAct->trigger();
        QVERIFY(w.exchangePage->connected);

        qint64 connectMs = -1;
        DialogAnswerer answers;
        answers.then([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box)
                return false;
            box->button(QMessageBox::Ok)->click();
            // Connect at once, from inside the box's own loop; the busy dialog runs until the
            // link is up or has failed.
            QElapsedTimer clock;
            clock.start();
            // The connect is triggered inside the box's handler, right after Ok is pressed. The
            // time taken shows the new connection is not held up by the end of the transfer.
            w.connectAct->trigger();
            if (w.exchangePage->connected)
                connectMs = clock.elapsed();
            return true;
        });
        w.exchangePage->firmwareButton->click();
        QVERIFY(answers.waitDone(10000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("The firmware downloading is completed."));
        // The link must be up within 1.5 seconds, and the measured time is printed on failure.
        QVERIFY2(connectMs >= 0 && connectMs < 1500, qPrintable(QString::number(connectMs)));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Connected."));
        QCOMPARE(meter->firmwareInstalls(), 1);
    }

    void unsolicitedFirmwareFramesAreIgnored()
    {
        connectLink();
        QSignalSpy link(ex.get(), &ComExchange::comConnected);
        // A go-ahead nobody asked for, and an acknowledgement outside any transfer.
        meter->inject(FrameCodec::frame(FrameCodec::Firmware, 1, QByteArray(2, '\0')));
        // Neither frame may close the link, open a progress dialog, or cause any request.
        meter->inject(FrameCodec::frame(FrameCodec::Firmware, 0, QByteArray(2, '\0')));
        QTest::qWait(200);
        QVERIFY(ex->connected);
        QCOMPARE(link.size(), 0);
        QVERIFY(ex->progress == nullptr);
        QCOMPARE(meter->requests().size(), 0);
    }
};

// Creates the application object and runs every private slot in the order declared, with init and
// cleanup around each test function and each data row.
QTEST_MAIN(TestDeviceFirmware)
#include "test_device_firmware.moc"

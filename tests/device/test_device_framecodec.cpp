// Frame building and checking, and the reader thread against a scripted port.
#include "device/framecodec.h"
#include "device/hidport.h"
#include "device/hidthread.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <deque>
#include <mutex>

namespace {

// Hands out scripted read results; everything after the script is a time-out.
class ScriptedPort : public HidPort
{
public:
    // One scripted answer to a read. The test queues these before or while the reader thread runs.
    struct Step
    {
        int result;         // what read() returns
        QByteArray bytes;   // copied into the buffer when result > 0
        int blockMs = 0;    // how long the read blocks first
    };

    // Opening and writing always succeed, and write reports the whole length as sent, so only the
    // read path is exercised here.
    bool open() override { return true; }
    void close() override {}
    int write(const unsigned char *, std::size_t length) override { return int(length); }

    // Runs on the reader thread. Once the script is used up, the default Step{0, {}, timeoutMs}
    // sleeps the full time-out and returns 0, which is how a read reports that nothing arrived.
    // The lock guards only the queue and the counter. The sleep and the copy happen outside it, so
    // add() and readCount() on the test thread never wait behind a blocked read.
    int read(unsigned char *buffer, std::size_t length, int timeoutMs) override
    {
        Step step{0, {}, timeoutMs};
        {
            std::lock_guard lock(mutex);
            ++reads;
            if (!script.empty()) {
                step = script.front();
                script.pop_front();
            }
        }
        if (step.blockMs > 0)
            QThread::msleep(step.blockMs);
        // Copies only on a positive result and never past length or the scripted size. Bytes
        // beyond a short script stay as the caller's buffer held them, which the short-read case
        // below relies on.
        if (step.result > 0)
            std::copy_n(reinterpret_cast<const unsigned char *>(step.bytes.constData()),
                        std::min<std::size_t>(length, std::size_t(step.bytes.size())), buffer);
        return step.result;
    }

    // Called from the test thread; it shares the mutex with read().
    void add(Step step)
    {
        std::lock_guard lock(mutex);
        script.push_back(step);
    }
    // Counts every call to read(), including time-outs and failures.
    int readCount()
    {
        std::lock_guard lock(mutex);
        return reads;
    }

private:
    std::mutex mutex;
    std::deque<Step> script;
    int reads = 0;
};

}

class TestDeviceFrameCodec : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the request fields and the exact frame: FF, length byte L counting the whole
    // frame, type, addition, L - 6 data bytes, checksum, FE. The checksum is the sum of length,
    // type, addition and data modulo 256, e.g. connect 08 + 30 = 38, firmware
    // 0B+35+01+00+02+01+0F+0A = 5D.
    void buildsRequests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("addition");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("connect") << 0x30 << 8 << 0 << QByteArray(2, '\0') << QByteArray::fromHex("FF0830000000" "38FE");
        QTest::newRow("ping") << 0xEF << 8 << 0 << QByteArray(2, '\0') << QByteArray::fromHex("FF08EF000000" "F7FE");
        QTest::newRow("shutdown") << 0x40 << 8 << 1 << QByteArray(2, '\0') << QByteArray::fromHex("FF0840010000" "49FE");
        QTest::newRow("firmware announcement")
            << 0x35 << 11 << 1 << QByteArray::fromHex("0002010F0A") << QByteArray::fromHex("FF0B35010002010F0A" "5DFE");
        // Only the first L - 6 data bytes travel; missing ones are zeros.
        QTest::newRow("data longer than the length") << 0x31 << 8 << 0 << QByteArray::fromHex("0102030405")
                                                     << QByteArray::fromHex("FF0831000102" "3CFE");
        QTest::newRow("data shorter than the length") << 0x31 << 8 << 0 << QByteArray::fromHex("07")
                                                      << QByteArray::fromHex("FF0831000700" "40FE");
        // Trace: 08 + FF + FF + FF + FF = 0x404, and only the low byte 04 is kept.
        QTest::newRow("checksum wraps") << 0xFF << 8 << 0xFF << QByteArray::fromHex("FFFF")
                                        << QByteArray::fromHex("FF08FFFFFFFF" "04FE");
    }

    void buildsRequests()
    {
        QFETCH(int, type);
        QFETCH(int, length);
        QFETCH(int, addition);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        // Comparing hex text rather than raw bytes makes a failure print readable frames.
        QCOMPARE(FrameCodec::buildFrame(quint8(type), quint8(length), quint8(addition), data).toHex(' '),
                 frame.toHex(' '));
    }

    // An output report is a zero report ID, the frame, then zeros up to 65 bytes. left(10) covers
    // the ID, the 8 frame bytes and the first padding zero, and mid(9) is the 56 bytes after FE.
    // The 80-byte frame shows the size stays 65 when the frame does not fit.
    void outputReportIsReportIdFramePadding()
    {
        const QByteArray report = FrameCodec::outputReport(QByteArray::fromHex("FF0830000000" "38FE"));
        QCOMPARE(report.size(), 65);
        QCOMPARE(report.left(10), QByteArray::fromHex("00FF0830000000" "38FE00"));
        QCOMPARE(report.mid(9), QByteArray(56, '\0'));
        QCOMPARE(FrameCodec::outputReport(QByteArray(80, '\x11')).size(), 65);
    }

    // Each of the 65 bytes becomes two lowercase hex digits joined by single spaces: 65 * 2 + 64 =
    // 65 * 3 - 1 characters.
    void sendTextHasNoTrailingBlank()
    {
        const QByteArray report = FrameCodec::outputReport(QByteArray::fromHex("FF08EF000000" "F7FE"));
        const QString text = FrameCodec::sendText(report);
        QVERIFY(text.startsWith(QStringLiteral("00 ff 08 ef 00 00 00 f7 fe 00")));
        QVERIFY(!text.endsWith(QLatin1Char(' ')));
        QCOMPARE(text.size(), 65 * 3 - 1);
        QCOMPARE(text.split(QLatin1Char(' ')).size(), 65);
    }

    // Received text is the first L bytes of the 64-byte input report, each followed by a space,
    // where L is byte 1. An all-zero report has L = 0 and gives an empty string. With L = 2 only
    // "ab 02 " appears, although the report also holds CD.
    void receiveTextCoversTheFrameLength_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("text");
        QTest::newRow("ping reply") << FrameCodec::inputReport(QByteArray::fromHex("FF08EF000000F7FE"))
                                    << QStringLiteral("ff 08 ef 00 00 00 f7 fe ");
        QTest::newRow("empty report") << QByteArray(64, '\0') << QString();
        QTest::newRow("length 2") << FrameCodec::inputReport(QByteArray::fromHex("AB02CD")) << QStringLiteral("ab 02 ");
    }

    void receiveTextCoversTheFrameLength()
    {
        QFETCH(QByteArray, report);
        QFETCH(QString, text);
        QCOMPARE(FrameCodec::receiveText(report), text);
    }

    // 0x46 is 70, more than the 64-byte report holds, so the text stops at 64 entries of three
    // characters; the last one is a padding zero.
    void receiveTextStopsAtTheReport()
    {
        QByteArray report = FrameCodec::inputReport(QByteArray::fromHex("FF46"));
        const QString text = FrameCodec::receiveText(report);
        QCOMPARE(text.size(), 64 * 3);
        QVERIFY(text.endsWith(QStringLiteral("00 ")));
    }

    // A frame is valid only with FF first, FE at index L - 1, a matching checksum and 6 <= L <=
    // 64. Its data is the L - 6 bytes after type and addition. The good frame checks as
    // 09+30+1E+E0+A5 = 0x1DC, low byte DC. Each bad row changes one byte: index 7 is the checksum,
    // index 8 the end marker, index 1 the length.
    void parseAppliesTheDropRules_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = QByteArray::fromHex("FF0930001EE0A5DCFE");
        QTest::newRow("valid connect reply") << good << true << QByteArray::fromHex("1EE0A5");
        QTest::newRow("no data") << QByteArray::fromHex("FF06EF00F5FE") << true << QByteArray();
        QByteArray f = good;
        f[0] = '\0';
        QTest::newRow("bad start") << f << false << QByteArray();
        f = good;
        f[8] = '\0';
        QTest::newRow("bad end") << f << false << QByteArray();
        f = good;
        f[7] = char(0xDD);
        QTest::newRow("bad checksum") << f << false << QByteArray();
        f = good;
        f[1] = char(70);
        QTest::newRow("length above 64") << f << false << QByteArray();
        // 05 + EF = F4 is a correct checksum, so only the length rule rejects this frame.
        QTest::newRow("length below 6") << QByteArray::fromHex("FF05EF00F4FE") << false << QByteArray();
        QTest::newRow("empty report") << QByteArray() << false << QByteArray();
        // 58 data bytes fill the report exactly.
        QByteArray full = QByteArray(58, '\x01');
        // The length byte becomes 58 + 6 = 64, the largest that fits the input report.
        QTest::newRow("64-byte frame") << FrameCodec::frame(0x42, 0, full) << true << full;
    }

    void parseAppliesTheDropRules()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, valid);
        QFETCH(QByteArray, data);
        // Frames go into a 64-byte input report as the reader would deliver them. The empty row
        // parses 64 zeros directly, and these must be rejected.
        const FrameCodec::Parsed p = FrameCodec::parse(frame.isEmpty() ? QByteArray(64, '\0') : FrameCodec::inputReport(frame));
        QCOMPARE(p.valid, valid);
        QCOMPARE(p.data, data);
    }

    void bigEndianNumbers()
    {
        QCOMPARE(FrameCodec::be16(0x1234), QByteArray::fromHex("1234"));
        QCOMPARE(FrameCodec::be24(0xABCDEF), QByteArray::fromHex("ABCDEF"));
        // readBe takes a start offset and a byte count: offset 1 with count 3 skips the leading 00
        // and reads AB CD EF.
        QCOMPARE(FrameCodec::readBe(QByteArray::fromHex("00ABCDEF"), 1, 3), quint32(0xABCDEF));
        QCOMPARE(FrameCodec::readBe(QByteArray::fromHex("0102"), 0, 2), quint32(0x0102));
    }

    // --- The reader thread ---

    void readerDeliversEveryReportAsA64ByteCopy()
    {
        ScriptedPort port;
        // Byte 63 is set to 55, so a report delivered short of 64 bytes would fail the comparison.
        const QByteArray first = FrameCodec::inputReport(QByteArray::fromHex("FF08EF000000F7FE")).replace(63, 1, "\x55");
        port.add({64, first});
        // A short read: only 3 bytes are new, the rest is what the buffer held before.
        port.add({3, QByteArray::fromHex("AABBCC")});
        HidThread reader;
        reader.setPort(&port);
        QSignalSpy reports(&reader, &HidThread::dataPkgReceived);
        reader.threadStart();
        // The signals cross threads. QTRY keeps the event loop running until both have been queued
        // and delivered.
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, 2000);
        reader.threadStop();
        QCOMPARE(reports.at(0).at(0).toByteArray(), first);
        // The expected second report is the first one with only its first three bytes overwritten.
        QByteArray second = first;
        second.replace(0, 3, QByteArray::fromHex("AABBCC"));
        QCOMPARE(reports.at(1).at(0).toByteArray(), second);
        QCOMPARE(reports.at(1).at(0).toByteArray().size(), 64);
    }

    void stopEndsTheLoopWithinOneReadAndKeepsItsReport()
    {
        ScriptedPort port;
        // The first read blocks for 150 ms and then returns a report.
        port.add({64, QByteArray(64, '\x01'), 150});
        HidThread reader;
        reader.setPort(&port);
        QSignalSpy reports(&reader, &HidThread::dataPkgReceived);
        reader.threadStart();
        // Stops only once the reader is inside its first, blocking read, so the stop has to wait
        // for that read to come back.
        QTRY_VERIFY_WITH_TIMEOUT(port.readCount() >= 1, 1000);
        QElapsedTimer clock;
        clock.start();
        reader.threadStop();
        // Bounded by the 200 ms read time-out, not by the reports still to come; the rest is
        // room for a busy machine.
        QVERIFY2(clock.elapsed() <= 450, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(reader.isFinished());
        // A single read shows the loop starts no further read after the stop.
        QCOMPARE(port.readCount(), 1);
        // The report of that last read still arrives.
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 1000);
    }

    void readErrorsPauseInsteadOfSpinning()
    {
        ScriptedPort port;
        // 1000 failures outlast the 500 ms run, so every read in it fails.
        for (int i = 0; i < 1000; ++i)
            port.add({-1, {}});
        HidThread reader;
        reader.setPort(&port);
        QSignalSpy reports(&reader, &HidThread::dataPkgReceived);
        reader.threadStart();
        QTest::qWait(500);
        reader.threadStop();
        QCOMPARE(reports.size(), 0);
        // Failed reads return at once; with the pause about ten of them fit in half a second.
        QVERIFY2(port.readCount() <= 20, qPrintable(QString::number(port.readCount())));
        // At least three reads show the loop keeps retrying after a failure and does not give up.
        QVERIFY(port.readCount() >= 3);
    }

    // A reader that was never started has nothing to join, so the stop must not wait.
    void stopWithoutStartReturnsAtOnce()
    {
        HidThread reader;
        QElapsedTimer clock;
        clock.start();
        reader.threadStop();
        QVERIFY(clock.elapsed() < 100);
        QVERIFY(!reader.isRunning());
    }
};

QTEST_MAIN(TestDeviceFrameCodec)
#include "test_device_framecodec.moc"

// The simulated meter on its own: every command type, the faults and the ready-made data set,
// driven through its port as the engine would drive it.
#include "device/framecodec.h"
#include "device/simulatedmeter.h"
#include "store/gbk.h"

#include <QElapsedTimer>
#include <QSet>
#include <QtTest>

using Fault = SimulatedMeter::Fault;
using FrameCodec::Parsed;

class TestDeviceSimulatedMeter : public QObject
{
    Q_OBJECT

    std::shared_ptr<SimulatedMeter> meter;
    std::unique_ptr<SimulatedPort> port;

    // Wraps the frame in an output report and expects the port to accept all 65 bytes. A failed
    // QCOMPARE only returns from this helper, so the calling test keeps running after a rejected
    // write.
    void send(quint8 type, quint8 addition, const QByteArray &data)
    {
        const QByteArray report = FrameCodec::outputReport(FrameCodec::frame(type, addition, data));
        QCOMPARE(port->write(reinterpret_cast<const unsigned char *>(report.constData()), std::size_t(report.size())), 65);
    }

    // The next report within the time-out, or an empty array.
    QByteArray nextReport(int timeoutMs = 500)
    {
        // Each input report is read whole into a 64-byte buffer. The fault tests check that a
        // reply report is exactly 64 bytes.
        unsigned char buffer[64];
        QElapsedTimer clock;
        clock.start();
        // Polls in slices of 50 ms until the time-out runs out. With the default 500 ms that is
        // about ten reads before it gives up with an empty array.
        while (clock.elapsed() < timeoutMs) {
            const int n = port->read(buffer, 64, 50);
            if (n > 0)
                return QByteArray(reinterpret_cast<const char *>(buffer), n);
            // A negative read means the port itself failed, as it does when the meter is unplugged
            // or powered off. Returning at once avoids spinning on a dead port for the rest of the
            // time-out.
            if (n < 0)
                return QByteArray();
        }
        return QByteArray();
    }

    // Sends one request and parses the next report. The default payload is two zero bytes. When no
    // reply comes, parse gets an empty array, and the callers check the result through valid.
    Parsed ask(quint8 type, quint8 addition, const QByteArray &data = QByteArray(2, '\0'))
    {
        send(type, addition, data);
        return FrameCodec::parse(nextReport());
    }

    // The two-byte index that packet requests carry first, e.g. 7 becomes 00 07. readBe reads the
    // same byte order back.
    static QByteArray index(int i) { return FrameCodec::be16(quint32(i)); }

private slots:
    // A fresh meter for every test function, so faults, counters and tables never carry over. The
    // port shares ownership of the meter and must open before any request.
    void init()
    {
        meter = std::make_shared<SimulatedMeter>();
        port = std::make_unique<SimulatedPort>(meter);
        QVERIFY(port->open());
    }

    // Drops the port before the test's own reference to the meter.
    void cleanup()
    {
        port.reset();
        meter.reset();
    }

    void connectPingAndDisconnect()
    {
        // The connect reply echoes this number as three bytes of data.
        meter->setIndexNumber(0x0A0B0C);
        Parsed p = ask(0x30, 0);
        QVERIFY(p.valid);
        QCOMPARE(p.type, quint8(0x30));
        QCOMPARE(p.data, QByteArray::fromHex("0A0B0C"));
        // The ping (0xEF) and the disconnect (0x36) each answer with a frame of their own type.
        p = ask(0xEF, 0);
        QVERIFY(p.valid);
        QCOMPARE(p.type, quint8(0xEF));
        p = ask(0x36, 0);
        QVERIFY(p.valid);
        QCOMPARE(p.type, quint8(0x36));
    }

    void cancelAndUnknownCommandsGetNoAnswer_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("cancel") << 0x00;
        QTest::newRow("0x39") << 0x39;
        QTest::newRow("0x41") << 0x41;
    }

    // Cancel and unknown types get no reply within 200 ms, yet the meter still counts each one as
    // a request.
    void cancelAndUnknownCommandsGetNoAnswer()
    {
        QFETCH(int, type);
        send(quint8(type), 1, QByteArray(2, '\0'));
        QCOMPARE(nextReport(200), QByteArray());
        QCOMPARE(meter->requestCount(type), 1);
    }

    void malformedWritesAreLoggedAndIgnored()
    {
        QByteArray report = FrameCodec::outputReport(FrameCodec::frame(0x30, 0, QByteArray(2, '\0')));
        // Overwriting byte 7 breaks the frame. The meter logs it as one invalid request and sends
        // nothing back.
        report[7] = char(0x99);
        port->write(reinterpret_cast<const unsigned char *>(report.constData()), 65);
        QCOMPARE(nextReport(200), QByteArray());
        QCOMPARE(meter->requests().size(), 1);
        QVERIFY(!meter->requests().first().valid);
    }

    void totalsAndRecordsInBatchesOfThree()
    {
        QList<MeterRecord> records;
        for (int i = 0; i < 7; ++i) {
            MeterRecord r;
            r.user = quint8(i % 3);
            r.rlu = quint32(0x010203 + i);
            r.result = quint8(i % 3);
            r.time = QDateTime(QDate(2026, 11, 30), QTime(13, 45, 10 + i));
            r.plan = 2;
            // The last record uses program 5001 so that the two-byte program field is checked
            // above 255: 5001 is 13 89.
            r.program = quint16(i == 6 ? 5001 : i + 1);
            r.upper = 0x0300;
            r.lower = 0x0150;
            records.append(r);
        }
        meter->setRecords(records);
        // Addition 1 asks for the totals, a six-byte reply whose first two bytes give the record
        // count, here 7.
        Parsed p = ask(0x31, 1);
        QVERIFY(p.valid);
        QCOMPARE(p.addition, quint8(1));
        QCOMPARE(p.data.size(), 6);
        QCOMPARE(FrameCodec::readBe(p.data, 0, 2), quint32(7));
        QCOMPARE(FrameCodec::readBe(p.data, 2, 2), quint32(8));
        QCOMPARE(quint8(p.data.at(5)), quint8(5));

        QByteArray all;
        QList<int> batchSizes;
        // Each request names the first record it wants. The loop advances by as many records as
        // came back, so 7 records arrive in batches of 3, 3 and 1.
        for (int at = 0; at < 7;) {
            p = ask(0x31, 0, index(at));
            QVERIFY(p.valid);
            QCOMPARE(p.addition, quint8(0));
            QCOMPARE(p.data.size() % 18, 0);
            batchSizes.append(int(p.data.size() / 18));
            all += p.data;
            at += int(p.data.size() / 18);
        }
        QCOMPARE(batchSizes, (QList<int>{3, 3, 1}));
        // user, RLU (3), result, year-2000, month, day, hour, minute, plan, program (2),
        // upper (2), lower (2), second
        QCOMPARE(all.left(18), QByteArray::fromHex("00010203" "00" "1A0B1E0D2D" "02" "0001" "0300" "0150" "0A"));
        // Record 6 traced: user 6 % 3 = 0, RLU 0x010203 + 6 = 010209, result 0, 2026 - 2000 = 1A,
        // 11 = 0B, 30 = 1E, 13 = 0D, 45 = 2D, plan 02, program 5001 = 1389, limits 0300 and 0150,
        // second 10 + 6 = 16 = 0x10.
        QCOMPARE(all.mid(6 * 18, 18), QByteArray::fromHex("00010209" "00" "1A0B1E0D2D" "02" "1389" "0300" "0150" "10"));
        // An index past the last record still gets a valid reply, with no data.
        p = ask(0x31, 0, index(7));
        QVERIFY(p.valid);
        QCOMPARE(p.data, QByteArray());
    }

    void userAndProgramTexts()
    {
        const QStringList users = meter->users();
        for (int i = 0; i < users.size(); ++i) {
            const Parsed p = ask(0x37, 0, index(i));
            QVERIFY(p.valid);
            QCOMPARE(p.type, quint8(0x37));
            // Each text ends at its first zero byte. With no zero byte, indexOf gives -1 and
            // left(-1) keeps the whole array.
            const QByteArray bytes = p.data.left(p.data.indexOf('\0'));
            QCOMPARE(Gbk::decode(bytes), users.at(i));
        }
        const QList<MeterProgram> programs = meter->programs();
        // Two requests per program: an even index asks for the location and an odd one for the
        // surface. For example, t = 5 is the surface of program 2.
        for (int t = 0; t < 2 * programs.size(); ++t) {
            const Parsed p = ask(0x38, 0, index(t));
            QVERIFY(p.valid);
            const QString text = Gbk::decode(p.data.left(p.data.indexOf('\0')));
            QCOMPARE(text, t % 2 == 0 ? programs.at(t / 2).location : programs.at(t / 2).surface);
        }
        // The ready-made users include a Chinese name, so the GBK path is exercised.
        QVERIFY(users.contains(QStringLiteral("王芳")));
    }

    void downloadReplacesTheTablesAndClearsTheRecords()
    {
        QVERIFY(!meter->records().isEmpty());
        // Users
        Parsed p = ask(0x32, 1, QByteArray::fromHex("0002"));
        QVERIFY(p.valid);
        QCOMPARE(p.type, quint8(0x32));
        QCOMPARE(p.addition, quint8(1));
        QVERIFY(meter->records().isEmpty());
        QVERIFY(meter->users().isEmpty());
        QCOMPARE(ask(0x32, 0, index(0) + Gbk::encode(QStringLiteral("Anna"))).addition, quint8(0));
        QVERIFY(ask(0x32, 0, index(1) + Gbk::encode(QStringLiteral("张三"))).valid);
        QCOMPARE(meter->users(), (QStringList{QStringLiteral("Anna"), QStringLiteral("张三")}));

        // Plans: one of 2 programs, one of 28 (57 bytes: pieces of 56 and 1)
        QVERIFY(ask(0x33, 1, QByteArray::fromHex("0002")).valid);
        QVERIFY(meter->plans().isEmpty());
        QVERIFY(ask(0x33, 0, index(0) + QByteArray::fromHex("02" "0001" "0003")).valid);
        // A plan packet is one count byte followed by two bytes per program number. 28 programs
        // make 1 + 56 = 57 bytes, sent as 56 and then 1.
        QByteArray big(1, char(28));
        QList<quint16> bigPlan;
        for (int i = 1; i <= 28; ++i) {
            big += FrameCodec::be16(quint32(i));
            bigPlan.append(quint16(i));
        }
        QCOMPARE(big.size(), 57);
        QVERIFY(ask(0x33, 0, index(1) + big.left(56)).valid);
        // After the first piece only the short plan exists; the long one appears only once its
        // last byte has arrived.
        QCOMPARE(meter->plans().size(), 1);
        QVERIFY(ask(0x33, 0, index(1) + big.mid(56)).valid);
        QCOMPARE(meter->plans(), (QList<QList<quint16>>{{1, 3}, bigPlan}));

        // Programs: a short one in one packet, a long one in two (first 52 bytes, then the rest)
        QVERIFY(ask(0x34, 1, QByteArray::fromHex("0002")).valid);
        QVERIFY(meter->programs().isEmpty());
        // A program packet holds the location and the surface, each ended by a comma, then two
        // two-byte limits: 0096 = 150 and 0190 = 400.
        QVERIFY(ask(0x34, 0, index(0) + Gbk::encode(QStringLiteral("冷库,门把手,")) + QByteArray::fromHex("00960190")).valid);
        // Limits 00C8 = 200 and 012C = 300 follow the two texts. The image is longer than 52
        // bytes, so it has to go in two pieces.
        const QByteArray longImage = QByteArray("Conveyor belt number twelve,Return roller surface,") + QByteArray::fromHex("00C8012C");
        QVERIFY(longImage.size() > 52);
        QVERIFY(ask(0x34, 0, index(1) + longImage.left(52)).valid);
        QCOMPARE(meter->programs().size(), 1);
        // A download counts as completed only when the last program's last piece has arrived.
        QCOMPARE(meter->downloadsCompleted(), 0);
        QVERIFY(ask(0x34, 0, index(1) + longImage.mid(52)).valid);
        const QList<MeterProgram> expected{{QStringLiteral("冷库"), QStringLiteral("门把手"), 150, 400},
                                           {QStringLiteral("Conveyor belt number twelve"),
                                            QStringLiteral("Return roller surface"), 200, 300}};
        QCOMPARE(meter->programs(), expected);
        QCOMPARE(meter->downloadsCompleted(), 1);

        // The totals now describe the new tables.
        p = ask(0x31, 1);
        // With no records left and two users, plans and programs, the totals become 0000, 0002,
        // 02, 02.
        QCOMPARE(p.data, QByteArray::fromHex("0000" "0002" "02" "02"));
    }

    void firmwareAnnouncementAndPackets_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("newer, accept newer") << int(SimulatedMeter::FirmwarePolicy::AcceptNewer) << QByteArray::fromHex("01020B") << true;
        QTest::newRow("same, accept newer") << int(SimulatedMeter::FirmwarePolicy::AcceptNewer) << QByteArray::fromHex("01020A") << false;
        QTest::newRow("older, accept newer") << int(SimulatedMeter::FirmwarePolicy::AcceptNewer) << QByteArray::fromHex("000909") << false;
        QTest::newRow("older, always accept") << int(SimulatedMeter::FirmwarePolicy::AlwaysAccept) << QByteArray::fromHex("000909") << true;
        QTest::newRow("newer, always refuse") << int(SimulatedMeter::FirmwarePolicy::AlwaysRefuse) << QByteArray::fromHex("090909") << false;
    }

    void firmwareAnnouncementAndPackets()
    {
        QFETCH(int, policy);
        QFETCH(QByteArray, offered);
        QFETCH(bool, accepted);
        meter->setFirmwarePolicy(SimulatedMeter::FirmwarePolicy(policy));
        // The current version 1.2.10 is 01 02 0A. Offering 01020B is newer, 01020A is the same and
        // 000909 is older.
        meter->setFirmwareVersion(1, 2, 10);
        Parsed p = ask(0x35, 1, index(3) + offered);
        QVERIFY(p.valid);
        QCOMPARE(p.addition, quint8(1));
        // A first data byte of zero in the reply means the meter accepted the offer.
        QCOMPARE(p.data.at(0) == '\0', accepted);
        if (!accepted) {
            QCOMPARE(meter->firmwarePacketsAnnounced(), 0);
            return;
        }
        // A 113-byte image splits into pieces of 56, 56 and 1, which matches the three packets
        // announced with index(3).
        QByteArray image;
        for (int i = 0; i < 113; ++i)
            image.append(char(i));
        for (int k = 0; k < 3; ++k) {
            p = ask(0x35, 0, index(k) + image.mid(k * 56, 56));
            QVERIFY(p.valid);
            QCOMPARE(p.addition, quint8(0));
            // The install is counted only after the third, final packet.
            QCOMPARE(meter->firmwareInstalls(), k == 2 ? 1 : 0);
        }
        QCOMPARE(meter->firmwarePacketsReceived(), 3);
        QCOMPARE(meter->firmwareImage(), image);
        QCOMPARE(meter->firmwareVersion(), offered);
    }

    void singleTestSendsStatusFramesThenAMeasurement_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("measured");
        QTest::newRow("completes") << int(SimulatedMeter::Measurement::Completes) << QList<int>{0, 0, 0} << true;
        QTest::newRow("not ready") << int(SimulatedMeter::Measurement::NotReady) << QList<int>{1} << false;
        QTest::newRow("cancelled on the meter") << int(SimulatedMeter::Measurement::CancelledOnMeter) << QList<int>{0, 0, 0, 2} << false;
    }

    void singleTestSendsStatusFramesThenAMeasurement()
    {
        QFETCH(int, outcome);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, measured);
        meter->setMeasurement(SimulatedMeter::Measurement(outcome), 3, 40);
        const int before = int(meter->records().size());
        send(0x40, 0, QByteArray(2, '\0'));
        QList<int> seen;
        for (int i = 0; i < statuses.size(); ++i) {
            // Each status frame has type 0x40 and a single data byte. Every outcome's status
            // sequence is compared in full.
            const Parsed p = FrameCodec::parse(nextReport());
            QVERIFY(p.valid);
            QCOMPARE(p.type, quint8(0x40));
            QCOMPARE(p.data.size(), 1);
            seen.append(quint8(p.data.at(0)));
        }
        QCOMPARE(seen, statuses);
        // Only a completed test ends with a valid measurement frame. Its first three bytes equal
        // the RLU of the record the meter appends.
        const Parsed last = FrameCodec::parse(nextReport(300));
        QCOMPARE(last.valid, measured);
        if (measured) {
            QVERIFY(last.data.size() >= 10);
            QCOMPARE(meter->records().size(), before + 1);
            QCOMPARE(FrameCodec::readBe(last.data, 0, 3), meter->records().last().rlu);
        }
        QCOMPARE(meter->singleTests(), 1);
    }

    void shutdownPowersTheMeterOff()
    {
        // The same type with addition 1 switches the meter off. After that, reads fail and the
        // port cannot reopen until powerOn.
        send(0x40, 1, QByteArray(2, '\0'));
        QVERIFY(!meter->isPoweredOn());
        unsigned char buffer[64];
        QCOMPARE(port->read(buffer, 64, 100), -1);
        port->close();
        QVERIFY(!port->open());
        meter->powerOn();
        QVERIFY(port->open());
        QVERIFY(ask(0x30, 0).valid);
    }

    void filesComeInPiecesOfFifty_data()
    {
        QTest::addColumn<int>("number");
        for (int n = 0; n < 4; ++n)
            QTest::newRow(qPrintable(QStringLiteral("file %1").arg(n))) << n;
    }

    void filesComeInPiecesOfFifty()
    {
        QFETCH(int, number);
        const QByteArray content = meter->file(number);
        QVERIFY(!content.isEmpty());
        // No content contains a zero byte, so nothing in a piece can end a file early.
        QVERIFY(!content.contains('\0'));
        QByteArray joined;
        int pieces = 0;
        for (;;) {
            const Parsed p = ask(0x42, quint8(number));
            QVERIFY(p.valid);
            QCOMPARE(p.addition, quint8(number));
            QVERIFY(p.data.size() <= 50);
            joined += p.data;
            ++pieces;
            // A piece shorter than 50 bytes ends the file. A file whose size is a multiple of 50
            // therefore ends with an empty piece: 120 bytes gives 50, 50, 20 and 100 bytes gives
            // 50, 50, 0, three pieces each time.
            if (p.data.size() < 50)
                break;
        }
        QCOMPARE(joined, content);
        QCOMPARE(pieces, int(content.size() / 50 + 1));
        // The next request starts the file afresh.
        QCOMPARE(ask(0x42, quint8(number)).data, content.left(50));
    }

    void faultsShapeTheReplies_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        // Connect reply FF 09 30 00 1E E0 A5 DC FE
        QTest::newRow("bad checksum") << int(Fault::BadChecksum) << 7 << 0xDD;
        QTest::newRow("wrong length") << int(Fault::WrongLength) << 1 << 70;
        QTest::newRow("wrong end") << int(Fault::WrongEnd) << 8 << 0x00;
        QTest::newRow("bad start") << int(Fault::BadStart) << 0 << 0x00;
        QTest::newRow("unhandled type") << int(Fault::UnhandledType) << 2 << 0x39;
    }

    void faultsShapeTheReplies()
    {
        QFETCH(int, fault);
        QFETCH(int, offset);
        QFETCH(int, value);
        meter->setFault(Fault(fault), 0x30);
        send(0x30, 0, QByteArray(2, '\0'));
        const QByteArray report = nextReport();
        QCOMPARE(report.size(), 64);
        QCOMPARE(int(quint8(report.at(offset))), value);
        const Parsed p = FrameCodec::parse(report);
        // Only the unhandled-type fault leaves a well-formed frame; the other faults make it fail
        // to parse.
        QCOMPARE(p.valid, Fault(fault) == Fault::UnhandledType);
        // Other command types are not affected.
        QVERIFY(ask(0xEF, 0).valid);
        meter->clearFault();
        QVERIFY(ask(0x30, 0).valid);
    }

    void faultStartsAfterTheGivenReplies()
    {
        // The fault starts only after two normal replies to 0xEF, so the third ping goes
        // unanswered.
        meter->setFault(Fault::NoReply, 0xEF, 2);
        QVERIFY(ask(0xEF, 0).valid);
        QVERIFY(ask(0xEF, 0).valid);
        send(0xEF, 0, QByteArray(2, '\0'));
        QCOMPARE(nextReport(200), QByteArray());
        QVERIFY(ask(0x30, 0).valid);
    }

    void delayedReply()
    {
        meter->setFaultDelay(300);
        meter->setFault(Fault::Delayed);
        QElapsedTimer clock;
        clock.start();
        const Parsed p = ask(0xEF, 0);
        QVERIFY(p.valid);
        // The delay is 300 ms. The 10 ms margin allows for timer granularity, and the 500 ms read
        // time-out still covers the wait.
        QVERIFY(clock.elapsed() >= 290);
    }

    void unpluggedMeterFailsEveryCall()
    {
        send(0xEF, 0, QByteArray(2, '\0'));
        meter->unplug();
        unsigned char buffer[64];
        QCOMPARE(port->read(buffer, 64, 100), -1);
        QCOMPARE(port->write(buffer, 64), -1);
        port->close();
        QVERIFY(!port->open());
        meter->plugIn();
        QVERIFY(port->open());
        // The reply pending when the cable was pulled is gone.
        QCOMPARE(nextReport(100), QByteArray());
    }

    void readyMadeDataSet()
    {
        const QDate today = QDate::currentDate();
        const QList<MeterRecord> records = SimulatedMeter::readyMadeRecords(today);
        QVERIFY2(records.size() >= 300, qPrintable(QString::number(records.size())));
        QCOMPARE(meter->records(), records);
        const int programs = int(SimulatedMeter::readyMadePrograms().size());
        const int users = int(SimulatedMeter::readyMadeUsers().size());
        QSet<QDateTime> times;
        QList<int> perResult(3, 0);
        QSet<int> templatePoints;
        for (int i = 0; i < records.size(); ++i) {
            const MeterRecord &r = records.at(i);
            // Every ready-made record lies within the 61 days before today, with whole seconds,
            // and times strictly increase, so no two are equal.
            QVERIFY(r.time.date() >= today.addDays(-61) && r.time.date() < today);
            QVERIFY(r.time.time().msec() == 0);
            if (i > 0)
                QVERIFY(records.at(i - 1).time < r.time);
            times.insert(r.time);
            QVERIFY(r.user >= 1 && r.user <= users);
            QVERIFY(r.plan >= 1 && r.plan <= SimulatedMeter::readyMadePlans().size());
            // Program numbers either refer to the ready-made programs or fall in 5001 to 5010.
            QVERIFY((r.program >= 1 && r.program <= programs) || (r.program >= 5001 && r.program <= 5010));
            if (r.program >= 5001)
                templatePoints.insert(r.program);
            QVERIFY(r.lower < r.upper);
            // The result follows from the RLU and the two limits. With lower 336 and upper 768, an
            // RLU of 300 gives 0, 500 gives 1 and 900 gives 2.
            const int expected = r.rlu <= r.lower ? 0 : (r.rlu <= r.upper ? 1 : 2);
            QCOMPARE(int(r.result), expected);
            ++perResult[r.result];
            QCOMPARE(r.encode().size(), 18);
        }
        QCOMPARE(times.size(), records.size());
        // Mostly passes, but cautions and fails too, and some template test points.
        QVERIFY(perResult[0] > perResult[1] && perResult[1] > 0 && perResult[2] > 0);
        QVERIFY(!templatePoints.isEmpty());
        // Every text fits the frame as the editors limit it.
        for (const QString &u : SimulatedMeter::readyMadeUsers())
            QVERIFY(Gbk::byteLength(u) <= 10);
        for (const MeterProgram &p : SimulatedMeter::readyMadePrograms())
            QVERIFY(Gbk::byteLength(p.location) <= 30 && Gbk::byteLength(p.surface) <= 30);
    }
};

QTEST_MAIN(TestDeviceSimulatedMeter)
#include "test_device_simulatedmeter.moc"

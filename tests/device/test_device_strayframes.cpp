// Stray, late and out-of-phase frames during a synchronisation and the download that follows:
// the main window, the real engine and the simulated meter, which sends a frame nobody asked
// for right behind one of its replies, while the handler of that reply moves the progress bar.
#include "syncfixture.h"

using Fault = SimulatedMeter::Fault;

namespace {
// A few users, programs and plans on the PC, so that every phase of the download has packets.
void fillTables(const QString &file)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &user : {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy"), QStringLiteral("Di")})
            QVERIFY(q.exec(QStringLiteral("insert into userid values ('%1', '')").arg(user)));
        for (int i = 0; i < 4; ++i)
            QVERIFY(q.exec(QStringLiteral("insert into program values ('Place%1', 'Surface%1', 100, 200, '')").arg(i)));
        for (int i = 0; i < 4; ++i)
            QVERIFY(q.exec(QStringLiteral("insert into plan values ('Plan%1', '1,2,3,4')").arg(i)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// Three records the meter does not hold: stored, they would show up as extra rows.
QByteArray foreignRecords()
{
    QByteArray data;
    for (int i = 0; i < 3; ++i) {
        MeterRecord r;
        r.user = 1;
        r.program = 1;
        r.rlu = 4242;
        r.time = QDateTime(QDate(2001, 2, 3), QTime(4, 5, i));
        data += r.encode();
    }
    return data;
}

QByteArray corrupt(QByteArray frame)
{
    frame[frame.size() - 2] = char(quint8(frame.at(frame.size() - 2)) + 1);
    return frame;
}
}

class TestDeviceStrayFrames : public QObject
{
    Q_OBJECT

private slots:
    void strayFrameWhileTheBarMoves_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("afterReplies");
        QTest::addColumn<QByteArray>("stray");
        const struct
        {
            const char *phase;
            int type;
            int after;
        } phases[] = {
            {"totals", FrameCodec::Records, 0},
            {"program texts", FrameCodec::ProgramUpload, 5},
            {"user texts", FrameCodec::UserUpload, 2},
            {"first records", FrameCodec::Records, 1},
            {"records", FrameCodec::Records, 40},
            {"user download", FrameCodec::UserDownload, 2},
            {"plan download", FrameCodec::PlanDownload, 2},
            {"program download", FrameCodec::ProgramDownload, 2},
        };
        for (const auto &p : phases) {
            // A frame of another phase: records during the download, acknowledgements, a
            // firmware go-ahead and the totals during the upload.
            const bool download = p.type == FrameCodec::UserDownload || p.type == FrameCodec::PlanDownload
                || p.type == FrameCodec::ProgramDownload;
            const QByteArray valid = download
                ? FrameCodec::frame(FrameCodec::Records, 0, foreignRecords())
                : FrameCodec::frame(p.type == FrameCodec::Records ? FrameCodec::PlanDownload : FrameCodec::Records,
                                    p.type == FrameCodec::Records ? 1 : 0, foreignRecords());
            QTest::addRow("%s, valid", p.phase) << p.type << p.after << valid;
            QTest::addRow("%s, corrupt", p.phase) << p.type << p.after << corrupt(valid);
            QTest::addRow("%s, firmware go-ahead", p.phase)
                << p.type << p.after << FrameCodec::frame(FrameCodec::Firmware, 1, QByteArray(2, '\0'));
        }
    }

    void strayFrameWhileTheBarMoves()
    {
        QFETCH(int, type);
        QFETCH(int, afterReplies);
        QFETCH(QByteArray, stray);
        SyncFixture f;
        fillTables(f.data->filePath(QStringLiteral("data.db")));
        QVERIFY(f.open());
        const int total = int(f.meter->records().size());
        f.meter->injectAfter(type, afterReplies, stray);

        // Frames that come while the dialog is up and its bar moving.
        int barMoves = 0;
        QObject::connect(f.engine(), &ComExchange::pkgString, f.scope.get(), [&](bool out) {
            if (!out && f.engine()->progress && f.engine()->progress->isVisible())
                ++barMoves;
        });
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        f.sync();
        QVERIFY(answers.waitDone(2000));
        QTRY_VERIFY_WITH_TIMEOUT(f.engine()->progress == nullptr, 5000);
        QCOMPARE(f.meter->strayCount(), 0);
        QVERIFY(barMoves > 0);

        // The question came once, every record is stored exactly once, the meter was cleared
        // only after that, and it now holds the PC's tables.
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Confirm"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
        QCOMPARE(f.storedRecords(), total);
        QCOMPARE(f.distinctRecords(), total);
        QCOMPARE(f.committedRecords(), total);
        QCOMPARE(f.meter->downloadsCompleted(), 1);
        QCOMPARE(f.meter->users(), (QStringList{"Ann", "Bob", "Cy", "Di"}));
        QCOMPARE(f.meter->programs().size(), 4);
        QCOMPARE(f.meter->plans().size(), 4);

        // Nothing went out twice: every request but the ping is unique.
        QSet<QByteArray> seen;
        for (const SimulatedMeter::Request &r : f.meter->requests()) {
            if (r.type == FrameCodec::Ping)
                continue;
            QVERIFY2(!seen.contains(r.report), qPrintable(r.report.toHex(' ')));
            seen.insert(r.report);
        }
        // The exchange ended as usual: link up, ping running, no message of any kind.
        QVERIFY(f.engine()->connected);
        QVERIFY(f.engine()->pingTimer->isActive());
    }

    void repliesToRequestsNoLongerWaiting_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("afterReplies");
        // The last request of a phase, or one whose repeat can be recognised: the repeat comes
        // while a request of another kind waits.
        QTest::newRow("totals") << int(FrameCodec::Records) << 0;
        QTest::newRow("records") << int(FrameCodec::Records) << 1;
        QTest::newRow("user announcement") << int(FrameCodec::UserDownload) << 0;
        QTest::newRow("last plan") << int(FrameCodec::PlanDownload) << 4;
        QTest::newRow("last program") << int(FrameCodec::ProgramDownload) << 4;
    }

    void repliesToRequestsNoLongerWaiting()
    {
        QFETCH(int, type);
        QFETCH(int, afterReplies);
        SyncFixture f;
        fillTables(f.data->filePath(QStringLiteral("data.db")));
        QVERIFY(f.open());
        const int total = int(f.meter->records().size());
        f.meter->setFault(Fault::Repeated, type, afterReplies);
        QList<bool> links;
        QObject::connect(f.engine(), &ComExchange::comConnected, f.scope.get(), [&](bool up) { links.append(up); });
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        f.sync();
        QVERIFY(answers.waitDone(2000));
        QTRY_VERIFY_WITH_TIMEOUT(f.engine()->progress == nullptr, 5000);
        f.meter->clearFault();
        QTest::qWait(100);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(f.storedRecords(), total);
        QCOMPARE(f.distinctRecords(), total);
        QCOMPARE(f.meter->downloadsCompleted(), 1);
        QCOMPARE(f.meter->users().size(), 4);
        QVERIFY(links.isEmpty());
        QVERIFY(f.engine()->connected);
    }
};

QTEST_MAIN(TestDeviceStrayFrames)
#include "test_device_strayframes.moc"

// Stray, late and out-of-phase frames during a synchronisation and the download that follows:
// the main window, the real engine and the simulated meter, which sends a frame nobody asked
// for right behind one of its replies, while the handler of that reply moves the progress bar.
#include "syncfixture.h"

#include <QStatusBar>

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

// A records reply of the meter's own records from index first on, as the meter sends it.
QByteArray meterReply(const SimulatedMeter &meter, int first, int count = 3)
{
    QByteArray data;
    const QList<MeterRecord> all = meter.records();
    for (int i = first; i < first + count && i < all.size(); ++i)
        data += all.at(i).encode();
    return FrameCodec::frame(FrameCodec::Records, 0, data);
}

// Presses Yes where a box offers it, otherwise OK; every box is logged.
void answerEverything(DialogAnswerer &answers, int boxes)
{
    for (int i = 0; i < boxes; ++i)
        answers.then([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            QAbstractButton *button = box->button(QMessageBox::Yes);
            (button ? button : box->button(QMessageBox::Ok))->click();
            return true;
        });
}

// Stored records whose location, surface or user are not the meter's texts for that record's
// own program and user numbers.
int misnamedRecords(const QList<MeterRecord> &records, const QList<MeterProgram> &programs, const QStringList &users)
{
    QHash<QString, QStringList> stored;
    QSqlQuery all(QStringLiteral("select TestDate, TestTime, Location, Surface, UserID from value"));
    while (all.next())
        stored.insert(all.value(0).toString() + QLatin1Char(' ') + all.value(1).toString(),
                      {all.value(2).toString(), all.value(3).toString(), all.value(4).toString()});
    int wrong = 0;
    for (const MeterRecord &r : records) {
        const QString key = r.time.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
            + r.time.time().toString(QStringLiteral("HH:mm:ss"));
        if (!stored.contains(key) || r.program < 1 || r.program > programs.size())
            continue;
        const MeterProgram &p = programs.at(r.program - 1);
        const QStringList expected{p.location, p.surface, users.value(r.user - 1)};
        wrong += stored.value(key) == expected ? 0 : 1;
    }
    return wrong;
}

enum class Stray { LastRepeated, EarlyRepeatedLater, ForeignBeforeReply, ExtraAfterLast, ProgramTextRepeated, UserTextRepeated };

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

    // Records replies carry no index: a frame of the records' type that no request asked for
    // would be counted as the answer to the next request, and the meter cleared one reply short.
    void recordsFramesNobodyAskedFor_data()
    {
        QTest::addColumn<int>("stray");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("the last reply repeated") << int(Stray::LastRepeated) << true;
        QTest::newRow("an early reply repeated later") << int(Stray::EarlyRepeatedLater) << true;
        QTest::newRow("a foreign records frame before a reply") << int(Stray::ForeignBeforeReply) << false;
        QTest::newRow("a foreign records frame after the last reply") << int(Stray::ExtraAfterLast) << true;
        QTest::newRow("a program text repeated") << int(Stray::ProgramTextRepeated) << true;
        QTest::newRow("a user text repeated") << int(Stray::UserTextRepeated) << true;
    }

    void recordsFramesNobodyAskedFor()
    {
        QFETCH(int, stray);
        QFETCH(bool, cleared);
        SyncFixture f;
        fillTables(f.data->filePath(QStringLiteral("data.db")));
        QVERIFY(f.open());
        const int total = int(f.meter->records().size());
        QVERIFY(total > 30);
        const int recordReplies = (total + 2) / 3;
        // The meter's own setup; a download replaces it.
        const QList<MeterProgram> programs = f.meter->programs();
        const QStringList users = f.meter->users();
        const QList<MeterRecord> meterRecords = f.meter->records();
        switch (Stray(stray)) {
        case Stray::LastRepeated:
            // The totals request counts among the records requests.
            f.meter->setFault(Fault::Repeated, FrameCodec::Records, recordReplies);
            break;
        case Stray::EarlyRepeatedLater:
            f.meter->injectAfter(FrameCodec::Records, 6, meterReply(*f.meter, 3));
            break;
        case Stray::ForeignBeforeReply:
            f.meter->injectAfter(FrameCodec::Records, 4, FrameCodec::frame(FrameCodec::Records, 0, foreignRecords()), -1);
            break;
        case Stray::ExtraAfterLast:
            f.meter->injectAfter(FrameCodec::Records, recordReplies, FrameCodec::frame(FrameCodec::Records, 0, foreignRecords()), 20);
            break;
        case Stray::ProgramTextRepeated:
            f.meter->setFault(Fault::Repeated, FrameCodec::ProgramUpload, 3);
            break;
        case Stray::UserTextRepeated:
            f.meter->setFault(Fault::Repeated, FrameCodec::UserUpload, 1);
            break;
        }
        DialogAnswerer answers;
        answerEverything(answers, 1);
        f.sync();
        QVERIFY(answers.waitDone(5000));
        QTRY_VERIFY_WITH_TIMEOUT(f.engine()->progress == nullptr, 5000);
        QTest::qWait(200);
        QCOMPARE(answers.seen().size(), 1);
        if (cleared) {
            // Recovered: exactly the meter's records, each once, named as the meter names them.
            QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
            QCOMPARE(f.meter->downloadsCompleted(), 1);
            QCOMPARE(f.storedRecords(), total);
            QCOMPARE(f.distinctRecords(), total);
            QCOMPARE(f.committedRecords(), total);
            QCOMPARE(f.window->statusBar()->currentMessage(),
                     QStringLiteral("Synchronization: %1 records received, %1 new, 0 already stored, 0 skipped as deleted. "
                                    "The device was cleared.")
                         .arg(total));
        } else {
            // Not settled: the operator is told and never asked; the meter keeps everything.
            QCOMPARE(answers.seen().first().title, QStringLiteral("Synchronization"));
            QVERIFY2(answers.seen().first().text.contains(QStringLiteral("out of step")), qPrintable(answers.seen().first().text));
            QCOMPARE(f.meter->downloadsCompleted(), 0);
            QCOMPARE(int(f.meter->records().size()), total);
            QVERIFY2(f.window->statusBar()->currentMessage().endsWith(QStringLiteral("The device keeps its records.")),
                     qPrintable(f.window->statusBar()->currentMessage()));
        }
        QCOMPARE(misnamedRecords(meterRecords, programs, users), 0);
        QVERIFY(f.engine()->connected);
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

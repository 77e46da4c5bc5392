// Two PCs on one server database: two program instances, each with its own data folder and its
// own simulated meter, synchronise at the same moment records that partly overlap (the same
// meter's records reached both PCs). Each record must be stored once and none lost.
//
// The instances are this same executable started again with --sync-instance, each a complete
// program (main window, real engine, simulated meter) in its own process.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "device/comexchange.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "store/database.h"
#include "store/installation.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>
#include <cstdio>
#include <cstring>

namespace {

constexpr quint32 meterIndex = 0x2A3B4C;
const QDateTime firstTime(QDate(2025, 3, 1), QTime(8, 0, 0));

// Record n of the shared meter history: one a minute, varied enough to be realistic.
MeterRecord historyRecord(int n)
{
    MeterRecord r;
    r.user = 0;
    r.program = 0;
    r.plan = quint8(n % 4);
    r.rlu = quint32(100 + n * 7);
    r.result = quint8(n % 3);
    r.lower = 150;
    r.upper = 300;
    r.time = firstTime.addSecs(qint64(n) * 60);
    return r;
}

// One program instance: synchronises records [first, first + count) of the history into the
// database of its data folder (KORAVEX_DATA_DIR), answers No to clearing the meter, and exits 0
// when the synchronisation ran to its end.
int runInstance(int argc, char **argv)
{
    QApplication app(argc, argv);
    Startup::configureApplication();
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const QString goFile = QString::fromLocal8Bit(argv[4]);
    auto meter = std::make_shared<SimulatedMeter>(SimulatedMeter::DataSet::Empty);
    meter->setIndexNumber(meterIndex);
    QList<MeterRecord> records;
    for (int n = first; n < first + count; ++n)
        records.append(historyRecord(n));
    meter->setRecords(records);
    PortFactory::useSimulatedMeter(meter);
    int result = 0;
    {
        MainWindow window;
        if (!window.startOk)
            return 3;
        window.show();
        window.connectAct->trigger();
        if (!QTest::qWaitFor([&] { return window.exchangePage->connected; }, 10000))
            return 4;
        // Both instances start their synchronisation together.
        std::printf("ready\n");
        std::fflush(stdout);
        if (!QTest::qWaitFor([&] { return QFile::exists(goFile); }, 60000))
            return 5;
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::No);
        window.exchangePage->syncButton->click();
        if (!answers.waitDone(120000))
            result = 6;
        else if (answers.seen().at(0).text != QLatin1String("Clear all data on the device?"))
            result = 7;
    }
    PortFactory::useRealMeter();
    return result;
}

}

class TestDeviceConcurrent : public QObject
{
    Q_OBJECT

private slots:
    void twoInstancesSynchroniseOverlappingRecordsAtOnce()
    {
        if (!TestDataDir::onServer())
            QSKIP("two PCs share a database only on a server");
        TestDataDir first;
        first.writeSettings(QStringLiteral("en"));
        // The second PC: its own data folder, the same server database.
        QTemporaryDir secondDir;
        QVERIFY(Installation::provision(secondDir.path() + QLatin1Char('/')));
        {
            QFile ini(secondDir.filePath(QStringLiteral("settings.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write("[General]\nlanguage=en\ndatabase=\"" + first.databaseSetting().toUtf8() + "\"\n");
        }

        // Records 0..899 on the first meter, 300..1199 on the second: 600 reach both PCs.
        const int total = 1200;
        const QString go = first.filePath(QStringLiteral("go"));
        QProcess a, b;
        const QList<std::tuple<QProcess *, QString, int>> instances{{&a, first.path(), 0},
                                                                    {&b, secondDir.path(), 300}};
        for (const auto &[process, dir, from] : instances) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KORAVEX_DATA_DIR"), dir);
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--sync-instance"), QString::number(from), QStringLiteral("900"), go});
        }
        for (QProcess *p : {&a, &b})
            QVERIFY(QTest::qWaitFor([p] { return p->canReadLine() || p->state() == QProcess::NotRunning; }, 60000));
        QVERIFY(a.readLine().startsWith("ready"));
        QVERIFY(b.readLine().startsWith("ready"));
        QFile(go).open(QIODevice::WriteOnly);
        for (QProcess *p : {&a, &b}) {
            QVERIFY(p->waitForFinished(180000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }

        QSqlDatabase db = first.addConnection(QStringLiteral("check"));
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select vindex, TestDate, TestTime, RLU from value")));
            QSet<QString> seen;
            int rows = 0;
            while (q.next()) {
                ++rows;
                QCOMPARE(q.value(0).toLongLong(), qint64(meterIndex));
                seen.insert(q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString());
            }
            QCOMPARE(rows, total);
            QCOMPARE(int(seen.size()), total);
            for (int n = 0; n < total; ++n) {
                const QDateTime at = historyRecord(n).time;
                QVERIFY2(seen.contains(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), qPrintable(at.toString()));
            }
            // Each PC's entry counts what it stored and what the other had stored already: each
            // record is stored once between them, and each of the shared ones found once.
            QVERIFY(q.exec(QStringLiteral("select Details from audit where Event = 'synchronisation'")));
            qint64 received = 0, stored = 0, duplicates = 0;
            int entries = 0;
            while (q.next()) {
                const QJsonObject details = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                received += details.value(QStringLiteral("received")).toInteger();
                stored += details.value(QStringLiteral("stored")).toInteger();
                duplicates += details.value(QStringLiteral("duplicates")).toInteger();
                ++entries;
            }
            QCOMPARE(entries, 2);
            QCOMPARE(received, 1800);
            QCOMPARE(stored, total);
            QCOMPARE(duplicates, 600);
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--sync-instance") == 0)
        return runInstance(argc, argv);
    QApplication app(argc, argv);
    TestDeviceConcurrent test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_device_concurrent.moc"

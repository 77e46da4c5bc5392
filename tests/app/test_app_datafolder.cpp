// What the user is told about the data folder and the meter link: an unusable data folder is
// named as such (a second instance is still told it is one), the link state stays in the status
// bar, and the desktop launcher prepares the data folder only when there is none yet.
#include "app/mainwindow.h"
#include "app/singleinstance.h"
#include "device/comexchange.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

// Restores KORAVEX_DATA_DIR when the test ends.
class DataDirOverride
{
public:
    explicit DataDirOverride(const QString &dir)
        : previous(qgetenv("KORAVEX_DATA_DIR"))
    {
        qputenv("KORAVEX_DATA_DIR", dir.toLocal8Bit());
    }
    ~DataDirOverride() { qputenv("KORAVEX_DATA_DIR", previous); }

private:
    QByteArray previous;
};

}

class TestAppDataFolder : public QObject
{
    Q_OBJECT

private slots:
    void unusableDataFolderIsNamed_data()
    {
        QTest::addColumn<QString>("under");
        // A file where a folder of the path should be: nothing can be created there, whoever runs it.
        QTest::newRow("parent is a file") << "blocker/data/";
        QTest::newRow("folder is a file") << "blocker/";
    }

    void unusableDataFolderIsNamed()
    {
        QFETCH(QString, under);
        TestDataDir data;
        writeFile(data.filePath(QStringLiteral("blocker")), "not a folder");
        const QString folder = data.filePath(under);
        DataDirOverride override(folder);

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        {
            MainWindow w;
            QVERIFY(!w.startOk);
        }
        QCOMPARE(answers.seen().size(), 1);
        // Without a readable settings file the language is the default one, Chinese.
        QCOMPARE(answers.seen().at(0).title, QString::fromUtf8("错误！"));
        QCOMPARE(int(answers.seen().at(0).icon), int(QMessageBox::Critical));
        QCOMPARE(answers.seen().at(0).text,
                 QString::fromUtf8("无法创建或写入数据文件夹 %1。").arg(QDir::toNativeSeparators(folder)));
    }

    void linkStateStaysInTheStatusBar()
    {
        auto meter = std::make_shared<SimulatedMeter>();
        PortFactory::useSimulatedMeter(meter);
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        {
            MainWindow w;
            QVERIFY(w.startOk);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.connectAct->trigger();
            QVERIFY(w.exchangePage->connected);
            QVERIFY(w.linkStateLabel);
            QCOMPARE(w.linkStateLabel->text(), QStringLiteral("Connected."));

            // What the pointer passing over a tool bar button does: its empty status tip.
            QStatusTipEvent hover{QString()};
            QApplication::sendEvent(&w, &hover);
            QCOMPARE(w.statusBar()->currentMessage(), QString());
            QVERIFY(w.linkStateLabel->isVisibleTo(&w));
            QCOMPARE(w.linkStateLabel->text(), QStringLiteral("Connected."));
            QStatusTipEvent other(QStringLiteral("Create a new KORAVEX statistics file"));
            QApplication::sendEvent(&w, &other);
            QVERIFY(w.linkStateLabel->isVisibleTo(&w));
            QCOMPARE(w.linkStateLabel->text(), QStringLiteral("Connected."));

            w.connectAct->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(w.linkStateLabel->text(), QStringLiteral("Disconnected."), 2000);
            QApplication::sendEvent(&w, &hover);
            QVERIFY(w.linkStateLabel->isVisibleTo(&w));
            QCOMPARE(w.linkStateLabel->text(), QStringLiteral("Disconnected."));
        }
        PortFactory::useRealMeter();
    }

    void launcherProvisionsOnFirstUseOnly_data()
    {
        QTest::addColumn<QString>("where");  // how the folder is named: "override", "xdg" or "home"
        QTest::addColumn<QString>("state");  // "none", "empty" (no data.db) or "ready"
        QTest::addColumn<bool>("provisions");
        for (const char *where : {"override", "xdg", "home"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, first use").arg(where))) << where << "none" << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, data.db gone").arg(where))) << where << "empty" << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, ready").arg(where))) << where << "ready" << false;
        }
    }

    void launcherProvisionsOnFirstUseOnly()
    {
        QFETCH(QString, where);
        QFETCH(QString, state);
        QFETCH(bool, provisions);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString home = tmp.filePath(QStringLiteral("home"));
        const QString xdg = tmp.filePath(QStringLiteral("xdg"));
        QString folder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KORAVEX_DATA_DIR"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("HOME"), home);
        if (where == QLatin1String("override")) {
            folder = tmp.filePath(QStringLiteral("portable"));
            env.insert(QStringLiteral("KORAVEX_DATA_DIR"), folder);
        } else if (where == QLatin1String("xdg")) {
            folder = xdg + QStringLiteral("/KORAVEX");
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
        } else {
            folder = home + QStringLiteral("/.local/share/KORAVEX");
        }
        if (state != QLatin1String("none"))
            QVERIFY(QDir().mkpath(folder));
        if (state == QLatin1String("ready"))
            writeFile(folder + QStringLiteral("/data.db"), "");

        // The launcher runs the program by name; a stand-in notes each start's arguments.
        const QString bin = tmp.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString log = tmp.filePath(QStringLiteral("starts.log"));
        writeFile(bin + QStringLiteral("/koravex"),
                  QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(log).toLocal8Bit());
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/koravex"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));

        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral("/bin/sh"),
                       {TestPaths::source(QStringLiteral("packaging/koravex-launcher")), QStringLiteral("--simulated-meter")});
        QVERIFY(launcher.waitForFinished(20000));
        QCOMPARE(launcher.exitCode(), 0);
        QFile starts(log);
        QVERIFY(starts.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(starts.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expected;
        if (provisions)
            expected << QStringLiteral("--provision");
        expected << QStringLiteral("--simulated-meter");
        QCOMPARE(lines, expected);

        // The launcher's idea of the folder is the program's: the real program provisions there.
        if (state == QLatin1String("none")) {
            QProcess program;
            env.insert(QStringLiteral("PATH"), env.value(QStringLiteral("PATH")).section(QLatin1Char(':'), 1));
            program.setProcessEnvironment(env);
            program.start(TestPaths::binary(), {QStringLiteral("--provision")});
            QVERIFY(program.waitForFinished(20000));
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(),
                     QDir::toNativeSeparators(QDir::cleanPath(folder) + QLatin1Char('/')));
            QVERIFY(QFile::exists(folder + QStringLiteral("/data.db")));
        }
    }

    // Provisioning that fails (an unwritable home, a full disk) must not end in silence: from a
    // desktop menu nobody reads standard error, so the program starts and says what is wrong.
    void launcherStartsTheProgramWhenProvisioningFails()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), tmp.filePath(QStringLiteral("unmade")));
        const QString bin = tmp.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString log = tmp.filePath(QStringLiteral("starts.log"));
        writeFile(bin + QStringLiteral("/koravex"),
                  QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n"
                                 "if [ \"$1\" = --provision ]; then echo 'cannot create' >&2; exit 1; fi\nexit 3\n")
                      .arg(log)
                      .toLocal8Bit());
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/koravex"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));

        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral("/bin/sh"), {TestPaths::source(QStringLiteral("packaging/koravex-launcher")),
                                                   QStringLiteral("--simulated-meter")});
        QVERIFY(launcher.waitForFinished(20000));
        // The program's own exit code, as when provisioning went well.
        QCOMPARE(launcher.exitCode(), 3);
        QFile starts(log);
        QVERIFY(starts.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(starts.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("--provision"), QStringLiteral("--simulated-meter")}));
    }

    // The program started without the launcher makes the folder itself: its owner's alone too.
    void startMakesAPrivateDataFolder()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString folder = tmp.filePath(QStringLiteral("new/KORAVEX"));
        {
            SingleInstance guard(folder + QLatin1Char('/'));
            QVERIFY(guard.acquire());
        }
        const QFile::Permissions p = QFileInfo(folder).permissions();
        QVERIFY(p & QFile::ReadOwner && p & QFile::WriteOwner && p & QFile::ExeOwner);
        QCOMPARE(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                      | QFile::ExeOther),
                 QFile::Permissions());
    }
};

QTEST_MAIN(TestAppDataFolder)
#include "test_app_datafolder.moc"

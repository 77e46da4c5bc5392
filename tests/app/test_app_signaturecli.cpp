// `koravex --verify-signature FILE` as a maker or a site checks an image before publishing or
// mirroring it: the same keys and the same signature form as the firmware upgrade, an exit code
// for each outcome.
#include "store/appsettings.h"
#include "tests/support/testenv.h"
#include "tests/support/testsigner.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// Runs the built program as a separate process with --verify-signature on a firmware image beside
// its .sig file, and checks the exit code and message for each outcome. The signer member holds
// the key pair behind the "good" signatures.
class TestAppSignatureCli : public QObject
{
    Q_OBJECT

    TestSigner signer;

    // Starts the program binary and waits up to 60 seconds. It returns -1 on a timeout or when the
    // process did not exit normally, so a crash never matches an expected code. The output buffers
    // are filled only when the process finished.
    static int run(const QStringList &arguments, QByteArray *output, QByteArray *errorOutput)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are removed so the child does not inherit the test's display setup; the
        // command line path has to work without them.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), arguments);
        if (!p.waitForFinished(60000))
            return -1;
        *output = p.readAllStandardOutput();
        *errorOutput = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // True only when the file opened and every byte was written; a short write counts as failure.
    static bool write(const QString &name, const QByteArray &bytes)
    {
        QFile file(name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    // Every row below signs with this key pair, so nothing is worth running if it could not be
    // made.
    void initTestCase() { QVERIFY(signer.valid()); }

    // Each row sets how the .sig file is made, whether the image exists, whether the signer's
    // public key is in the settings, the exit code and a fragment of the output. Code 0 means
    // valid, 1 means checked but not valid, and 2 means it could not check, as with a missing
    // image or .sig.
    void exitCodes_data()
    {
        QTest::addColumn<QString>("signature");  // "good", "stranger", "other", "base64", "none"
        QTest::addColumn<bool>("imagePresent");
        QTest::addColumn<bool>("keyAdded");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("signed by an added key") << "good" << true << true << 0 << QByteArray(": valid signature");
        QTest::newRow("key not added") << "good" << true << false << 1 << QByteArray("no valid signature");
        QTest::newRow("signed by an unknown key")
            << "stranger" << true << true << 1 << QByteArray("no valid signature");
        QTest::newRow("signature of another image") << "other" << true << true << 1 << QByteArray("no valid signature");
        QTest::newRow("signature as base64") << "base64" << true << true << 1 << QByteArray("no valid signature");
        QTest::newRow("no signature file") << "none" << true << true << 2 << QByteArray("signature file");
        QTest::newRow("no image") << "good" << false << true << 2 << QByteArray("Cannot read");
    }
    void exitCodes()
    {
        QFETCH(QString, signature);
        QFETCH(bool, imagePresent);
        QFETCH(bool, keyAdded);
        QFETCH(int, code);
        QFETCH(QByteArray, says);
        // A fresh data folder for each row, with English settings so the expected fragments match
        // the program's words.
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        if (keyAdded) {
            // Stores the signer's public key under the firmware keys entry of the settings file
            // that the child process reads. The "key not added" row skips this, so a correct
            // signature still gives code 1.
            QSettings(AppSettings::fileName(data.path()), QSettings::IniFormat)
                .setValue(QString::fromLatin1(AppSettings::firmwareKeysKey), signer.publicKey());
        }
        const QString image = data.filePath(QStringLiteral("ATP.bin"));
        // A fixed header followed by 400 bytes of 0x33; the "good" signature covers exactly these
        // bytes.
        const QByteArray bytes = QByteArray("KVX-I0?1?0?2?1?5") + QByteArray(400, '\x33');
        if (imagePresent)
            QVERIFY(write(image, bytes));
        QByteArray sig;
        // "stranger" signs with a new TestSigner whose key is never stored. "other" signs the
        // image plus one extra byte. "base64" writes a correct signature in base64 text, and its
        // row expects code 1.
        if (signature == QLatin1String("good"))
            sig = signer.sign(bytes);
        else if (signature == QLatin1String("stranger"))
            sig = TestSigner().sign(bytes);
        else if (signature == QLatin1String("other"))
            sig = signer.sign(bytes + "x");
        else if (signature == QLatin1String("base64"))
            sig = signer.sign(bytes).toBase64();
        // With "none" no .sig is written, which the command reports with code 2 rather than 1.
        if (signature != QLatin1String("none"))
            QVERIFY(write(image + QStringLiteral(".sig"), sig));

        QByteArray out, err;
        QCOMPARE(run({QStringLiteral("--verify-signature"), image}, &out, &err), code);
        // The expected words may be on either stream, so both are searched; a failure prints the
        // whole output.
        QVERIFY2((out + err).contains(says), (out + err).constData());
    }

    void wrongUse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no file") << QStringList{QStringLiteral("--verify-signature")};
        QTest::newRow("two files") << QStringList{QStringLiteral("--verify-signature"), QStringLiteral("a"),
                                                  QStringLiteral("b")};
    }
    // No file, or one file too many: exit 2, the usage message naming the option on stderr, and
    // nothing on stdout.
    void wrongUse()
    {
        QFETCH(QStringList, arguments);
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        QByteArray out, err;
        QCOMPARE(run(arguments, &out, &err), 2);
        QVERIFY2(err.contains("--verify-signature"), err.constData());
        QVERIFY(out.isEmpty());
    }

    // The help text must list the option with its FILE argument and exit 0.
    void listedInTheHelp()
    {
        QByteArray out, err;
        QCOMPARE(run({QStringLiteral("--help")}, &out, &err), 0);
        QVERIFY2(out.contains("--verify-signature FILE"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestAppSignatureCli)
#include "test_app_signaturecli.moc"

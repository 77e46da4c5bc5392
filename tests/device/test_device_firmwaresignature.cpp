// Which signatures make a firmware image the maker's: the keys the program trusts and the
// signature file's one accepted form.
#include "device/firmwaresignature.h"
#include "store/appsettings.h"
#include "tests/support/testenv.h"
#include "tests/support/testsigner.h"

#include <QSettings>
#include <QtTest>

class TestDeviceFirmwareSignature : public QObject
{
    Q_OBJECT

    TestSigner first;
    TestSigner second;
    // The signed image is a 16-byte header with version digits at offsets 5 to 15, followed by 300
    // filler bytes.
    const QByteArray image = QByteArray("KVX-I0?1?0?2?1?5") + QByteArray(300, '\x5a');

private slots:
    // Both signers must hold a key pair, otherwise every later row would fail for the wrong
    // reason.
    void initTestCase()
    {
        QVERIFY(first.valid());
        QVERIFY(second.valid());
    }

    // parsePublicKey takes the complete base64 key as TestSigner gives it, with blanks around it
    // trimmed. For any other text it returns an empty array, which the test reads as refusal.
    void publicKeyForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        const QString key = first.publicKey();
        QTest::newRow("PEM body") << key << true;
        QTest::newRow("with blanks around") << QStringLiteral("  %1 \n").arg(key) << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not base64") << QStringLiteral("MCow!BQYDK2Vw") << false;
        QTest::newRow("cut short") << key.left(40) << false;
        // The last 32 bytes of the decoded key, re-encoded on their own, are refused without the
        // structure around them.
        QTest::newRow("raw 32 bytes") << QString::fromLatin1(
            QByteArray::fromBase64(key.toLatin1()).right(32).toBase64())
                                      << false;
        // One extra byte after a complete key is refused as well, so the decoded length must match
        // exactly.
        QTest::newRow("trailing bytes") << QString::fromLatin1(
            (QByteArray::fromBase64(key.toLatin1()) + "x").toBase64())
                                        << false;
        // An X25519 key has the same length and layout but is no signing key.
        QTest::newRow("X25519 key") << QStringLiteral("MCowBQYDK2VuAyEAYxvkG8X9ywyScexI90oY4qihtTGrtdM2d9CUjHSMhTk=")
                                    << false;
    }
    void publicKeyForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(!FirmwareSignature::parsePublicKey(text).isEmpty(), accepted);
    }

    // verify takes the signature as raw bytes. Its base64 text, or the same bytes plus a newline,
    // count as a different signature.
    void verification_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("valid");
        const QByteArray good = second.sign(image);
        QTest::newRow("by the second trusted key") << good << true;
        // A signature by either listed key passes, wherever that key stands in the list.
        QTest::newRow("by the first trusted key") << first.sign(image) << true;
        // A fresh TestSigner has its own key pair, which is in no list here.
        QTest::newRow("by an unknown key") << TestSigner().sign(image) << false;
        QTest::newRow("of another image") << second.sign(image + "x") << false;
        QTest::newRow("base64") << good.toBase64() << false;
        QTest::newRow("one byte more") << good + "\n" << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void verification()
    {
        QFETCH(QByteArray, signature);
        QFETCH(bool, valid);
        const QList<QByteArray> keys{FirmwareSignature::parsePublicKey(first.publicKey()),
                                     FirmwareSignature::parsePublicKey(second.publicKey())};
        QCOMPARE(FirmwareSignature::verify(image, signature, keys), valid);
        // Without a key nothing is valid.
        QVERIFY(!FirmwareSignature::verify(image, signature, {}));
    }

    // The setting lists keys separated by commas, with blanks allowed after a comma. A part that
    // does not parse as a key is left out, and the others still count.
    void keysFromTheSettings_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("firstTrusted");
        QTest::addColumn<bool>("secondTrusted");
        const QString a = first.publicKey();
        const QString b = second.publicKey();
        QTest::newRow("none") << QString() << false << false;
        QTest::newRow("one") << a << true << false;
        QTest::newRow("two, comma-separated") << a + QStringLiteral(", ") + b << true << true;
        QTest::newRow("an unreadable one is left out") << QStringLiteral("nonsense, ") + b << false << true;
    }
    void keysFromTheSettings()
    {
        QFETCH(QString, setting);
        QFETCH(bool, firstTrusted);
        QFETCH(bool, secondTrusted);
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        // An empty setting writes no line, so the "none" row checks the list with no firmwareKeys
        // entry at all.
        if (!setting.isEmpty()) {
            // Written as an operator types it, not as QSettings would quote it.
            QFile file(AppSettings::fileName(data.path()));
            QVERIFY(file.open(QIODevice::Append));
            file.write("\nfirmwareKeys=" + setting.toLatin1() + "\n");
        }
        const QList<QByteArray> keys = FirmwareSignature::trustedKeys(data.path());
        // The maker's own key is always there and always first.
        QVERIFY(!keys.isEmpty());
        QVERIFY(!keys.first().isEmpty());
        // The list holds the built-in key plus one entry per readable key in the setting, so its
        // size is 1, 2 or 3 across the rows.
        QCOMPARE(keys.size(), 1 + int(firstTrusted) + int(secondTrusted));
        // Neither test key is the built-in one, so a signature by either passes only when the
        // setting lists it.
        QCOMPARE(FirmwareSignature::verify(image, first.sign(image), keys), firstTrusted);
        QCOMPARE(FirmwareSignature::verify(image, second.sign(image), keys), secondTrusted);
    }
};

QTEST_GUILESS_MAIN(TestDeviceFirmwareSignature)
#include "test_device_firmwaresignature.moc"

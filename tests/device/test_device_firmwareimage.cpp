// The byte work of the firmware upgrade: packet count and cutting, version bytes, announcement
// and the digest check that decides whether an image may reach the meter.
#include "device/firmwareimage.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {
// Byte i is (i*7+3) mod 256. Because 7 is odd, any 256 consecutive bytes all differ, so a packet
// cut at the wrong offset never equals the slice expected.
QByteArray imageOf(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    return image;
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
}

class TestDeviceFirmwareImage : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the count to the size divided by 56, rounded up. 57 bytes give one full packet
    // and one of a single byte, 113 give three, and zero bytes give none.
    void packetCountRoundsUp_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<quint32>("packets");
        QTest::newRow("empty") << qint64(0) << 0u;
        QTest::newRow("one byte") << qint64(1) << 1u;
        QTest::newRow("one packet") << qint64(56) << 1u;
        QTest::newRow("one more") << qint64(57) << 2u;
        QTest::newRow("112") << qint64(112) << 2u;
        QTest::newRow("113") << qint64(113) << 3u;
        // maximumSize yields 65535 packets, the largest count two bytes can hold.
        QTest::newRow("largest") << FirmwareImage::maximumSize << 65535u;
    }
    void packetCountRoundsUp()
    {
        QFETCH(qint64, size);
        QFETCH(quint32, packets);
        QCOMPARE(FirmwareImage::packetCount(size), packets);
    }

    // Each row lists the payload length expected in each packet in turn. The last packet holds
    // whatever remains, so 113 bytes are cut into 56, 56 and 1.
    void packetsCarryIndexAndBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("payloads");
        QTest::newRow("112") << 112 << QList<int>{56, 56};
        QTest::newRow("113") << 113 << QList<int>{56, 56, 1};
        QTest::newRow("20") << 20 << QList<int>{20};
    }
    void packetsCarryIndexAndBytes()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, payloads);
        const QByteArray image = imageOf(size);
        QCOMPARE(FirmwareImage::packetCount(size), quint32(payloads.size()));
        QByteArray joined;
        for (int i = 0; i < payloads.size(); ++i) {
            const QByteArray packet = FirmwareImage::packet(image, quint32(i));
            // A packet is its two-byte index followed by the image slice that starts at index
            // times 56.
            QCOMPARE(packet.size(), 2 + payloads.at(i));
            QCOMPARE(quint8(packet.at(0)), quint8(i >> 8));
            QCOMPARE(quint8(packet.at(1)), quint8(i & 0xFF));
            QCOMPARE(packet.mid(2), image.mid(i * 56, payloads.at(i)));
            joined += packet.mid(2);
        }
        // Joining the payloads in index order must give back the whole image, so no byte is
        // dropped or repeated at a packet boundary.
        QCOMPARE(joined, image);
    }

    void packetIndexIsBigEndian()
    {
        const QByteArray image = imageOf(300 * 56);
        // Index 258 is 0x0102, so the high byte 01 comes first. An image of 300 packets puts that
        // index inside the image.
        const QByteArray packet = FirmwareImage::packet(image, 258);
        QCOMPARE(packet.left(2), QByteArray::fromHex("0102"));
        QCOMPARE(packet.mid(2), image.mid(258 * 56, 56));
    }

    // Only offsets 5 to 15 matter. The characters at offsets 5, 7, 9, 11, 13 and 15 form three
    // two-digit numbers, and the bytes between them are ignored. So "0?1?0?2?1?5" gives 1, 2 and
    // 15, which is 01 02 0f.
    void versionBytes_data()
    {
        QTest::addColumn<QByteArray>("offsets5to15");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("digits with fillers") << QByteArray("0?1?0?2?1?5") << QByteArray::fromHex("01020f");
        QTest::newRow("other fillers") << QByteArray("0x1.0Z2-1\xff" "5") << QByteArray::fromHex("01020f");
        QTest::newRow("99.99.00") << QByteArray("9a9b9c9d0e0") << QByteArray::fromHex("636300");
        // Not digits: the arithmetic still holds, modulo 256.
        QTest::newRow("zero bytes") << QByteArray(11, '\0') << QByteArray::fromHex("f0f0f0");
        // Each number is (first - '0') * 10 + (second - '0') taken modulo 256. For zero bytes that
        // is -48*10 - 48 = -528, which is 240 or f0. For 0xff bytes it is 207*10 + 207 = 2277,
        // which is 229 or e5.
        QTest::newRow("high bytes") << QByteArray(11, '\xff') << QByteArray::fromHex("e5e5e5");
    }
    void versionBytes()
    {
        QFETCH(QByteArray, offsets5to15);
        QFETCH(QByteArray, version);
        // The five-byte prefix places the row's bytes at offsets 5 to 15. The tail shows that
        // later bytes leave the result unchanged.
        const QByteArray image = QByteArray("HEAD.") + offsets5to15 + QByteArray("tail of the image");
        QCOMPARE(FirmwareImage::versionBytes(image), version);
    }

    void shortImageHasNoVersion()
    {
        // Sixteen bytes is the shortest image that reaches offset 15. One byte fewer yields no
        // version bytes, and sizeAcceptable refuses it, as it refuses an empty image.
        QVERIFY(FirmwareImage::versionBytes(imageOf(15)).isEmpty());
        QCOMPARE(FirmwareImage::versionBytes(imageOf(16)).size(), 3);
        QVERIFY(!FirmwareImage::sizeAcceptable(0));
        QVERIFY(!FirmwareImage::sizeAcceptable(15));
        QVERIFY(FirmwareImage::sizeAcceptable(16));
        QVERIFY(FirmwareImage::sizeAcceptable(FirmwareImage::maximumSize));
        // One more byte would need packet number 65536, which two bytes cannot carry.
        QVERIFY(!FirmwareImage::sizeAcceptable(FirmwareImage::maximumSize + 1));
    }

    void announcementHoldsCountAndVersion()
    {
        // The announcement is the packet count in two bytes, high byte first, followed by the
        // three version bytes from the 16-byte header (01 02 0f here). 17 packets hold only 952
        // bytes, so 1000 bytes need an 18th, 0012.
        QByteArray image = QByteArray("HEAD.0?1?0?2?1?5") + imageOf(1000 - 16);
        QCOMPARE(image.size(), 1000);
        // 1000 bytes: 18 packets.
        QCOMPARE(FirmwareImage::announcement(image), QByteArray::fromHex("001201020f"));
        // 300 * 56 bytes make exactly 300 packets, 0x012c, with no partial packet at the end.
        image = QByteArray("HEAD.0?1?0?2?1?5") + imageOf(300 * 56 - 16);
        QCOMPARE(FirmwareImage::announcement(image), QByteArray::fromHex("012c01020f"));
    }

    // A digest file is accepted when it is the 64 hex digits alone, in either case, or the first
    // field of a line as sha256sum writes it in text or binary mode, with blanks around it. Any
    // other length, a non-hex digit, an unrelated page or an oversized file fails.
    void digestForms_data()
    {
        const QByteArray image = imageOf(500);
        const QByteArray hex = sha256Hex(image);
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("digestFile");
        QTest::addColumn<bool>("matches");
        QTest::newRow("hex alone") << image << hex << true;
        QTest::newRow("hex and newline") << image << hex + "\n" << true;
        QTest::newRow("upper case") << image << hex.toUpper() << true;
        QTest::newRow("sha256sum line") << image << hex + "  ATP.bin\n" << true;
        QTest::newRow("binary mode line") << image << hex + " *ATP.bin\r\n" << true;
        QTest::newRow("leading blanks") << image << "  " + hex + "\n" << true;
        QTest::newRow("other image") << imageOf(501) << hex << false;
        // The first digit is swapped between 'a' and 'b', so the replacement always differs from
        // the original.
        QTest::newRow("one digit changed") << image << QByteArray(hex).replace(0, 1, hex.at(0) == 'a' ? "b" : "a") << false;
        QTest::newRow("too short") << image << hex.left(63) << false;
        QTest::newRow("too long") << image << hex + "0" << false;
        QTest::newRow("not hex") << image << QByteArray(hex).replace(10, 1, "g") << false;
        QTest::newRow("empty") << image << QByteArray() << false;
        QTest::newRow("html page") << image << QByteArray("<html><body>Not Found</body></html>") << false;
        QTest::newRow("sha1 length") << image << QCryptographicHash::hash(image, QCryptographicHash::Sha1).toHex() << false;
        // This is a valid line followed by 5000 spaces, so the refusal comes from the file's size
        // alone.
        QTest::newRow("huge file") << image << hex + "  ATP.bin\n" + QByteArray(5000, ' ') << false;
    }
    void digestForms()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, digestFile);
        QFETCH(bool, matches);
        QCOMPARE(FirmwareImage::matchesDigest(image, digestFile), matches);
    }

    // parseDigest returns the 32 raw bytes of the hash and ignores the file name after the hex. A
    // file of blanks only yields nothing.
    void parsedDigestIsTheRawHash()
    {
        const QByteArray image = imageOf(77);
        const std::optional<QByteArray> parsed = FirmwareImage::parseDigest(sha256Hex(image) + "  ATP.bin");
        QVERIFY(parsed.has_value());
        QCOMPARE(*parsed, QCryptographicHash::hash(image, QCryptographicHash::Sha256));
        QVERIFY(!FirmwareImage::parseDigest("   \n").has_value());
    }
};

QTEST_MAIN(TestDeviceFirmwareImage)
#include "test_device_firmwareimage.moc"

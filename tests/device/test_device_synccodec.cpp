// The byte rules of the synchronisation and the download without a meter: the 18-byte record and
// the row it becomes, the upload texts, and the user, plan and program images with their pieces.
#include "device/downloadimages.h"
#include "device/recordcodec.h"
#include "store/gbk.h"

#include <QtTest>

using namespace RecordCodec;

namespace {
// user, RLU (3), result, year, month, day, hour, minute, plan, program (2), upper (2), lower (2), second
QByteArray recordBytes(quint8 user, quint32 rlu, quint8 result, quint8 year, quint8 month, quint8 day, quint8 hour,
                       quint8 minute, quint8 plan, quint16 program, quint16 upper, quint16 lower, quint8 second)
{
    // Builds one record in the codec's byte order, with every multi-byte field big-endian: 1 user
    // + 3 RLU + 7 single bytes + 3 two-byte fields + 1 second comes to 18 bytes, the size
    // decodesEveryField checks against recordSize.
    QByteArray b;
    b.append(char(user));
    // char() keeps only the low 8 bits of each shift, so 0xABCDEF becomes AB, CD, EF and any bits
    // above 24 are lost.
    b.append(char(rlu >> 16)).append(char(rlu >> 8)).append(char(rlu));
    b.append(char(result)).append(char(year)).append(char(month)).append(char(day));
    b.append(char(hour)).append(char(minute)).append(char(plan));
    b.append(char(program >> 8)).append(char(program));
    b.append(char(upper >> 8)).append(char(upper));
    b.append(char(lower >> 8)).append(char(lower));
    // The second sits at the very end of the record, after the two limits, and not beside the
    // minute; decode must fetch it from byte 17 to build the time text.
    b.append(char(second));
    return b;
}

// Reads a plan image back into numbers: byte 0 is the count and is skipped, then each pair from
// index 1 is joined big-endian; the i + 1 < size condition drops an odd trailing byte instead of
// reading past the end.
QList<quint16> planNumbers(const QByteArray &image)
{
    QList<quint16> numbers;
    for (int i = 1; i + 1 < image.size(); i += 2)
        numbers.append(quint16((quint8(image.at(i)) << 8) | quint8(image.at(i + 1))));
    return numbers;
}
}

class TestDeviceSyncCodec : public QObject
{
    Q_OBJECT

private slots:
    // Every field gets a different value, so a decoder that reads a neighbouring offset fails at
    // once; for example, the upper and lower limits differ (0x0300 and 0x0096).
    void decodesEveryField()
    {
        const QByteArray bytes = recordBytes(3, 0xABCDEF, 2, 26, 12, 31, 23, 59, 7, 0x1234, 0x0300, 0x0096, 58);
        // The helper and the codec must agree on the record length, or every later offset would
        // shift.
        QCOMPARE(bytes.size(), recordSize);
        const Record r = decode(bytes);
        QCOMPARE(int(r.user), 3);
        QCOMPARE(r.rlu, quint32(0xABCDEF));
        QCOMPARE(int(r.result), 2);
        QCOMPARE(int(r.plan), 7);
        QCOMPARE(int(r.program), 0x1234);
        QCOMPARE(int(r.upper), 0x0300);   // bytes 13-14
        QCOMPARE(int(r.lower), 0x0096);   // bytes 15-16
        QCOMPARE(int(r.second), 58);      // byte 17
        // The year byte counts from 2000: 26 becomes "2026". The time joins hour, minute and the
        // second from the last byte: "23:59:58".
        QCOMPARE(r.dateText(), QStringLiteral("2026-12-31"));
        QCOMPARE(r.timeText(), QStringLiteral("23:59:58"));
    }

    // Two different records back to back: decoding at an offset must read only the second record
    // and take nothing from the first.
    void decodesAtAnOffset()
    {
        const QByteArray two = recordBytes(1, 10, 0, 1, 1, 1, 0, 0, 1, 1, 300, 150, 0)
            + recordBytes(2, 20, 1, 2, 2, 2, 2, 2, 2, 2, 400, 200, 2);
        // recordSize (18) is where the second record starts in the 36-byte buffer.
        const Record second = decode(two, recordSize);
        QCOMPARE(int(second.user), 2);
        QCOMPARE(second.rlu, quint32(20));
        // Single-digit fields are zero-padded to two places: year, month and day 2 give
        // "2002-02-02".
        QCOMPARE(second.dateText(), QStringLiteral("2002-02-02"));
    }

    // The codec prints the bytes as numbers and does not check whether the date or time exists, so
    // impossible values such as month 13, day 0, hour 24 or 255 come through as printed.
    void dateAndTimeTexts_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("ordinary") << 13 << 12 << 31 << 8 << 5 << 9 << "2013-12-31" << "08:05:09";
        QTest::newRow("new year") << 14 << 1 << 1 << 0 << 0 << 0 << "2014-01-01" << "00:00:00";
        QTest::newRow("leap day") << 24 << 2 << 29 << 12 << 30 << 45 << "2024-02-29" << "12:30:45";
        QTest::newRow("month 13") << 25 << 13 << 1 << 10 << 0 << 0 << "2025-13-01" << "10:00:00";
        QTest::newRow("month 0") << 25 << 0 << 5 << 10 << 0 << 0 << "2025-00-05" << "10:00:00";
        QTest::newRow("day 0") << 25 << 6 << 0 << 10 << 0 << 0 << "2025-06-00" << "10:00:00";
        QTest::newRow("31 February") << 25 << 2 << 31 << 10 << 0 << 0 << "2025-02-31" << "10:00:00";
        QTest::newRow("hour 24") << 25 << 6 << 1 << 24 << 0 << 0 << "2025-06-01" << "24:00:00";
        QTest::newRow("minute 60, second 99") << 25 << 6 << 1 << 1 << 60 << 99 << "2025-06-01" << "01:60:99";
        // Padding is a minimum width and never a cut: 255 prints as three digits, and the year 255
        // becomes 2000 + 255 = 2255.
        QTest::newRow("all 255") << 255 << 255 << 255 << 255 << 255 << 255 << "2255-255-255" << "255:255:255";
    }

    void dateAndTimeTexts()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const Record r = decode(recordBytes(0, 0, 0, quint8(year), quint8(month), quint8(day), quint8(hour),
                                            quint8(minute), 0, 0, 0, 0, quint8(second)));
        QCOMPARE(r.dateText(), date);
        QCOMPARE(r.timeText(), time);
        // A possible date gives exactly what Qt's own formats give.
        const QDate d(2000 + year, month, day);
        const QTime t(hour, minute, second);
        if (d.isValid())
            QCOMPARE(r.dateText(), d.toString(QStringLiteral("yyyy-MM-dd")));
        // For a valid time, the codec's text must match Qt's own TextDate form, which is
        // zero-padded "HH:mm:ss".
        if (t.isValid())
            QCOMPARE(r.timeText(), t.toString(Qt::TextDate));
    }

    // wholeRecords counts complete 18-byte records and ignores any rest: 17 bytes give 0, 40 give
    // 2 (36 used, 4 left), and 58 give 3 (54 used, 4 left).
    void wholeRecordsOnly_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("records");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("short") << 17 << 0;
        QTest::newRow("one") << 18 << 1;
        QTest::newRow("40 bytes") << 40 << 2;
        QTest::newRow("three") << 54 << 3;
        QTest::newRow("full frame") << 58 << 3;
    }

    void wholeRecordsOnly()
    {
        QFETCH(int, bytes);
        QFETCH(int, records);
        // The bytes are filled with 0x01 rather than zeros, so only the length can decide the
        // count.
        QCOMPARE(wholeRecords(QByteArray(bytes, '\x01')), records);
    }

    // User n names users[n-1]. Program n takes the pair programs[2n-2] and programs[2n-1], so
    // program 2 gives "砧板" and "切割面". Numbers above 5000 index the template lists from 5001 and
    // are stored as program 0, while 5000 itself is an ordinary program number that is beyond the
    // list. Any index outside its list resolves to empty texts.
    void resolvesTexts_data()
    {
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("userText");
        QTest::addColumn<int>("storedProgram");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("surface");
        QTest::newRow("first program, first user") << 1 << 1 << "Ann" << 1 << "Sink" << "Tap";
        QTest::newRow("last program, last user") << 2 << 2 << "王芳" << 2 << "砧板" << "切割面";
        QTest::newRow("program beyond the meter's list") << 3 << 3 << "" << 3 << "" << "";
        QTest::newRow("no program, no user") << 0 << 0 << "" << 0 << "" << "";
        QTest::newRow("program 5000") << 1 << 5000 << "Ann" << 5000 << "" << "";
        // 5001 is template index 0 ("Floor drain", "Grate"). The row keeps program 0 because the
        // number does not refer to the meter's own program list.
        QTest::newRow("template 5001") << 1 << 5001 << "Ann" << 0 << "Floor drain" << "Grate";
        QTest::newRow("template 5002") << 1 << 5002 << "Ann" << 0 << "Slicer" << "Blade";
        QTest::newRow("template beyond the table") << 1 << 5003 << "Ann" << 0 << "" << "";
        QTest::newRow("template 65535") << 1 << 65535 << "Ann" << 0 << "" << "";
    }

    void resolvesTexts()
    {
        QFETCH(int, user);
        QFETCH(int, program);
        QFETCH(QString, userText);
        QFETCH(int, storedProgram);
        QFETCH(QString, location);
        QFETCH(QString, surface);
        const QStringList users{QStringLiteral("Ann"), QStringLiteral("王芳")};
        const QStringList programs{QStringLiteral("Sink"), QStringLiteral("Tap"), QStringLiteral("砧板"),
                                   QStringLiteral("切割面")};
        const QStringList templateLocations{QStringLiteral("Floor drain"), QStringLiteral("Slicer")};
        const QStringList templateSurfaces{QStringLiteral("Grate"), QStringLiteral("Blade")};
        // The Lookup holds pointers to the four lists in the order users, programs, template
        // locations and template surfaces; the lists are locals that stay alive while toRow runs.
        Lookup lookup{&users, &programs, &templateLocations, &templateSurfaces};

        const Record r = decode(recordBytes(quint8(user), 321, 1, 26, 3, 4, 5, 6, 9, quint16(program), 300, 150, 7));
        // The vindex is not part of the 18 bytes; toRow copies the value passed in unchanged into
        // the row.
        const Row row = toRow(r, 0x1EE0A5, lookup);
        QCOMPARE(row.vindex, quint32(0x1EE0A5));
        QCOMPARE(row.user, userText);
        QCOMPARE(row.program, storedProgram);
        QCOMPARE(row.location, location);
        QCOMPARE(row.surface, surface);
        QCOMPARE(row.plan, 9);
        // The plan, result, RLU and both limits go into the row as the decoded numbers, and the
        // date and time as the texts from dateText and timeText.
        QCOMPARE(row.result, 1);
        QCOMPARE(row.rlu, quint32(321));
        QCOMPARE(row.upper, 300);
        QCOMPARE(row.lower, 150);
        QCOMPARE(row.date, QStringLiteral("2026-03-04"));
        QCOMPARE(row.time, QStringLiteral("05:06:07"));
        // Stored as empty texts, never as null.
        QVERIFY(!row.user.isNull());
        QVERIFY(!row.location.isNull());
        QVERIFY(!row.surface.isNull());
    }

    // The one-entry program list holds a location without its surface. The test expects program 1
    // to resolve to an empty location as well, so only a complete pair is used.
    void resolvesWithEmptyLists()
    {
        const QStringList empty;
        const QStringList odd{QStringLiteral("Location without surface")};
        Lookup lookup{&empty, &odd, &empty, &empty};
        const Row row = toRow(decode(recordBytes(1, 1, 0, 26, 1, 1, 1, 1, 1, 1, 2, 1, 1)), 5, lookup);
        QCOMPARE(row.user, QString(""));
        QCOMPARE(row.location, QString(""));
        QCOMPARE(row.surface, QString(""));
        QVERIFY(!row.user.isNull());
        // And with no lists at all.
        const Row bare = toRow(decode(recordBytes(1, 1, 0, 26, 1, 1, 1, 1, 1, 5001, 2, 1, 1)), 5, Lookup{});
        QCOMPARE(bare.program, 0);
        QCOMPARE(bare.location, QString(""));
    }

    // uploadText keeps the bytes up to the first zero byte and decodes them as GBK. Without a zero
    // byte the whole array is decoded, and a leading zero gives an empty, non-null text.
    void uploadTexts_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero-padded") << QByteArray("Admin\0\0\0\0\0\0\0", 12) << "Admin";
        QTest::newRow("without a zero byte") << QByteArray("Cutting board 1") << "Cutting board 1";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("zero first") << QByteArray("\0abc", 4) << "";
        // The name is GBK-encoded and then zero-padded, as it would arrive in a fixed-width field.
        QTest::newRow("GBK") << (Gbk::encode(QStringLiteral("王芳")) + QByteArray(4, '\0')) << "王芳";
        QTest::newRow("text after the zero ignored") << QByteArray("Li\0Na", 5) << "Li";
    }

    void uploadTexts()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QCOMPARE(uploadText(data), text);
        QVERIFY(!uploadText(data).isNull());
    }

    // --- Download images ---

    void planImages_data()
    {
        // planImage splits the list on commas and keeps empty pieces. Each piece becomes a 16-bit
        // number, or 0 when it is empty, not a number, negative or above 65535. A trailing comma
        // therefore adds a 0, and an empty list becomes a single 0.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<quint16>>("numbers");
        QTest::newRow("three") << "1,2,3" << QList<quint16>{1, 2, 3};
        QTest::newRow("trailing comma gives 0") << "1,3," << QList<quint16>{1, 3, 0};
        QTest::newRow("empty list is one 0") << "" << QList<quint16>{0};
        QTest::newRow("not a number gives 0") << "7,x,-2,9" << QList<quint16>{7, 0, 0, 9};
        QTest::newRow("big numbers") << "1999,65535,65536" << QList<quint16>{1999, 65535, 0};
        QTest::newRow("repeats") << "4,4,4" << QList<quint16>{4, 4, 4};
    }

    void planImages()
    {
        QFETCH(QString, list);
        QFETCH(QList<quint16>, numbers);
        const QByteArray image = DownloadImages::planImage(list);
        // Image layout is one count byte followed by two bytes per number: "1,2,3" gives 7 bytes,
        // 03 00 01 00 02 00 03.
        QCOMPARE(image.size(), 1 + 2 * numbers.size());
        QCOMPARE(int(quint8(image.at(0))), int(numbers.size()));
        QCOMPARE(planNumbers(image), numbers);
    }

    // planPieces cuts the image into consecutive slices of at most 56 bytes. n programs make 1 +
    // 2n bytes: 28 programs give 57 = 56 + 1, and 255 give 511 = 9 × 56 + 7.
    void planPieces_data()
    {
        QTest::addColumn<int>("programs");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("1 program") << 1 << QList<int>{3};
        QTest::newRow("27 programs, 55 bytes") << 27 << QList<int>{55};
        QTest::newRow("28 programs, 57 bytes") << 28 << QList<int>{56, 1};
        QTest::newRow("55 programs, 111 bytes") << 55 << QList<int>{56, 55};
        QTest::newRow("56 programs, 113 bytes") << 56 << QList<int>{56, 56, 1};
        QTest::newRow("255 programs") << 255 << QList<int>{56, 56, 56, 56, 56, 56, 56, 56, 56, 7};
    }

    void planPieces()
    {
        QFETCH(int, programs);
        QFETCH(QList<int>, sizes);
        QStringList parts;
        for (int i = 1; i <= programs; ++i)
            parts.append(QString::number(i));
        const QByteArray image = DownloadImages::planImage(parts.join(QLatin1Char(',')));
        QCOMPARE(image.size(), 1 + 2 * programs);
        const QList<QByteArray> pieces = DownloadImages::planPieces(image);
        QList<int> got;
        for (const QByteArray &p : pieces)
            got.append(int(p.size()));
        QCOMPARE(got, sizes);
        // Joining the pieces must give back the exact image, so nothing is added to or lost from
        // any slice.
        QCOMPARE(pieces.join(), image);
    }

    // The count has to fit in one byte, so 300 entries are cut to the first 255: the count byte is
    // 255 and the image is 511 bytes.
    void planOfMoreThan255Programs()
    {
        QStringList parts;
        for (int i = 0; i < 300; ++i)
            parts.append(QStringLiteral("2"));
        const QByteArray image = DownloadImages::planImage(parts.join(QLatin1Char(',')));
        // The count travels in one byte: the image holds as many numbers as it announces.
        QCOMPARE(int(quint8(image.at(0))), 255);
        QCOMPARE(image.size(), 1 + 2 * 255);
    }

    // Program pieces are at most 52 bytes. Worked sizes: "Sink" and "Tap" make 4 + 3 + 2 = 9 text
    // bytes, plus 4 limit bytes = 13; 49 text bytes make 53, which splits as 52 + 1; 12 + 11 Han
    // characters are 46 GBK bytes, plus 2 commas = 48, plus 4 = 52 in one piece.
    void programImages_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QList<int>>("sizes");
        // Text bytes = location + surface + 2 commas; image = text + 4 limit bytes.
        QTest::newRow("short") << "Sink" << "Tap" << QList<int>{13};
        QTest::newRow("text 48 bytes") << QString(23, QLatin1Char('L')) << QString(23, QLatin1Char('S')) << QList<int>{52};
        QTest::newRow("text 49 bytes") << QString(24, QLatin1Char('L')) << QString(23, QLatin1Char('S')) << QList<int>{52, 1};
        QTest::newRow("two 30-byte names") << QString(30, QLatin1Char('L')) << QString(30, QLatin1Char('S')) << QList<int>{52, 14};
        QTest::newRow("Chinese 48 bytes") << QString(12, QChar(0x738B)) << QString(11, QChar(0x82B3)) << QList<int>{52};
        QTest::newRow("empty names") << "" << "" << QList<int>{6};
    }

    void programImages()
    {
        QFETCH(QString, location);
        QFETCH(QString, surface);
        QFETCH(QList<int>, sizes);
        const QByteArray text = DownloadImages::programText(location, surface);
        QCOMPARE(text, Gbk::encode(location + QLatin1Char(',') + surface + QLatin1Char(',')));
        // programLimits puts the lower limit first and then the upper, each big-endian: 150 is 00
        // 96 and 300 is 01 2C, and these are the image's last four bytes.
        const QByteArray image = text + DownloadImages::programLimits(150, 300);
        const QList<QByteArray> pieces = DownloadImages::programPieces(image);
        QList<int> got;
        for (const QByteArray &p : pieces)
            got.append(int(p.size()));
        QCOMPARE(got, sizes);
        QCOMPARE(pieces.join(), image);
        QCOMPARE(image.right(4), QByteArray("\x00\x96\x01\x2C", 4));
    }

    // Limits may arrive as numbers or as texts. Texts are read as numbers, so "0150" is 150. Only
    // the low 16 bits are kept: 65541 gives 0x0005, and 70000 − 65536 = 4464 gives 0x1170. An
    // invalid or null value gives 0.
    void programLimitBytes_data()
    {
        QTest::addColumn<QVariant>("lower");
        QTest::addColumn<QVariant>("upper");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("numbers") << QVariant(1) << QVariant(9999) << QByteArray("\x00\x01\x27\x0F", 4);
        QTest::newRow("texts with leading zeros") << QVariant(QStringLiteral("0150")) << QVariant(QStringLiteral("300"))
                                                  << QByteArray("\x00\x96\x01\x2C", 4);
        QTest::newRow("low 16 bits") << QVariant(65536 + 5) << QVariant(70000) << QByteArray("\x00\x05\x11\x70", 4);
        QTest::newRow("empty") << QVariant() << QVariant(QString()) << QByteArray(4, '\0');
    }

    void programLimitBytes()
    {
        QFETCH(QVariant, lower);
        QFETCH(QVariant, upper);
        QFETCH(QByteArray, bytes);
        QCOMPARE(DownloadImages::programLimits(lower, upper), bytes);
    }

    void oversizedItemsStillFitTheirFrames()
    {
        // The editors never allow these; should one reach the download, it is cut on a
        // character boundary instead of producing a frame longer than 64 bytes.
        const QByteArray user = DownloadImages::userImage(QString(40, QChar(0x738B)));
        // 40 Han characters are 80 GBK bytes. Cutting on a character boundary keeps 28 of them,
        // which is 56 bytes and equals maxUserBytes.
        QCOMPARE(user.size(), DownloadImages::maxUserBytes);
        QCOMPARE(Gbk::decode(user), QString(28, QChar(0x738B)));
        const QByteArray oddUser = DownloadImages::userImage(QLatin1Char('a') + QString(40, QChar(0x738B)));
        // With a one-byte 'a' in front, 27 Han characters fit (1 + 54 = 55); a 28th would need 57
        // bytes, so the image stays one byte short of the limit.
        QCOMPARE(oddUser.size(), 55);

        const QByteArray text = DownloadImages::programText(QString(80, QLatin1Char('L')), QString(80, QLatin1Char('S')));
        QCOMPARE(text.size(), DownloadImages::maxProgramText);
        // The cut text plus four zero limit bytes must still split into exactly two program
        // pieces, and the second must stay within 56 bytes.
        const QList<QByteArray> pieces = DownloadImages::programPieces(text + QByteArray(4, '\0'));
        QCOMPARE(pieces.size(), 2);
        QVERIFY(pieces.last().size() <= 56);
        // A short location keeps all of itself.
        const QByteArray lopsided = DownloadImages::programText(QStringLiteral("Sink"), QString(200, QChar(0x82B3)));
        QVERIFY(lopsided.startsWith("Sink,"));
        QVERIFY(lopsided.size() <= DownloadImages::maxProgramText);
        QVERIFY(lopsided.endsWith(','));
    }

    // Whatever the mix of one- and two-byte characters, pairs and characters GBK cannot hold,
    // the cut keeps the longest beginning that fits, as dropping one character at a time would.
    void longTextsKeepTheLongestBeginningThatFits_data()
    {
        QTest::addColumn<QString>("text");
        const QString han(QChar(0x738B));
        const QString pair = QString::fromUcs4(U"\U0001F600"); // outside GBK: travels as '?'
        const QString thai(QChar(0x0E01));                    // not in GBK either
        auto repeat = [](const QString &piece, int n) { return piece.repeated(n); };
        QTest::newRow("ascii") << repeat(QStringLiteral("ab"), 500);
        QTest::newRow("han") << repeat(han, 1000);
        QTest::newRow("han after one ascii") << QLatin1Char('x') + repeat(han, 300);
        QTest::newRow("alternating") << repeat(QLatin1Char('a') + han, 400);
        QTest::newRow("pairs") << repeat(pair, 300);
        QTest::newRow("pairs and han") << repeat(pair + han + han, 200);
        QTest::newRow("not in gbk") << repeat(thai + han, 200);
        // 28 Han characters fill the 56 user bytes exactly, so the trailing 'z' has to be dropped
        // on its own.
        QTest::newRow("just over") << repeat(han, 28) + QLatin1Char('z');
        QTest::newRow("pair at the edge") << repeat(han, 27) + QLatin1Char('a') + pair + han;
    }

    void longTextsKeepTheLongestBeginningThatFits()
    {
        QFETCH(QString, text);
        // The reference cut removes one character at a time from the end and re-encodes after each
        // removal. It takes two code units when the text ends in a low surrogate, so a pair is
        // never split. Whatever remains once the bytes fit is what userImage and programText must
        // produce.
        auto droppingOneByOne = [](QString kept, int limit) {
            QByteArray bytes = Gbk::encode(kept);
            while (bytes.size() > limit && !kept.isEmpty()) {
                kept.chop(kept.size() >= 2 && kept.at(kept.size() - 1).isLowSurrogate() ? 2 : 1);
                bytes = Gbk::encode(kept);
            }
            return bytes;
        };
        QCOMPARE(DownloadImages::userImage(text), droppingOneByOne(text, DownloadImages::maxUserBytes));
        // Both names too long: the location gets half the room, the surface what is left.
        const int room = DownloadImages::maxProgramText - 2;
        const QByteArray location = droppingOneByOne(text, room / 2);
        const QByteArray surface = droppingOneByOne(text, room - int(location.size()));
        // The expected text is the cut location and the cut surface, each followed by a comma.
        QCOMPARE(DownloadImages::programText(text, text), location + ',' + surface + ',');
    }
};

QTEST_MAIN(TestDeviceSyncCodec)
#include "test_device_synccodec.moc"

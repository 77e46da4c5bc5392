/*
 * Checks StatFileReader, which turns INI-style bytes into a StatFileData that holds one title, one
 * list of period names and one list of values per group. parse takes the bytes directly, and read
 * takes a path. The table-driven rows feed parse and compare whole lists through joinLists. The
 * other tests write a real file through QSettings and read it back. They also check that unusable
 * paths, oversized files and endless devices give no groups, and that the period count, the group
 * count and the size of a serialised value are bounded.
 */
#include "reports/statfilereader.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The reader of statistics files: what the program writes reads back unchanged, and a file from
// anywhere else gives what can be read without crashing or growing without bound.
class TestReportsStatReader : public QObject
{
    Q_OBJECT
private slots:
    void readsContents_data();
    void readsContents();
    void readsFileWrittenBySettings();
    void fileLevelRefusals();
    void periodCountIsCapped();
    void groupCountIsCapped();
    void serialisedListClaimingBillionsOfEntries();

private:
    // Shared by every slot for the lifetime of the test object. Files written here stay until
    // QTemporaryDir removes the directory on destruction.
    QTemporaryDir dir;
};

// Flattens a list of lists so a whole field compares as one string. For example, {{"a","b"},{"c"}}
// gives "a,b|c". Both an empty vector and a vector holding one list of one empty string give "",
// so readsContents also compares the list sizes.
static QString joinLists(const QVector<QStringList> &lists)
{
    QStringList out;
    for (const QStringList &l : lists)
        out.append(l.join(QLatin1Char(',')));
    return out.join(QLatin1Char('|'));
}

// Each row holds raw file bytes and the expected titles, period names and values, joined as
// joinLists would join them.
void TestReportsStatReader::readsContents_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("periodNames"); // groups joined by '|', names by ','
    QTest::addColumn<QString>("values");

    // The baseline file. Most rows derive from it with a single replace, so each row differs from
    // it in one key only.
    const QByteArray twoGroups = "[General]\n"
                                 "vbox=2\nhbox=2\n"
                                 "cTitle0=Location: Kitchen (2 Week Trend Report)\n"
                                 "cPeriodName0=\"24/03/25-24/03/31,24/03/18-24/03/24\"\n"
                                 "cValue0=\"5,1,0,3,0,2\"\n"
                                 "cTitle1=Location: Hall (2 Week Trend Report)\n"
                                 "cPeriodName1=\"24/03/25-24/03/31,24/03/18-24/03/24\"\n"
                                 "cValue1=\"0,0,0,1,1,1\"\n";
    const QString names2 = "24/03/25-24/03/31,24/03/18-24/03/24|24/03/25-24/03/31,24/03/18-24/03/24";

    QTest::newRow("as written") << twoGroups
                                << QStringList{"Location: Kitchen (2 Week Trend Report)", "Location: Hall (2 Week Trend Report)"}
                                << names2 << "5,1,0,3,0,2|0,0,0,1,1,1";
    // Keys before any section header still count, because they belong to the General section.
    QTest::newRow("no section header")
        << QByteArray(twoGroups).replace("[General]\n", "")
        << QStringList{"Location: Kitchen (2 Week Trend Report)", "Location: Hall (2 Week Trend Report)"}
        << names2 << "5,1,0,3,0,2|0,0,0,1,1,1";
    // A vbox that is missing, not a number, negative or zero gives no groups, even though every
    // group key is still present.
    QTest::newRow("vbox missing") << QByteArray(twoGroups).replace("vbox=2\n", "") << QStringList{} << "" << "";
    QTest::newRow("vbox not a number") << QByteArray(twoGroups).replace("vbox=2", "vbox=two") << QStringList{} << "" << "";
    QTest::newRow("vbox negative") << QByteArray(twoGroups).replace("vbox=2", "vbox=-5") << QStringList{} << "" << "";
    QTest::newRow("vbox zero") << QByteArray(twoGroups).replace("vbox=2", "vbox=0") << QStringList{} << "" << "";
    // A vbox far larger than the groups present still yields only the groups that exist, so this
    // reads two groups.
    QTest::newRow("vbox huge int") << QByteArray(twoGroups).replace("vbox=2", "vbox=2147483647")
                                   << QStringList{"Location: Kitchen (2 Week Trend Report)", "Location: Hall (2 Week Trend Report)"}
                                   << names2 << "5,1,0,3,0,2|0,0,0,1,1,1";
    // A vbox too large for any integer type reads the same as a large one, not as zero.
    QTest::newRow("vbox beyond any integer")
        << QByteArray(twoGroups).replace("vbox=2", "vbox=99999999999999999999999999")
        << QStringList{"Location: Kitchen (2 Week Trend Report)", "Location: Hall (2 Week Trend Report)"}
        << names2 << "5,1,0,3,0,2|0,0,0,1,1,1";
    // With vbox=1 only index 0 is read, so cTitle1 is dropped even though it is present.
    QTest::newRow("vbox smaller than the groups") << QByteArray(twoGroups).replace("vbox=2", "vbox=1")
                                                  << QStringList{"Location: Kitchen (2 Week Trend Report)"}
                                                  << "24/03/25-24/03/31,24/03/18-24/03/24" << "5,1,0,3,0,2";
    // An index absent up to vbox is skipped rather than returned empty: indexes 0 and 2 under
    // vbox=3 give two groups.
    QTest::newRow("a group missing in the middle")
        << QByteArray("vbox=3\ncTitle0=A\ncPeriodName0=p\ncValue0=\"1,2,3\"\ncTitle2=C\ncPeriodName2=q\ncValue2=\"4,5,6\"\n")
        << QStringList{"A", "C"} << "p|q" << "1,2,3|4,5,6";
    // A title alone is enough to make a group. Its period list joins to "", and readsContents
    // still requires at least one entry in it.
    QTest::newRow("only a title") << QByteArray("vbox=1\ncTitle0=Only\n") << QStringList{"Only"} << "" << "";
    // Values alone also make a group, with an empty title.
    QTest::newRow("only values") << QByteArray("vbox=1\ncValue0=\"7,8,9\"\n") << QStringList{""} << "" << "7,8,9";
    // Values are cut to three per period name: two names keep 6 of the 10 values.
    QTest::newRow("more values than labels") << QByteArray("vbox=1\ncTitle0=T\ncPeriodName0=\"a,b\"\ncValue0=\"1,2,3,4,5,6,7,8,9,10\"\n")
                                             << QStringList{"T"} << "a,b" << "1,2,3,4,5,6";
    // Short value lists are kept as they are and are not padded.
    QTest::newRow("fewer values than labels") << QByteArray("vbox=1\ncTitle0=T\ncPeriodName0=\"a,b\"\ncValue0=\"1,2\"\n")
                                              << QStringList{"T"} << "a,b" << "1,2";
    // Values stay text: an empty entry and a non-numeric entry are both kept.
    QTest::newRow("texts instead of numbers") << QByteArray("vbox=1\ncTitle0=T\ncPeriodName0=a\ncValue0=\"x,,-3\"\n")
                                              << QStringList{"T"} << "a" << "x,,-3";
    // Unquoted lists still split on commas, and each entry loses its spaces: "2 " becomes "2" and
    // " b" becomes "b".
    QTest::newRow("unquoted lists") << QByteArray("vbox=1\ncTitle0=T\ncPeriodName0=a, b\ncValue0=1,2 ,3,4,5,6\n")
                                    << QStringList{"T"} << "a,b" << "1,2,3,4,5,6";
    // Only keys of the General section count, so the cTitle0 under [other] is ignored.
    QTest::newRow("keys of another section") << QByteArray("vbox=1\n[other]\ncTitle0=Hidden\n[General]\ncTitle0=Shown\n")
                                             << QStringList{"Shown"} << "" << "";
    // Full-line and trailing ';' comments, blank lines, spaces around '=' and CRLF line endings
    // are all accepted.
    QTest::newRow("comments and blank lines") << QByteArray("; a comment\n\n  vbox = 1 \r\ncTitle0 = T ; trailing\r\n")
                                              << QStringList{"T"} << "" << "";
    // An index written with a leading zero is a different key, so cTitle01 is not group 1.
    QTest::newRow("leading zeros are another key") << QByteArray("vbox=2\ncTitle01=X\ncTitle1=Y\n")
                                                   << QStringList{"Y"} << "" << "";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFvbox=1\ncTitle0=T\n") << QStringList{"T"} << "" << "";
    // When a key repeats, the later value wins.
    QTest::newRow("last of a repeated key") << QByteArray("vbox=1\ncTitle0=first\ncTitle0=second\n")
                                            << QStringList{"second"} << "" << "";
    // A value starting with '@' is a serialised object and reads as empty. "@@" stands for one
    // literal '@', so the value list starts "@1".
    QTest::newRow("serialised objects read as empty") << QByteArray("vbox=1\ncTitle0=@Rect(1 2 3 4)\ncValue0=\"@@1,2,3\"\n")
                                                      << QStringList{""} << "" << "@1,2,3";
    // Input with no usable keys gives no groups.
    QTest::newRow("empty file") << QByteArray() << QStringList{} << "" << "";
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\xff\xfe=\"\\x\\", 10) << QStringList{} << "" << "";
    // Titles are decoded as UTF-8.
    QTest::newRow("chinese title") << QByteArray("vbox=1\ncTitle0=\xe4\xbd\x8d\xe7\xbd\xae: \xe5\x8e\xa8\xe6\x88\xbf\n")
                                   << QStringList{QString::fromUtf8("位置: 厨房")} << "" << "";
}

// Besides the contents, this checks that all three lists have exactly one entry per group, so
// lists stay aligned by index even when keys are missing.
void TestReportsStatReader::readsContents()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, titles);
    QFETCH(QString, periodNames);
    QFETCH(QString, values);

    const StatFileData data = StatFileReader::parse(contents);
    QCOMPARE(data.groupCount(), titles.size());
    QCOMPARE(QStringList(data.titles.cbegin(), data.titles.cend()), titles);
    QCOMPARE(data.periodNameLists.size(), titles.size());
    QCOMPARE(data.valueLists.size(), titles.size());
    QCOMPARE(joinLists(data.periodNameLists), periodNames);
    QCOMPARE(joinLists(data.valueLists), values);
    // A missing key splits into one empty part, so every group has at least one period.
    for (const QStringList &names : data.periodNameLists)
        QVERIFY(!names.isEmpty());
}

// Round trip through QSettings: each group gets 14 labels and 42 counts, exactly three values per
// label, so nothing is cut.
void TestReportsStatReader::readsFileWrittenBySettings()
{
    // A report as the analysis writes it: three groups, fourteen daily periods.
    const QString path = dir.filePath(QStringLiteral("written.sta"));
    // The directory is shared, and QSettings would merge any existing file, so the file is removed
    // first.
    QFile::remove(path);
    QStringList labels;
    QStringList counts;
    for (int i = 0; i < 14; ++i) {
        // Labels step back one day at a time from 2024-03-31, newest first, in yy/MM/dd format.
        labels.append(QDate(2024, 3, 31).addDays(-i).toString(QStringLiteral("yy/MM/dd")));
        counts << QString::number(i) << QString::number(2 * i) << QString::number(100 - i);
    }
    {
        // Scoped so that QSettings is destroyed, and so writes its file, before read opens the
        // path.
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("vbox"), 3);
        s.setValue(QStringLiteral("hbox"), 14);
        for (int g = 0; g < 3; ++g) {
            s.setValue(QStringLiteral("cTitle%1").arg(g), QStringLiteral("User: 000%1 (14 Day Trend Report)").arg(g));
            s.setValue(QStringLiteral("cPeriodName%1").arg(g), labels.join(QLatin1Char(',')));
            s.setValue(QStringLiteral("cValue%1").arg(g), counts.join(QLatin1Char(',')));
        }
    }
    const StatFileData data = StatFileReader::read(path);
    QCOMPARE(data.groupCount(), 3);
    for (int g = 0; g < 3; ++g) {
        QCOMPARE(data.titles.at(g), QStringLiteral("User: 000%1 (14 Day Trend Report)").arg(g));
        QCOMPARE(data.periodNameLists.at(g), labels);
        QCOMPARE(data.valueLists.at(g), counts);
    }
}

void TestReportsStatReader::fileLevelRefusals()
{
    // An empty path, a missing file and a directory each give no groups instead of an error.
    QCOMPARE(StatFileReader::read(QString()).groupCount(), 0);
    QCOMPARE(StatFileReader::read(dir.filePath(QStringLiteral("missing.sta"))).groupCount(), 0);
    QCOMPARE(StatFileReader::read(dir.path()).groupCount(), 0);

    // A valid report padded beyond the size limit is not read at all.
    const QString big = dir.filePath(QStringLiteral("big.sta"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A valid report comes first, so only the file size can cause the refusal.
        f.write("vbox=1\ncTitle0=T\n");
        // The filler has no newline, so it forms one comment line after the report.
        const QByteArray filler(1024 * 1024, ';');
        // The loop writes while written <= maxFileSize, so the filler alone ends at least one
        // filler block past the limit.
        for (qint64 written = 0; written <= StatFileReader::maxFileSize; written += filler.size())
            f.write(filler);
    }
    QCOMPARE(StatFileReader::read(big).groupCount(), 0);

    // A device that never ends is not read at all.
    if (QFile::exists(QStringLiteral("/dev/zero")))
        QCOMPARE(StatFileReader::read(QStringLiteral("/dev/zero")).groupCount(), 0);
}

// 100000 commas split into 100001 empty names, and 400000 commas into 400001 values. The result
// keeps maxPeriods names and three values per kept name.
void TestReportsStatReader::periodCountIsCapped()
{
    QByteArray contents = "vbox=1\ncTitle0=T\ncPeriodName0=";
    contents += QByteArray(100000, ',');
    contents += "\ncValue0=";
    contents += QByteArray(400000, ',');
    contents += '\n';
    const StatFileData data = StatFileReader::parse(contents);
    QCOMPARE(data.groupCount(), 1);
    QCOMPARE(data.periodNameLists.at(0).size(), StatFileReader::maxPeriods);
    QCOMPARE(data.valueLists.at(0).size(), 3 * StatFileReader::maxPeriods);
}

// vbox allows almost any index, so only maxGroups limits the count. maxGroups + 5 titles are
// present, and the survivors are indexes 0 to maxGroups - 1.
void TestReportsStatReader::groupCountIsCapped()
{
    QByteArray contents = "vbox=2000000000\n";
    const int present = StatFileReader::maxGroups + 5;
    // Written in reverse: the lowest indexes are kept, whatever the order in the file.
    for (int i = present - 1; i >= 0; --i)
        contents += "cTitle" + QByteArray::number(i) + "=g" + QByteArray::number(i) + "\n";
    const StatFileData data = StatFileReader::parse(contents);
    QCOMPARE(data.groupCount(), StatFileReader::maxGroups);
    QCOMPARE(data.titles.first(), QStringLiteral("g0"));
    QCOMPARE(data.titles.last(), QStringLiteral("g%1").arg(StatFileReader::maxGroups - 1));
}

// A blob that only claims a huge size must not make the reader allocate for that size, and must
// not spoil the other keys of its group.
void TestReportsStatReader::serialisedListClaimingBillionsOfEntries()
{
    // A serialised list claiming 4 billion entries is not a text: it reads as empty, and the rest
    // of the group still reads.
    QByteArray blob;
    {
        QDataStream out(&blob, QIODevice::WriteOnly);
        // The stream holds a QVariant type id for a list, the zero null-flag byte, then the
        // claimed element count, and no elements.
        out << quint32(QMetaType::QVariantList) << quint8(0) << quint32(0xFFFFFFF0u);
    }
    QByteArray escaped;
    // Each byte is written as \x followed by two hex digits, so a zero byte becomes \x00, the
    // escaped form QSettings reads inside @Variant(...).
    for (char c : std::as_const(blob))
        escaped += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    const QByteArray contents = "vbox=1\ncTitle0=\"@Variant(" + escaped + ")\"\ncValue0=\"1,2,3\"\n";
    const StatFileData data = StatFileReader::parse(contents);
    QCOMPARE(data.groupCount(), 1);
    QCOMPARE(data.titles.at(0), QString());
    // cValue0 of the same group is still read, even though its title was refused.
    QCOMPARE(data.valueLists.at(0), (QStringList{"1", "2", "3"}));
}

QTEST_MAIN(TestReportsStatReader)
#include "test_reports_statreader.moc"

// Any bytes as the data of a record reply: every whole 18-byte record decoded, its date and time
// texts, and the row it becomes with meter lists of any length.
#include "device/recordcodec.h"
#include "fuzzcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

namespace {

bool digitsAndSeparators(const QString &text, QChar separator)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!(c.isDigit() || c == separator))
            return false;
    }
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sizes the meter's lists, so that user and program numbers fall inside,
    // at the edge of and beyond them.
    const int listSize = bytes[0] % 8;
    const QByteArray data(reinterpret_cast<const char *>(bytes + 1), qsizetype(size - 1));
    QStringList users;
    QStringList programs;
    QStringList templateLocations;
    QStringList templateSurfaces;
    for (int i = 0; i < listSize; ++i) {
        users << QStringLiteral("user %1").arg(i);
        programs << QStringLiteral("location %1").arg(i) << QStringLiteral("surface %1").arg(i);
        templateLocations << QStringLiteral("tl %1").arg(i);
        templateSurfaces << QString();
    }
    // A meter list may end on a location without its surface.
    if (listSize % 2 == 1)
        programs << QStringLiteral("odd");
    RecordCodec::Lookup lookup{&users, &programs, &templateLocations, &templateSurfaces};

    const int count = RecordCodec::wholeRecords(data);
    FUZZ_CHECK(count == data.size() / RecordCodec::recordSize);
    for (int i = 0; i < count; ++i) {
        const RecordCodec::Record record = RecordCodec::decode(data, i * RecordCodec::recordSize);
        const QString date = record.dateText();
        const QString time = record.timeText();
        // The raw numbers, zero-padded, read back from the texts: even a wrong clock's month 13
        // or hour 24 is kept, never changed into another record's date.
        FUZZ_CHECK(digitsAndSeparators(date, u'-') && digitsAndSeparators(time, u':'));
        const QStringList day = date.split(u'-');
        const QStringList clock = time.split(u':');
        FUZZ_CHECK(day.size() == 3 && clock.size() == 3);
        FUZZ_CHECK(day.at(0).size() == 4 && day.at(1).size() >= 2 && day.at(2).size() >= 2);
        FUZZ_CHECK(day.at(0).toInt() == 2000 + record.year && day.at(1).toInt() == record.month
                   && day.at(2).toInt() == record.day);
        FUZZ_CHECK(clock.at(0).size() >= 2 && clock.at(1).size() >= 2 && clock.at(2).size() >= 2);
        FUZZ_CHECK(clock.at(0).toInt() == record.hour && clock.at(1).toInt() == record.minute
                   && clock.at(2).toInt() == record.second);
        FUZZ_CHECK(record.rlu <= 0xFFFFFF);

        const RecordCodec::Row row = RecordCodec::toRow(record, 0x1EE0A5, lookup);
        FUZZ_CHECK(row.date == date && row.time == time);
        FUZZ_CHECK(row.rlu == record.rlu && row.result == record.result);
        // Texts are never null: a NULL would be stored where the table expects text.
        FUZZ_CHECK(!row.user.isNull() && !row.location.isNull() && !row.surface.isNull());
        if (record.program >= RecordCodec::firstTemplateProgram)
            FUZZ_CHECK(row.program == 0);
        else
            FUZZ_CHECK(row.program == record.program);
    }
    return 0;
}

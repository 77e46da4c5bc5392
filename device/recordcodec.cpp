/*
 * Turns the meter's 18-byte records into table rows. decode reads fixed byte positions and joins
 * big-endian numbers. toRow copies the numbers, formats the date and time, and resolves user,
 * location and surface through the Lookup lists. Where a list or entry is missing, it leaves an
 * empty text that is not null. uploadText decodes a reply's GBK text.
 */
#include "recordcodec.h"

#include "store/gbk.h"

#include <cstdio>

namespace RecordCodec {

namespace {
quint32 be(const char *p, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// Texts are stored as empty texts rather than null when there is nothing to resolve.
QString nonNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString entry(const QStringList *list, qsizetype at)
{
    return nonNull(list && at >= 0 && at < list->size() ? list->at(at) : QString());
}
}

QString Record::dateText() const
{
    // Built by hand: thousands of these are made per second during a synchronisation.
    char text[16];
    // The year byte, 0 to 255, becomes 2000 to 2255, always four digits. The whole text fits in 16
    // characters, and n is its length.
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2000 + year, month, day);
    return QString::fromLatin1(text, n);
}

QString Record::timeText() const
{
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    return QString::fromLatin1(text, n);
}

int wholeRecords(const QByteArray &data)
{
    return int(data.size() / recordSize);
}

Record decode(const QByteArray &data, int offset)
{
    const char *p = data.constData() + offset;
    Record r;
    r.user = quint8(p[0]);
    // Byte order: user 0, RLU 1-3, result 4, date 5-7, hour and minute 8-9, plan 10, program
    // 11-12, upper 13-14, lower 15-16, second 17.
    r.rlu = be(p + 1, 3);
    r.result = quint8(p[4]);
    r.year = quint8(p[5]);
    r.month = quint8(p[6]);
    r.day = quint8(p[7]);
    r.hour = quint8(p[8]);
    r.minute = quint8(p[9]);
    r.plan = quint8(p[10]);
    r.program = quint16(be(p + 11, 2));
    r.upper = quint16(be(p + 13, 2));
    r.lower = quint16(be(p + 15, 2));
    r.second = quint8(p[17]);
    return r;
}

Row toRow(const Record &record, quint32 deviceIndex, const Lookup &lookup)
{
    Row row;
    row.user = row.location = row.surface = nonNull(QString());
    row.vindex = deviceIndex;
    row.plan = record.plan;
    row.program = record.program;
    row.result = record.result;
    row.rlu = record.rlu;
    row.lower = record.lower;
    row.upper = record.upper;
    row.time = record.timeText();
    row.date = record.dateText();

    const int p = record.program;
    // A template program such as 5003 reads template entry 2 and is stored with program 0.
    if (p >= firstTemplateProgram) {
        row.program = 0;
        row.location = entry(lookup.templateLocations, p - firstTemplateProgram);
        row.surface = entry(lookup.templateSurfaces, p - firstTemplateProgram);
    } else if (p >= 1) {
        // Each meter program takes two list entries, so program 3 reads entries 4 and 5. Program
        // 0, or one beyond the list, keeps empty texts.
        const qsizetype meterPrograms = lookup.programs ? lookup.programs->size() / 2 : 0;
        if (p - 1 < meterPrograms) {
            row.location = nonNull(lookup.programs->at(2 * (p - 1)));
            row.surface = nonNull(lookup.programs->at(2 * (p - 1) + 1));
        }
    }
    // User 0 keeps an empty user text; user u reads entry u - 1.
    if (record.user >= 1)
        row.user = entry(lookup.users, record.user - 1);
    return row;
}

QString uploadText(const QByteArray &data)
{
    const qsizetype zero = data.indexOf('\0');
    return nonNull(Gbk::decode(zero < 0 ? data : data.left(zero)));
}

}

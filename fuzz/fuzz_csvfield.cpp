// Any text as a CSV field: read back by a plain CSV reader it is one field holding the text, with
// an apostrophe in front where a spreadsheet would run it as a formula; the fast ASCII path
// writes the same bytes as the codec path.
#include "fuzzcheck.h"
#include "store/csvfield.h"
#include "store/gbk.h"

#include <QVariant>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

namespace {

// One field of a CSV line as RFC 4180 reads it; null when it is not exactly one field.
QString readField(const QString &line)
{
    if (!line.startsWith(u'"')) {
        if (line.contains(u',') || line.contains(u'"') || line.contains(u'\n') || line.contains(u'\r'))
            return QString();
        return line.isNull() ? QStringLiteral("") : line;
    }
    QString field = QStringLiteral("");
    qsizetype i = 1;
    while (i < line.size()) {
        if (line.at(i) == u'"') {
            if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                field += u'"';
                i += 2;
                continue;
            }
            return i + 1 == line.size() ? field : QString();
        }
        field += line.at(i++);
    }
    return QString();
}

bool startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks how the rest becomes text: UTF-8, UTF-16 or GBK, as a cell may come
    // from a typed text, the database or the meter.
    const QByteArray raw(reinterpret_cast<const char *>(bytes + 1), qsizetype(size - 1));
    QString text;
    switch (bytes[0] % 3) {
    case 0:
        text = QString::fromUtf8(raw);
        break;
    case 1:
        text = QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
        break;
    default:
        text = Gbk::decode(raw);
        break;
    }

    const QString field = CsvField::text(text);
    const QString read = readField(field);
    FUZZ_CHECK(!read.isNull());
    if (read != text) {
        FUZZ_CHECK(startsLikeFormula(text));
        FUZZ_CHECK(read == QLatin1Char('\'') + text);
    }

    QByteArray fast;
    CsvField::appendText(fast, text);
    FUZZ_CHECK(fast == Gbk::encode(field));
    QByteArray cell;
    CsvField::appendCell(cell, QVariant(text));
    FUZZ_CHECK(cell == fast);
    FUZZ_CHECK(CsvField::cell(QVariant(text)) == field);
    return 0;
}

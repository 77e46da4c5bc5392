/*
 * Turns cell values and texts into CSV fields: text() adds the formula guard and then the quoting,
 * cell() passes numbers through by their type, and the append functions write the same fields as
 * bytes, copying plain ASCII byte for byte and sending anything else through text() and the GBK
 * encoder.
 */
#include "csvfield.h"

#include "store/gbk.h"

#include <QRegularExpression>
#include <QStringList>

namespace CsvField {

namespace {

bool startsLikeFormula(QChar first)
{
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

// A plain decimal number such as "-12" or "+3.5e2" is no formula, and a spreadsheet should
// still read it as a number.
bool isPlainNumber(const QString &text)
{
    // Example: "-12" and "+3.5e2" match and get no apostrophe, while "-A1" or a lone "-" do not
    // match, since at least one digit is required.
    static const QRegularExpression number(QStringLiteral("\\A[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\z"));
    return number.match(text).hasMatch();
}

bool needsQuotes(const QString &text)
{
    for (const QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

bool isNumeric(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

}

QString text(const QString &text)
{
    QString field = text;
    // The apostrophe goes in before quoting, so "=a,b" first becomes "'=a,b" and is then wrapped
    // in double quotes because of its comma.
    if (!field.isEmpty() && startsLikeFormula(field.front()) && !isPlainNumber(field))
        field.prepend(QLatin1Char('\''));
    if (needsQuotes(field)) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QString cell(const QVariant &value)
{
    if (value.isNull())
        return QString();
    // Numbers are chosen by their type, not their text, so a negative number never gets an
    // apostrophe.
    if (isNumeric(value))
        return value.toString();
    return text(value.toString());
}

void appendText(QByteArray &out, const QString &value)
{
    // A value starting like a formula goes through text(), so the guard and the quoting are
    // decided in one place for both paths.
    bool plain = value.isEmpty() || !startsLikeFormula(value.front());
    if (plain) {
        for (const QChar c : value) {
            const char16_t u = c.unicode();
            // Every code unit below 0x80 equals its byte in GBK, which is what lets the copy below
            // write one byte per character.
            if (u >= 0x80 || u == u',' || u == u'"' || u == u'\n' || u == u'\r') {
                plain = false;
                break;
            }
        }
    }
    if (!plain) {
        out += Gbk::encode(text(value));
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + value.size());
    char *bytes = out.data() + start;
    for (const QChar c : value)
        *bytes++ = char(c.unicode());
}

void appendCell(QByteArray &out, const QVariant &value)
{
    if (value.isNull())
        return;
    // A 64-bit integer is written by QByteArray::number directly, without building a QString
    // first.
    if (value.typeId() == QMetaType::LongLong) {
        out += QByteArray::number(value.toLongLong());
        return;
    }
    if (isNumeric(value)) {
        out += value.toString().toLatin1();
        return;
    }
    appendText(out, value.toString());
}

QByteArray fromPlainText(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s{1,}"));
    QByteArray csv;
    // An empty or all-blank text still gives one line: trimming leaves "", splitting gives one
    // empty item, and appending it adds nothing before the "\n".
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        QString line = raw.trimmed();
        line.remove(QLatin1Char('\r'));
        const QStringList fields = line.split(blanks);
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                csv += ',';
            appendText(csv, fields.at(i));
        }
        csv += '\n';
    }
    return csv;
}

}

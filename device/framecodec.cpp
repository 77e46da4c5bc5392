/*
 * Builds, checks and logs the meter protocol's frames. buildFrame fits the data to the declared
 * length and ends the frame with the checksum of length, type, addition and payload. frame derives
 * that length from the data. outputReport and inputReport fit a frame into the 65-byte write or
 * the 64-byte read. parse applies the same layout and checksum to a received report and leaves
 * valid false on any mismatch, so both sides share one set of rules.
 */
#include "framecodec.h"

namespace FrameCodec {

quint8 checksum(quint8 length, quint8 type, quint8 addition, const QByteArray &data)
{
    // The sum goes to 255 * 3 plus 58 * 255 at most, far from overflowing unsigned; only the low
    // byte is kept. Example: L 7, type 0x30, addition 0, data 0x01 gives 7 + 48 + 0 + 1 = 56, so
    // 0x38.
    unsigned sum = length + type + addition;
    for (char c : data)
        sum += quint8(c);
    return quint8(sum & 0xFF);
}

QByteArray buildFrame(quint8 type, quint8 length, quint8 addition, const QByteArray &data)
{
    // Length 8 gives 2 data bytes: data "abc" is cut to "ab", and data "a" becomes "a" plus one
    // zero byte.
    const int dataSize = length >= overhead ? length - overhead : 0;
    QByteArray payload = data.left(dataSize);
    if (payload.size() < dataSize)
        payload.append(dataSize - payload.size(), '\0');
    QByteArray f;
    f.reserve(dataSize + overhead);
    f.append(char(startByte));
    f.append(char(length));
    f.append(char(type));
    f.append(char(addition));
    f.append(payload);
    f.append(char(checksum(length, type, addition, payload)));
    f.append(char(endByte));
    return f;
}

QByteArray frame(quint8 type, quint8 addition, const QByteArray &data)
{
    return buildFrame(type, quint8(data.size() + overhead), addition, data);
}

QByteArray outputReport(const QByteArray &frame)
{
    // Report ID 0 comes first, and the frame is cut to 64 bytes, so the write is always 65 bytes
    // long.
    QByteArray out(1, '\0');
    out.append(frame.left(writeSize - 1));
    out.append(writeSize - out.size(), '\0');
    return out;
}

QByteArray inputReport(const QByteArray &frame)
{
    QByteArray in = frame.left(reportSize);
    in.append(reportSize - in.size(), '\0');
    return in;
}

static void appendHex(QString &text, quint8 byte)
{
    static const char digits[] = "0123456789abcdef";
    text.append(QLatin1Char(digits[byte >> 4]));
    text.append(QLatin1Char(digits[byte & 0x0F]));
}

QString sendText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        if (i)
            text.append(QLatin1Char(' '));
        appendHex(text, quint8(bytes.at(i)));
    }
    return text;
}

QString receiveText(const QByteArray &report)
{
    if (report.size() < 2)
        return QString();
    // Byte 1 is the frame length L; it is clamped to the report's size so that a damaged length
    // reads nothing past the end.
    const int n = qMin(int(quint8(report.at(1))), int(report.size()));
    QString text;
    text.reserve(n * 3);
    for (int i = 0; i < n; ++i) {
        appendHex(text, quint8(report.at(i)));
        text.append(QLatin1Char(' '));
    }
    return text;
}

Parsed parse(const QByteArray &report)
{
    Parsed p;
    if (report.size() < overhead)
        return p;
    const quint8 start = quint8(report.at(0));
    const int length = quint8(report.at(1));
    // Requiring L to be at most the report's size makes the end byte at L - 1 and the checksum at
    // L - 2 readable.
    if (start != startByte || length < overhead || length > reportSize || length > report.size())
        return p;
    if (quint8(report.at(length - 1)) != endByte)
        return p;
    p.type = quint8(report.at(2));
    p.addition = quint8(report.at(3));
    // The data lies between the 4 header bytes and the 2 closing bytes: L - 6 bytes.
    p.data = report.mid(4, length - overhead);
    if (checksum(quint8(length), p.type, p.addition, p.data) != quint8(report.at(length - 2))) {
        // On a checksum mismatch, type and addition stay set but data is emptied.
        p.data.clear();
        return p;
    }
    p.valid = true;
    return p;
}

QByteArray be16(quint32 value)
{
    QByteArray b(2, '\0');
    b[0] = char((value >> 8) & 0xFF);
    b[1] = char(value & 0xFF);
    return b;
}

QByteArray be24(quint32 value)
{
    QByteArray b(3, '\0');
    b[0] = char((value >> 16) & 0xFF);
    b[1] = char((value >> 8) & 0xFF);
    b[2] = char(value & 0xFF);
    return b;
}

quint32 readBe(const QByteArray &data, int offset, int size)
{
    quint32 v = 0;
    // Bytes past the end count as zero. Reading 3 bytes at offset 1 of {0x01, 0x02} gives
    // 0x020000.
    for (int i = 0; i < size; ++i) {
        v <<= 8;
        if (offset + i < data.size())
            v |= quint8(data.at(offset + i));
    }
    return v;
}

}

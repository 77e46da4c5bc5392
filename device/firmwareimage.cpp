/*
 * Cuts a firmware image into numbered 56-byte packets, derives the announced packet count and
 * version bytes, and checks an image against a SHA-256 digest file.
 */
#include "firmwareimage.h"

#include "framecodec.h"

#include <QCryptographicHash>
#include <cctype>

namespace FirmwareImage {

quint32 packetCount(qint64 size)
{
    if (size <= 0)
        return 0;
    // Rounds up: 56 bytes give 1 packet, 57 give 2.
    return quint32((size + packetSize - 1) / packetSize);
}

QByteArray versionBytes(const QByteArray &image)
{
    if (image.size() < minimumSize)
        return {};
    QByteArray version;
    for (int k = 0; k < 3; ++k) {
        const int tens = quint8(image.at(5 + 4 * k));
        const int units = quint8(image.at(7 + 4 * k));
        // Example: bytes '1' and '2' are 49 and 50, so 490 + 50 - 16 = 524, which is 12 after the
        // mask.
        version.append(char(quint8((10 * tens + units - 16) & 0xFF)));
    }
    return version;
}

QByteArray announcement(const QByteArray &image)
{
    return FrameCodec::be16(packetCount(image.size())) + versionBytes(image);
}

QByteArray packet(const QByteArray &image, quint32 index)
{
    // mid returns only what remains, so the last packet may be shorter, and an index past the end
    // gives the two index bytes alone.
    return FrameCodec::be16(index) + image.mid(qsizetype(index) * packetSize, packetSize);
}

std::optional<QByteArray> parseDigest(const QByteArray &text)
{
    // The size limit applies to the raw text, before trimming.
    if (text.size() > maximumDigestFileSize)
        return std::nullopt;
    const QByteArray trimmed = text.trimmed();
    qsizetype end = 0;
    // Only the first word counts; anything after it, such as a file name, is ignored.
    while (end < trimmed.size() && !QChar::isSpace(uchar(trimmed.at(end))))
        ++end;
    const QByteArray word = trimmed.left(end);
    if (word.size() != 64)
        return std::nullopt;
    for (const char c : word) {
        if (!std::isxdigit(uchar(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(word);
}

bool matchesDigest(const QByteArray &image, const QByteArray &digestFile)
{
    const std::optional<QByteArray> expected = parseDigest(digestFile);
    return expected && *expected == QCryptographicHash::hash(image, QCryptographicHash::Sha256);
}

bool sizeAcceptable(qint64 size)
{
    return size >= minimumSize && size <= maximumSize;
}

}

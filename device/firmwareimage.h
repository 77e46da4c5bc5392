#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <optional>

// The byte work of a firmware upgrade, kept apart from the link so it can be checked on its own:
// how an image is cut into packets, which version it announces, and whether it is the image the
// server vouches for.
namespace FirmwareImage {

inline constexpr int packetSize = 56;
// The version bytes sit at offsets 5 to 15: anything shorter cannot be announced.
inline constexpr int minimumSize = 16;
// The announcement carries the packet count in two bytes, and packets are numbered in two.
inline constexpr quint32 maximumPackets = 0xFFFF;
inline constexpr qint64 maximumSize = qint64(maximumPackets) * packetSize;
// A digest file holds one line; anything much longer is not one.
inline constexpr int maximumDigestFileSize = 4096;

// Number of packets of an image of size bytes: size / 56, rounded up.
quint32 packetCount(qint64 size);

// The three version numbers V1, V2, V3: Vk = (10 * byte(5 + 4k) + byte(7 + 4k) - 16) mod 256,
// which for ASCII digits is the two-digit number at offsets 5/7, 9/11 and 13/15.
// Empty for an image shorter than minimumSize.
QByteArray versionBytes(const QByteArray &image);

// Data of the announcement frame: packet count (2 bytes, big-endian), then V1, V2, V3.
QByteArray announcement(const QByteArray &image);

// Data of packet index: the index (2 bytes, big-endian), then image bytes index * 56 up to
// index * 56 + 55 (the last packet carries the rest).
QByteArray packet(const QByteArray &image, quint32 index);

// The SHA-256 digest written in a digest file: 64 hexadecimal digits, alone or as the first word
// of a "<hex>  filename" line (sha256sum's form, also with "*filename"). Empty when the text holds
// no such digest.
std::optional<QByteArray> parseDigest(const QByteArray &text);

// True only when the digest file names exactly the SHA-256 digest of image.
bool matchesDigest(const QByteArray &image, const QByteArray &digestFile);

// Whether an image may go to the meter: long enough for its version bytes and short enough
// for the two-byte packet numbers.
bool sizeAcceptable(qint64 size);

}

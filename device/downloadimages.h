#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// The byte images of the users, plans and programs that the download sends to the meter, and
// the pieces they travel in. Each frame carries the item index (2 bytes) in front of a piece,
// and at most 58 data bytes fit in a frame.
namespace DownloadImages {

inline constexpr int planPiece = 56;
inline constexpr int programPiece = 52;
inline constexpr int maxUserBytes = 56;      // index + user ID in one frame
inline constexpr int maxProgramText = 104;   // "location,surface," with its limits in two frames
inline constexpr int maxPlanPrograms = 255;  // the count travels in one byte

// The user ID in GBK, at most 56 bytes (cut on a character boundary).
QByteArray userImage(const QString &userId);

// n (1 byte) and n program numbers of 2 bytes, big-endian, from the plan's comma-separated list.
// Empty parts count (a trailing comma gives a 0), a part that is not an unsigned 16-bit decimal
// number gives 0.
QByteArray planImage(const QString &programList);

// "location,surface," in GBK; location and surface are cut on a character boundary so that the
// whole image still fits in two frames.
QByteArray programText(const QString &location, const QString &surface);

// Lower then upper limit, 2 bytes each, big-endian, the low 16 bits of their integer values.
QByteArray programLimits(const QVariant &lower, const QVariant &upper);

// Plan pieces: 56 bytes each until at most 56 remain, which form the last one. An empty image
// still travels as one (empty) piece.
QList<QByteArray> planPieces(const QByteArray &image);

// Program pieces: the whole image when it has at most 52 bytes, else its first 52 bytes and then
// all the rest.
QList<QByteArray> programPieces(const QByteArray &image);

}

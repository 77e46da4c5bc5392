#include "downloadimages.h"

#include "store/gbk.h"

#include <QStringList>

namespace DownloadImages {

namespace {
QByteArray be16(quint32 value)
{
    QByteArray b(2, '\0');
    b[0] = char((value >> 8) & 0xFF);
    b[1] = char(value & 0xFF);
    return b;
}

// The text's GBK bytes, dropping whole characters from its end until at most limit remain.
// GBK keeps no state between characters, so a longer beginning never encodes shorter: the
// longest beginning that fits is found by halving instead of encoding the text again for
// every character dropped.
QByteArray gbkWithin(const QString &text, int limit)
{
    QByteArray bytes = Gbk::encode(text);
    if (bytes.size() <= limit)
        return bytes;
    // Where the text may be cut: never between the two halves of a surrogate pair.
    QList<qsizetype> cuts;
    cuts.reserve(text.size());
    for (qsizetype n = 0; n < text.size(); ++n) {
        if (n == 0 || !text.at(n).isLowSurrogate())
            cuts.append(n);
    }
    // cuts[fits] is known to fit (the empty beginning always does); cuts[tooLong] is known not
    // to, or is the whole text.
    qsizetype fits = 0;
    qsizetype tooLong = cuts.size();
    QByteArray fitting;
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        QByteArray candidate = Gbk::encode(text.left(cuts.at(middle)));
        if (candidate.size() <= limit) {
            fits = middle;
            fitting = std::move(candidate);
        } else {
            tooLong = middle;
        }
    }
    return fitting;
}
}

QByteArray userImage(const QString &userId)
{
    return gbkWithin(userId, maxUserBytes);
}

QByteArray planImage(const QString &programList)
{
    QStringList parts = programList.split(QLatin1Char(','));
    if (parts.size() > maxPlanPrograms)
        parts = parts.mid(0, maxPlanPrograms);
    QByteArray image;
    image.reserve(1 + 2 * parts.size());
    image.append(char(parts.size()));
    for (const QString &part : parts) {
        bool ok = false;
        const ushort number = part.toUShort(&ok);
        image.append(be16(ok ? number : 0));
    }
    return image;
}

QByteArray programText(const QString &location, const QString &surface)
{
    // Two commas stay; the rest is shared evenly when both names are too long.
    const int room = maxProgramText - 2;
    QByteArray loc = Gbk::encode(location);
    QByteArray sur = Gbk::encode(surface);
    if (loc.size() + sur.size() > room) {
        if (loc.size() <= room / 2)
            sur = gbkWithin(surface, int(room - loc.size()));
        else if (sur.size() <= room / 2)
            loc = gbkWithin(location, int(room - sur.size()));
        else {
            loc = gbkWithin(location, room / 2);
            sur = gbkWithin(surface, int(room - loc.size()));
        }
    }
    return loc + ',' + sur + ',';
}

QByteArray programLimits(const QVariant &lower, const QVariant &upper)
{
    return be16(quint32(lower.toLongLong()) & 0xFFFF) + be16(quint32(upper.toLongLong()) & 0xFFFF);
}

QList<QByteArray> planPieces(const QByteArray &image)
{
    QList<QByteArray> pieces;
    QByteArray rest = image;
    while (rest.size() > planPiece) {
        pieces.append(rest.left(planPiece));
        rest.remove(0, planPiece);
    }
    pieces.append(rest);
    return pieces;
}

QList<QByteArray> programPieces(const QByteArray &image)
{
    if (image.size() <= programPiece)
        return {image};
    return {image.left(programPiece), image.mid(programPiece)};
}

}

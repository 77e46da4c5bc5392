// Any bytes as a text reply of the meter (user IDs, program locations and surfaces, in GBK): the
// text the upload keeps, and the images the download sends back, cut on character boundaries.
#include "device/downloadimages.h"
#include "device/framecodec.h"
#include "device/recordcodec.h"
#include "fuzzcheck.h"
#include "store/gbk.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const QString text = RecordCodec::uploadText(data);
    FUZZ_CHECK(!text.isNull());
    FUZZ_CHECK(!text.contains(QChar(0)));
    const QByteArray encoded = Gbk::encode(text);
    FUZZ_CHECK(Gbk::byteLength(text) == encoded.size());

    // A text the codec decoded without a replacement is sent back as the very bytes that came,
    // but for an unfinished character at the end (a name the meter cut mid-character).
    const qsizetype zero = data.indexOf('\0');
    const QByteArray received = zero < 0 ? data : data.left(zero);
    if (!text.contains(QChar::ReplacementCharacter))
        FUZZ_CHECK(received.startsWith(encoded) && received.size() - encoded.size() < 4);

    const QByteArray user = DownloadImages::userImage(text);
    FUZZ_CHECK(user.size() <= DownloadImages::maxUserBytes);
    FUZZ_CHECK(encoded.startsWith(user));
    // Cut on a character boundary: the cut image reads as the start of what the whole one reads
    // as (a character GBK cannot hold, such as the replacement of a broken byte, travels as '?').
    FUZZ_CHECK(Gbk::decode(encoded).startsWith(Gbk::decode(user)));

    // The second half of the input stands for the surface of the same program.
    const QString location = text.left(text.size() / 2);
    const QString surface = text.mid(text.size() / 2);
    const QByteArray program = DownloadImages::programText(location, surface);
    // The text and the 4 limit bytes travel in at most two frames (52 bytes, then the rest).
    FUZZ_CHECK(program.size() <= DownloadImages::maxProgramText);
    FUZZ_CHECK(program.endsWith(','));
    const QList<QByteArray> pieces = DownloadImages::programPieces(program + QByteArray(4, '\x7f'));
    FUZZ_CHECK(!pieces.isEmpty() && pieces.size() <= 2);
    for (const QByteArray &piece : pieces)
        FUZZ_CHECK(piece.size() + 2 <= FrameCodec::maxData);
    return 0;
}

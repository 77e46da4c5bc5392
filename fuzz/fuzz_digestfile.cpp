// Any bytes as the digest file published beside a firmware image: what the parser takes for a
// digest is always the first word's 32 bytes, and an image matches only the digest it hashes to.
#include "device/firmwareimage.h"
#include "fuzzcheck.h"

#include <QChar>
#include <QCryptographicHash>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const std::optional<QByteArray> digest = FirmwareImage::parseDigest(text);

    // An image to hold against it: whatever follows the first line (the whole text without one),
    // so an input can carry both a digest and the image it names.
    const QByteArray image = text.mid(text.indexOf('\n') + 1);
    const QByteArray imageDigest = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    FUZZ_CHECK(FirmwareImage::matchesDigest(image, text) == (digest && *digest == imageDigest));

    if (!digest)
        return 0;
    FUZZ_CHECK(text.size() <= FirmwareImage::maximumDigestFileSize);
    FUZZ_CHECK(digest->size() == 32);
    // The digest is the first word, written in hexadecimal in either case.
    const QByteArray word = text.trimmed().left(64);
    FUZZ_CHECK(word.toLower() == digest->toHex());
    const QByteArray rest = text.trimmed().mid(64);
    // A word ends at any blank of Latin-1, NEL (0x85) and the no-break space (0xA0) included.
    FUZZ_CHECK(rest.isEmpty() || QChar::isSpace(uchar(rest.at(0))));

    // The line sha256sum writes for the same digest reads back the same, in both of its forms.
    FUZZ_CHECK(FirmwareImage::parseDigest(digest->toHex() + "  ATP.bin\n") == digest);
    FUZZ_CHECK(FirmwareImage::parseDigest(digest->toHex().toUpper() + " *ATP.bin") == digest);
    return 0;
}

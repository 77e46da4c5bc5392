// Any bytes as one input report from the meter: the receiver's drop rules, the receive log, and
// a frame that passes rebuilt to the same bytes.
#include "device/framecodec.h"
#include "fuzzcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QByteArray report(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const FrameCodec::Parsed parsed = FrameCodec::parse(report);

    const QString log = FrameCodec::receiveText(report);
    if (report.size() >= 2)
        FUZZ_CHECK(log.size() == 3 * qMin(int(quint8(report.at(1))), int(report.size())));

    if (!parsed.valid) {
        FUZZ_CHECK(parsed.data.isEmpty());
        return 0;
    }
    const int length = quint8(report.at(1));
    FUZZ_CHECK(quint8(report.at(0)) == FrameCodec::startByte);
    FUZZ_CHECK(length >= FrameCodec::overhead && length <= FrameCodec::reportSize && length <= report.size());
    FUZZ_CHECK(parsed.data.size() == length - FrameCodec::overhead);
    FUZZ_CHECK(parsed.data.size() <= FrameCodec::maxData);

    const QByteArray rebuilt = FrameCodec::frame(parsed.type, parsed.addition, parsed.data);
    FUZZ_CHECK(rebuilt == report.left(length));
    FUZZ_CHECK(FrameCodec::buildFrame(parsed.type, quint8(length), parsed.addition, parsed.data) == rebuilt);

    // The same frame as the 64-byte report the port hands over, and as the PC's 65-byte write.
    const FrameCodec::Parsed again = FrameCodec::parse(FrameCodec::inputReport(rebuilt));
    FUZZ_CHECK(again.valid && again.type == parsed.type && again.addition == parsed.addition
               && again.data == parsed.data);
    const QByteArray written = FrameCodec::outputReport(rebuilt);
    FUZZ_CHECK(written.size() == FrameCodec::writeSize && written.at(0) == 0);
    FUZZ_CHECK(FrameCodec::parse(written.mid(1)).data == parsed.data);
    FUZZ_CHECK(FrameCodec::sendText(written).size() == 3 * FrameCodec::writeSize - 1);

    for (int offset = 0; offset < parsed.data.size(); ++offset) {
        const int width = qMin(3, int(parsed.data.size()) - offset);
        quint32 expected = 0;
        for (int i = 0; i < width; ++i)
            expected = (expected << 8) | quint8(parsed.data.at(offset + i));
        FUZZ_CHECK(FrameCodec::readBe(parsed.data, offset, width) == expected);
    }
    return 0;
}

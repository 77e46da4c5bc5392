#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The frame of the meter protocol as pure functions, used by the engine and by the
// simulated meter alike:
//   FF | L | type | addition | data (L - 6 bytes) | checksum | FE
// checksum = (L + type + addition + data bytes) mod 256; 6 <= L <= 64.
namespace FrameCodec {

inline constexpr quint8 startByte = 0xFF;
inline constexpr quint8 endByte = 0xFE;
inline constexpr int reportSize = 64;      // one input report
inline constexpr int writeSize = 65;       // report ID 0x00 + one report
inline constexpr int overhead = 6;         // start, length, type, addition, checksum, end
inline constexpr int maxData = reportSize - overhead;

// Command types.
enum Command : quint8 {
    Cancel = 0x00,
    Connect = 0x30,
    Records = 0x31,
    UserDownload = 0x32,
    PlanDownload = 0x33,
    ProgramDownload = 0x34,
    Firmware = 0x35,
    Disconnect = 0x36,
    UserUpload = 0x37,
    ProgramUpload = 0x38,
    Control = 0x40,
    File = 0x42,
    Ping = 0xEF,
};

quint8 checksum(quint8 length, quint8 type, quint8 addition, const QByteArray &data);

// The frame the engine sends for its four fields: the first length - 6 bytes of data (zeros
// where data is shorter). A length below 6 carries no data.
QByteArray buildFrame(quint8 type, quint8 length, quint8 addition, const QByteArray &data);

// A frame with exactly these data bytes (length = data size + 6); for the meter's side.
QByteArray frame(quint8 type, quint8 addition, const QByteArray &data);

// The 65-byte write: 0x00, the frame, 0x00 padding (a longer frame is cut at 65 bytes).
QByteArray outputReport(const QByteArray &frame);

// The 64-byte input report carrying a frame, zero-padded.
QByteArray inputReport(const QByteArray &frame);

// Send log text: every byte as two lowercase hex digits, separated by one blank, none at the end.
QString sendText(const QByteArray &bytes);

// Receive log text: the first L bytes of the report (at most its size), each followed by a blank.
QString receiveText(const QByteArray &report);

struct Parsed
{
    bool valid = false;
    quint8 type = 0;
    quint8 addition = 0;
    QByteArray data;
};

// The drop rules of the receiver: start 0xFF, 6 <= L <= 64 and within the report, end byte at
// L - 1, checksum at L - 2.
Parsed parse(const QByteArray &report);

// Big-endian helpers for the numbers inside the data.
QByteArray be16(quint32 value);
QByteArray be24(quint32 value);
quint32 readBe(const QByteArray &data, int offset, int size);

}

#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What happens next in an exchange with the meter, decided without any I/O: given the running
// transfer and a frame the meter sent, a step function updates the transfer and returns what
// the engine must do (store these records, keep this text, move the bar, send this request,
// ask, finish). The engine carries the step out; nothing here touches a dialog, a port or the
// database, and nothing here can spin an event loop.
namespace ExchangeSteps {

inline constexpr quint16 noItem = 0xFF;
inline constexpr int recordSize = 18;
inline constexpr int totalsSize = 6;
inline constexpr int planPiece = 56;
inline constexpr int programPiece = 52;
inline constexpr int firmwarePacket = 56;
inline constexpr int filePiece = 50;
inline constexpr int measurementSize = 10;   // a control reply this long is the finished measurement
inline constexpr int lastStatusStep = 90;    // the bar waits here for the measurement
// After the last reply of an upload phase nothing may arrive for this long: a reply delivered
// twice shifts every later answer by one, and only the frame left over at the end shows it. A
// copy comes within milliseconds of the original; the texts' quiet times hold the upload up.
inline constexpr int quietMs = 100;
inline constexpr int textQuietMs = 50;
// A totals reply announcing more programs than this cannot be right: their texts are asked for
// by a 16-bit index, two texts per program.
inline constexpr int maxProgramCount = 0x7FFF;
// An acknowledgement of the download counts with either addition (0 or 1).
inline constexpr int eitherAddition = -1;
// A piece of a meter file counts whatever its addition.
inline constexpr int anyAddition = -2;

enum class Kind : quint8 { None, Sync, Firmware, Control, File };

enum class Phase : quint8 {
    None,
    Totals,
    ProgramTexts,
    UserTexts,
    Records,
    Quiet,          // an upload phase has had its last reply; anything more of it is out of step
    Verify,         // the records are asked for again and compared with those received
    Question,       // the operator decides whether the meter is cleared
    Users,
    Plans,
    Programs,
    Announced,      // firmware: the meter decides whether it wants the image
    Packets,
    Measuring,
    FileText,
    Ended,
};

// The progress label a phase starts with; the engine owns the translated texts.
enum class Label : quint8 { Unchanged, Uploading, DownloadingUsers, DownloadingPlans, DownloadingPrograms };

// How a step ends its transfer; boxes that go with an end are shown after the handler returned.
enum class End : quint8 {
    None,
    Question,            // "Clear all data on the device?"
    Finished,            // dialog closed, ping resumes
    InvalidReply,        // a reply the chain cannot go on from; nothing is cleared
    OutOfStep,           // replies came that no request asked for and asking again did not
                         // settle it: the stored records may differ from the meter's
    FirmwareRefused,
    FirmwareCompleted,   // the meter restarts: the link closes
    MeasurementDone,
    NotReady,
    TestCancelled,
    FileDone,
    Discard,             // a late acknowledgement of a cancelled upgrade: the dialog goes
};

// Which list an uploaded text belongs to.
enum class TextList : quint8 { None, Programs, Users, File };

struct Request
{
    quint8 type = 0;
    quint8 addition = 0;
    QByteArray data;
    bool operator==(const Request &other) const = default;
};

// The running transfer. One of these exists per engine; a new transfer replaces it and a
// closed link resets it.
struct Transfer
{
    Kind kind = Kind::None;
    Phase phase = Phase::None;
    bool cancelled = false;
    // The reply the last request waits for; a frame of another type, or one that comes when
    // nothing waits, belongs to no request of this transfer.
    int awaitingType = -1;
    int awaitingAddition = eitherAddition;

    quint16 recordCount = 0;
    quint16 programCount = 0;
    quint8 userCount = 0;
    quint8 planCount = 0;
    quint16 itemIndex = 0;
    quint16 itemInProgress = noItem;
    quint32 firmwarePackets = 0;
    int fileNumber = 0;

    // Download: the byte images to send, in row order.
    QList<QByteArray> userImages;
    QList<QByteArray> planImages;
    QList<QByteArray> programImages;   // text, lower limit, upper limit
    // The unsent rest of the item in progress, or the firmware image.
    QByteArray transferData;
    // The records of this synchronisation, as accepted, in order, and as a set. Replies carry no
    // index, so a reply delivered twice can only be told by its content: a meter never holds
    // the same 18 bytes twice.
    QByteArray acceptedRecords;
    QSet<QByteArray> receivedRecords;
    // Copies of earlier replies that were not counted.
    int repeats = 0;
    // A records frame came that was neither new nor a copy, or came when no request waited:
    // before the meter may be cleared, its records are asked for again and compared.
    bool outOfStep = false;
    bool verified = false;
    QByteArray lastVerified;   // the last reply of the second reading
    // The quiet time after an upload phase: which phase it follows and whether a frame of that
    // phase came during it. A text phase is asked again once.
    Phase quietAfter = Phase::None;
    bool quietDisturbed = false;
    bool programTextsAgain = false;
    bool userTextsAgain = false;
    // Records arrived while the operator was asked: the meter may not be cleared.
    bool strayDuringQuestion = false;
};

struct Step
{
    // The frame is not what the running phase waits for; nothing else in the step is set.
    bool ignored = false;
    const char *why = nullptr;   // for the packet log when ignored

    QByteArray records;          // whole 18-byte records to store, in order
    TextList textList = TextList::None;
    QByteArray text;             // an uploaded text, up to its first zero byte

    int progressMaximum = -1;    // -1: unchanged
    Label label = Label::Unchanged;
    int progressValue = -1;      // -1: unchanged

    bool openDialog = false;     // the firmware transfer's dialog, maximum progressMaximum
    std::optional<Request> send;
    End end = End::None;
    bool syncCompleted = false;  // every record the meter announced has arrived
    // Wait this long, then carry out quietOver(); -1: no quiet time.
    int quietMs = -1;
    // The texts of this list received so far are dropped: the phase is asked again.
    TextList clearTexts = TextList::None;
};

// Starting a transfer: the new transfer and its first request.
Step startSync(Transfer &t);
// The download of the PC's tables; the images are in t already (the engine read them).
Step startDownload(Transfer &t);
Step startFirmware(Transfer &t, const QByteArray &image, const QByteArray &announcement);
Step startControl(Transfer &t);
Step startFile(Transfer &t, int fileNumber);

// A valid frame from the meter while t runs. cancelled: the operator cancelled or the link is
// gone; then only what the frame carries is kept (records are stored all the same).
Step onReply(Transfer &t, quint8 type, quint8 addition, const QByteArray &data);

// The quiet time after an upload phase has passed: the next phase, the same phase asked again,
// the verification of the records, the question, or the end when the replies stay out of step.
Step quietOver(Transfer &t);

// Marks the transfer cancelled: late replies only store their records from now on.
void cancel(Transfer &t);

// The whole records in data, any remainder shorter than a record left out.
int wholeRecords(const QByteArray &data);

// An uploaded text: the bytes up to the first zero byte, or all of them.
QByteArray uploadText(const QByteArray &data);

// Firmware: packets of 56 bytes, the last carrying the rest.
quint32 packetCount(qint64 imageSize);
QByteArray packet(const QByteArray &image, quint32 index);

// Whether a valid frame of type replyType answers the request of type waitingType that waits
// for its reply: a ping takes any frame; any other request only a frame of its own type (so
// a late reply to an earlier request, a ping's say, leaves its time-out running).
// A connect reply only counts with its 3 data bytes: the time-out of the connect request still
// ends the attempt when the meter's answer was unusable.
bool answers(quint8 waitingType, quint8 replyType, int dataSize);

QByteArray be16(quint32 value);
quint32 readBe(const QByteArray &data, int offset, int size);

}

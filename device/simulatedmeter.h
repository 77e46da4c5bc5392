#pragma once
#include "hidport.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

// One test record as the meter stores it; encode() gives the 18-byte record of the upload.
struct MeterRecord
{
    quint8 user = 0;        // 1-based position in the meter's user list, 0 = no user
    quint32 rlu = 0;        // 0 .. 16777215
    quint8 result = 0;      // 0 pass, 1 caution, 2 fail
    QDateTime time;         // year 2000 .. 2255, whole seconds
    quint8 plan = 0;        // stored unchanged by the PC
    quint16 program = 0;    // 1..5000 meter program, 5001+ template test point, 0 none
    quint16 upper = 0;
    quint16 lower = 0;
    QByteArray raw;         // when set, the 18 bytes sent instead (impossible dates and the like)

    QByteArray encode() const;
    // The result the meter gives a reading under these limits.
    static quint8 judge(quint32 rlu, quint16 lower, quint16 upper);
    bool operator==(const MeterRecord &other) const = default;
};

// One program as the meter keeps it: a test point with its limits.
struct MeterProgram
{
    QString location;
    QString surface;
    quint16 lower = 0;
    quint16 upper = 0;
    bool operator==(const MeterProgram &other) const = default;
};

// The meter's side of every exchange of the protocol, with its own stored records, users, programs, plans, firmware, measurement and four files.
// It sits behind SimulatedPort, so the real HidThread and ComExchange talk to it exactly as to
// a meter: every request written is answered later, on the reader's side, by the report that
// read() hands out when it falls due (after latency(), plus a fault's delay).
//
// All members are thread-safe: the port calls come from the reader thread (read) and the GUI
// thread (open, write, close); tests call the rest from the GUI thread.
//
// What it answers (request type, addition -> reply):
//   0x30 connect             -> 0x30/0, the index number (3 bytes)
//   0x31/1 totals            -> 0x31/1, records (2), programs (2), plans (1), users (1)
//   0x31/0 index             -> 0x31/0, up to 3 records of 18 bytes from that index
//   0x37/0 index             -> 0x37/0, user text (GBK, zero-padded to 12 bytes)
//   0x38/0 index             -> 0x38/0, text index: 2k location, 2k+1 surface of program k+1
//   0x32/0x33/0x34 add 1     -> same type/1 ack; users (and all records), plans, programs cleared
//   0x32/0x33/0x34 add 0     -> same type/0 ack; the item is stored once all its pieces are in
//   0x35/1 announcement      -> 0x35/1, byte 0: 0 accepted, 1 refused (see FirmwarePolicy)
//   0x35/0 packet            -> 0x35/0 ack; the image is installed when every packet arrived
//   0x40/0 single test       -> status frames (0x40/0, one byte), then a measurement frame
//                               (12 bytes) which also stores a new record; see setMeasurement()
//   0x40/1 shutdown          -> nothing; the meter powers off (reads fail, open fails)
//   0x42/n file n (0..3)     -> 0x42/n, next piece of file n; 50 bytes mean more follows
//   0xEF ping                -> 0xEF/0
//   0x36 disconnect          -> 0x36/0
//   0x00 cancel, anything else, malformed writes -> nothing
class SimulatedMeter
{
public:
    enum class DataSet { ReadyMade, Empty };
    // Faults a test switches on for the replies to some or all requests.
    enum class Fault {
        None,
        NoReply,        // the request is taken but never answered
        Delayed,        // answered after faultDelay() ms on top of the latency
        BadChecksum,    // checksum byte off by one
        WrongLength,    // length byte 70 (above 64)
        WrongEnd,       // end byte 0x00 instead of 0xFE
        BadStart,       // start byte 0x00 instead of 0xFF
        UnhandledType,  // a valid frame of type 0x39, which the PC has no handler for
        CutShort,       // a valid frame whose data is cut to cutLength() bytes
        Repeated,       // one reply goes out twice (then the fault ends): the copy answers a
                        // request no longer waiting
    };
    enum class FirmwarePolicy { AcceptNewer, AlwaysAccept, AlwaysRefuse };
    enum class Measurement { Completes, NotReady, CancelledOnMeter };
    static constexpr int anyCommand = -1;
    static constexpr int fileCount = 4;
    static constexpr int filePiece = 50;

    // One write received from the PC.
    struct Request
    {
        QByteArray report;   // the bytes as written (65 with the report ID)
        qint64 atMs = 0;     // on the clock of elapsedMs()
        bool valid = false;  // a well-formed frame after the report ID
        quint8 type = 0;
        quint8 addition = 0;
        QByteArray data;
    };

    explicit SimulatedMeter(DataSet dataSet = DataSet::ReadyMade);
    SimulatedMeter(const SimulatedMeter &) = delete;
    SimulatedMeter &operator=(const SimulatedMeter &) = delete;

    // --- The port side (SimulatedPort forwards HidPort here) ---
    bool open();
    int read(unsigned char *buffer, std::size_t length, int timeoutMs);
    int write(const unsigned char *data, std::size_t length);
    void close();

    // --- Presence ---
    // Unplugged: open() fails, read() and write() return -1 at once; pending replies are lost.
    void unplug();
    void plugIn();
    bool isPlugged() const;
    // Off after a shutdown command; behaves as unplugged until powerOn().
    bool isPoweredOn() const;
    void powerOn();
    bool isOpen() const;

    // --- Faults ---
    // Applies fault to the replies of requests of commandType (anyCommand: all) once
    // afterReplies such requests have been answered normally; stays until clearFault().
    void setFault(Fault fault, int commandType = anyCommand, int afterReplies = 0);
    void clearFault();
    Fault fault() const;
    void setFaultDelay(int ms);          // for Fault::Delayed; default 2000
    int faultDelay() const;
    void setCutLength(int bytes);        // for Fault::CutShort; default 40
    int cutLength() const;
    void setLatency(int ms);             // every reply; default 2
    int latency() const;
    // Queues a raw report (zero-padded to 64 bytes) as if the meter sent it unasked.
    void inject(const QByteArray &report, int delayMs = 0);
    // Queues report unasked right behind the reply to a request of commandType (anyCommand: any),
    // once afterReplies such requests have been answered; once only. Several may wait. A negative
    // delayMs puts it in front of that reply.
    void injectAfter(int commandType, int afterReplies, const QByteArray &report, int delayMs = 1);
    // Unasked reports of injectAfter() still waiting for their request.
    int strayCount() const;
    // Replies written but not read yet.
    int pendingReplies() const;

    // --- What the PC sent ---
    QList<Request> requests() const;
    // Requests of this type (and addition, unless -1).
    QList<Request> requests(int type, int addition = -1) const;
    int requestCount(int type, int addition = -1) const;
    void clearRequests();
    qint64 elapsedMs() const;

    // --- Stored state ---
    quint32 indexNumber() const;
    void setIndexNumber(quint32 index);           // 24 bits
    QStringList users() const;
    void setUsers(const QStringList &users);
    QList<MeterProgram> programs() const;
    void setPrograms(const QList<MeterProgram> &programs);
    QList<QList<quint16>> plans() const;
    void setPlans(const QList<QList<quint16>> &plans);
    QList<MeterRecord> records() const;
    void setRecords(const QList<MeterRecord> &records);
    // Downloads completed: counted when the last program announced by 0x34 has been stored.
    int downloadsCompleted() const;

    // Firmware: the current version, what was announced and what arrived.
    void setFirmwarePolicy(FirmwarePolicy policy);
    void setFirmwareVersion(quint8 v1, quint8 v2, quint8 v3);
    QByteArray firmwareVersion() const;          // 3 bytes
    int firmwarePacketsAnnounced() const;        // from the last accepted announcement
    int firmwarePacketsReceived() const;         // distinct packet indexes since then
    QByteArray firmwareImage() const;            // the packets received, in index order
    int firmwareInstalls() const;                // images completed and installed

    // Control: what a single test does; statusFrames status-0 frames come intervalMs apart.
    void setMeasurement(Measurement outcome, int statusFrames = 3, int intervalMs = 300);
    int singleTests() const;

    // The four files (0 "Burn-in Test Data", 1 "Test Record", 2 "AD Real Time Record",
    // 3 "Reserve"); bytes sent as they are, so they must not hold zero bytes. File 1 lists the
    // last 20 stored records afresh at the start of each transfer unless setFile() fixed it.
    QByteArray file(int number) const;
    void setFile(int number, const QByteArray &content);

    // The ready-made data set, relative to today: 5 users, 8 programs, 4 plans and several
    // hundred records over the last two months.
    static QStringList readyMadeUsers();
    static QList<MeterProgram> readyMadePrograms();
    static QList<QList<quint16>> readyMadePlans();
    static QList<MeterRecord> readyMadeRecords(const QDate &today);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending
    {
        Clock::time_point due;
        QByteArray report;
    };

    bool presentLocked() const { return plugged && poweredOn; }
    void schedule(const QByteArray &report, int delayMs);
    void handle(const Request &request);
    QList<QPair<QByteArray, int>> answer(const Request &request);
    QByteArray applyFault(QByteArray frame) const;
    void storePlanPiece(int index, const QByteArray &piece);
    void storeProgramPiece(int index, const QByteArray &piece);
    void storeFirmwarePacket(int index, const QByteArray &bytes);
    QByteArray recordFile() const;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Pending> queue;
    Clock::time_point born = Clock::now();

    bool plugged = true;
    bool poweredOn = true;
    bool opened = false;

    Fault faultKind = Fault::None;
    int faultType = anyCommand;
    int faultAfter = 0;
    int faultDelayMs = 2000;
    int cutBytes = 40;
    int latencyMs = 2;

    QList<Request> log;

    struct Stray
    {
        int type = anyCommand;
        int after = 0;
        QByteArray report;
        int delayMs = 1;
    };
    QList<Stray> strays;

    quint32 index = 0x1EE0A5;
    QStringList userList;
    QList<MeterProgram> programList;
    QList<QList<quint16>> planList;
    QList<MeterRecord> recordList;
    int downloads = 0;
    int programsAnnounced = 0;

    int planPieceIndex = -1;
    QByteArray planPieces;
    int programPieceIndex = -1;
    QByteArray programPieces;

    FirmwarePolicy firmwarePolicy = FirmwarePolicy::AcceptNewer;
    QByteArray version = QByteArray("\x01\x02\x0A", 3);
    QByteArray announcedVersion;
    int announcedPackets = 0;
    std::map<int, QByteArray> firmwarePackets;
    int installs = 0;

    Measurement measurement = Measurement::Completes;
    int measureFrames = 3;
    int measureIntervalMs = 300;
    int tests = 0;

    QByteArray files[fileCount];
    bool fileFixed[fileCount] = {};
    int activeFile = -1;
    int fileCursor = 0;
};

// The HID port that leads to a SimulatedMeter instead of hidapi.
class SimulatedPort : public HidPort
{
public:
    explicit SimulatedPort(std::shared_ptr<SimulatedMeter> meter);
    ~SimulatedPort() override;

    bool open() override;
    int read(unsigned char *buffer, std::size_t length, int timeoutMs) override;
    int write(const unsigned char *data, std::size_t length) override;
    void close() override;

    SimulatedMeter &meter() const { return *device; }

private:
    std::shared_ptr<SimulatedMeter> device;
    bool isOpen = false;
};

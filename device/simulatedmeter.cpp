#include "simulatedmeter.h"

#include "framecodec.h"
#include "store/gbk.h"

#include <QRandomGenerator>
#include <algorithm>

using namespace FrameCodec;

namespace {
constexpr int userField = 12;
constexpr int textField = 32;
constexpr quint8 unhandledType = 0x39;

QByteArray padded(QByteArray bytes, int width)
{
    if (bytes.size() < width)
        bytes.append(width - bytes.size(), '\0');
    return bytes.left(maxData);
}

QByteArray upToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

quint8 judge(quint32 rlu, quint16 lower, quint16 upper)
{
    if (rlu <= lower)
        return 0;
    if (rlu <= upper)
        return 1;
    return 2;
}
}

// ---------------------------------------------------------------------------------------------
// MeterRecord

QByteArray MeterRecord::encode() const
{
    if (!raw.isEmpty())
        return raw;
    QByteArray b;
    b.reserve(18);
    const QDate d = time.date();
    const QTime t = time.time();
    b.append(char(user));
    b.append(be24(rlu));
    b.append(char(result));
    b.append(char(d.year() - 2000));
    b.append(char(d.month()));
    b.append(char(d.day()));
    b.append(char(t.hour()));
    b.append(char(t.minute()));
    b.append(char(plan));
    b.append(be16(program));
    b.append(be16(upper));
    b.append(be16(lower));
    b.append(char(t.second()));
    return b;
}

// ---------------------------------------------------------------------------------------------
// Ready-made data set

QStringList SimulatedMeter::readyMadeUsers()
{
    return {QStringLiteral("Admin"), QStringLiteral("Zhang Wei"), QStringLiteral("Li Na"),
            QStringLiteral("王芳"), QStringLiteral("Chen Jie")};
}

QList<MeterProgram> SimulatedMeter::readyMadePrograms()
{
    return {
        {QStringLiteral("Cutting board 1"), QStringLiteral("Cutting face"), 150, 300},
        {QStringLiteral("Slicer"), QStringLiteral("Blade"), 100, 200},
        {QStringLiteral("Conveyor belt 2"), QStringLiteral("Belt surface"), 200, 400},
        {QStringLiteral("Cold room"), QStringLiteral("Door handle"), 100, 250},
        {QStringLiteral("Hand-wash sink"), QStringLiteral("Tap handle"), 150, 300},
        {QStringLiteral("灌装机"), QStringLiteral("灌装嘴"), 50, 150},
        {QStringLiteral("Work table"), QStringLiteral("Stainless top"), 100, 200},
        {QStringLiteral("员工手部"), QStringLiteral("手掌"), 300, 600},
    };
}

QList<QList<quint16>> SimulatedMeter::readyMadePlans()
{
    return {{1, 2, 3}, {4, 5, 7}, {6, 8}, {1, 2, 3, 4, 5, 6, 7, 8}};
}

QList<MeterRecord> SimulatedMeter::readyMadeRecords(const QDate &today)
{
    // A fixed seed: the same records every time for a given day, so a user can compare runs.
    QRandomGenerator random(20261212u);
    const QList<MeterProgram> programs = readyMadePrograms();
    const QList<QList<quint16>> plans = readyMadePlans();
    const int templatePoints = 10;
    QList<MeterRecord> records;
    for (int daysAgo = 60; daysAgo >= 1; --daysAgo) {
        const QDate day = today.addDays(-daysAgo);
        if (day.dayOfWeek() == 7)
            continue;
        // A morning round and sometimes an afternoon round of swabs.
        QTime at(7, 30 + int(random.bounded(20)), int(random.bounded(60)));
        const int rounds = day.dayOfWeek() == 6 ? 1 : 2;
        for (int round = 0; round < rounds; ++round) {
            if (round == 1)
                at = QTime(14, int(random.bounded(30)), int(random.bounded(60)));
            const quint8 planNumber = quint8(1 + random.bounded(int(plans.size())));
            QList<quint16> points = plans.at(planNumber - 1);
            if (random.bounded(4) == 0)
                points.append(quint16(5001 + random.bounded(templatePoints)));
            const quint8 user = quint8(1 + random.bounded(5));
            for (quint16 program : points) {
                MeterRecord r;
                r.user = user;
                r.plan = planNumber;
                r.program = program;
                if (program <= programs.size()) {
                    r.lower = programs.at(program - 1).lower;
                    r.upper = programs.at(program - 1).upper;
                } else {
                    r.lower = 150;
                    r.upper = 300;
                }
                const int roll = int(random.bounded(100));
                if (roll < 72)
                    r.rlu = quint32(5 + random.bounded(int(r.lower)));
                else if (roll < 90)
                    r.rlu = quint32(r.lower + 1 + random.bounded(int(r.upper - r.lower)));
                else
                    r.rlu = quint32(r.upper + 1 + random.bounded(int(r.upper) * 8));
                r.result = judge(r.rlu, r.lower, r.upper);
                r.time = QDateTime(day, at);
                records.append(r);
                at = at.addSecs(60 + int(random.bounded(180)));
            }
        }
    }
    return records;
}

static QByteArray burnInFile()
{
    QByteArray text = "No Time RLU Temp\r\n";
    QRandomGenerator random(7);
    for (int i = 1; i <= 40; ++i) {
        const QTime t = QTime(8, 0).addSecs(i * 90);
        text += QByteArray::number(i).rightJustified(3, '0') + ' ' + t.toString(QStringLiteral("HH:mm:ss")).toLatin1()
            + ' ' + QByteArray::number(int(random.bounded(30))) + ' '
            + QByteArray::number(24.0 + random.bounded(20) / 10.0, 'f', 1) + "\r\n";
    }
    return text;
}

static QByteArray adFile()
{
    QByteArray text = "Time(ms) AD\r\n";
    QRandomGenerator random(11);
    for (int i = 0; i < 60; ++i)
        text += QByteArray::number(i * 50) + ' ' + QByteArray::number(1000 + int(random.bounded(48))) + "\r\n";
    return text;
}

QByteArray SimulatedMeter::recordFile() const
{
    QByteArray text = "Date Time Program RLU Result\r\n";
    const int first = std::max(0, int(recordList.size()) - 20);
    for (int i = first; i < recordList.size(); ++i) {
        const MeterRecord &r = recordList.at(i);
        text += r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + ' ' + QByteArray::number(r.program)
            + ' ' + QByteArray::number(r.rlu) + ' ' + QByteArray::number(r.result) + "\r\n";
    }
    return text;
}

SimulatedMeter::SimulatedMeter(DataSet dataSet)
{
    if (dataSet == DataSet::ReadyMade) {
        userList = readyMadeUsers();
        programList = readyMadePrograms();
        planList = readyMadePlans();
        recordList = readyMadeRecords(QDate::currentDate());
    }
    files[0] = burnInFile();
    files[1] = recordFile();
    files[2] = adFile();
    // Exactly two pieces long: the PC needs a third, empty piece to see the end.
    files[3] = QByteArray("RESERVE ").repeated(12) + QByteArray("0123");
}

// ---------------------------------------------------------------------------------------------
// Port side

bool SimulatedMeter::open()
{
    std::lock_guard lock(mutex);
    if (!presentLocked())
        return false;
    opened = true;
    queue.clear();
    activeFile = -1;
    return true;
}

int SimulatedMeter::read(unsigned char *buffer, std::size_t length, int timeoutMs)
{
    std::unique_lock lock(mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs);
    for (;;) {
        if (!presentLocked() || !opened)
            return -1;
        const auto now = Clock::now();
        if (!queue.empty() && queue.front().due <= now) {
            const QByteArray report = queue.front().report;
            queue.pop_front();
            const std::size_t n = std::min<std::size_t>(length, std::size_t(report.size()));
            std::copy_n(reinterpret_cast<const unsigned char *>(report.constData()), n, buffer);
            return int(n);
        }
        if (now >= deadline)
            return 0;
        auto until = deadline;
        if (!queue.empty())
            until = std::min(until, queue.front().due);
        wake.wait_until(lock, until);
    }
}

int SimulatedMeter::write(const unsigned char *data, std::size_t length)
{
    std::lock_guard lock(mutex);
    if (!presentLocked() || !opened)
        return -1;
    Request request;
    request.report = QByteArray(reinterpret_cast<const char *>(data), int(length));
    request.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - born).count();
    // After the report ID the frame as the meter receives it in its 64-byte report.
    const Parsed frame = parse(request.report.mid(1));
    request.valid = frame.valid;
    request.type = frame.type;
    request.addition = frame.addition;
    request.data = frame.data;
    log.append(request);
    if (request.valid)
        handle(request);
    wake.notify_all();
    return int(length);
}

void SimulatedMeter::close()
{
    std::lock_guard lock(mutex);
    opened = false;
    queue.clear();
    wake.notify_all();
}

void SimulatedMeter::schedule(const QByteArray &report, int delayMs)
{
    Pending p{Clock::now() + std::chrono::milliseconds(delayMs), inputReport(report)};
    auto at = std::upper_bound(queue.begin(), queue.end(), p.due,
                               [](Clock::time_point due, const Pending &q) { return due < q.due; });
    queue.insert(at, p);
    wake.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The meter's answers

void SimulatedMeter::handle(const Request &request)
{
    const QList<QPair<QByteArray, int>> replies = answer(request);
    if (replies.isEmpty())
        return;
    bool faulty = false;
    if (faultKind != Fault::None && (faultType == anyCommand || faultType == request.type)) {
        if (faultAfter > 0)
            --faultAfter;
        else
            faulty = true;
    }
    if (faulty && faultKind == Fault::NoReply)
        return;
    int first = -1;
    for (const auto &[frame, delay] : replies) {
        int wait = latencyMs + delay;
        if (faulty && faultKind == Fault::Delayed)
            wait += faultDelayMs;
        schedule(faulty ? applyFault(frame) : frame, wait);
        if (faulty && faultKind == Fault::Repeated)
            schedule(frame, wait + 1);
        if (first < 0)
            first = wait;
    }
    // A reply repeated once is enough: the copy answers a request that no longer waits.
    if (faulty && faultKind == Fault::Repeated)
        faultKind = Fault::None;
    for (auto it = strays.begin(); it != strays.end();) {
        if (it->type != anyCommand && it->type != request.type) {
            ++it;
        } else if (it->after > 0) {
            --it->after;
            ++it;
        } else {
            schedule(it->report, std::max(0, std::max(first, 0) + it->delayMs));
            it = strays.erase(it);
        }
    }
}

QByteArray SimulatedMeter::applyFault(QByteArray f) const
{
    const int length = quint8(f.at(1));
    switch (faultKind) {
    case Fault::BadChecksum:
        f[length - 2] = char(quint8(f.at(length - 2)) + 1);
        break;
    case Fault::WrongLength:
        f[1] = char(70);
        break;
    case Fault::WrongEnd:
        f[length - 1] = '\0';
        break;
    case Fault::BadStart:
        f[0] = '\0';
        break;
    case Fault::UnhandledType:
        f = frame(unhandledType, quint8(f.at(3)), f.mid(4, length - overhead));
        break;
    case Fault::CutShort:
        f = frame(quint8(f.at(2)), quint8(f.at(3)), f.mid(4, length - overhead).left(cutBytes));
        break;
    default:
        break;
    }
    return f;
}

QList<QPair<QByteArray, int>> SimulatedMeter::answer(const Request &r)
{
    const QByteArray ok("\0\0", 2);
    const int at = int(readBe(r.data, 0, 2));
    const QByteArray rest = r.data.mid(2);
    switch (r.type) {
    case Connect:
        activeFile = -1;
        return {{frame(Connect, 0, be24(index)), 0}};
    case Ping:
        return {{frame(Ping, 0, ok), 0}};
    case Disconnect:
        return {{frame(Disconnect, 0, ok), 0}};
    case Records:
        if (r.addition == 1) {
            QByteArray totals = be16(quint32(recordList.size())) + be16(quint32(programList.size()));
            totals.append(char(planList.size()));
            totals.append(char(userList.size()));
            return {{frame(Records, 1, totals), 0}};
        } else {
            QByteArray batch;
            for (int i = at; i < recordList.size() && i < at + 3; ++i)
                batch += recordList.at(i).encode();
            return {{frame(Records, 0, batch), 0}};
        }
    case UserUpload: {
        const QByteArray text = at < userList.size() ? Gbk::encode(userList.at(at)) : QByteArray();
        return {{frame(UserUpload, 0, padded(text, userField)), 0}};
    }
    case ProgramUpload: {
        QString text;
        if (at / 2 < programList.size())
            text = at % 2 == 0 ? programList.at(at / 2).location : programList.at(at / 2).surface;
        return {{frame(ProgramUpload, 0, padded(Gbk::encode(text), textField)), 0}};
    }
    case UserDownload:
        if (r.addition == 1) {
            // The download replaces everything the meter holds, its stored tests included.
            userList.clear();
            recordList.clear();
        } else if (r.addition == 0) {
            while (userList.size() <= at)
                userList.append(QString());
            userList[at] = Gbk::decode(upToZero(rest));
        } else {
            return {};
        }
        return {{frame(UserDownload, r.addition, ok), 0}};
    case PlanDownload:
        if (r.addition == 1) {
            planList.clear();
            planPieceIndex = -1;
        } else if (r.addition == 0) {
            storePlanPiece(at, rest);
        } else {
            return {};
        }
        return {{frame(PlanDownload, r.addition, ok), 0}};
    case ProgramDownload:
        if (r.addition == 1) {
            programList.clear();
            programPieceIndex = -1;
            programsAnnounced = at;
            if (programsAnnounced == 0)
                ++downloads;
        } else if (r.addition == 0) {
            storeProgramPiece(at, rest);
        } else {
            return {};
        }
        return {{frame(ProgramDownload, r.addition, ok), 0}};
    case Firmware:
        if (r.addition == 1) {
            bool accept = false;
            const QByteArray offered = rest.left(3);
            switch (firmwarePolicy) {
            case FirmwarePolicy::AlwaysAccept:
                accept = true;
                break;
            case FirmwarePolicy::AlwaysRefuse:
                accept = false;
                break;
            case FirmwarePolicy::AcceptNewer:
                accept = std::lexicographical_compare(
                    reinterpret_cast<const quint8 *>(version.constData()),
                    reinterpret_cast<const quint8 *>(version.constData()) + 3,
                    reinterpret_cast<const quint8 *>(offered.constData()),
                    reinterpret_cast<const quint8 *>(offered.constData()) + offered.size());
                break;
            }
            if (accept) {
                announcedPackets = at;
                announcedVersion = offered;
                firmwarePackets.clear();
            }
            return {{frame(Firmware, 1, QByteArray(1, accept ? '\0' : '\1') + '\0'), 0}};
        } else if (r.addition == 0) {
            storeFirmwarePacket(at, rest);
            return {{frame(Firmware, 0, ok), 0}};
        }
        return {};
    case Control:
        if (r.addition == 1) {
            // Powered off: the link goes silent and the device is gone from the bus.
            poweredOn = false;
            queue.clear();
            return {};
        } else if (r.addition == 0) {
            ++tests;
            if (measurement == Measurement::NotReady)
                return {{frame(Control, 0, QByteArray(1, '\1')), 0}};
            QList<QPair<QByteArray, int>> replies;
            int delay = 0;
            for (int i = 0; i < measureFrames; ++i) {
                replies.append({frame(Control, 0, QByteArray(1, '\0')), delay});
                delay += measureIntervalMs;
            }
            if (measurement == Measurement::CancelledOnMeter) {
                replies.append({frame(Control, 0, QByteArray(1, '\2')), delay});
                return replies;
            }
            MeterRecord m;
            m.time = QDateTime::currentDateTime();
            m.time.setTime(QTime(m.time.time().hour(), m.time.time().minute(), m.time.time().second()));
            m.lower = 150;
            m.upper = 300;
            m.program = 5001;
            m.rlu = 20 + QRandomGenerator::global()->bounded(400);
            m.result = judge(m.rlu, m.lower, m.upper);
            recordList.append(m);
            QByteArray measured = be24(m.rlu);
            measured.append(char(m.result));
            measured.append(m.encode().mid(5, 5));
            measured.append(be16(m.program));
            measured.append(char(m.time.time().second()));
            replies.append({frame(Control, 0, measured), delay});
            return replies;
        }
        return {};
    case File: {
        const int number = r.addition;
        if (number >= fileCount)
            return {{frame(File, r.addition, QByteArray()), 0}};
        if (activeFile != number) {
            activeFile = number;
            fileCursor = 0;
            if (number == 1 && !fileFixed[1])
                files[1] = recordFile();
        }
        const QByteArray piece = files[number].mid(fileCursor, filePiece);
        fileCursor += int(piece.size());
        if (piece.size() < filePiece)
            activeFile = -1;
        return {{frame(File, r.addition, piece), 0}};
    }
    default:
        // The cancel frame and unknown commands get no answer.
        return {};
    }
}

void SimulatedMeter::storePlanPiece(int at, const QByteArray &piece)
{
    if (planPieceIndex != at) {
        planPieceIndex = at;
        planPieces.clear();
    }
    planPieces += piece;
    if (planPieces.isEmpty())
        return;
    const int n = quint8(planPieces.at(0));
    if (planPieces.size() < 1 + 2 * n)
        return;
    QList<quint16> plan;
    for (int i = 0; i < n; ++i)
        plan.append(quint16(readBe(planPieces, 1 + 2 * i, 2)));
    while (planList.size() <= at)
        planList.append(QList<quint16>());
    planList[at] = plan;
    planPieceIndex = -1;
    planPieces.clear();
}

void SimulatedMeter::storeProgramPiece(int at, const QByteArray &piece)
{
    if (programPieceIndex != at) {
        programPieceIndex = at;
        programPieces.clear();
    }
    programPieces += piece;
    // "location,surface," then lower and upper limit, 2 bytes each. GBK trail bytes are never
    // a comma, so the second comma ends the text.
    const int first = programPieces.indexOf(',');
    const int second = first < 0 ? -1 : programPieces.indexOf(',', first + 1);
    if (second < 0 || programPieces.size() < second + 1 + 4)
        return;
    MeterProgram p;
    p.location = Gbk::decode(programPieces.left(first));
    p.surface = Gbk::decode(programPieces.mid(first + 1, second - first - 1));
    p.lower = quint16(readBe(programPieces, second + 1, 2));
    p.upper = quint16(readBe(programPieces, second + 3, 2));
    while (programList.size() <= at)
        programList.append(MeterProgram());
    programList[at] = p;
    programPieceIndex = -1;
    programPieces.clear();
    if (at + 1 == programsAnnounced)
        ++downloads;
}

void SimulatedMeter::storeFirmwarePacket(int at, const QByteArray &bytes)
{
    if (announcedPackets == 0)
        return;
    firmwarePackets[at] = bytes;
    if (int(firmwarePackets.size()) == announcedPackets && firmwarePackets.rbegin()->first == announcedPackets - 1) {
        // The meter would restart with the new image here.
        version = announcedVersion;
        ++installs;
    }
}

// ---------------------------------------------------------------------------------------------
// Test controls and state

void SimulatedMeter::unplug()
{
    std::lock_guard lock(mutex);
    plugged = false;
    queue.clear();
    wake.notify_all();
}

void SimulatedMeter::plugIn()
{
    std::lock_guard lock(mutex);
    plugged = true;
    wake.notify_all();
}

bool SimulatedMeter::isPlugged() const
{
    std::lock_guard lock(mutex);
    return plugged;
}

bool SimulatedMeter::isPoweredOn() const
{
    std::lock_guard lock(mutex);
    return poweredOn;
}

void SimulatedMeter::powerOn()
{
    std::lock_guard lock(mutex);
    poweredOn = true;
    wake.notify_all();
}

bool SimulatedMeter::isOpen() const
{
    std::lock_guard lock(mutex);
    return opened;
}

void SimulatedMeter::setFault(Fault fault, int commandType, int afterReplies)
{
    std::lock_guard lock(mutex);
    faultKind = fault;
    faultType = commandType;
    faultAfter = afterReplies;
}

void SimulatedMeter::clearFault()
{
    setFault(Fault::None);
}

SimulatedMeter::Fault SimulatedMeter::fault() const
{
    std::lock_guard lock(mutex);
    return faultKind;
}

void SimulatedMeter::setFaultDelay(int ms)
{
    std::lock_guard lock(mutex);
    faultDelayMs = ms;
}

int SimulatedMeter::faultDelay() const
{
    std::lock_guard lock(mutex);
    return faultDelayMs;
}

void SimulatedMeter::setCutLength(int bytes)
{
    std::lock_guard lock(mutex);
    cutBytes = bytes;
}

int SimulatedMeter::cutLength() const
{
    std::lock_guard lock(mutex);
    return cutBytes;
}

void SimulatedMeter::setLatency(int ms)
{
    std::lock_guard lock(mutex);
    latencyMs = ms;
}

int SimulatedMeter::latency() const
{
    std::lock_guard lock(mutex);
    return latencyMs;
}

void SimulatedMeter::inject(const QByteArray &report, int delayMs)
{
    std::lock_guard lock(mutex);
    schedule(report, delayMs);
}

void SimulatedMeter::injectAfter(int commandType, int afterReplies, const QByteArray &report, int delayMs)
{
    std::lock_guard lock(mutex);
    strays.append(Stray{commandType, afterReplies, report, delayMs});
}

int SimulatedMeter::strayCount() const
{
    std::lock_guard lock(mutex);
    return int(strays.size());
}

int SimulatedMeter::pendingReplies() const
{
    std::lock_guard lock(mutex);
    return int(queue.size());
}

QList<SimulatedMeter::Request> SimulatedMeter::requests() const
{
    std::lock_guard lock(mutex);
    return log;
}

QList<SimulatedMeter::Request> SimulatedMeter::requests(int type, int addition) const
{
    std::lock_guard lock(mutex);
    QList<Request> found;
    for (const Request &r : log)
        if (r.valid && r.type == type && (addition < 0 || r.addition == addition))
            found.append(r);
    return found;
}

int SimulatedMeter::requestCount(int type, int addition) const
{
    return int(requests(type, addition).size());
}

void SimulatedMeter::clearRequests()
{
    std::lock_guard lock(mutex);
    log.clear();
}

qint64 SimulatedMeter::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - born).count();
}

quint32 SimulatedMeter::indexNumber() const
{
    std::lock_guard lock(mutex);
    return index;
}

void SimulatedMeter::setIndexNumber(quint32 value)
{
    std::lock_guard lock(mutex);
    index = value & 0xFFFFFF;
}

QStringList SimulatedMeter::users() const
{
    std::lock_guard lock(mutex);
    return userList;
}

void SimulatedMeter::setUsers(const QStringList &users)
{
    std::lock_guard lock(mutex);
    userList = users;
}

QList<MeterProgram> SimulatedMeter::programs() const
{
    std::lock_guard lock(mutex);
    return programList;
}

void SimulatedMeter::setPrograms(const QList<MeterProgram> &programs)
{
    std::lock_guard lock(mutex);
    programList = programs;
}

QList<QList<quint16>> SimulatedMeter::plans() const
{
    std::lock_guard lock(mutex);
    return planList;
}

void SimulatedMeter::setPlans(const QList<QList<quint16>> &plans)
{
    std::lock_guard lock(mutex);
    planList = plans;
}

QList<MeterRecord> SimulatedMeter::records() const
{
    std::lock_guard lock(mutex);
    return recordList;
}

void SimulatedMeter::setRecords(const QList<MeterRecord> &records)
{
    std::lock_guard lock(mutex);
    recordList = records;
}

int SimulatedMeter::downloadsCompleted() const
{
    std::lock_guard lock(mutex);
    return downloads;
}

void SimulatedMeter::setFirmwarePolicy(FirmwarePolicy policy)
{
    std::lock_guard lock(mutex);
    firmwarePolicy = policy;
}

void SimulatedMeter::setFirmwareVersion(quint8 v1, quint8 v2, quint8 v3)
{
    std::lock_guard lock(mutex);
    version = QByteArray(1, char(v1)) + char(v2) + char(v3);
}

QByteArray SimulatedMeter::firmwareVersion() const
{
    std::lock_guard lock(mutex);
    return version;
}

int SimulatedMeter::firmwarePacketsAnnounced() const
{
    std::lock_guard lock(mutex);
    return announcedPackets;
}

int SimulatedMeter::firmwarePacketsReceived() const
{
    std::lock_guard lock(mutex);
    return int(firmwarePackets.size());
}

QByteArray SimulatedMeter::firmwareImage() const
{
    std::lock_guard lock(mutex);
    QByteArray image;
    for (const auto &[at, bytes] : firmwarePackets)
        image += bytes;
    return image;
}

int SimulatedMeter::firmwareInstalls() const
{
    std::lock_guard lock(mutex);
    return installs;
}

void SimulatedMeter::setMeasurement(Measurement outcome, int statusFrames, int intervalMs)
{
    std::lock_guard lock(mutex);
    measurement = outcome;
    measureFrames = statusFrames;
    measureIntervalMs = intervalMs;
}

int SimulatedMeter::singleTests() const
{
    std::lock_guard lock(mutex);
    return tests;
}

QByteArray SimulatedMeter::file(int number) const
{
    std::lock_guard lock(mutex);
    return number >= 0 && number < fileCount ? files[number] : QByteArray();
}

void SimulatedMeter::setFile(int number, const QByteArray &content)
{
    std::lock_guard lock(mutex);
    if (number >= 0 && number < fileCount) {
        files[number] = content;
        fileFixed[number] = true;
    }
}

// ---------------------------------------------------------------------------------------------
// SimulatedPort

SimulatedPort::SimulatedPort(std::shared_ptr<SimulatedMeter> meter)
    : device(std::move(meter))
{
}

SimulatedPort::~SimulatedPort()
{
    close();
}

bool SimulatedPort::open()
{
    isOpen = device->open();
    return isOpen;
}

int SimulatedPort::read(unsigned char *buffer, std::size_t length, int timeoutMs)
{
    return device->read(buffer, length, timeoutMs);
}

int SimulatedPort::write(const unsigned char *data, std::size_t length)
{
    return device->write(data, length);
}

void SimulatedPort::close()
{
    if (!isOpen)
        return;
    isOpen = false;
    device->close();
}

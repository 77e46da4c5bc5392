/*
 * Builds the simulated meter's replies to a request and makes the changes that request brings to
 * the stored users, plans, programs, records, firmware and files. answer() returns reply frames,
 * each paired with a delay in milliseconds; an empty list means no reply. For most requests the
 * first two data bytes, big-endian, give an index or count, and the bytes after them are the
 * payload. Plans and programs may arrive in several pieces per index: storePlanPiece() and
 * storeProgramPiece() gather the pieces until an item is whole. storeFirmwarePacket() gathers
 * packets until the announced count is complete.
 */
#include "simulatedmeter.h"

#include "framecodec.h"
#include "store/gbk.h"

#include <QRandomGenerator>
#include <algorithm>

// The meter's answer to each request, and what a download or a firmware packet changes in it.

using namespace FrameCodec;

namespace {
constexpr int userField = 12;
constexpr int textField = 32;

// Pads with zero bytes up to width, then keeps at most maxData bytes.
QByteArray padded(QByteArray bytes, int width)
{
    if (bytes.size() < width)
        bytes.append(width - bytes.size(), '\0');
    return bytes.left(maxData);
}

// A downloaded name ends at the first zero byte; if there is none, the whole field is the name.
QByteArray upToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}
}

// ---------------------------------------------------------------------------------------------
// MeterRecord

QByteArray MeterRecord::encode() const
{
    // raw goes out untouched, so a test can send bytes that no QDateTime could produce.
    if (!raw.isEmpty())
        return raw;
    // The 18 bytes are: user, RLU (3, big-endian), result, year-2000, month, day, hour, minute,
    // plan, program (2), upper (2), lower (2), second. The measurement frame reuses bytes 5 to 9.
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

quint8 MeterRecord::judge(quint32 rlu, quint16 lower, quint16 upper)
{
    // Both limits are inclusive. With lower 150 and upper 300, an RLU of 150 passes, 151 and 300
    // give caution, and 301 fails.
    if (rlu <= lower)
        return 0;
    if (rlu <= upper)
        return 1;
    return 2;
}

QList<QPair<QByteArray, int>> SimulatedMeter::answer(const Request &r)
{
    const QByteArray ok("\0\0", 2);
    // For most requests the first two data bytes, big-endian, are the index or count; rest is what
    // follows them.
    const int at = int(readBe(r.data, 0, 2));
    const QByteArray rest = r.data.mid(2);
    switch (r.type) {
    case Connect:
        // A new connection abandons any file transfer, so the next file request starts at byte 0.
        activeFile = -1;
        return {{frame(Connect, 0, be24(index)), 0}};
    case Ping:
        return {{frame(Ping, 0, ok), 0}};
    case Disconnect:
        return {{frame(Disconnect, 0, ok), 0}};
    case Records:
        if (r.addition == 1) {
            // The totals are two bytes each for records and programs, then one byte each for plans
            // and users.
            QByteArray totals = be16(quint32(recordList.size())) + be16(quint32(programList.size()));
            totals.append(char(planList.size()));
            totals.append(char(userList.size()));
            return {{frame(Records, 1, totals), 0}};
        } else {
            QByteArray batch;
            // Sends up to three records starting at at. With 10 stored and at 9, the batch holds
            // one 18-byte record; at 10 or beyond, it is empty.
            for (int i = at; i < recordList.size() && i < at + 3; ++i)
                batch += recordList.at(i).encode();
            return {{frame(Records, 0, batch), 0}};
        }
    case UserUpload: {
        // An index past the end of the list gives an empty name, which goes out as 12 zero bytes.
        const QByteArray text = at < userList.size() ? Gbk::encode(userList.at(at)) : QByteArray();
        return {{frame(UserUpload, 0, padded(text, userField)), 0}};
    }
    case ProgramUpload: {
        QString text;
        // Each program has two text indexes. For example, at 5 gives the surface of the third
        // program (list index 2).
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
            // Grows the list with empty names, so any index can be written, in any order.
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
            // at is the number of programs to come; storing the last of them counts the download
            // in storeProgramPiece().
            programsAnnounced = at;
            // With no programs announced, no piece will ever complete the download, so it counts
            // here.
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
                // Accepts only if offered sorts after the current three bytes. Against 01 02 0A,
                // an offer of 01 03 00 is accepted, while 01 02 0A itself, or a shorter 01 02, is
                // refused.
                accept = std::lexicographical_compare(
                    reinterpret_cast<const quint8 *>(version.constData()),
                    reinterpret_cast<const quint8 *>(version.constData()) + 3,
                    reinterpret_cast<const quint8 *>(offered.constData()),
                    reinterpret_cast<const quint8 *>(offered.constData()) + offered.size());
                break;
            }
            // A refused offer leaves the earlier announcement and its packets as they were.
            if (accept) {
                announcedPackets = at;
                announcedVersion = offered;
                firmwarePackets.clear();
            }
            // Byte 0 is 0 to accept or 1 to refuse, followed by a zero byte.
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
            // Replies still queued are lost. presentLocked() is now false, so reads, writes and
            // open() fail until powerOn().
            queue.clear();
            return {};
        } else if (r.addition == 0) {
            ++tests;
            // NotReady still counts the test, but gives one frame with byte 1 and stores nothing.
            if (measurement == Measurement::NotReady)
                return {{frame(Control, 0, QByteArray(1, '\1')), 0}};
            QList<QPair<QByteArray, int>> replies;
            int delay = 0;
            // Status frames leave at 0, intervalMs, 2 × intervalMs and so on. With 3 frames 300 ms
            // apart, they leave at 0, 300 and 600, and the closing frame at 900.
            for (int i = 0; i < measureFrames; ++i) {
                replies.append({frame(Control, 0, QByteArray(1, '\0')), delay});
                delay += measureIntervalMs;
            }
            if (measurement == Measurement::CancelledOnMeter) {
                // Byte 2 closes a cancelled test, and no record is stored.
                replies.append({frame(Control, 0, QByteArray(1, '\2')), delay});
                return replies;
            }
            MeterRecord m;
            m.time = QDateTime::currentDateTime();
            // Keeps the seconds and drops the milliseconds, since records hold whole seconds.
            m.time.setTime(QTime(m.time.time().hour(), m.time.time().minute(), m.time.time().second()));
            m.lower = 150;
            m.upper = 300;
            m.program = 5001;
            // Gives an RLU of 20..419, so with limits 150 and 300 each of the three results can
            // occur.
            m.rlu = 20 + QRandomGenerator::global()->bounded(400);
            m.result = MeterRecord::judge(m.rlu, m.lower, m.upper);
            recordList.append(m);
            QByteArray measured = be24(m.rlu);
            measured.append(char(m.result));
            // The frame holds RLU (3), result, then year-2000, month, day, hour and minute taken
            // from the encoded record, program (2) and second: 12 bytes in all.
            measured.append(m.encode().mid(5, 5));
            measured.append(be16(m.program));
            measured.append(char(m.time.time().second()));
            replies.append({frame(Control, 0, measured), delay});
            return replies;
        }
        return {};
    case File: {
        const int number = r.addition;
        // Numbers above 3 get an empty piece, which is shorter than filePiece and so ends the
        // transfer.
        if (number >= fileCount)
            return {{frame(File, r.addition, QByteArray()), 0}};
        // Asking for a different file starts it from its beginning. File 1 is rebuilt from the
        // records at that point unless setFile() fixed it.
        if (activeFile != number) {
            activeFile = number;
            fileCursor = 0;
            if (number == 1 && !fileFixed[1])
                files[1] = recordFile();
        }
        const QByteArray piece = files[number].mid(fileCursor, filePiece);
        fileCursor += int(piece.size());
        // A piece shorter than filePiece ends the transfer. A 120-byte file goes out as 50, 50 and
        // 20 bytes; a 100-byte file needs a third, empty piece. The next request then starts over.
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
    // A piece for a different index drops any unfinished item before it.
    if (planPieceIndex != at) {
        planPieceIndex = at;
        planPieces.clear();
    }
    planPieces += piece;
    if (planPieces.isEmpty())
        return;
    // Byte 0 is the count n of 2-byte entries. The plan is whole at 1 + 2n bytes (7 for n = 3),
    // and bytes beyond that are ignored.
    const int n = quint8(planPieces.at(0));
    if (planPieces.size() < 1 + 2 * n)
        return;
    QList<quint16> plan;
    for (int i = 0; i < n; ++i)
        plan.append(quint16(readBe(planPieces, 1 + 2 * i, 2)));
    // Fills any skipped indexes with empty plans.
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
    // The item is whole once both commas are in and four limit bytes follow the second comma.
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
    // Storing the last announced index completes a download: with 8 announced, storing index 7
    // counts it.
    if (at + 1 == programsAnnounced)
        ++downloads;
}

void SimulatedMeter::storeFirmwarePacket(int at, const QByteArray &bytes)
{
    // Without an accepted announcement, or after one of zero packets, packets are dropped.
    if (announcedPackets == 0)
        return;
    // A repeated index replaces the earlier bytes without adding to the count.
    firmwarePackets[at] = bytes;
    // Indexes are distinct and not negative, so n entries whose highest is n-1 are exactly 0..n-1.
    // With 4 announced, packets 0, 1, 2 and 5 do not install.
    if (int(firmwarePackets.size()) == announcedPackets && firmwarePackets.rbegin()->first == announcedPackets - 1) {
        // The meter would restart with the new image here.
        version = announcedVersion;
        ++installs;
    }
}

/*
 * Decides what the simulated meter sends for each request and lets tests set its timing, faults
 * and unasked reports. handle takes the replies from answer, each with its own extra delay, adds
 * latencyMs and hands them to schedule. A fault set with setFault, once faultAfter matching
 * requests have been answered cleanly, drops, delays, repeats or alters the replies. Reports
 * queued with injectAfter wait in strays until enough matching requests have been answered, and
 * then go out timed from the first reply. The setters and getters hold mutex while they touch this
 * shared state.
 */
#include "simulatedmeter.h"

#include "framecodec.h"

#include <algorithm>

// What goes out for a request: its answer after the latency, changed by a fault a test switched
// on, and the unasked reports that wait behind it.

using namespace FrameCodec;

namespace {
// Type byte that Fault::UnhandledType puts in place of the real reply's type.
constexpr quint8 unhandledType = 0x39;
}

// A request with no reply returns at once, so it counts toward neither faultAfter nor any stray's
// countdown.
void SimulatedMeter::handle(const Request &request)
{
    const QList<QPair<QByteArray, int>> replies = answer(request);
    if (replies.isEmpty())
        return;
    bool faulty = false;
    // anyCommand matches every type. With faultAfter 2, the first two matching answered requests
    // go out clean and the third and every later one is faulty until the fault is changed.
    if (faultKind != Fault::None && (faultType == anyCommand || faultType == request.type)) {
        if (faultAfter > 0)
            --faultAfter;
        else
            faulty = true;
    }
    // NoReply drops the replies and returns before the strays, so their countdowns do not move.
    if (faulty && faultKind == Fault::NoReply)
        return;
    int first = -1;
    for (const auto &[frame, delay] : replies) {
        int wait = latencyMs + delay;
        if (faulty && faultKind == Fault::Delayed)
            wait += faultDelayMs;
        schedule(faulty ? applyFault(frame) : frame, wait);
        // applyFault leaves a Repeated frame unchanged, so the copy is the same frame 1 ms after
        // the first.
        if (faulty && faultKind == Fault::Repeated)
            schedule(frame, wait + 1);
        // first keeps the wait of the first reply; released strays are timed from it.
        if (first < 0)
            first = wait;
    }
    // A reply repeated once is enough: the copy answers a request that no longer waits.
    if (faulty && faultKind == Fault::Repeated)
        faultKind = Fault::None;
    // A stray of another type stays; a matching one with after above 0 counts down by one; at 0 it
    // is scheduled and removed. With after 1 it goes out with the second matching answered
    // request.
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

// Byte 1 is read as the whole frame's length, so length-2 and length-1 are its last two bytes.
// UnhandledType and CutShort rebuild the frame with frame(), taking the data from byte 4 and the
// addition from byte 3.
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
// Setting a fault also restarts its countdown at afterReplies.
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

// Sent once after delayMs, whatever the requests are; latencyMs is not added.
void SimulatedMeter::inject(const QByteArray &report, int delayMs)
{
    std::lock_guard lock(mutex);
    schedule(report, delayMs);
}

// Queued in strays until handle releases it; see the loop there.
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

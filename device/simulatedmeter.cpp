/*
 * Runs the simulated meter's port side and the accessors tests use, all under one mutex. write()
 * logs each report, parses the frame behind the report ID and, when it is valid, hands it to
 * handle(); replies go through schedule() into a queue kept in order of due time. read() waits on
 * the condition variable until the front reply falls due, its deadline passes, or the meter stops
 * being present or open. Each change that could end such a wait notifies wake, so a blocked read()
 * checks again at once. SimulatedPort forwards to one shared meter and closes it only if its own
 * open() succeeded.
 */
#include "simulatedmeter.h"

#include "framecodec.h"

#include <algorithm>

// The meter's state and its side of the link: presence, the request log, the stored items, and
// the queue of reports that read() hands out when they fall due. What it answers is in
// simulatedmeter_answers.cpp, the faults tests switch on in simulatedmeter_faults.cpp, the
// ready-made data set in simulatedmeter_dataset.cpp.

using namespace FrameCodec;

// ---------------------------------------------------------------------------------------------
// Port side

bool SimulatedMeter::open()
{
    std::lock_guard lock(mutex);
    // An unplugged or powered-off meter cannot be opened.
    if (!presentLocked())
        return false;
    opened = true;
    // Replies left from an earlier session are dropped, and any half-read file is forgotten, so
    // the next file request starts at its first byte.
    queue.clear();
    activeFile = -1;
    return true;
}

int SimulatedMeter::read(unsigned char *buffer, std::size_t length, int timeoutMs)
{
    std::unique_lock lock(mutex);
    // A negative timeout waits a day, which is in effect no limit. A timeout of 0 checks once and
    // returns 0 when nothing is due.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs);
    for (;;) {
        // This is checked after every wake-up, so unplug(), a shutdown or close() ends a blocked
        // read with -1.
        if (!presentLocked() || !opened)
            return -1;
        const auto now = Clock::now();
        // Only the front reply can be the first one due, because schedule() keeps the queue sorted
        // by due time.
        if (!queue.empty() && queue.front().due <= now) {
            const QByteArray report = queue.front().report;
            queue.pop_front();
            // A report longer than the buffer is cut to length. The rest is lost and is not kept
            // for the next read.
            const std::size_t n = std::min<std::size_t>(length, std::size_t(report.size()));
            std::copy_n(reinterpret_cast<const unsigned char *>(report.constData()), n, buffer);
            return int(n);
        }
        if (now >= deadline)
            return 0;
        auto until = deadline;
        if (!queue.empty())
            until = std::min(until, queue.front().due);
        // Sleeps until the earlier of the deadline and the front reply's due time. A new reply or
        // a change of presence notifies wake and the loop checks again, so spurious wake-ups do no
        // harm.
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
    // Malformed writes are logged too, with valid false, so tests can see them; only valid ones
    // are handled.
    log.append(request);
    if (request.valid)
        handle(request);
    // Wakes a reader that is already waiting, so it works out its wake-up time from the new front
    // of the queue.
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
    // Takes no lock of its own, so it must run with mutex held. upper_bound places a reply after
    // any reply due at the same instant, so replies with equal delays leave in the order they were
    // scheduled.
    Pending p{Clock::now() + std::chrono::milliseconds(delayMs), inputReport(report)};
    auto at = std::upper_bound(queue.begin(), queue.end(), p.due,
                               [](Clock::time_point due, const Pending &q) { return due < q.due; });
    queue.insert(at, p);
    wake.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Presence

void SimulatedMeter::unplug()
{
    std::lock_guard lock(mutex);
    // Unlike close(), this leaves opened as it is. Pending replies are lost, and a waiting read()
    // returns -1.
    plugged = false;
    queue.clear();
    wake.notify_all();
}

void SimulatedMeter::plugIn()
{
    std::lock_guard lock(mutex);
    // The queue was emptied by unplug(), so no reply that was due before the unplug arrives now.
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
    // A shutdown emptied the queue, so after power returns the PC must write again to get any
    // reply.
    poweredOn = true;
    wake.notify_all();
}

bool SimulatedMeter::isOpen() const
{
    std::lock_guard lock(mutex);
    return opened;
}
int SimulatedMeter::pendingReplies() const
{
    std::lock_guard lock(mutex);
    return int(queue.size());
}

// ---------------------------------------------------------------------------------------------
// What the PC sent

QList<SimulatedMeter::Request> SimulatedMeter::requests() const
{
    std::lock_guard lock(mutex);
    // Returns a copy, so a test can inspect it while the meter goes on logging.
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
    // Takes no lock: it reads only born, which is set when the meter is made, and the steady
    // clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - born).count();
}

// ---------------------------------------------------------------------------------------------
// Stored state

quint32 SimulatedMeter::indexNumber() const
{
    std::lock_guard lock(mutex);
    return index;
}

void SimulatedMeter::setIndexNumber(quint32 value)
{
    std::lock_guard lock(mutex);
    // Only the low 24 bits are kept, since the connect reply carries three bytes: 0x1234567
    // becomes 0x234567.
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
    // Three bytes in order. AcceptNewer compares an announced version against them byte by byte.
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
    // The map holds one entry per packet index, so a packet sent twice is counted once.
    return int(firmwarePackets.size());
}

QByteArray SimulatedMeter::firmwareImage() const
{
    std::lock_guard lock(mutex);
    QByteArray image;
    // std::map iterates by index, so the image is in packet order whatever order the packets
    // arrived in. Missing indexes are simply skipped.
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
    // A number out of range gives an empty array rather than failing.
    return number >= 0 && number < fileCount ? files[number] : QByteArray();
}

void SimulatedMeter::setFile(int number, const QByteArray &content)
{
    std::lock_guard lock(mutex);
    if (number >= 0 && number < fileCount) {
        files[number] = content;
        // Marks the file as fixed, so a transfer of file 1 no longer rebuilds it from the records.
        // Numbers outside 0..3 are ignored.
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
    // Ends a session left open, so a read() blocked on the meter returns -1.
    close();
}

bool SimulatedPort::open()
{
    // Remembers whether this port opened the meter, so close() only closes what this port opened.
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

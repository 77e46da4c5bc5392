/*
 * Steps a PC-side exchange with the meter one reply at a time. Each start function primes a
 * Transfer and returns the first request. onReply checks each frame against the awaited type and
 * addition and passes it to the handler of the current phase. quietOver runs when the quiet time a
 * step asked for has passed. Each handler returns a Step saying what to send, which texts or
 * records to show or store, the progress, how long to stay quiet, and whether the exchange ended.
 * A synchronisation reads totals, program texts, user texts and records, checks each after a quiet
 * time and stops at a question to the operator; startDownload keeps the Transfer and pushes users,
 * plans and programs.
 */
#include "exchangesteps.h"

#include "device/framecodec.h"

#include <QtGlobal>

namespace ExchangeSteps {

namespace {
// Index 0 as two big-endian bytes, the data of every first request of a phase.
const QByteArray twoZeros("\0\0", 2);

Step dispatchReply(Transfer &t, quint8 type, quint8 addition, const QByteArray &data);

// why is an untranslated source text (QT_TRANSLATE_NOOP only marks it). onReply puts the awaited
// type and addition back when a handler returns such a step.
Step ignoredStep(const char *why)
{
    Step s;
    s.ignored = true;
    s.why = why;
    return s;
}

// Every request of a transfer goes through here, so the transfer always knows which reply it
// waits for.
void sendAndAwait(Transfer &t, Step &s, quint8 type, quint8 addition, const QByteArray &data, int awaitAddition)
{
    // awaitAddition is an exact value, anyAddition, or eitherAddition for 0 or 1; onReply tests
    // the reply's addition against it.
    s.send = Request{type, addition, data};
    t.awaitingType = type;
    t.awaitingAddition = awaitAddition;
}

void startPhase(Transfer &t, Step &s, Phase phase, int maximum, Label label)
{
    t.phase = phase;
    t.itemIndex = 0;
    s.progressMaximum = maximum;
    s.label = label;
    s.progressValue = 0;
}

// awaitingType -1 makes onReply ignore any later frame even before it sees the Ended phase.
void finish(Transfer &t, Step &s, End end)
{
    t.phase = Phase::Ended;
    t.awaitingType = -1;
    s.end = end;
}

// No request is sent; the caller waits s.quietMs and then calls quietOver, which decides from
// quietAfter. Text phases use textQuietMs and record phases quietMs.
void beQuiet(Transfer &t, Step &s, Phase after)
{
    t.phase = Phase::Quiet;
    t.quietAfter = after;
    t.quietDisturbed = false;
    t.awaitingType = -1;
    s.quietMs = after == Phase::ProgramTexts || after == Phase::UserTexts ? textQuietMs : quietMs;
}

// The first request of the upload phase that follows the program texts or the user texts.
void nextUploadPhase(Transfer &t, Step &s, Phase after)
{
    // After program texts, users come next only if there are any; after user texts, or with no
    // users, the records follow.
    t.itemIndex = 0;
    if (after == Phase::ProgramTexts && t.userCount != 0) {
        t.phase = Phase::UserTexts;
        sendAndAwait(t, s, FrameCodec::UserUpload, 0, twoZeros, 0);
        return;
    }
    t.phase = Phase::Records;
    sendAndAwait(t, s, FrameCodec::Records, 0, twoZeros, 0);
}

// Reads bytes 0-1 as the record count and 2-3 as the program count (big-endian), and byte 5 as the
// user count; byte 4 is not read.
Step totalsReply(Transfer &t, const QByteArray &data)
{
    Step s;
    if (t.cancelled)
        return s;
    if (data.size() < totalsSize) {
        finish(t, s, End::InvalidReply);
        return s;
    }
    t.recordCount = quint16(readBe(data, 0, 2));
    t.programCount = quint16(readBe(data, 2, 2));
    t.userCount = quint8(data.at(5));
    if (t.programCount > maxProgramCount) {
        finish(t, s, End::InvalidReply);
        return s;
    }
    // With no records nothing is uploaded at all, not even texts: the exchange goes straight to
    // the question.
    if (t.recordCount == 0) {
        t.phase = Phase::Question;
        s.end = End::Question;
        return s;
    }
    // The first non-empty phase starts: with 0 programs and 3 users, the user texts come first.
    const Phase first = t.programCount != 0 ? Phase::ProgramTexts
        : t.userCount != 0                  ? Phase::UserTexts
                                            : Phase::Records;
    startPhase(t, s, first, t.programCount + t.recordCount + t.userCount, Label::Uploading);
    const quint8 type = first == Phase::ProgramTexts ? FrameCodec::ProgramUpload
        : first == Phase::UserTexts                  ? FrameCodec::UserUpload
                                                     : FrameCodec::Records;
    sendAndAwait(t, s, type, 0, twoZeros, 0);
    return s;
}

// itemIndex counts texts, and each program takes two. With programCount 3, texts 0 to 5 are asked,
// progress shows 0, 1, 1, 2, 2, 3, and the sixth reply starts the quiet time. The text is returned
// even after a cancel, but nothing more is asked.
Step programTextReply(Transfer &t, const QByteArray &data)
{
    Step s;
    s.textList = TextList::Programs;
    s.text = uploadText(data);
    if (t.cancelled)
        return s;
    ++t.itemIndex;
    s.progressValue = t.itemIndex / 2;
    if (t.itemIndex / 2 >= t.programCount) {
        beQuiet(t, s, Phase::ProgramTexts);
        return s;
    }
    sendAndAwait(t, s, FrameCodec::ProgramUpload, 0, be16(t.itemIndex), 0);
    return s;
}

Step userTextReply(Transfer &t, const QByteArray &data)
{
    Step s;
    s.textList = TextList::Users;
    s.text = uploadText(data);
    if (t.cancelled)
        return s;
    ++t.itemIndex;
    // One text per user, counted on after the programs: with 3 programs, the second user text
    // shows 5.
    s.progressValue = t.itemIndex + t.programCount;
    if (t.itemIndex >= t.userCount) {
        beQuiet(t, s, Phase::UserTexts);
        return s;
    }
    sendAndAwait(t, s, FrameCodec::UserUpload, 0, be16(t.itemIndex), 0);
    return s;
}

// How many of the whole records in data this synchronisation has not received before.
int unseenRecords(const Transfer &t, const QByteArray &data)
{
    int unseen = 0;
    for (int i = 0, n = wholeRecords(data); i < n; ++i)
        unseen += t.receivedRecords.contains(data.mid(i * recordSize, recordSize)) ? 0 : 1;
    return unseen;
}

void receive(Transfer &t, const QByteArray &records)
{
    for (int i = 0, n = wholeRecords(records); i < n; ++i)
        t.receivedRecords.insert(records.mid(i * recordSize, recordSize));
}

Step recordsReply(Transfer &t, const QByteArray &data)
{
    Step s;
    const int found = wholeRecords(data);
    // Bytes after the last whole record are dropped.
    const QByteArray records = data.left(found * recordSize);
    // Late replies of a cancelled synchronisation are stored and nothing else; a copy of what
    // is stored already adds nothing.
    if (t.cancelled) {
        if (unseenRecords(t, records) > 0) {
            s.records = records;
            receive(t, records);
        }
        return s;
    }
    if (found == 0) {
        // Asking for the same index again would get the same reply for ever.
        finish(t, s, End::InvalidReply);
        return s;
    }
    const int unseen = unseenRecords(t, records);
    if (unseen == 0) {
        // A reply delivered twice: its request was answered already, the one waiting now still
        // waits for its own answer.
        ++t.repeats;
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a copy of an earlier records reply"));
    }
    if (unseen < found) {
        // Partly known records cannot be the answer to the next index; the meter's records are
        // compared again before it may be cleared.
        t.outOfStep = true;
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a records reply that repeats part of the records received"));
    }
    s.records = records;
    receive(t, records);
    t.acceptedRecords += records;
    // With recordCount 50 and a first reply of 20 records, itemIndex becomes 20 and index 20 is
    // asked next; the 0xFFFF cap keeps be16 from losing high bits.
    const int received = t.itemIndex + found;
    t.itemIndex = quint16(qMin(received, 0xFFFF));
    s.progressValue = t.userCount + t.programCount + received;
    if (received < t.recordCount) {
        sendAndAwait(t, s, FrameCodec::Records, 0, be16(t.itemIndex), 0);
        return s;
    }
    // More records than announced end the upload too: the meter has nothing beyond its count,
    // and the count is checked once the link has been quiet.
    s.syncCompleted = true;
    beQuiet(t, s, Phase::Records);
    return s;
}

// The records asked for again after the upload got out of step: each reply must be exactly the
// records accepted at that index.
Step verifyReply(Transfer &t, const QByteArray &data)
{
    Step s;
    if (t.cancelled)
        return s;
    // Each reply is compared with the slice of acceptedRecords that starts at itemIndex and is as
    // long as the reply. An empty reply, or any other mismatch than a repeat of the last verified
    // one, ends the synchronisation out of step.
    const int found = wholeRecords(data);
    const QByteArray records = data.left(found * recordSize);
    if (found == 0) {
        finish(t, s, End::OutOfStep);
        return s;
    }
    if (records != t.acceptedRecords.mid(qsizetype(t.itemIndex) * recordSize, records.size())) {
        if (records == t.lastVerified)
            return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a copy of an earlier records reply"));
        finish(t, s, End::OutOfStep);
        return s;
    }
    t.lastVerified = records;
    const int compared = t.itemIndex + found;
    t.itemIndex = quint16(qMin(compared, 0xFFFF));
    if (compared < t.recordCount) {
        sendAndAwait(t, s, FrameCodec::Records, 0, be16(t.itemIndex), 0);
        return s;
    }
    // All records matched; one more quiet time must pass undisturbed before quietOver asks the
    // question.
    beQuiet(t, s, Phase::Verify);
    return s;
}

// A frame during the quiet time after an upload phase: of that phase, it answers nothing.
Step quietFrame(Transfer &t, quint8 type, quint8 addition, const QByteArray &data)
{
    // Only frames of the phase just finished count; record frames count only with addition 0, as
    // the totals request used addition 1.
    const bool records = t.quietAfter == Phase::Records || t.quietAfter == Phase::Verify;
    const bool ofPhase = (t.quietAfter == Phase::ProgramTexts && type == FrameCodec::ProgramUpload)
        || (t.quietAfter == Phase::UserTexts && type == FrameCodec::UserUpload)
        || (records && type == FrameCodec::Records && addition == 0);
    if (!ofPhase)
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "no request of the exchange waits for a reply"));
    // A record reply made only of records already received is a late copy: it is counted and does
    // not disturb the phase.
    if (records && wholeRecords(data) > 0 && unseenRecords(t, data.left(wholeRecords(data) * recordSize)) == 0) {
        ++t.repeats;
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a copy of an earlier records reply"));
    }
    t.quietDisturbed = true;
    return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a reply after the last one of its phase: the phase is checked again"));
}

// Any acknowledgement sends the next user image, itemIndex first as two bytes. With userCount 2:
// announcement ack, user 0, ack, user 1, ack, then the plans are announced as a zero byte and the
// count.
Step userAck(Transfer &t)
{
    Step s;
    if (t.cancelled)
        return s;
    if (t.itemIndex >= t.userCount) {
        startPhase(t, s, Phase::Plans, t.planCount, Label::DownloadingPlans);
        sendAndAwait(t, s, FrameCodec::PlanDownload, 1, QByteArray(1, '\0') + char(t.planCount), eitherAddition);
        return s;
    }
    const QByteArray data = be16(t.itemIndex) + t.userImages.value(t.itemIndex);
    ++t.itemIndex;
    s.progressValue = t.itemIndex;
    sendAndAwait(t, s, FrameCodec::UserDownload, 0, data, eitherAddition);
    return s;
}

Step planAck(Transfer &t, quint8 addition)
{
    Step s;
    // The acknowledgement of the announcement: the first plan starts afresh.
    if (addition == 1)
        t.itemInProgress = noItem;
    if (t.cancelled)
        return s;
    if (t.itemIndex >= t.planCount) {
        startPhase(t, s, Phase::Programs, t.programCount, Label::DownloadingPrograms);
        sendAndAwait(t, s, FrameCodec::ProgramDownload, 1, be16(t.programCount), eitherAddition);
        return s;
    }
    // The image is loaded only when a new plan starts; later acknowledgements take the next piece
    // from transferData.
    if (t.itemIndex != t.itemInProgress) {
        t.itemInProgress = t.itemIndex;
        t.transferData = t.planImages.value(t.itemIndex);
    }
    QByteArray piece;
    bool last = false;
    // Plans go in planPiece pieces, each with the plan's index; itemIndex moves on only after the
    // last. An image of planPiece + 10 bytes takes two frames, and an empty image one empty piece.
    if (t.transferData.size() <= planPiece) {
        piece = t.transferData;
        t.transferData.clear();
        last = true;
    } else {
        piece = t.transferData.left(planPiece);
        t.transferData.remove(0, planPiece);
    }
    const QByteArray data = be16(t.itemIndex) + piece;
    if (last) {
        ++t.itemIndex;
        s.progressValue = t.itemIndex;
    }
    sendAndAwait(t, s, FrameCodec::PlanDownload, 0, data, eitherAddition);
    return s;
}

Step programAck(Transfer &t, quint8 addition)
{
    Step s;
    if (addition == 1)
        t.itemInProgress = noItem;
    if (t.cancelled)
        return s;
    if (t.itemIndex >= t.programCount) {
        // The meter holds the PC's tables now; the synchronisation is over.
        finish(t, s, End::Finished);
        return s;
    }
    QByteArray piece;
    bool last = true;
    // A program goes in at most two frames: the first programPiece bytes, then all the rest in
    // one. An image of 1.5 pieces takes two frames; one of at most programPiece bytes takes one.
    if (t.itemIndex == t.itemInProgress) {
        piece = t.transferData;
        t.transferData.clear();
    } else {
        t.itemInProgress = t.itemIndex;
        const QByteArray image = t.programImages.value(t.itemIndex);
        last = image.size() <= programPiece;
        piece = image.left(programPiece);
        t.transferData = last ? QByteArray() : image.mid(programPiece);
    }
    const QByteArray data = be16(t.itemIndex) + piece;
    if (last) {
        ++t.itemIndex;
        s.progressValue = t.itemIndex;
    }
    sendAndAwait(t, s, FrameCodec::ProgramDownload, 0, data, eitherAddition);
    return s;
}

Step firmwarePacketStep(Transfer &t)
{
    Step s;
    if (t.cancelled) {
        // The cancel frame has gone out; this late acknowledgement ends the transfer.
        finish(t, s, End::Discard);
        return s;
    }
    if (t.itemIndex >= t.firmwarePackets) {
        finish(t, s, End::FirmwareCompleted);
        return s;
    }
    // The last packet may be shorter than firmwarePacket; each is acknowledged before the next
    // goes out.
    const QByteArray data = be16(t.itemIndex) + packet(t.transferData, t.itemIndex);
    ++t.itemIndex;
    s.progressValue = t.itemIndex;
    sendAndAwait(t, s, FrameCodec::Firmware, 0, data, 0);
    return s;
}

Step firmwareAnswer(Transfer &t, const QByteArray &data)
{
    // A first data byte of 0 means the meter accepts; an empty reply or any other value refuses.
    if (data.isEmpty() || data.at(0) != 0) {
        Step s;
        finish(t, s, End::FirmwareRefused);
        return s;
    }
    t.phase = Phase::Packets;
    t.itemIndex = 0;
    // The first packet goes out with this step, so the dialog opens with a packet already sent.
    Step s = firmwarePacketStep(t);
    s.openDialog = true;
    s.progressMaximum = int(t.firmwarePackets);
    return s;
}

Step controlReply(Transfer &t, quint8 addition, const QByteArray &data)
{
    if (addition != 0)
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a control frame with an addition other than 0"));
    Step s;
    // A frame of at least measurementSize bytes is the finished measurement, whatever its first
    // byte.
    if (data.size() >= measurementSize) {
        t.itemIndex = 100;
        s.progressValue = 100;
        finish(t, s, End::MeasurementDone);
        return s;
    }
    if (data.isEmpty())
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "a control frame without a status byte"));
    switch (quint8(data.at(0))) {
    case 0:
        // The value shown is the one before the step: 0, 10, 20 ... 90.
        s.progressValue = t.itemIndex;
        // itemIndex serves as the percentage here and stops rising at lastStatusStep.
        if (t.itemIndex < lastStatusStep)
            t.itemIndex += 10;
        break;
    case 1:
        finish(t, s, End::NotReady);
        break;
    case 2:
        finish(t, s, End::TestCancelled);
        break;
    default:
        break;
    }
    return s;
}

Step fileReply(Transfer &t, const QByteArray &data)
{
    Step s;
    s.textList = TextList::File;
    s.text = uploadText(data);
    // A full piece means more may follow, so the same request (file number, index 0) goes out
    // again; a shorter piece, even an empty one, ends the file.
    if (data.size() == filePiece)
        sendAndAwait(t, s, FrameCodec::File, quint8(t.fileNumber), twoZeros, anyAddition);
    else
        finish(t, s, End::FileDone);
    return s;
}
}

Step startSync(Transfer &t)
{
    // The Transfer is reset, so any images set before are cleared; the totals request is addition
    // 1 and awaits addition 1.
    t = Transfer{};
    t.kind = Kind::Sync;
    t.phase = Phase::Totals;
    Step s;
    sendAndAwait(t, s, FrameCodec::Records, 1, twoZeros, 1);
    return s;
}

Step startDownload(Transfer &t)
{
    Step s;
    // The Transfer is kept, and the counts come from the images, not from the totals read before.
    // Counts are capped at 255, 255 and 0xFFFF, so images beyond a cap are never sent.
    t.userCount = quint8(qMin(t.userImages.size(), qsizetype(255)));
    t.planCount = quint8(qMin(t.planImages.size(), qsizetype(255)));
    t.programCount = quint16(qMin(t.programImages.size(), qsizetype(0xFFFF)));
    t.itemInProgress = noItem;
    t.transferData.clear();
    startPhase(t, s, Phase::Users, t.userCount, Label::DownloadingUsers);
    sendAndAwait(t, s, FrameCodec::UserDownload, 1, QByteArray(1, '\0') + char(t.userCount), eitherAddition);
    return s;
}

Step startFirmware(Transfer &t, const QByteArray &image, const QByteArray &announcement)
{
    t = Transfer{};
    t.kind = Kind::Firmware;
    t.phase = Phase::Announced;
    t.transferData = image;
    // Rounds up: an image one byte longer than a multiple of firmwarePacket takes one packet more.
    t.firmwarePackets = packetCount(image.size());
    Step s;
    sendAndAwait(t, s, FrameCodec::Firmware, 1, announcement, 1);
    return s;
}

Step startControl(Transfer &t)
{
    t = Transfer{};
    t.kind = Kind::Control;
    t.phase = Phase::Measuring;
    Step s;
    // No reply is awaited: the status frames come as the meter measures.
    s.send = Request{FrameCodec::Control, 0, twoZeros};
    s.progressMaximum = 100;
    s.progressValue = 0;
    return s;
}

Step startFile(Transfer &t, int fileNumber)
{
    t = Transfer{};
    t.kind = Kind::File;
    t.phase = Phase::FileText;
    t.fileNumber = fileNumber;
    Step s;
    // The file number travels in the addition byte; the reply may carry any addition.
    sendAndAwait(t, s, FrameCodec::File, quint8(fileNumber), twoZeros, anyAddition);
    return s;
}

Step onReply(Transfer &t, quint8 type, quint8 addition, const QByteArray &data)
{
    if (t.kind == Kind::None || t.phase == Phase::None || t.phase == Phase::Ended)
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "no exchange is running"));
    if (t.kind == Kind::Control) {
        if (type != FrameCodec::Control)
            return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "not a frame of the single test"));
        return controlReply(t, addition, data);
    }
    // During the quiet time no request waits, so every frame goes to quietFrame, even of other
    // types.
    if (t.kind == Kind::Sync && t.phase == Phase::Quiet)
        return quietFrame(t, type, addition, data);
    if (t.phase == Phase::Question) {
        // New records arriving while the operator is asked are only flagged, never stored.
        if (type == FrameCodec::Records && addition == 0 && wholeRecords(data) > 0
            && unseenRecords(t, data.left(wholeRecords(data) * recordSize)) > 0)
            t.strayDuringQuestion = true;
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "the operator is asked whether the device is cleared"));
    }
    if (int(type) != t.awaitingType)
        return ignoredStep(t.awaitingType < 0 ? QT_TRANSLATE_NOOP("ComExchange", "no request of the exchange waits for a reply")
                                              : QT_TRANSLATE_NOOP("ComExchange", "not the reply the waiting request expects"));
    // eitherAddition accepts 0 or 1, as the first acknowledgement of a download answers an
    // announcement sent with addition 1.
    const bool additionFits = t.awaitingAddition == anyAddition || (t.awaitingAddition == eitherAddition ? addition <= 1 : int(addition) == t.awaitingAddition);
    if (!additionFits)
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "an addition the waiting request does not expect"));
    // A frame the phase does not count leaves its request waiting.
    const int awaitedType = t.awaitingType;
    const int awaitedAddition = t.awaitingAddition;
    // Cleared before dispatch, so a handler that sends sets it anew and one that finishes or goes
    // quiet leaves it at -1.
    t.awaitingType = -1;
    Step s = dispatchReply(t, type, addition, data);
    if (s.ignored) {
        t.awaitingType = awaitedType;
        t.awaitingAddition = awaitedAddition;
    }
    return s;
}

Step quietOver(Transfer &t)
{
    Step s;
    // After a cancel nothing more is asked; the caller gets an empty step.
    if (t.kind != Kind::Sync || t.phase != Phase::Quiet || t.cancelled)
        return s;
    const bool disturbed = t.quietDisturbed;
    t.quietDisturbed = false;
    switch (t.quietAfter) {
    case Phase::ProgramTexts:
    case Phase::UserTexts: {
        if (!disturbed) {
            nextUploadPhase(t, s, t.quietAfter);
            return s;
        }
        // A text delivered twice looks exactly like the next one; the whole phase is asked once
        // more, and a second disturbance ends the synchronisation before any record is stored.
        bool &again = t.quietAfter == Phase::ProgramTexts ? t.programTextsAgain : t.userTextsAgain;
        if (again) {
            finish(t, s, End::OutOfStep);
            return s;
        }
        again = true;
        const bool programs = t.quietAfter == Phase::ProgramTexts;
        t.phase = t.quietAfter;
        t.itemIndex = 0;
        s.clearTexts = programs ? TextList::Programs : TextList::Users;
        // The progress goes back to where the phase started: 0 for programs, the program count for
        // users.
        s.progressValue = programs ? 0 : t.programCount;
        sendAndAwait(t, s, programs ? FrameCodec::ProgramUpload : FrameCodec::UserUpload, 0, twoZeros, 0);
        return s;
    }
    case Phase::Records: {
        const qsizetype accepted = t.acceptedRecords.size() / recordSize;
        // Both the records accepted and the distinct records received must equal the announced
        // count. With 50 announced and 50 accepted, a late copy during the quiet time or an
        // out-of-step reply still sends all records to be compared again from index 0.
        const bool exact = accepted == t.recordCount && t.receivedRecords.size() == t.recordCount;
        if (!disturbed && !t.outOfStep && exact) {
            t.phase = Phase::Question;
            s.end = End::Question;
            return s;
        }
        if (accepted != t.recordCount) {
            // More records than the meter announced: no second reading can explain them.
            finish(t, s, End::OutOfStep);
            return s;
        }
        t.phase = Phase::Verify;
        t.itemIndex = 0;
        t.lastVerified.clear();
        sendAndAwait(t, s, FrameCodec::Records, 0, twoZeros, 0);
        return s;
    }
    case Phase::Verify:
        if (disturbed) {
            finish(t, s, End::OutOfStep);
            return s;
        }
        // Records compared and an undisturbed quiet time passed; t.verified records that the check
        // was done.
        t.verified = true;
        t.phase = Phase::Question;
        s.end = End::Question;
        return s;
    default:
        return s;
    }
}

namespace {
// The type is not read: onReply has already matched it with the awaited type.
Step dispatchReply(Transfer &t, quint8 /*type*/, quint8 addition, const QByteArray &data)
{
    switch (t.phase) {
    case Phase::Totals:
        return totalsReply(t, data);
    case Phase::ProgramTexts:
        return programTextReply(t, data);
    case Phase::UserTexts:
        return userTextReply(t, data);
    case Phase::Records:
        return recordsReply(t, data);
    case Phase::Verify:
        return verifyReply(t, data);
    case Phase::Users:
        return userAck(t);
    case Phase::Plans:
        return planAck(t, addition);
    case Phase::Programs:
        return programAck(t, addition);
    case Phase::Announced:
        return firmwareAnswer(t, data);
    case Phase::Packets:
        return firmwarePacketStep(t);
    case Phase::FileText:
        return fileReply(t, data);
    default:
        return ignoredStep(QT_TRANSLATE_NOOP("ComExchange", "no exchange is running"));
    }
}
}

// Only flags the transfer; each handler then stops asking, and record replies are still stored
// when new.
void cancel(Transfer &t)
{
    if (t.kind != Kind::None)
        t.cancelled = true;
}

// Truncating division: a trailing part of a record is not counted.
int wholeRecords(const QByteArray &data)
{
    return int(data.size() / recordSize);
}

// Text up to the first zero byte, or the whole data when there is none.
QByteArray uploadText(const QByteArray &data)
{
    const int zero = int(data.indexOf('\0'));
    return zero < 0 ? data : data.left(zero);
}

quint32 packetCount(qint64 imageSize)
{
    return quint32((imageSize + firmwarePacket - 1) / firmwarePacket);
}

// The last packet may be shorter; an index past the end gives empty data.
QByteArray packet(const QByteArray &image, quint32 index)
{
    return image.mid(qsizetype(index) * firmwarePacket, firmwarePacket);
}

// A waiting Ping is answered by any frame; a Connect only by a Connect reply of exactly 3 data
// bytes; any other type only by its own type.
bool answers(quint8 waitingType, quint8 replyType, int dataSize)
{
    if (waitingType == FrameCodec::Ping)
        return true;
    if (replyType != waitingType)
        return false;
    return waitingType != FrameCodec::Connect || dataSize == 3;
}

// High byte first: 300 gives 0x01 0x2C. Bits above 16 are dropped, so 0x10000 gives two zeros.
QByteArray be16(quint32 value)
{
    QByteArray b(2, '\0');
    b[0] = char((value >> 8) & 0xFF);
    b[1] = char(value & 0xFF);
    return b;
}

// Big-endian; bytes past the end of data read as 0, so bytes 0x00 0x32 give 50 and a single 0x01
// read as two bytes gives 256.
quint32 readBe(const QByteArray &data, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | (offset + i < data.size() ? quint8(data.at(offset + i)) : quint8(0));
    return value;
}

}

// The sequencing of the exchanges as pure step functions: no widgets, no port, no database. A
// small meter model answers each request the steps send, and stray, late and out-of-phase
// frames are put in between.
#include "device/framecodec.h"
#include "device/steps/exchangesteps.h"

#include <QtTest>
#include <functional>

using namespace ExchangeSteps;

namespace {
// The explicit length of 2 is needed because a literal alone would stop at the first zero byte. It
// serves both as index 0 and as the two-byte acknowledgement payload.
const QByteArray twoZeros("\0\0", 2);

// count whole records with every byte set to fill; records(3, 9) gives three records of byte 9.
QByteArray records(int count, char fill = 1)
{
    return QByteArray(count * recordSize, fill);
}

// Records that differ from every other batch: the first byte carries the index.
QByteArray recordsFrom(int index, int count)
{
    // recordsFrom(6, 1) is one record whose first byte is 6, the same as the meter's seventh
    // record in meterAnswer, so a copy can be told apart from foreign records such as
    // recordsFrom(40, 3).
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data += char(index + i) + QByteArray(recordSize - 1, '\1');
    return data;
}

QByteArray totals(quint16 recordCount, quint16 programCount, quint8 userCount)
{
    // Six bytes: record count and program count as 16-bit values, a zero byte, then the user
    // count; totals(7, 2, 3) reports 7 records, 2 programs and 3 users.
    return be16(recordCount) + be16(programCount) + QByteArray(1, '\0') + QByteArray(1, char(userCount));
}

// The meter's answer to a request of the synchronisation, with 3 records per reply.
struct Reply
{
    quint8 type;
    quint8 addition;
    QByteArray data;
};

// Totals always report 2 programs and 3 users. A records request carries its start index in its
// first two bytes and gets at most 3 records from there: with 7 records, index 6 gets min(7 - 6,
// 3) = 1 record and index 9 would get none. Text requests get their index back as a digit, and
// program texts carry three trailing zero bytes. Anything else is echoed with two zero bytes.
Reply meterAnswer(const Request &r, int recordTotal)
{
    switch (r.type) {
    case FrameCodec::Records:
        if (r.addition == 1)
            return {FrameCodec::Records, 1, totals(quint16(recordTotal), 2, 3)};
        return {FrameCodec::Records, 0,
                recordsFrom(int(readBe(r.data, 0, 2)), qBound(0, recordTotal - int(readBe(r.data, 0, 2)), 3))};
    case FrameCodec::ProgramUpload:
        return {FrameCodec::ProgramUpload, 0, QByteArray("text") + char(readBe(r.data, 0, 2) + '0') + QByteArray(3, '\0')};
    case FrameCodec::UserUpload:
        return {FrameCodec::UserUpload, 0, QByteArray("user") + char(readBe(r.data, 0, 2) + '0')};
    default:
        return {r.type, r.addition, twoZeros};
    }
}

// Every request of a synchronisation of recordTotal records, answered in turn; stops at the end.
struct Run
{
    // Every request the steps sent, in order; the drivers answer by indexing into it.
    QList<Request> sent;
    QList<QByteArray> programTexts;
    QList<QByteArray> userTexts;
    int recordsStored = 0;
    // Each progress value reported, in order; negative values mean no progress and are left out.
    QList<int> values;
    End end = End::None;
    bool completed = false;
    bool quiet = false;   // a step asked for the quiet time after its phase
};

// Folds one step into the run. Texts are appended before clearTexts is applied, so a step that
// does both leaves that list empty. end keeps the latest non-None end, while completed and quiet
// stay true once set; a quietMs of 0 already counts as asking for a quiet time.
void apply(Run &run, const Step &s)
{
    run.recordsStored += wholeRecords(s.records);
    if (s.textList == TextList::Programs)
        run.programTexts.append(s.text);
    if (s.textList == TextList::Users)
        run.userTexts.append(s.text);
    if (s.progressValue >= 0)
        run.values.append(s.progressValue);
    if (s.send)
        run.sent.append(*s.send);
    if (s.end != End::None)
        run.end = s.end;
    run.completed = run.completed || s.syncCompleted;
    if (s.clearTexts == TextList::Programs)
        run.programTexts.clear();
    if (s.clearTexts == TextList::Users)
        run.userTexts.clear();
    run.quiet = run.quiet || s.quietMs >= 0;
}

// The quiet time after a phase passes without a frame.
void passQuiet(Run &run, Transfer &t)
{
    // A loop rather than a single call, because the step returned by quietOver may itself ask for
    // another quiet time.
    while (run.quiet) {
        run.quiet = false;
        apply(run, quietOver(t));
    }
}

// The meter answers every request once, in order, as a real link delivers; extra(run, t,
// answered) may slip one frame in before the next answer (it returns true when it did). The
// quiet time after a phase passes only when nothing more is on its way.
Run runInOrder(Transfer &t, int recordTotal, const std::function<bool(Run &, Transfer &, int)> &extra)
{
    // Unlike runSync, this answers requests oldest first through the answered counter, so several
    // outstanding requests get their replies in send order.
    Run run;
    apply(run, startSync(t));
    int answered = 0;
    // The guard ends a run whose steps never reach an end; a frame slipped in by extra uses up one
    // of the 200 rounds.
    for (int guard = 0; guard < 200 && run.end == End::None; ++guard) {
        if (extra(run, t, answered))
            continue;
        if (answered < run.sent.size()) {
            const Reply r = meterAnswer(run.sent.at(answered++), recordTotal);
            apply(run, onReply(t, r.type, r.addition, r.data));
            continue;
        }
        // All requests are answered and no quiet time is pending, so nothing more can arrive and
        // the run stops even without an end.
        if (!run.quiet)
            break;
        run.quiet = false;
        apply(run, quietOver(t));
    }
    return run;
}

// Stray frames, each sent before the reply of the request with that number.
Run runSync(Transfer &t, int recordTotal, const QMap<int, QList<Reply>> &strays = {})
{
    // Answers only the newest request each round and lets the quiet time pass right after it, so
    // only one request is ever outstanding.
    Run run;
    apply(run, startSync(t));
    // Stops at once if startSync sent nothing; the 1000-round guard bounds a run that never ends.
    for (int guard = 0; guard < 1000 && run.end == End::None && !run.sent.isEmpty(); ++guard) {
        const int n = int(run.sent.size());
        // n - 1 is the number of the request about to be answered, so the strays keyed by it
        // arrive just before that reply; ignored strays leave the run untouched.
        for (const Reply &stray : strays.value(n - 1)) {
            const Step s = onReply(t, stray.type, stray.addition, stray.data);
            if (!s.ignored)
                apply(run, s);
        }
        const Reply r = meterAnswer(run.sent.last(), recordTotal);
        apply(run, onReply(t, r.type, r.addition, r.data));
        passQuiet(run, t);
        // No new request came in this round, so the exchange has stopped asking and the run ends.
        if (int(run.sent.size()) == n)
            break;
    }
    return run;
}
}

class TestDeviceExchangeSteps : public QObject
{
    Q_OBJECT

private slots:
    // With 7 records, the meter's totals lead to 2 programs, 3 users, and records asked from index
    // 0, 3 and 6, answered with 3, 3 and 1 records.
    void wholeSynchronisation()
    {
        Transfer t;
        const Run run = runSync(t, 7);
        // Totals, 4 program texts (2 programs), 3 user texts, 3 record requests.
        QCOMPARE(run.sent.size(), 1 + 4 + 3 + 3);
        QCOMPARE(run.sent.first(), (Request{FrameCodec::Records, 1, twoZeros}));
        QCOMPARE(run.sent.at(1), (Request{FrameCodec::ProgramUpload, 0, twoZeros}));
        QCOMPARE(run.sent.at(2), (Request{FrameCodec::ProgramUpload, 0, be16(1)}));
        QCOMPARE(run.sent.at(5), (Request{FrameCodec::UserUpload, 0, twoZeros}));
        QCOMPARE(run.sent.at(8), (Request{FrameCodec::Records, 0, twoZeros}));
        QCOMPARE(run.sent.at(9), (Request{FrameCodec::Records, 0, be16(3)}));
        QCOMPARE(run.sent.at(10), (Request{FrameCodec::Records, 0, be16(6)}));
        QCOMPARE(run.programTexts, (QList<QByteArray>{"text0", "text1", "text2", "text3"}));
        QCOMPARE(run.userTexts, (QList<QByteArray>{"user0", "user1", "user2"}));
        QCOMPARE(run.recordsStored, 7);
        // Phase start at 0, then once per program, per user, per record reply.
        QCOMPARE(run.values, (QList<int>{0, 0, 1, 1, 2, 3, 4, 5, 8, 11, 12}));
        QVERIFY(run.completed);
        QCOMPARE(run.end, End::Question);
        QCOMPARE(t.phase, Phase::Question);
    }

    // Totals still report 2 programs and 3 users, yet a zero record count ends after the totals
    // request alone, with no texts fetched and the sync not marked completed.
    void noRecordsGoStraightToTheQuestion()
    {
        Transfer t;
        const Run run = runSync(t, 0);
        QCOMPARE(run.sent.size(), 1);
        QVERIFY(!run.completed);
        QCOMPARE(run.end, End::Question);
    }

    // Crosses every kind of stray frame with four waiting points, one in each phase of the
    // synchronisation.
    void strayFramesInEveryPhase_data()
    {
        QTest::addColumn<int>("beforeRequest");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("addition");
        QTest::addColumn<QByteArray>("data");
        // Request numbers: 0 totals, 1..4 program texts, 5..7 user texts, 8..10 records.
        const struct
        {
            const char *phase;
            int request;
            int type;
            int addition;
        } phases[] = {{"totals", 0, FrameCodec::Records, 1},
                      {"program texts", 2, FrameCodec::ProgramUpload, 0},
                      {"user texts", 6, FrameCodec::UserUpload, 0},
                      {"records", 9, FrameCodec::Records, 0}};
        const struct
        {
            const char *name;
            int type;
            int addition;
            QByteArray data;
        } strays[] = {
            {"records", FrameCodec::Records, 0, records(3, 9)},
            {"totals", FrameCodec::Records, 1, totals(99, 9, 9)},
            {"user ack", FrameCodec::UserDownload, 1, twoZeros},
            {"plan ack", FrameCodec::PlanDownload, 0, twoZeros},
            {"program ack", FrameCodec::ProgramDownload, 1, twoZeros},
            {"firmware go-ahead", FrameCodec::Firmware, 1, twoZeros},
            {"user text", FrameCodec::UserUpload, 0, QByteArray("x")},
            {"program text", FrameCodec::ProgramUpload, 0, QByteArray("x")},
            {"measurement", FrameCodec::Control, 0, QByteArray(12, '\0')},
            {"file", FrameCodec::File, 1, QByteArray("x")},
            {"ping reply", FrameCodec::Ping, 0, twoZeros},
        };
        for (const auto &p : phases) {
            for (const auto &f : strays) {
                // A frame of the waiting request's own type and addition is its reply.
                if (f.type == p.type && f.addition == p.addition)
                    continue;
                // Each row gives the request the stray precedes and the frame itself; 4 phases
                // times 11 strays, less the 4 skipped pairs, make 40 rows.
                QTest::addRow("%s: %s", p.phase, f.name) << p.request << f.type << f.addition << f.data;
            }
        }
    }

    // Whether a stray is ignored or applied, the run must match a clean run of 7 records in
    // requests, texts, progress and end.
    void strayFramesInEveryPhase()
    {
        QFETCH(int, beforeRequest);
        QFETCH(int, type);
        QFETCH(int, addition);
        QFETCH(QByteArray, data);
        Transfer clean;
        const Run expected = runSync(clean, 7);
        Transfer t;
        const Run run = runSync(t, 7, {{beforeRequest, {Reply{quint8(type), quint8(addition), data}}}});
        QCOMPARE(run.sent, expected.sent);
        QCOMPARE(run.recordsStored, 7);
        QCOMPARE(run.programTexts, expected.programTexts);
        QCOMPARE(run.userTexts, expected.userTexts);
        QCOMPARE(run.values, expected.values);
        QCOMPARE(run.end, End::Question);
    }

    void replyToARequestNoLongerWaiting_data()
    {
        QTest::addColumn<int>("repeatAfter");
        QTest::addColumn<int>("requests");
        // Replies repeated where the next request is of another kind, or where the repeat can
        // be recognised (records, by their content). A text repeated looks exactly like the
        // next text: once its phase has had its last reply, the copy shows and the phase is
        // asked again (2 programs: 4 texts; 3 users).
        QTest::newRow("totals") << 0 << 11;
        QTest::newRow("a program text") << 2 << 15;
        QTest::newRow("last program text") << 4 << 15;
        QTest::newRow("a user text") << 5 << 14;
        QTest::newRow("last user text") << 7 << 14;
        QTest::newRow("first records") << 8 << 11;
        QTest::newRow("records") << 9 << 11;
        QTest::newRow("last records") << 10 << 11;
    }

    // Repeats the reply to request repeatAfter once, directly after the original was applied; a
    // step that ignores it leaves the run untouched.
    void replyToARequestNoLongerWaiting()
    {
        QFETCH(int, repeatAfter);
        QFETCH(int, requests);
        Transfer clean;
        const Run expected = runSync(clean, 7);
        Transfer t;
        bool repeated = false;
        const Run run = runInOrder(t, 7, [&](Run &r, Transfer &transfer, int answered) {
            // answered equals repeatAfter + 1 right after the original reply and before the next
            // request is answered, which is where the copy goes.
            if (repeated || answered != repeatAfter + 1)
                return false;
            // The same reply again, right behind the first: its request was answered already.
            repeated = true;
            const Reply again = meterAnswer(r.sent.at(repeatAfter), 7);
            const Step s = onReply(transfer, again.type, again.addition, again.data);
            if (!s.ignored)
                apply(r, s);
            return true;
        });
        QVERIFY(repeated);
        // Exactly the meter's texts and records, each once, and then the question.
        QCOMPARE(run.recordsStored, 7);
        QCOMPARE(run.programTexts, expected.programTexts);
        QCOMPARE(run.userTexts, expected.userTexts);
        QCOMPARE(run.sent.size(), requests);
        QCOMPARE(run.end, End::Question);
    }

    // Records frames that no request asked for: never counted, and the meter may be cleared
    // only when asking again shows that the records kept are exactly the meter's.
    void recordsOutOfStep_data()
    {
        QTest::addColumn<int>("beforeAnswer");   // -1: during the quiet time after the last reply
        QTest::addColumn<QByteArray>("stray");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("requests");
        // Requests: 0 totals, 1..4 program texts, 5..7 user texts, 8..10 records (3, 3, 1).
        QTest::newRow("an early reply again later") << 10 << recordsFrom(0, 3) << int(End::Question) << 7 << 11;
        QTest::newRow("foreign records before a reply") << 9 << recordsFrom(40, 3) << int(End::OutOfStep) << 9 << 11;
        QTest::newRow("foreign records after the last reply") << -1 << recordsFrom(40, 3) << int(End::Question) << 7 << 14;
        QTest::newRow("a copy after the last reply") << -1 << recordsFrom(6, 1) << int(End::Question) << 7 << 11;
        QTest::newRow("partly known records") << 10 << recordsFrom(4, 3) << int(End::Question) << 7 << 14;
    }

    void recordsOutOfStep()
    {
        QFETCH(int, beforeAnswer);
        QFETCH(QByteArray, stray);
        QFETCH(int, end);
        QFETCH(int, stored);
        QFETCH(int, requests);
        Transfer t;
        bool strayed = false;
        const Run run = runInOrder(t, 7, [&](Run &r, Transfer &transfer, int answered) {
            // A beforeAnswer of -1 fires during the quiet time after the records phase: a quiet
            // time is pending, it follows Phase::Records, and every request sent has its answer.
            const bool now = answered == beforeAnswer
                || (beforeAnswer < 0 && r.quiet && transfer.quietAfter == Phase::Records && answered == r.sent.size());
            if (strayed || !now)
                return false;
            strayed = true;
            const Step s = onReply(transfer, FrameCodec::Records, 0, stray);
            if (!s.ignored)
                apply(r, s);
            return true;
        });
        QVERIFY(strayed);
        QCOMPARE(int(run.end), end);
        QCOMPARE(run.recordsStored, stored);
        QCOMPARE(run.sent.size(), requests);
        // Whenever the run reaches the question, the accepted records must be exactly the meter's
        // seven, in order, whatever stray came in.
        if (run.end == End::Question)
            QCOMPARE(t.acceptedRecords, recordsFrom(0, 7));
    }

    // 0x8000 programs need 0x10000 texts, one more than the 16-bit index can count, so the totals
    // are rejected as InvalidReply and nothing is sent.
    void impossibleProgramTotal()
    {
        // Two texts per program are asked for by a 16-bit index.
        Transfer t;
        startSync(t);
        const Step s = onReply(t, FrameCodec::Records, 1, totals(5, 0x8000, 1));
        QCOMPARE(s.end, End::InvalidReply);
        QVERIFY(!s.send);
    }

    // Totals of 30 records and no programs or users make the next request a records request. After
    // cancel, its late reply is still handed back for storing, but nothing more is asked and no
    // end or progress follows.
    void cancelledSyncStoresLateRecordsOnly()
    {
        Transfer t;
        startSync(t);
        onReply(t, FrameCodec::Records, 1, totals(30, 0, 0));
        cancel(t);
        const Step late = onReply(t, FrameCodec::Records, 0, records(3));
        QVERIFY(!late.ignored);
        QCOMPARE(wholeRecords(late.records), 3);
        QVERIFY(!late.send);
        QCOMPARE(late.end, End::None);
        QCOMPARE(late.progressValue, -1);
        // A second copy finds no request waiting.
        QVERIFY(onReply(t, FrameCodec::Records, 0, records(3)).ignored);
    }

    void invalidReplies_data()
    {
        QTest::addColumn<QByteArray>("totalsData");
        QTest::addColumn<QByteArray>("recordsData");
        // Totals must be six bytes, and 17 bytes hold no whole record.
        QTest::newRow("totals of 5 bytes") << QByteArray(5, '\0') << QByteArray();
        QTest::newRow("records reply without a whole record") << totals(5, 0, 0) << QByteArray(17, '\1');
    }

    // Both cases end the exchange with InvalidReply and no request; afterwards the ended transfer
    // ignores even a well-formed records frame.
    void invalidReplies()
    {
        QFETCH(QByteArray, totalsData);
        QFETCH(QByteArray, recordsData);
        Transfer t;
        startSync(t);
        Step s = onReply(t, FrameCodec::Records, 1, totalsData);
        if (!recordsData.isEmpty()) {
            QCOMPARE(s.end, End::None);
            s = onReply(t, FrameCodec::Records, 0, recordsData);
        }
        QCOMPARE(s.end, End::InvalidReply);
        QVERIFY(!s.send);
        QCOMPARE(t.phase, Phase::Ended);
        QVERIFY(onReply(t, FrameCodec::Records, 0, records(1)).ignored);
    }

    void recordsReplyKeepsOnlyWholeRecords()
    {
        Transfer t;
        startSync(t);
        onReply(t, FrameCodec::Records, 1, totals(5, 0, 0));
        // Two records plus 4 stray bytes: only the two whole records are handed back and the next
        // request starts at index 2, so the partial bytes are neither stored nor counted.
        const Step s = onReply(t, FrameCodec::Records, 0, records(2) + QByteArray(4, '\7'));
        QCOMPARE(s.records, records(2));
        QCOMPARE(s.send->data, be16(2));
    }

    void wholeDownload()
    {
        Transfer t;
        startSync(t);
        // A download starts only at the question, and totals of zero reach it directly.
        onReply(t, FrameCodec::Records, 1, totals(0, 0, 0));
        QCOMPARE(t.phase, Phase::Question);
        t.userImages = {"ann", "bob"};
        // 28 programs make 57 bytes (two pieces), 27 make 55 (one).
        t.planImages = {QByteArray(57, 'p'), QByteArray(55, 'q')};
        // As the expected list shows, program images go in pieces of at most 52 bytes and plan
        // images in pieces of 56: 53 bytes split into 52 + 1, and 57 into 56 + 1.
        t.programImages = {QByteArray(53, 'a'), QByteArray(52, 'b')};
        QList<Request> sent;
        QList<int> maxima;
        // Each phase announces its item count with addition 1 and then sends each item with its
        // index in front; pieces of one item share that index.
        Step s = startDownload(t);
        for (int guard = 0; guard < 100; ++guard) {
            if (s.progressMaximum >= 0)
                maxima.append(s.progressMaximum);
            if (!s.send)
                break;
            sent.append(*s.send);
            // The meter acknowledges announcements with addition 1, packets with 0.
            s = onReply(t, s.send->type, s.send->addition, twoZeros);
        }
        QCOMPARE(s.end, End::Finished);
        // One progress maximum per phase, each the item count of 2.
        QCOMPARE(maxima, (QList<int>{2, 2, 2}));
        const QList<Request> expected = {
            {FrameCodec::UserDownload, 1, QByteArray("\0\2", 2)},
            {FrameCodec::UserDownload, 0, be16(0) + "ann"},
            {FrameCodec::UserDownload, 0, be16(1) + "bob"},
            {FrameCodec::PlanDownload, 1, QByteArray("\0\2", 2)},
            {FrameCodec::PlanDownload, 0, be16(0) + QByteArray(56, 'p')},
            {FrameCodec::PlanDownload, 0, be16(0) + QByteArray(1, 'p')},
            {FrameCodec::PlanDownload, 0, be16(1) + QByteArray(55, 'q')},
            {FrameCodec::ProgramDownload, 1, be16(2)},
            {FrameCodec::ProgramDownload, 0, be16(0) + QByteArray(52, 'a')},
            {FrameCodec::ProgramDownload, 0, be16(0) + QByteArray(1, 'a')},
            {FrameCodec::ProgramDownload, 0, be16(1) + QByteArray(52, 'b')},
        };
        QCOMPARE(sent, expected);
    }

    // In each download phase, frames of another type, or with an addition other than 0 or 1, must
    // be ignored.
    void downloadIgnoresOutOfPhaseAcknowledgements_data()
    {
        QTest::addColumn<int>("phaseType");
        QTest::addColumn<int>("strayType");
        QTest::addColumn<int>("strayAddition");
        QTest::newRow("plan ack during users") << int(FrameCodec::UserDownload) << int(FrameCodec::PlanDownload) << 1;
        QTest::newRow("program ack during users") << int(FrameCodec::UserDownload) << int(FrameCodec::ProgramDownload) << 0;
        QTest::newRow("user ack during plans") << int(FrameCodec::PlanDownload) << int(FrameCodec::UserDownload) << 0;
        QTest::newRow("firmware ack during plans") << int(FrameCodec::PlanDownload) << int(FrameCodec::Firmware) << 0;
        QTest::newRow("user ack during programs") << int(FrameCodec::ProgramDownload) << int(FrameCodec::UserDownload) << 1;
        QTest::newRow("addition 2 during programs") << int(FrameCodec::ProgramDownload) << int(FrameCodec::ProgramDownload) << 2;
    }

    void downloadIgnoresOutOfPhaseAcknowledgements()
    {
        QFETCH(int, phaseType);
        QFETCH(int, strayType);
        QFETCH(int, strayAddition);
        Transfer t;
        startSync(t);
        onReply(t, FrameCodec::Records, 1, totals(0, 0, 0));
        t.userImages = {"ann"};
        t.planImages = {QByteArray(3, 'p')};
        t.programImages = {QByteArray(8, 'a')};
        Step s = startDownload(t);
        // Acknowledges each request until the first one of phaseType is waiting; these images are
        // small enough to go as one piece each.
        while (s.send && s.send->type != phaseType)
            s = onReply(t, s.send->type, s.send->addition, twoZeros);
        QVERIFY(s.send);
        // A copy of the transfer, so phase, item index and awaited type can be compared after the
        // stray.
        const Transfer before = t;
        const Step stray = onReply(t, quint8(strayType), quint8(strayAddition), twoZeros);
        QVERIFY(stray.ignored);
        // An ignored frame carries its reason in why.
        QVERIFY(stray.why != nullptr);
        QCOMPARE(t.phase, before.phase);
        QCOMPARE(t.itemIndex, before.itemIndex);
        QCOMPARE(t.awaitingType, before.awaitingType);
        // The real acknowledgement still moves the download on.
        QVERIFY(onReply(t, s.send->type, s.send->addition, twoZeros).send);
    }

    void firmware_data()
    {
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("lastPacket");
        // With 56-byte packets, 112 bytes fill exactly 2, and 113 need a third packet carrying 1
        // byte.
        QTest::newRow("112 bytes") << 112 << 2 << 56;
        QTest::newRow("113 bytes") << 113 << 3 << 1;
    }

    void firmware()
    {
        QFETCH(int, imageSize);
        QFETCH(int, packets);
        QFETCH(int, lastPacket);
        Transfer t;
        const QByteArray image(imageSize, 'f');
        // The announcement carries the given data with addition 1; packets follow only after the
        // meter's go-ahead.
        Step s = startFirmware(t, image, QByteArray("ann"));
        QCOMPARE(*s.send, (Request{FrameCodec::Firmware, 1, "ann"}));
        // An acknowledgement before the meter has answered the announcement is not its answer.
        QVERIFY(onReply(t, FrameCodec::Firmware, 0, twoZeros).ignored);
        // A go-ahead with a zero byte opens the dialog and sets the maximum to the packet count.
        s = onReply(t, FrameCodec::Firmware, 1, QByteArray(1, '\0'));
        QVERIFY(s.openDialog);
        QCOMPARE(s.progressMaximum, packets);
        QList<Request> sent;
        for (int guard = 0; guard < 10 && s.send; ++guard) {
            sent.append(*s.send);
            // A second go-ahead in the middle of the transfer changes nothing.
            QVERIFY(onReply(t, FrameCodec::Firmware, 1, QByteArray(1, '\0')).ignored);
            s = onReply(t, FrameCodec::Firmware, 0, twoZeros);
        }
        QCOMPARE(s.end, End::FirmwareCompleted);
        QCOMPARE(sent.size(), packets);
        // Each packet carries its 16-bit index before the bytes, so the last one has index packets
        // - 1.
        QCOMPARE(sent.last().data, be16(packets - 1) + QByteArray(lastPacket, 'f'));
        // Once the upgrade is complete, a further acknowledgement is ignored.
        QVERIFY(onReply(t, FrameCodec::Firmware, 0, twoZeros).ignored);
    }

    // A go-ahead byte of 1 refuses the upgrade. The same Transfer is then started again, and after
    // cancel a late acknowledgement is to be discarded and sends nothing.
    void firmwareRefusedAndCancelled()
    {
        Transfer t;
        startFirmware(t, QByteArray(200, 'f'), QByteArray("ann"));
        QCOMPARE(onReply(t, FrameCodec::Firmware, 1, QByteArray(1, '\1')).end, End::FirmwareRefused);

        startFirmware(t, QByteArray(200, 'f'), QByteArray("ann"));
        QVERIFY(onReply(t, FrameCodec::Firmware, 1, QByteArray(1, '\0')).send);
        cancel(t);
        const Step late = onReply(t, FrameCodec::Firmware, 0, twoZeros);
        QCOMPARE(late.end, End::Discard);
        QVERIFY(!late.send);
    }

    void control_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("end");
        const QByteArray zero(1, '\0');
        // Three zero statuses give 0, 10 and 20 after the start's 0. A 10-byte frame is a
        // measurement and reaches 100, while 9 bytes still count as a status. A status byte of 1
        // or 2 ends the test with no progress value.
        QTest::newRow("three status frames") << QList<QByteArray>{zero, zero, zero} << QList<int>{0, 0, 10, 20}
                                             << int(End::None);
        QTest::newRow("measurement of 10 bytes") << QList<QByteArray>{zero, QByteArray(10, '\5')}
                                                 << QList<int>{0, 0, 100} << int(End::MeasurementDone);
        QTest::newRow("9 bytes are a status") << QList<QByteArray>{QByteArray(9, '\0')} << QList<int>{0, 0}
                                              << int(End::None);
        QTest::newRow("not ready") << QList<QByteArray>{QByteArray(1, '\1')} << QList<int>{0} << int(End::NotReady);
        QTest::newRow("cancelled on the meter") << QList<QByteArray>{QByteArray(1, '\2')} << QList<int>{0}
                                                << int(End::TestCancelled);
    }

    // values includes the value from startControl; a Records frame with the same bytes sent before
    // each control frame must be ignored.
    void control()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QList<int>, values);
        QFETCH(int, end);
        Transfer t;
        Step s = startControl(t);
        QCOMPARE(*s.send, (Request{FrameCodec::Control, 0, twoZeros}));
        QList<int> seen{s.progressValue};
        End last = End::None;
        for (const QByteArray &frame : frames) {
            // A frame of another exchange in between is no status.
            QVERIFY(onReply(t, FrameCodec::Records, 0, frame).ignored);
            s = onReply(t, FrameCodec::Control, 0, frame);
            QVERIFY(!s.ignored);
            if (s.progressValue >= 0)
                seen.append(s.progressValue);
            last = s.end;
        }
        QCOMPARE(seen, values);
        QCOMPARE(int(last), end);
    }

    // Thirteen zero status frames: the first reports 0 and each further one adds 10 up to 90,
    // where the last three stay; only a measurement reaches 100.
    void tenStatusFramesStopAtNinety()
    {
        Transfer t;
        startControl(t);
        int value = -1;
        for (int i = 0; i < 13; ++i)
            value = onReply(t, FrameCodec::Control, 0, QByteArray(1, '\0')).progressValue;
        QCOMPARE(value, 90);
    }

    // A piece of exactly filePiece bytes is handed on as text and the same request goes out again;
    // the 8-byte piece with a zero byte ends the file, its text cut at that zero.
    void fileInPieces()
    {
        Transfer t;
        Step s = startFile(t, 2);
        QCOMPARE(*s.send, (Request{FrameCodec::File, 2, twoZeros}));
        s = onReply(t, FrameCodec::File, 2, QByteArray(filePiece, 'a'));
        QCOMPARE(*s.send, (Request{FrameCodec::File, 2, twoZeros}));
        QCOMPARE(s.text, QByteArray(filePiece, 'a'));
        QVERIFY(onReply(t, FrameCodec::Records, 0, records(1)).ignored);
        // The explicit length keeps the bytes after the zero in the frame.
        s = onReply(t, FrameCodec::File, 2, QByteArray("end\0junk", 8));
        QCOMPARE(s.text, QByteArray("end"));
        QVERIFY(!s.send);
        QCOMPARE(s.end, End::FileDone);
    }

    // With no exchange started, frames of any of these types are ignored and the transfer stays
    // idle.
    void nothingRunning()
    {
        Transfer t;
        for (int type : {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x37, 0x38, 0x40, 0x42})
            QVERIFY(onReply(t, quint8(type), 0, QByteArray(12, '\0')).ignored);
        QCOMPARE(t.kind, Kind::None);
    }

    // A waiting ping takes any frame as its answer, even one of an unknown type; a waiting records
    // request takes only a records frame, and a connect only a connect frame of exactly 3 bytes.
    void whatAnswersTheWaitingRequest_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("dataSize");
        QTest::addColumn<bool>("answers");
        QTest::newRow("ping, any frame") << int(FrameCodec::Ping) << 0x39 << 2 << true;
        QTest::newRow("ping, records") << int(FrameCodec::Ping) << int(FrameCodec::Records) << 18 << true;
        QTest::newRow("records, its reply") << int(FrameCodec::Records) << int(FrameCodec::Records) << 18 << true;
        QTest::newRow("records, a late ping reply") << int(FrameCodec::Records) << int(FrameCodec::Ping) << 2 << false;
        QTest::newRow("records, unknown type") << int(FrameCodec::Records) << 0x39 << 2 << false;
        QTest::newRow("connect, 3 bytes") << int(FrameCodec::Connect) << int(FrameCodec::Connect) << 3 << true;
        QTest::newRow("connect, 4 bytes") << int(FrameCodec::Connect) << int(FrameCodec::Connect) << 4 << false;
        QTest::newRow("connect, a late acknowledgement") << int(FrameCodec::Connect) << int(FrameCodec::Firmware) << 2
                                                         << false;
    }

    void whatAnswersTheWaitingRequest()
    {
        QFETCH(int, waiting);
        QFETCH(int, reply);
        QFETCH(int, dataSize);
        QFETCH(bool, answers);
        QCOMPARE(ExchangeSteps::answers(quint8(waiting), quint8(reply), dataSize), answers);
    }
};

// There are no widgets here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDeviceExchangeSteps)
#include "test_device_exchangesteps.moc"

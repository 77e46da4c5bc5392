#pragma once
// What the crash tests and the program they kill agree on: the meter's records and the file in
// which the meter's state outlives the process.
#include "device/simulatedmeter.h"

#include <QList>
#include <QRandomGenerator>

namespace CrashChild {

// Written next to data.db. One line "clear <durable> <held>" per clearing command the meter
// received: how many of the records it held were committed in data.db at that moment. Once the
// first such line is there the meter holds no records any more.
inline constexpr char meterStateFile[] = "meter-state";

// The meter's records: count of them, all different, from a fixed seed.
inline QList<MeterRecord> meterRecords(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<MeterRecord> records;
    records.reserve(count);
    const QDateTime first(QDate(2026, 1, 1), QTime(6, 0));
    for (int i = 0; i < count; ++i) {
        MeterRecord r;
        r.user = quint8(random.bounded(6));
        r.rlu = random.bounded(0x1000000u);
        r.result = quint8(random.bounded(3));
        // Distinct times keep every record its own identity (the meter's index, date and time).
        r.time = first.addSecs(qint64(i) * 97 + random.bounded(90));
        r.plan = quint8(random.bounded(5));
        r.program = quint16(random.bounded(10) == 0 ? 5001 + random.bounded(3) : random.bounded(9));
        r.lower = quint16(random.bounded(200));
        r.upper = quint16(r.lower + random.bounded(1000));
        records.append(r);
    }
    return records;
}

}

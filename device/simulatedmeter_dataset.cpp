/*
 * Builds the data a fresh simulated meter starts with. With the ready-made data set it fills five
 * user names, eight programs with limits, four plans of program numbers and about sixty days of
 * records drawn from a seeded generator. With any other data set those four lists are left as they
 * are. Both data sets get four files: a burn-in table and an AD table from fixed seeds, the last
 * 20 records, and a reserve file. The constructor fills recordList before recordFile runs, so file
 * 1 holds the ready-made records when there are any.
 */
#include "simulatedmeter.h"

#include <QRandomGenerator>
#include <algorithm>

// What a fresh meter holds: the ready-made users, programs, plans and records, and its four files.

QStringList SimulatedMeter::readyMadeUsers()
{
    return {QStringLiteral("Admin"), QStringLiteral("Zhang Wei"), QStringLiteral("Li Na"),
            QStringLiteral("王芳"), QStringLiteral("Chen Jie")};
}

// Program numbers in plans and records count from 1 into this list: readyMadeRecords reads the
// limits of program n from entry n-1, so program 2 is "Slicer".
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

// Plan n is entry n-1, so plan 4 runs all eight programs and plan 3 runs programs 6 and 8.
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
    // Template points get the numbers 5001 to 5010, beyond the program list, so their records fall
    // back to the 150/300 limits further down.
    const int templatePoints = 10;
    QList<MeterRecord> records;
    // Runs from 60 days ago up to yesterday, so records come out in time order and today has none;
    // Sundays (dayOfWeek 7) are skipped.
    for (int daysAgo = 60; daysAgo >= 1; --daysAgo) {
        const QDate day = today.addDays(-daysAgo);
        if (day.dayOfWeek() == 7)
            continue;
        // A morning round and sometimes an afternoon round of swabs.
        QTime at(7, 30 + int(random.bounded(20)), int(random.bounded(60)));
        // Saturdays get only the morning round; Monday to Friday get two.
        const int rounds = day.dayOfWeek() == 6 ? 1 : 2;
        for (int round = 0; round < rounds; ++round) {
            if (round == 1)
                at = QTime(14, int(random.bounded(30)), int(random.bounded(60)));
            // bounded(4) gives 0 to 3, so planNumber is 1 to 4, and planNumber - 1 indexes plans.
            const quint8 planNumber = quint8(1 + random.bounded(int(plans.size())));
            QList<quint16> points = plans.at(planNumber - 1);
            // About one round in four gets one extra template point after the plan's programs.
            if (random.bounded(4) == 0)
                points.append(quint16(5001 + random.bounded(templatePoints)));
            // A number from 1 to 5, as many as readyMadeUsers holds; every swab of one round
            // shares it.
            const quint8 user = quint8(1 + random.bounded(5));
            for (quint16 program : points) {
                MeterRecord r;
                r.user = user;
                r.plan = planNumber;
                r.program = program;
                // The template points, numbers 5001 and up, are larger than programs.size(), so
                // this test sends them to the fixed limits.
                if (program <= programs.size()) {
                    r.lower = programs.at(program - 1).lower;
                    r.upper = programs.at(program - 1).upper;
                } else {
                    r.lower = 150;
                    r.upper = 300;
                }
                // About 72 rolls in 100 draw a reading from 5 upward, 18 a reading from lower+1 to
                // upper, and 10 a reading from upper+1 to nine times upper; for the slicer
                // (100/200) that last band is 201 to 1800.
                const int roll = int(random.bounded(100));
                if (roll < 72)
                    r.rlu = quint32(5 + random.bounded(int(r.lower)));
                else if (roll < 90)
                    r.rlu = quint32(r.lower + 1 + random.bounded(int(r.upper - r.lower)));
                else
                    r.rlu = quint32(r.upper + 1 + random.bounded(int(r.upper) * 8));
                // The stored result comes from judge, not from the branch that drew the reading.
                r.result = MeterRecord::judge(r.rlu, r.lower, r.upper);
                r.time = QDateTime(day, at);
                records.append(r);
                // Each swab comes 60 to 239 seconds after the one before, so a round's times
                // always rise.
                at = at.addSecs(60 + int(random.bounded(180)));
            }
        }
    }
    return records;
}

// Forty CRLF lines numbered 001 to 040, 90 seconds apart from 08:01:30, with an RLU of 0 to 29 and
// a temperature of 24.0 to 25.9; seed 7 makes the file the same on every run.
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

// Sixty rows at 0, 50, ... 2950 ms with AD values from 1000 to 1047, the same on every run.
static QByteArray adFile()
{
    QByteArray text = "Time(ms) AD\r\n";
    QRandomGenerator random(11);
    for (int i = 0; i < 60; ++i)
        text += QByteArray::number(i * 50) + ' ' + QByteArray::number(1000 + int(random.bounded(48))) + "\r\n";
    return text;
}

// Writes only the last 20 entries of recordList as it is when called: with fewer than 20, first is
// 0 and all are written, and with none only the header line remains.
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
    // Any other data set leaves the user, program, plan and record lists unfilled, so file 1 then
    // gets only what recordList already holds.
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

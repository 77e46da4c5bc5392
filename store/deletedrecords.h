#pragma once
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>

// Records deleted on a PC, kept in table deleted_record by their identity on the meter (serial,
// date, time) with when and by whom. The meter keeps its records until it is cleared, so without
// this the next synchronisation would store a deleted record again. On a server the table is
// shared: a deletion on one PC holds for every PC.
namespace DeletedRecords {

// Remembers deleted records inside the caller's open transaction (the deletion's own), so a
// record is never gone without being remembered, nor remembered without being gone.
class Recorder
{
public:
    explicit Recorder(QSqlDatabase db);
    // A record without a complete identity cannot have come from the meter: nothing to remember
    // (true). A record remembered before (its twin was deleted earlier) stays as it was.
    bool add(const QVariant &vindex, const QVariant &date, const QVariant &time);
    QSqlError lastError() const { return error; }

private:
    QSqlDatabase db;
    std::optional<QSqlQuery> insert;
    QString when;
    QString who;
    int admin = 0;
    QSqlError error;
};

// Whether an uploaded record was deleted. Each meter's deleted identities are read once, when its
// first record arrives; forget() starts afresh (a new synchronisation). A database without the
// table (a tool's own copy) has nothing deleted.
class Filter
{
public:
    // Whether the meter's deleted identities have been read since forget().
    bool knows(qint64 vindex) const { return byMeter.contains(vindex); }
    void read(const QSqlDatabase &db, qint64 vindex);
    // The same for several meters in one statement on a server (records uploaded in a batch).
    void read(const QSqlDatabase &db, const QList<qint64> &vindexes);
    // For a meter that knows() only.
    bool contains(qint64 vindex, const QString &date, const QString &time) const;
    void forget()
    {
        byMeter.clear();
        tablePresent.reset();
    }

private:
    QHash<qint64, QSet<QString>> byMeter;
    std::optional<bool> tablePresent;
};

}

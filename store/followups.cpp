#include "followups.h"

#include "access.h"
#include "appsettings.h"
#include "auditlog.h"
#include "database.h"
#include "sqlitedirect.h"
#include "sqldialect.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <tuple>

namespace Followups {

namespace {

const QString table = QStringLiteral("followup");

QString subjectOf(qint64 vindex, const QString &date, const QString &time)
{
    return AuditLog::recordSubject(vindex, date, time);
}

// A test point as stored in a follow-up: a missing location or surface is an empty text.
struct Point
{
    QString location;
    QString surface;
    bool operator==(const Point &o) const { return location == o.location && surface == o.surface; }
};
size_t qHash(const Point &p, size_t seed = 0)
{
    return ::qHash(p.location, seed) ^ ::qHash(p.surface, seed + 1);
}

// A test point's texts by where they are kept: texts kept in one place with the same length are
// the same texts.
struct TextsAt
{
    const QChar *location;
    qsizetype locationLength;
    const QChar *surface;
    qsizetype surfaceLength;
    bool operator==(const TextsAt &o) const
    {
        return location == o.location && locationLength == o.locationLength && surface == o.surface
               && surfaceLength == o.surfaceLength;
    }
};
size_t qHash(const TextsAt &t, size_t seed = 0)
{
    return qHashMulti(seed, t.location, t.locationLength, t.surface, t.surfaceLength);
}

QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString openingResults(const Policy &policy)
{
    return policy.cautionOpens ? QStringLiteral("(1, 2)") : QStringLiteral("(2)");
}

// Runs one statement; the first column of the rows it returns goes to *ids.
bool runSet(QSqlQuery &q, const QString &sql, const QVariantList &values, QList<qint64> *ids = nullptr)
{
    if (!q.prepare(sql)) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return false;
    }
    while (ids && q.next())
        ids->append(q.value(0).toLongLong());
    q.finish();
    return true;
}

QJsonArray jsonIds(const QList<qint64> &ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return array;
}

QJsonValue jsonOf(const QVariant &v)
{
    if (v.isNull())
        return QJsonValue::Null;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    bool number = false;
    const qint64 n = v.toLongLong(&number);
    return number ? QJsonValue(n) : QJsonValue(v.toString());
}

// Rows handed to one statement as a JSON array of arrays: one bound value, whatever their number,
// read by the database's own JSON functions. `columns` names each element with its SQL type.
QString jsonRelation(bool server, const QList<std::pair<const char *, const char *>> &columns)
{
    QStringList picks;
    for (int i = 0; i < columns.size(); ++i)
        picks << QStringLiteral("cast(value ->> %1 as %2) AS %3")
                     .arg(i)
                     .arg(QLatin1String(columns.at(i).second), QLatin1String(columns.at(i).first));
    return QStringLiteral("(SELECT %1 FROM %2)")
        .arg(picks.join(QStringLiteral(", ")),
             server ? QStringLiteral("json_array_elements(cast(? as json))") : QStringLiteral("json_each(?)"));
}

QString jsonText(const QJsonArray &rows)
{
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// One record, or a follow-up whose record is gone, at a test point as the linking sees it.
struct Entry
{
    qint64 vindex = 0;
    QString date, time;
    bool hasRecord = false;
    bool opens = false;  // its record is to have a follow-up
    QVariant result, rlu, user, plan, lower, upper;
    qint64 followup = 0;   // its follow-up stored already; 0: none
    bool waiting = false;  // that one waits for its retest
    int inARow = 1;
    // What the linking decides.
    qint64 ref = 0;       // its follow-up: a stored id, or -(n + 1) for the n-th one opened now
    int retest = -1;      // the entry linked as its retest
    qint64 previous = 0;  // the follow-up whose failed retest it is (a ref)
    int chained = 0;      // >0: its count of fails in a row as that failed retest

    bool sameTime(const Entry &o) const { return date == o.date && time == o.time; }
    bool sameRecord(const Entry &o) const { return vindex == o.vindex && sameTime(o); }
};

}  // namespace
}  // namespace Followups

// Its members move by their bytes: a list of a whole change's records grows by reallocation
// instead of moving each entry on its own.
Q_DECLARE_TYPEINFO(Followups::Entry, Q_RELOCATABLE_TYPE);

namespace Followups {
namespace {

bool earlierStored(const StoredRecord &a, const StoredRecord &b)
{
    if (*a.date != *b.date)
        return *a.date < *b.date;
    if (*a.time != *b.time)
        return *a.time < *b.time;
    return a.vindex < b.vindex;
}

// A record's date and time as one number that orders as the texts do, or -1 when they are not in
// the form the program stores ("yyyy-MM-dd", "HH:mm:ss"): those are ordered by their texts.
qint64 packedTime(const QString &date, const QString &time)
{
    if (date.size() != 10 || time.size() != 8 || date.at(4) != u'-' || date.at(7) != u'-' || time.at(2) != u':'
        || time.at(5) != u':')
        return -1;
    qint64 packed = 0;
    for (const QString *text : {&date, &time}) {
        for (QChar c : *text) {
            if (c == u'-' || c == u':')
                continue;
            if (c < u'0' || c > u'9')
                return -1;
            packed = packed * 10 + (c.unicode() - u'0');
        }
    }
    return packed;
}

bool earlier(const Entry &a, const Entry &b)
{
    if (a.date != b.date)
        return a.date < b.date;
    if (a.time != b.time)
        return a.time < b.time;
    return a.vindex < b.vindex;
}

const char insertColumns[] = "id, vindex, TestDate, TestTime, UserID, PlanName, Location, Surface, Result, RLU, "
                             "Lower_ID, Upper_ID, OpenedAt, OpenedBy, Previous, InARow, RetestVindex, RetestDate, "
                             "RetestTime, RetestRLU, RetestResult, Status, Settled";

// A follow-up planned that was not stored: its record had one already.
struct Missing
{
    qint64 planned;
    qint64 vindex;
    QString date, time;
};

// Opens follow-ups and links retests at the test points given, reading each point only from its
// earliest follow-up waiting or to be opened on, and writes it all set by set: the statements'
// number does not grow with the records'.
class Linking
{
public:
    Linking(QSqlDatabase db, const Policy &policy)
        : db(db)
        , policy(policy)
        , server(Database::isPostgresql(db))
        , direct(server ? nullptr : SqliteDirect::handle(db))
        , q(db)
    {
    }

    // A record of this change, read in full.
    void addRecord(const Point &p, Entry e) { entries[p].append(std::move(e)); }

    // The records of this change: those among `values`' condition on alias v.
    bool addFresh(const QString &fresh, const QVariantList &values)
    {
        const QString sql = QStringLiteral("SELECT v.vindex, v.TestDate, v.TestTime, v.Location, v.Surface, v.Result, "
                                           "v.RLU, v.UserID, v.PlanName, v.Lower_ID, v.Upper_ID FROM value v WHERE %1 "
                                           "AND v.TestDate IS NOT NULL AND v.TestTime IS NOT NULL")
                                .arg(fresh);
        if (direct)
            return addFreshDirect(sql, values);
        QSqlQuery read(db);
        if (!select(read, sql, values))
            return false;
        while (read.next()) {
            auto value = [&read](int c) { return read.value(c); };
            auto text = [&read](int c) { return read.value(c).toString(); };
            entries[{orEmpty(text(3)), orEmpty(text(4))}].append(freshEntry(value, text));
        }
        return !read.lastError().isValid() || fail(read);
    }

    // The records of this change as their inserts stored them, by test point. Their entries are
    // made later, only for the records that open a follow-up or may be a retest (see
    // addNeededFresh()): most open nothing and are nobody's retest. A point is found by where its
    // texts are kept first: the records of one point share them, so that each point's texts are
    // hashed once, not per record.
    void addFresh(const QList<StoredRecord> &records)
    {
        fresh = records;
        QHash<TextsAt, int> byStorage;
        QList<Point> points;
        QList<QList<FreshAt>> lists;
        for (int i = 0; i < fresh.size(); ++i) {
            const StoredRecord &r = fresh.at(i);
            // Without a date or time a record has no identity to keep a follow-up by.
            if (r.date->isNull() || r.time->isNull())
                continue;
            const TextsAt key{r.location->constData(), r.location->size(), r.surface->constData(), r.surface->size()};
            auto it = byStorage.constFind(key);
            if (it == byStorage.constEnd()) {
                it = byStorage.insert(key, int(points.size()));
                points.append({orEmpty(*r.location), orEmpty(*r.surface)});
                lists.append(QList<FreshAt>());
            }
            lists[*it].append({packedTime(*r.date, *r.time), i});
        }
        for (int k = 0; k < points.size(); ++k) {
            freshAt[points.at(k)].append(lists.at(k));
            // Every point has its list before anything is decided: the decisions keep pointers
            // into them.
            entries[points.at(k)];
        }
    }

    // One record of this change as its insert stored it, as the database would hand it back.
    Entry freshEntry(const StoredRecord &r) const
    {
        auto value = [this, &r](int c) -> QVariant {
            switch (c) {
            case 0: return r.vindex;
            case 5: return r.result;
            case 6: return r.rlu;
            case 7: return r.user->isNull() ? QVariant() : QVariant(*r.user);
            case 8: return server ? QVariant(QString::number(r.plan)) : QVariant(r.plan);
            case 9: return r.lower;
            case 10: return r.upper;
            default: return QVariant();
            }
        };
        return freshEntry(value, [&r](int c) { return c == 1 ? *r.date : *r.time; });
    }

    // One record of this change from the columns of addFresh()'s statement.
    template<typename Value, typename Text>
    Entry freshEntry(Value value, Text text) const
    {
        Entry e;
        e.vindex = value(0).toLongLong();
        e.date = text(1);
        e.time = text(2);
        e.hasRecord = true;
        e.result = value(5);
        e.opens = policy.opens(e.result);
        e.rlu = value(6);
        if (e.opens) {
            e.user = value(7);
            e.plan = value(8);
            e.lower = value(9);
            e.upper = value(10);
        }
        return e;
    }

    // A whole change's records read through SQLite itself: Qt's driver makes a record object and
    // a value for every column of every row. The test points are told apart by their stored
    // bytes, so that each point's texts and its place in the hash are made once, not per record.
    bool addFreshDirect(const QString &sql, const QVariantList &values)
    {
        SqliteDirect::Statement read;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(direct, text.constData(), int(text.size()), &read.statement, nullptr) != SQLITE_OK) {
            qWarning("koravex: follow-ups: %s", sqlite3_errmsg(direct));
            return false;
        }
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_int64(read.statement, i + 1, values.at(i).toLongLong());
        sqlite3_stmt *const st = read.statement;
        auto bytes = [st](int c) {
            const char *at = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            return QByteArrayView(at, at ? sqlite3_column_bytes(st, c) : 0);
        };
        auto value = [st, &bytes](int c) -> QVariant {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                return QVariant(qint64(sqlite3_column_int64(st, c)));
            case SQLITE_NULL:
                return QVariant();
            default:
                return QString::fromUtf8(bytes(c));
            }
        };
        // A point's key: its location's length and bytes, then its surface's (a missing text reads
        // as empty, as orEmpty() makes it).
        QHash<QByteArray, int> known;
        QList<Point> points;
        QList<QList<Entry>> lists;
        QByteArray key;
        int stepped;
        while ((stepped = sqlite3_step(st)) == SQLITE_ROW) {
            const QByteArrayView location = bytes(3);
            const qsizetype length = location.size();
            key.resize(0);  // keeps its buffer
            key.append(reinterpret_cast<const char *>(&length), sizeof length).append(location).append(bytes(4));
            auto it = known.constFind(key);
            if (it == known.constEnd()) {
                it = known.insert(key, int(points.size()));
                points.append({QString::fromUtf8(bytes(3)), QString::fromUtf8(bytes(4))});
                lists.append(QList<Entry>());
            }
            lists[*it].append(freshEntry(value, [&bytes](int c) { return QString::fromUtf8(bytes(c)); }));
        }
        if (stepped != SQLITE_DONE) {
            qWarning("koravex: follow-ups: %s", sqlite3_errmsg(direct));
            return false;
        }
        for (int k = 0; k < points.size(); ++k) {
            QList<Entry> &list = entries[points.at(k)];
            if (list.isEmpty())
                list = std::move(lists[k]);
            else
                list.append(std::move(lists[k]));
        }
        return true;
    }

    // A record stored earlier that is to have a follow-up: read with the others at its point.
    void mark(const Point &p, qint64 vindex, const QString &date, const QString &time)
    {
        Entry e;
        e.vindex = vindex;
        e.date = date;
        e.time = time;
        e.opens = true;
        entries[p].append(e);
    }

    // Everything else the points need, the decisions and the writing. `older` is the condition
    // on alias n that leaves out the records added with addFresh().
    bool run(const QString &older, const QVariantList &olderValues, const QString &who, const QDateTime &now,
             int *opened, int *linked)
    {
        if (entries.isEmpty())
            return true;
        if (!readWaiting())
            return false;
        if (!readOlder(older, olderValues))
            return false;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            addNeededFresh(it.key(), it.value());
            decide(it.key(), it.value());
        }
        return write(who, now, opened, linked);
    }

private:
    // Prepares, binds and runs a reading statement; false, its error logged, when it fails.
    bool select(QSqlQuery &read, const QString &sql, const QVariantList &values)
    {
        read.setForwardOnly(true);
        if (!read.prepare(sql))
            return fail(read);
        for (const QVariant &v : values)
            read.addBindValue(v);
        return read.exec() || fail(read);
    }

    bool fail(const QSqlQuery &failed)
    {
        qWarning("koravex: follow-ups: %s", qPrintable(failed.lastError().text()));
        return false;
    }

    // The follow-ups waiting for a retest at the points: few, found through the index of those.
    bool readWaiting()
    {
        QJsonArray points;
        order = entries.keys();
        for (const Point &p : std::as_const(order))
            points.append(QJsonArray{p.location, p.surface});
        QSqlQuery read(db);
        if (!select(read,
                    QStringLiteral("SELECT f.id, f.vindex, f.TestDate, f.TestTime, f.InARow, f.Location, f.Surface "
                                   "FROM %1 AS p JOIN followup f ON f.Location = p.l AND f.Surface = p.s AND "
                                   "f.RetestDate IS NULL")
                        .arg(jsonRelation(server, {{"l", "text"}, {"s", "text"}})),
                    {jsonText(points)}))
            return false;
        while (read.next()) {
            Entry e;
            e.followup = read.value(0).toLongLong();
            e.vindex = read.value(1).toLongLong();
            e.date = read.value(2).toString();
            e.time = read.value(3).toString();
            e.inARow = read.value(4).toInt();
            e.waiting = true;
            entries[{read.value(5).toString(), read.value(6).toString()}].append(std::move(e));
        }
        return !read.lastError().isValid() || fail(read);
    }

    // The records stored before at each point from its first follow-up waiting or to be opened
    // on, with their follow-ups: they may be the retest, or carry the row of fails on.
    bool readOlder(const QString &older, const QVariantList &olderValues)
    {
        QJsonArray points;
        for (int k = 0; k < order.size(); ++k) {
            // The earliest follow-up waiting or to be opened here.
            const QString *date = nullptr, *time = nullptr;
            qint64 vindex = 0;
            auto consider = [&](qint64 v, const QString &d, const QString &t) {
                if (!date || std::tie(d, t, v) < std::tie(*date, *time, vindex)) {
                    date = &d;
                    time = &t;
                    vindex = v;
                }
            };
            for (const Entry &e : entries[order.at(k)]) {
                if (e.waiting || e.opens)
                    consider(e.vindex, e.date, e.time);
            }
            for (const FreshAt &f : freshAt.value(order.at(k))) {
                const StoredRecord &r = fresh.at(f.k);
                if (policy.opens(r.result))
                    consider(r.vindex, *r.date, *r.time);
            }
            // Nothing waits here and nothing is opened: nothing to link.
            if (date)
                points.append(QJsonArray{k, order.at(k).location, order.at(k).surface, *date, *time});
        }
        if (points.isEmpty())
            return true;
        // The same test point: through the location index of the record page, which compares
        // without regard to case, then exactly. The records of this change are left out before
        // their rows are read (on data.db by the row number the index holds).
        const QString location = server ? QStringLiteral("lower(n.Location) = lower(p.l)")
                                        : QStringLiteral("n.Location = p.l COLLATE NOCASE");
        QSqlQuery read(db);
        if (!select(
                read,
                QStringLiteral("SELECT p.k, n.vindex, n.TestDate, n.TestTime, n.Result, n.RLU, n.UserID, "
                               "n.PlanName, n.Lower_ID, n.Upper_ID, f.id, f.InARow, f.RetestDate FROM %1 AS p JOIN "
                               "value n ON %2 AND n.TestDate >= p.d AND %3 AND n.Location = p.l AND "
                               "coalesce(n.Surface, '') = p.s AND (n.TestDate > p.d OR n.TestTime >= p.t) LEFT "
                               "JOIN followup f ON f.vindex = n.vindex AND f.TestDate = n.TestDate AND f.TestTime "
                               "= n.TestTime")
                    .arg(jsonRelation(server,
                                      {{"k", "integer"}, {"l", "text"}, {"s", "text"}, {"d", "text"}, {"t", "text"}}),
                         location, older.isEmpty() ? QStringLiteral("1 = 1") : older),
                QVariantList{jsonText(points)} + olderValues))
            return false;
        while (read.next()) {
            Entry e;
            e.vindex = read.value(1).toLongLong();
            e.date = read.value(2).toString();
            e.time = read.value(3).toString();
            e.hasRecord = true;
            e.result = read.value(4);
            e.rlu = read.value(5);
            e.user = read.value(6);
            e.plan = read.value(7);
            e.lower = read.value(8);
            e.upper = read.value(9);
            e.followup = read.value(10).toLongLong();
            e.inARow = e.followup ? read.value(11).toInt() : 1;
            e.waiting = e.followup && read.isNull(12);
            entries[order.at(read.value(0).toInt())].append(std::move(e));
        }
        return !read.lastError().isValid() || fail(read);
    }

    // The records of this change at a point that the walk needs, as entries: those that open a
    // follow-up and those that may be a retest. A record is a retest only when something waits
    // right before its time: a record of this change that opens one at the nearest earlier time,
    // or an entry read from the database (a waiting follow-up, a record stored before) since
    // then. Leaving the others out changes nothing the walk decides: a record that opens nothing
    // only ever ends what waited before it.
    void addNeededFresh(const Point &point, QList<Entry> &list)
    {
        const auto at = freshAt.find(point);
        if (at == freshAt.end())
            return;
        QList<FreshAt> &refs = *at;
        const bool packed = std::none_of(refs.cbegin(), refs.cend(), [](const FreshAt &f) { return f.at < 0; });
        const auto byTime = [this, packed](const FreshAt &a, const FreshAt &b) {
            if (packed)
                return a.at != b.at ? a.at < b.at : fresh.at(a.k).vindex < fresh.at(b.k).vindex;
            return earlierStored(fresh.at(a.k), fresh.at(b.k));
        };
        const auto sameTime = [this, packed](const FreshAt &a, const FreshAt &b) {
            if (packed)
                return a.at == b.at;
            return *fresh.at(a.k).date == *fresh.at(b.k).date && *fresh.at(a.k).time == *fresh.at(b.k).time;
        };
        if (!std::is_sorted(refs.cbegin(), refs.cend(), byTime))
            std::stable_sort(refs.begin(), refs.end(), byTime);
        std::sort(list.begin(), list.end(), earlier);
        const qsizetype read = list.size();
        qsizetype r = 0;  // the first entry read that is not before the time looked at
        bool previousOpens = false;
        for (qsizetype i = 0; i < refs.size();) {
            qsizetype end = i + 1;
            while (end < refs.size() && sameTime(refs.at(end), refs.at(i)))
                ++end;
            const QString &date = *fresh.at(refs.at(i).k).date, &time = *fresh.at(refs.at(i).k).time;
            bool readBefore = false;
            for (; r < read && (list.at(r).date < date || (list.at(r).date == date && list.at(r).time < time)); ++r)
                readBefore = true;
            const bool mayBeRetest = previousOpens || readBefore;
            bool opens = false;
            for (qsizetype k = i; k < end; ++k) {
                const StoredRecord &rec = fresh.at(refs.at(k).k);
                const bool opening = policy.opens(rec.result);
                opens = opens || opening;
                if (mayBeRetest || opening)
                    list.append(freshEntry(rec));
            }
            previousOpens = opens;
            i = end;
        }
    }

    // Entries of one record made into one: what several readings found of it together.
    static void mergeSameRecords(QList<Entry> &list)
    {
        QList<Entry> merged;
        for (Entry &e : list) {
            if (!merged.isEmpty() && merged.last().sameRecord(e)) {
                Entry &m = merged.last();
                if (e.hasRecord && !m.hasRecord) {
                    const bool opens = m.opens;
                    const qint64 followup = m.followup;
                    const bool waiting = m.waiting;
                    const int inARow = m.inARow;
                    m = std::move(e);
                    m.opens = m.opens || opens;
                    if (followup) {
                        m.followup = followup;
                        m.waiting = waiting;
                        m.inARow = inARow;
                    }
                } else {
                    m.opens = m.opens || e.opens;
                    if (e.followup && !m.followup) {
                        m.followup = e.followup;
                        m.waiting = e.waiting;
                        m.inARow = e.inARow;
                    }
                }
                continue;
            }
            merged.append(std::move(e));
        }
        list = std::move(merged);
    }

    // One point: its entries in time order, each follow-up linked to the first record after it.
    void decide(const Point &point, QList<Entry> &list)
    {
        // The change's records come in the order the meter took them: mostly only the follow-ups
        // waiting and the older records, read after them, are out of place.
        const auto sortedEnd = std::is_sorted_until(list.begin(), list.end(), earlier);
        if (sortedEnd != list.end()) {
            std::sort(sortedEnd, list.end(), earlier);
            std::inplace_merge(list.begin(), sortedEnd, list.end(), earlier);
        }
        // One entry per record.
        if (std::adjacent_find(list.cbegin(), list.cend(), [](const Entry &a, const Entry &b) {
                return a.sameRecord(b);
            }) != list.cend())
            mergeSameRecords(list);
        QList<int> pending;
        for (int i = 0; i < list.size();) {
            int end = i;
            while (end < list.size() && list.at(end).sameTime(list.at(i)))
                ++end;
            int first = -1;
            for (int k = i; k < end && first < 0; ++k)
                first = list.at(k).hasRecord ? k : -1;
            if (first >= 0 && !pending.isEmpty()) {
                Entry &next = list[first];
                const bool passed = policy.passes(next.result);
                for (int p : std::as_const(pending)) {
                    list[p].retest = first;
                    if (!passed) {
                        next.previous = list.at(p).ref;
                        next.chained = std::max(next.chained, list.at(p).inARow + 1);
                    }
                }
                pending.clear();
            }
            for (int k = i; k < end; ++k) {
                Entry &e = list[k];
                if (e.chained)
                    e.inARow = e.chained;
                if (e.followup) {
                    e.ref = e.followup;
                    if (e.chained)
                        chainStored.append({&list, k, point});
                    if (e.waiting)
                        pending << k;
                } else if (e.hasRecord && (e.opens || e.chained)) {
                    e.ref = -(qint64(opening.size()) + 1);
                    opening.append({&list, k, point});
                    pending << k;
                }
            }
            i = end;
        }
        for (int k = 0; k < list.size(); ++k) {
            if (list.at(k).followup && list.at(k).waiting && list.at(k).retest >= 0)
                linkStored.append({&list, k, point});
        }
    }

    // Numbers for the follow-ups opened now, so that one can name another before both are stored.
    bool reserve(QList<qint64> *ids)
    {
        const qint64 n = opening.size();
        if (n == 0)
            return true;
        QSqlQuery read(db);
        if (server) {
            read.prepare(QStringLiteral("SELECT nextval('followup_id_seq') FROM generate_series(1, ?)"));
            read.addBindValue(n);
            if (!read.exec())
                return fail(read);
            while (read.next())
                ids->append(read.value(0).toLongLong());
            return ids->size() == n;
        }
        // Read inside this change's transaction: another connection that stored a follow-up after
        // this read would make this change's insert fail, never share a number with it.
        if (!read.exec(QStringLiteral("SELECT max(coalesce((SELECT max(id) FROM followup), 0), coalesce((SELECT seq "
                                      "FROM sqlite_sequence WHERE name = 'followup'), 0))"))
            || !read.next())
            return fail(read);
        const qint64 top = read.value(0).toLongLong();
        for (qint64 i = 1; i <= n; ++i)
            ids->append(top + i);
        return true;
    }

    bool write(const QString &who, const QDateTime &now, int *opened, int *linked)
    {
        QList<qint64> ids;
        if (!reserve(&ids))
            return false;
        auto idOf = [&](qint64 ref) { return ref < 0 ? ids.at(-ref - 1) : ref; };
        QList<qint64> linkedIds, failedIds;
        const QString stamped = stamp(now);

        QList<qint64> openedIds;
        QList<Missing> missing;
        if (direct) {
            if (!insertDirect(idOf, stamped, who, &openedIds, &missing))
                return false;
        } else if (!opening.isEmpty()) {
            QJsonArray rows;
            for (const At &a : std::as_const(opening)) {
                const Entry &e = a.list->at(a.k);
                QJsonArray row{idOf(e.ref),
                               e.vindex,
                               e.date,
                               e.time,
                               jsonOf(e.user),
                               jsonOf(e.plan),
                               a.point.location,
                               a.point.surface,
                               jsonOf(e.result),
                               jsonOf(e.rlu),
                               jsonOf(e.lower),
                               jsonOf(e.upper),
                               stamped,
                               who,
                               e.previous ? QJsonValue(idOf(e.previous)) : QJsonValue(QJsonValue::Null),
                               e.inARow};
                appendRetest(row, a.list, e);
                rows.append(row);
            }
            const QString relation = jsonRelation(
                server, {{"id", "bigint"},  {"vindex", "bigint"}, {"d", "text"},    {"t", "text"},    {"u", "text"},
                         {"pl", "text"},    {"l", "text"},        {"s", "text"},    {"r", "integer"}, {"rlu", "bigint"},
                         {"lo", "integer"}, {"up", "integer"},    {"oa", "text"},   {"ob", "text"},   {"pr", "bigint"},
                         {"ir", "integer"}, {"rv", "bigint"},     {"rd", "text"},   {"rt", "text"},   {"rr", "bigint"},
                         {"rs", "integer"}, {"st", "integer"},    {"se", "integer"}});
            if (!runSet(q,
                        QStringLiteral("INSERT INTO followup (%1) SELECT * FROM %2 AS j WHERE 1 = 1 ON CONFLICT "
                                       "(vindex, TestDate, TestTime) DO NOTHING RETURNING id")
                            .arg(QLatin1String(insertColumns), relation),
                        {jsonText(rows)}, &openedIds))
                return false;
            const QSet<qint64> stored(openedIds.begin(), openedIds.end());
            for (const At &a : std::as_const(opening)) {
                const Entry &e = a.list->at(a.k);
                if (!stored.contains(idOf(e.ref)))
                    missing.append({idOf(e.ref), e.vindex, e.date, e.time});
            }
        }
        const QSet<qint64> openedNow(openedIds.begin(), openedIds.end());
        for (const At &a : std::as_const(opening)) {
            const Entry &e = a.list->at(a.k);
            const qint64 id = idOf(e.ref);
            if (e.retest < 0 || !openedNow.contains(id))
                continue;
            linkedIds << id;
            if (!policy.passes(a.list->at(e.retest).result))
                failedIds.append(id);
        }

        // Follow-ups stored before: the retests found for those waiting, the rows of fails carried on.
        QJsonArray rows;
        for (const At &a : std::as_const(linkStored)) {
            const Entry &e = a.list->at(a.k);
            QJsonArray row{e.followup};
            appendRetest(row, a.list, e);
            rows.append(row);
        }
        if (!rows.isEmpty()
            && !runSet(q,
                       QStringLiteral("UPDATE followup SET RetestVindex = j.rv, RetestDate = j.rd, RetestTime = j.rt, "
                                      "RetestRLU = j.rr, RetestResult = j.rs, Status = j.st, Settled = j.se, Version = "
                                      "Version + 1 FROM %1 AS j WHERE followup.id = j.fid AND followup.RetestDate IS "
                                      "NULL RETURNING id")
                           .arg(jsonRelation(server, {{"fid", "bigint"},
                                                      {"rv", "bigint"},
                                                      {"rd", "text"},
                                                      {"rt", "text"},
                                                      {"rr", "bigint"},
                                                      {"rs", "integer"},
                                                      {"st", "integer"},
                                                      {"se", "integer"}})),
                       {jsonText(rows)}, &linkedIds))
            return false;
        for (const At &a : std::as_const(linkStored)) {
            const Entry &e = a.list->at(a.k);
            if (linkedIds.contains(e.followup) && !policy.passes(a.list->at(e.retest).result))
                failedIds << e.followup;
        }
        rows = {};
        for (const At &a : std::as_const(chainStored)) {
            const Entry &e = a.list->at(a.k);
            rows.append(QJsonArray{e.followup, idOf(e.previous), e.inARow});
        }
        if (!rows.isEmpty()
            && !runSet(q,
                       QStringLiteral("UPDATE followup SET Previous = j.pr, InARow = j.ir, Version = Version + 1 FROM "
                                      "%1 AS j WHERE followup.id = j.fid")
                           .arg(jsonRelation(server, {{"fid", "bigint"}, {"pr", "bigint"}, {"ir", "integer"}})),
                       {jsonText(rows)}))
            return false;
        // Last: the links just written may name one of those not stored.
        if (!missing.isEmpty() && !refollow(missing))
            return false;
        std::sort(linkedIds.begin(), linkedIds.end());
        std::sort(failedIds.begin(), failedIds.end());

        // One entry each for what this change opened and linked, naming the follow-ups.
        AuditLog::Writer trail(db);
        if (!openedIds.isEmpty()
            && !trail.add({QString::fromLatin1(AuditLog::Event::followupOpened), QString(),
                           QJsonObject{{QStringLiteral("followups"), jsonIds(openedIds)},
                                       {QStringLiteral("records"), qint64(openedIds.size())}}}))
            return false;
        if (!linkedIds.isEmpty()
            && !trail.add({QString::fromLatin1(AuditLog::Event::followupRetest), QString(),
                           QJsonObject{{QStringLiteral("followups"), jsonIds(linkedIds)},
                                       {QStringLiteral("records"), qint64(linkedIds.size())},
                                       {QStringLiteral("failed"), jsonIds(failedIds)}}}))
            return false;
        if (opened)
            *opened = int(openedIds.size());
        if (linked)
            *linked = int(linkedIds.size());
        return true;
    }

    // The retest columns of a follow-up's row (null when none is found yet), its status and
    // whether it is settled.
    void appendRetest(QJsonArray &row, const QList<Entry> *list, const Entry &e) const
    {
        if (e.retest < 0) {
            for (int i = 0; i < 5; ++i)
                row.append(QJsonValue::Null);
            row.append(int(Open));
            row.append(0);
            return;
        }
        const Entry &r = list->at(e.retest);
        const bool passed = policy.passes(r.result);
        row.append(r.vindex);
        row.append(r.date);
        row.append(r.time);
        row.append(jsonOf(r.rlu));
        row.append(jsonOf(r.result));
        row.append(passed ? int(RetestPassed) : int(RetestFailed));
        row.append(passed ? 0 : 1);
    }

    // On data.db prepared inserts of many rows each, their values bound straight from the entries:
    // SQLite's JSON functions parse a row's text again for each of its values, and each statement
    // run costs the table's AUTOINCREMENT bookkeeping once, not each row.
    template<typename IdOf>
    bool insertDirect(IdOf idOf, const QString &stamped, const QString &who, QList<qint64> *openedIds,
                      QList<Missing> *missing)
    {
        constexpr int columns = 23;
        constexpr int rowsPerInsert = 32;
        auto prepare = [this](SqliteDirect::Statement &statement, int rows) {
            QByteArray sql = QByteArrayLiteral("INSERT INTO followup (") + insertColumns
                             + QByteArrayLiteral(") VALUES ");
            for (int row = 0; row < rows; ++row) {
                sql += row ? ", (" : "(";
                for (int c = 1; c <= columns; ++c)
                    sql += (c > 1 ? ", ?" : "?") + QByteArray::number(row * columns + c);
                sql += ')';
            }
            sql += " ON CONFLICT (vindex, TestDate, TestTime) DO NOTHING";
            const int prepared =
                sqlite3_prepare_v2(direct, sql.constData(), int(sql.size()), &statement.statement, nullptr);
            if (prepared == SQLITE_OK)
                return true;
            qWarning("koravex: follow-ups: %s", sqlite3_errmsg(direct));
            return false;
        };
        SqliteDirect::Statement full, rest, stored;
        const QByteArray opener[2] = {stamped.toUtf8(), who.toUtf8()};
        QByteArray texts[rowsPerInsert][14];  // one per text bound, alive until the step
        for (qsizetype from = 0; from < opening.size(); from += rowsPerInsert) {
            const int rows = int(std::min<qsizetype>(rowsPerInsert, opening.size() - from));
            SqliteDirect::Statement &insert = rows == rowsPerInsert ? full : rest;
            if (!insert.statement && !prepare(insert, rows))
                return false;
            sqlite3_stmt *const st = insert.statement;
            int bound = SQLITE_OK;
            for (int row = 0; row < rows; ++row) {
                const int o = row * columns;
                QByteArray *keep = texts[row];
                auto text = [&](int c, const QString &v, QByteArray &kept) {
                    kept = v.toUtf8();
                    return sqlite3_bind_text(st, o + c, kept.constData(), int(kept.size()), SQLITE_STATIC);
                };
                auto variant = [&](int c, const QVariant &v, QByteArray &kept) {
                    if (v.isNull())
                        return sqlite3_bind_null(st, o + c);
                    if (v.typeId() == QMetaType::QString)
                        return text(c, v.toString(), kept);
                    return sqlite3_bind_int64(st, o + c, v.toLongLong());
                };
                const At &a = opening.at(from + row);
                const Entry &e = a.list->at(a.k);
                const Entry *r = e.retest >= 0 ? &a.list->at(e.retest) : nullptr;
                const bool passed = r && policy.passes(r->result);
                bound |= sqlite3_bind_int64(st, o + 1, idOf(e.ref)) | sqlite3_bind_int64(st, o + 2, e.vindex)
                         | text(3, e.date, keep[0]) | text(4, e.time, keep[1]) | variant(5, e.user, keep[2])
                         | variant(6, e.plan, keep[3]) | text(7, a.point.location, keep[4])
                         | text(8, a.point.surface, keep[5]) | variant(9, e.result, keep[6])
                         | variant(10, e.rlu, keep[7]) | variant(11, e.lower, keep[8]) | variant(12, e.upper, keep[9])
                         | sqlite3_bind_text(st, o + 13, opener[0].constData(), int(opener[0].size()), SQLITE_STATIC)
                         | sqlite3_bind_text(st, o + 14, opener[1].constData(), int(opener[1].size()), SQLITE_STATIC)
                         | (e.previous ? sqlite3_bind_int64(st, o + 15, idOf(e.previous))
                                       : sqlite3_bind_null(st, o + 15))
                         | sqlite3_bind_int(st, o + 16, e.inARow);
                if (r) {
                    bound |= sqlite3_bind_int64(st, o + 17, r->vindex) | text(18, r->date, keep[10])
                             | text(19, r->time, keep[11]) | variant(20, r->rlu, keep[12])
                             | variant(21, r->result, keep[13]);
                } else {
                    for (int c = 17; c <= 21; ++c)
                        bound |= sqlite3_bind_null(st, o + c);
                }
                bound |= sqlite3_bind_int(st, o + 22,
                                          !r       ? int(Open)
                                          : passed ? int(RetestPassed)
                                                   : int(RetestFailed))
                         | sqlite3_bind_int(st, o + 23, r && !passed ? 1 : 0);
            }
            const int stepped = bound == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
            sqlite3_reset(st);
            if (stepped != SQLITE_DONE) {
                qWarning("koravex: follow-ups: %s", sqlite3_errmsg(direct));
                return false;
            }
            const bool all = sqlite3_changes(direct) == rows;
            // Some of these records had a follow-up already: their numbers tell which rows went in.
            if (!all && !stored.statement
                && sqlite3_prepare_v2(direct, "SELECT 1 FROM followup WHERE id = ?", -1, &stored.statement, nullptr)
                       != SQLITE_OK) {
                qWarning("koravex: follow-ups: %s", sqlite3_errmsg(direct));
                return false;
            }
            for (int row = 0; row < rows; ++row) {
                const Entry &e = opening.at(from + row).list->at(opening.at(from + row).k);
                const qint64 id = idOf(e.ref);
                bool in = all;
                if (!all) {
                    sqlite3_bind_int64(stored.statement, 1, id);
                    const int found = sqlite3_step(stored.statement);
                    sqlite3_reset(stored.statement);
                    if (found != SQLITE_ROW && found != SQLITE_DONE) {
                        qWarning("koravex: follow-ups: %s", sqlite3_errmsg(direct));
                        return false;
                    }
                    in = found == SQLITE_ROW;
                }
                if (in)
                    openedIds->append(id);
                else
                    missing->append({id, e.vindex, e.date, e.time});
            }
        }
        return true;
    }

    // Some records had a follow-up already (stored again after a deletion, or opened meanwhile
    // by another PC): those of this change that name one of them as the row's previous name the
    // one stored.
    bool refollow(const QList<Missing> &missing)
    {
        for (const Missing &m : missing) {
            QSqlQuery fix(db);
            fix.prepare(QStringLiteral("UPDATE followup SET Previous = (SELECT e.id FROM followup e WHERE e.vindex = ? "
                                       "AND e.TestDate = ? AND e.TestTime = ?) WHERE Previous = ?"));
            for (const QVariant &v : {QVariant(m.vindex), QVariant(m.date), QVariant(m.time), QVariant(m.planned)})
                fix.addBindValue(v);
            if (!fix.exec())
                return fail(fix);
        }
        return true;
    }

    QSqlDatabase db;
    Policy policy;
    bool server = false;
    sqlite3 *direct = nullptr;  // data.db's own handle, where Qt's driver shares it
    QSqlQuery q;
    QHash<Point, QList<Entry>> entries;
    QList<StoredRecord> fresh;
    // A record of fresh at its point: its position there, and its date and time as packedTime().
    struct FreshAt
    {
        qint64 at;
        int k;
    };
    QHash<Point, QList<FreshAt>> freshAt;
    QList<Point> order;
    // Entries by their point's list and position, in the order decided.
    struct At
    {
        QList<Entry> *list;
        int k;
        Point point;
    };
    QList<At> opening, linkStored, chainStored;
};

}  // namespace

bool Policy::opens(const QVariant &result) const
{
    bool ok = false;
    const int r = result.toInt(&ok);
    return ok && opens(qint64(r));
}

bool Policy::opens(qint64 result) const
{
    return result == 2 || (cautionOpens && result == 1);
}

Policy Policy::fromSettings(const QString &dataDir)
{
    Policy p;
    p.cautionOpens = AppSettings::followupOnCaution(dataDir);
    p.overdueHours = AppSettings::followupHours(dataDir);
    return p;
}

QStringList schemaStatements(const QSqlDatabase &db)
{
    static const QRegularExpression ours(QStringLiteral("^CREATE\\s+(TABLE|INDEX)\\s+(IF\\s+NOT\\s+EXISTS\\s+)?followup"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    for (const QString &s : Database::schemaStatements(Database::backendOf(db))) {
        if (ours.match(s).hasMatch())
            statements << s;
    }
    return statements;
}

bool exists(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db)) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT to_regclass('followup') IS NOT NULL")) && q.next() && q.value(0).toBool();
    }
    return db.tables().contains(table);
}

bool ensureTable(QSqlDatabase db)
{
    if (!db.isOpen())
        return false;
    // A server's tables are its owner's to add (`koravex --provision`).
    if (Database::isPostgresql(db))
        return exists(db);
    QSqlQuery q(db);
    for (const QString &statement : schemaStatements(db)) {
        if (!q.exec(statement))
            return false;
    }
    // Files from before kept an index of the follow-ups without an action, which no statement
    // read (the overdue count goes through the listing's index) and every opening wrote. A busy
    // file keeps it until the next start.
    q.exec(QStringLiteral("DROP INDEX IF EXISTS followup_unacted"));
    return true;
}

std::optional<qint64> rowidMark(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db))
        return std::nullopt;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT ifnull(max(rowid), 0) FROM value")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

bool afterStore(QSqlDatabase db, const NewRecords &records, const Policy &policy, const QString &who,
                const QDateTime &now, int *opened, int *linked)
{
    if (!records.rowidMark && records.stored.isEmpty())
        return true;
    Linking linking(db, policy);
    QVariantList freshValues;
    QString older;
    if (records.rowidMark) {
        freshValues << *records.rowidMark;
        if (records.storedKnown) {
            if (records.stored.isEmpty())
                return true;
            linking.addFresh(records.stored);
        } else if (!linking.addFresh(QStringLiteral("v.rowid > ?"), freshValues)) {
            return false;
        }
        older = QStringLiteral("n.rowid <= ?");
    } else {
        // Only what our own inserts returned as stored: a row another PC stored first is that PC's
        // to follow up, and one stored before follow-ups existed opens none.
        linking.addFresh(records.stored);
        // Left out of the records read at the points by their place in the table, which a lookup
        // by date and time could not match (it would walk every record sharing them).
        freshValues << SqlDialect::textArray(records.serverRows);
        older = QStringLiteral("NOT EXISTS (SELECT 1 FROM unnest(cast(? as tid[])) AS fresh(c) WHERE fresh.c = n.ctid)");
    }
    return linking.run(older, freshValues, who, now, opened, linked);
}

QDateTime Item::failedAt() const
{
    return QDateTime(QDate::fromString(date, QStringLiteral("yyyy-MM-dd")),
                     QTime::fromString(time, QStringLiteral("HH:mm:ss")));
}

bool Item::overdue(const QDateTime &now, int hours) const
{
    if (settled(status) || hasAction())
        return false;
    const QDateTime at = failedAt();
    return at.isValid() && at.addSecs(qint64(hours) * 3600) <= now;
}

QString itemColumns()
{
    return QStringLiteral("id, vindex, TestDate, TestTime, UserID, PlanName, Location, Surface, Result, RLU, "
                          "Lower_ID, Upper_ID, OpenedAt, OpenedBy, Previous, InARow, ActionTaken, ActionText, "
                          "ActionBy, ActionAt, RetestVindex, RetestDate, RetestTime, RetestRLU, RetestResult, Status, "
                          "ClosedBy, ClosedAt, Version");
}

Item itemFrom(const QSqlQuery &q, int o)
{
    Item i;
    i.id = q.value(o + 0).toLongLong();
    i.vindex = q.value(o + 1).toLongLong();
    i.date = q.value(o + 2).toString();
    i.time = q.value(o + 3).toString();
    i.user = q.value(o + 4).toString();
    i.plan = q.value(o + 5).toString();
    i.location = q.value(o + 6).toString();
    i.surface = q.value(o + 7).toString();
    i.result = q.value(o + 8);
    i.rlu = q.value(o + 9);
    i.lower = q.value(o + 10);
    i.upper = q.value(o + 11);
    i.openedAt = q.value(o + 12).toString();
    i.openedBy = q.value(o + 13).toString();
    i.previous = q.value(o + 14).toLongLong();
    i.inARow = q.value(o + 15).toInt();
    i.action = q.value(o + 16).toString();
    i.actionText = q.value(o + 17).toString();
    i.actionBy = q.value(o + 18).toString();
    i.actionAt = q.value(o + 19).toString();
    i.retestVindex = q.value(o + 20);
    i.retestDate = q.value(o + 21).toString();
    i.retestTime = q.value(o + 22).toString();
    i.retestRlu = q.value(o + 23);
    i.retestResult = q.value(o + 24);
    i.status = q.value(o + 25).toInt();
    i.closedBy = q.value(o + 26).toString();
    i.closedAt = q.value(o + 27).toString();
    i.version = q.value(o + 28).toLongLong();
    return i;
}

std::optional<Item> find(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM followup WHERE id = ?").arg(itemColumns()));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return itemFrom(q);
}

QString whereClause(const Filter &filter, QVariantList *values)
{
    QStringList terms;
    if (filter.status == statusUnsettled) {
        terms << QStringLiteral("Settled = 0");
    } else if (filter.status >= 0) {
        terms << QStringLiteral("Status = ?");
        values->append(filter.status);
    }
    if (filter.first.isValid()) {
        terms << QStringLiteral("TestDate >= ?");
        values->append(filter.first.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (filter.last.isValid()) {
        terms << QStringLiteral("TestDate <= ?");
        values->append(filter.last.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (!filter.location.isEmpty()) {
        terms << QStringLiteral("Location = ?");
        values->append(filter.location);
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

QString orderClause()
{
    return QStringLiteral(" ORDER BY Settled, TestDate, TestTime, id");
}

std::optional<Counts> counts(const QSqlDatabase &db, const QDateTime &now, int overdueHours)
{
    const QDateTime due = now.addSecs(-qint64(overdueHours) * 3600);
    const QString dueDate = due.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString dueTime = due.time().toString(QStringLiteral("HH:mm:ss"));
    QSqlQuery q(db);
    // On data.db both through the listing's index: the open ones from it alone, the overdue ones
    // from the rows of the unsettled ones older than the due time.
    q.prepare(QStringLiteral("SELECT (SELECT count(*) FROM followup WHERE Settled = 0), (SELECT count(*) FROM followup "
                             "WHERE Settled = 0 AND ActionTaken = '' AND (TestDate < ? OR (TestDate = ? AND TestTime <= "
                             "?)))"));
    q.addBindValue(dueDate);
    q.addBindValue(dueDate);
    q.addBindValue(dueTime);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Counts{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

namespace {

// After an update that found nothing to change: was it changed by someone else, or not allowed?
Outcome whyNot(const QSqlDatabase &db, qint64 id, qint64 version)
{
    const std::optional<Item> now = find(db, id);
    if (!now)
        return Outcome::Failed;
    return now->version != version ? Outcome::ChangedMeanwhile : Outcome::NotAllowed;
}

}  // namespace

Outcome recordAction(QSqlDatabase db, qint64 id, qint64 version, const QString &action, const QString &text,
                     const QString &by, const QDateTime &at, const QDateTime &now)
{
    Q_UNUSED(now);
    if (action.isEmpty() || by.trimmed().isEmpty())
        return Outcome::NotAllowed;
    AuditLog::Change change(db);
    if (!change.isOpen())
        return Outcome::Failed;
    QSqlQuery q(db);
    // Compare and set: the version read when the window listed it must still be the stored one,
    // so two PCs recording at once cannot overwrite each other unseen.
    q.prepare(QStringLiteral("UPDATE followup SET ActionTaken = ?, ActionText = ?, ActionBy = ?, ActionAt = ?, "
                             "Status = CASE WHEN Status = 0 THEN 1 ELSE Status END, Version = Version + 1 "
                             "WHERE id = ? AND Version = ? AND Status <> 4"));
    for (const QVariant &v : {QVariant(action), QVariant(text.isNull() ? QStringLiteral("") : text),
                              QVariant(by.trimmed()), QVariant(stamp(at)),
                              QVariant(id), QVariant(version)})
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return Outcome::Failed;
    }
    if (q.numRowsAffected() != 1) {
        q.finish();
        change.rollback();
        return whyNot(db, id, version);
    }
    q.finish();
    const std::optional<Item> item = find(db, id);
    if (!item)
        return Outcome::Failed;
    const QJsonObject details{{QStringLiteral("followup"), id},
                              {QStringLiteral("action"), action},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("by"), by.trimmed()},
                              {QStringLiteral("at"), stamp(at)}};
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::followupAction),
                          subjectOf(item->vindex, item->date, item->time), details))
        return Outcome::Failed;
    return change.commit() ? Outcome::Done : Outcome::Failed;
}

Outcome close(QSqlDatabase db, qint64 id, qint64 version, const QString &by, const QDateTime &now)
{
    AuditLog::Change change(db);
    if (!change.isOpen())
        return Outcome::Failed;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE followup SET Status = 4, Settled = 1, ClosedBy = ?, ClosedAt = ?, "
                             "Version = Version + 1 WHERE id = ? AND Version = ? AND Status = 2 AND ActionTaken <> ''"));
    for (const QVariant &v : {QVariant(by), QVariant(stamp(now)), QVariant(id), QVariant(version)})
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return Outcome::Failed;
    }
    if (q.numRowsAffected() != 1) {
        q.finish();
        change.rollback();
        return whyNot(db, id, version);
    }
    q.finish();
    const std::optional<Item> item = find(db, id);
    if (!item)
        return Outcome::Failed;
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::followupClosed),
                          subjectOf(item->vindex, item->date, item->time),
                          {{QStringLiteral("followup"), id}, {QStringLiteral("by"), by}}))
        return Outcome::Failed;
    return change.commit() ? Outcome::Done : Outcome::Failed;
}

QList<Unfollowed> unfollowed(const QSqlDatabase &db, const QDate &first, const QDate &last, const Policy &policy,
                             int limit)
{
    QList<Unfollowed> list;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT v.vindex, v.TestDate, v.TestTime, v.Location, v.Surface, v.UserID, v.Result, "
                             "v.RLU FROM value v WHERE v.TestDate BETWEEN ? AND ? AND v.Result IN %1 AND NOT EXISTS "
                             "(SELECT 1 FROM followup f WHERE f.vindex = v.vindex AND f.TestDate = v.TestDate AND "
                             "f.TestTime = v.TestTime) ORDER BY v.TestDate, v.TestTime, v.vindex LIMIT %2")
                  .arg(openingResults(policy))
                  .arg(limit));
    q.addBindValue(first.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(last.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return list;
    while (q.next()) {
        Unfollowed u;
        u.vindex = q.value(0).toLongLong();
        u.date = q.value(1).toString();
        u.time = q.value(2).toString();
        u.location = q.value(3).toString();
        u.surface = q.value(4).toString();
        u.user = q.value(5).toString();
        u.result = q.value(6);
        u.rlu = q.value(7);
        list << u;
    }
    return list;
}

bool openFor(QSqlDatabase db, const QList<Unfollowed> &records, const Policy &policy, const QString &who,
             const QDateTime &now, int *opened)
{
    AuditLog::Change change(db);
    if (!change.isOpen())
        return false;
    Linking linking(db, policy);
    for (const Unfollowed &u : records) {
        // A record without a date or time has no identity to keep a follow-up by.
        if (!u.date.isNull() && !u.time.isNull())
            linking.mark({orEmpty(u.location), orEmpty(u.surface)}, u.vindex, u.date, u.time);
    }
    if (!linking.run(QString(), {}, who, now, opened, nullptr))
        return false;
    return change.commit();
}

QString currentPerson()
{
    return Access::personal() ? Access::personName() : AuditLog::osUserName();
}

QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

}

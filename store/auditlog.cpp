#include "auditlog.h"

#include "access.h"
#include "changereason.h"
#include "database.h"
#include "platform.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QMultiHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>


namespace AuditLog {

namespace {

QAtomicInteger<int> adminFlag = 0;

// The one place that knows how the entries are numbered: with AUTOINCREMENT the highest number
// ever given out stays in sqlite_sequence, also when the last entries are removed. A server
// numbers its entries itself, one above the last under the trail's lock (a sequence leaves gaps
// where a transaction rolled back and jumps after a crash or a fail-over, which would read as
// entries removed); there the checkpoints tell entries removed from the end.
QVariant highestNumberGiven(QSqlDatabase db)
{
    if (Database::isPostgresql(db))
        return QVariant();
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'audit'")) && q.next())
        return q.value(0);
    return QVariant();
}

// Serialises the PCs appending to one server's trail until the transaction ends: an advisory lock
// needs no right on the table beyond INSERT, and readers are never held up.
constexpr qint64 serverTrailLock = 0x4b52565841554454;  // "KRVXAUDT"

template <typename Hash>
void addField(Hash &hash, const QString &text)
{
    // Length-prefixed, so that moving characters from one field to the next changes the hash.
    const QByteArray bytes = text.toUtf8();
    hash.addData(QByteArray::number(bytes.size()));
    hash.addData(QByteArray(":"));
    hash.addData(bytes);
}

template <typename Hash>
void addEntry(Hash &hash, const QString &previousHash, const QString &time, const QString &osUser, int admin,
              const QString &version, const QString &event, const QString &subject, const QString &details,
              const QString &person, const QString &personRole)
{
    addField(hash, previousHash);
    addField(hash, time);
    addField(hash, osUser);
    addField(hash, QString::number(admin));
    addField(hash, version);
    addField(hash, event);
    addField(hash, subject);
    addField(hash, details);
    // Entries without a person (shared mode, and every entry written before the columns existed)
    // keep the hash they always had.
    if (!person.isEmpty() || !personRole.isEmpty()) {
        addField(hash, person);
        addField(hash, personRole);
    }
}

// The key of the trail on db: the data folder's, for data.db only (a server's trail is shared by
// PCs that each have a folder of their own).
AuditAnchors::SiteKey keyFor(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db))
        return {};
    const QString folder = AuditAnchors::folderOf(db);
    return folder.isEmpty() ? AuditAnchors::SiteKey() : AuditAnchors::loadKey(folder);
}

// A null text would be bound as NULL; the columns hold the empty text instead.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonValue jsonValue(const QVariant &value)
{
    if (value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    default:
        return QJsonValue(value.toString());
    }
}

}

QList<const char *> eventNames()
{
    return {Event::recordCorrected, Event::recordDeleted, Event::userAdded, Event::userChanged,
            Event::userRemoved, Event::programAdded, Event::programChanged, Event::programRemoved,
            Event::planAdded, Event::planChanged, Event::planRemoved, Event::recordsStored,
            Event::synchronisation, Event::download, Event::firmwareAnnounced, Event::firmwareCompleted,
            Event::remoteCommand, Event::csvExport, Event::adminLogin, Event::adminLogoff,
            Event::developEntered, Event::developLeft, Event::dataRestored, Event::trailMissing,
            Event::loggedIn, Event::loggedOff, Event::loginFailed, Event::accountAdded, Event::accountChanged,
            Event::passwordChanged, Event::documentSigned, Event::followupOpened, Event::followupAction,
            Event::followupRetest, Event::followupClosed, Event::changedOutside};
}

void setAdministrator(bool loggedIn)
{
    adminFlag.storeRelaxed(loggedIn ? 1 : 0);
}

bool administrator()
{
    return adminFlag.loadRelaxed() != 0;
}

QString osUserName()
{
    return Platform::accountName();
}

QString recordSubject(const QVariant &vindex, const QVariant &date, const QVariant &time)
{
    return QStringLiteral("record %1 %2 %3").arg(vindex.toString(), date.toString(), time.toString());
}

QString columnName(const QString &fieldName)
{
    // A server folds unquoted column names to lower case; entries name them as data.db does.
    static const QStringList names = {
        QStringLiteral("vindex"),   QStringLiteral("UserID"),   QStringLiteral("PlanName"), QStringLiteral("Prog"),
        QStringLiteral("Location"), QStringLiteral("Surface"),  QStringLiteral("Result"),   QStringLiteral("RLU"),
        QStringLiteral("Lower_ID"), QStringLiteral("Upper_ID"), QStringLiteral("TestTime"), QStringLiteral("TestDate"),
        QStringLiteral("Notes"),    QStringLiteral("Name"),     QStringLiteral("Programs")};
    for (const QString &name : names) {
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return name;
    }
    return fieldName;
}

QJsonObject recordValues(const QSqlRecord &record)
{
    QJsonObject values;
    for (int c = 0; c < record.count(); ++c)
        values.insert(columnName(record.fieldName(c)), jsonValue(record.value(c)));
    return values;
}

QString entryHash(const QString &previousHash, const QString &time, const QString &osUser, int admin,
                  const QString &version, const QString &event, const QString &subject, const QString &details,
                  const QString &person, const QString &personRole)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addEntry(hash, previousHash, time, osUser, admin, version, event, subject, details, person, personRole);
    return QString::fromLatin1(hash.result().toHex());
}

namespace {
// One keyed hash after another with the same key: the key's pads are prepared once.
QString keyedHash(QMessageAuthenticationCode &mac, const QString &previousHash, const QString &time,
                  const QString &osUser, int admin, const QString &version, const QString &event,
                  const QString &subject, const QString &details, const QString &person,
                  const QString &personRole)
{
    mac.reset();
    addEntry(mac, previousHash, time, osUser, admin, version, event, subject, details, person, personRole);
    return QLatin1String(keyedPrefix) + QString::fromLatin1(mac.result().toHex());
}
}

QString keyedEntryHash(const QByteArray &key, const QString &previousHash, const QString &time,
                       const QString &osUser, int admin, const QString &version, const QString &event,
                       const QString &subject, const QString &details, const QString &person,
                       const QString &personRole)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    return keyedHash(mac, previousHash, time, osUser, admin, version, event, subject, details, person, personRole);
}

std::optional<AuditAnchors::Checkpoint> head(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, Hash FROM audit ORDER BY id DESC LIMIT 1")) || !q.next())
        return std::nullopt;
    AuditAnchors::Checkpoint c;
    c.entry = q.value(0).toLongLong();
    c.hash = q.value(1).toString();
    c.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return c;
}

bool checkpoint(QSqlDatabase db, const QString &source)
{
    const QString folder = AuditAnchors::folderOf(db);
    std::optional<AuditAnchors::Checkpoint> c = head(db);
    if (folder.isEmpty() || !c)
        return false;
    c->source = source;
    return AuditAnchors::addCheckpoint(folder, *c);
}

struct Writer::Private
{
    QSqlDatabase db;
    QSqlQuery insert;
    QString previous;
    QString time;
    QString user;
    QString version;
    QString person;
    QString personRole;
    QByteArray key;
    qint64 nextId = 0;  // a server's next entry number; 0 on data.db, which numbers them itself
    int admin = 0;
    bool stamped = false;  // the server numbers, stamps and hashes the entries (audit_append)
    bool ready = false;
    bool broken = false;
    QSqlError error;

    explicit Private(QSqlDatabase database)
        : db(database), insert(database)
    {
    }

    bool prepare()
    {
        if (ready)
            return true;
        if (broken || !db.isOpen())
            return false;
        broken = true;
        // Several PCs append to one server's chain: until this transaction ends no other may read
        // the chain's end, or two entries would link to the same one.
        const bool server = Database::isPostgresql(db);
        if (server) {
            // A server provisioned with the stamped trail writes the entries itself; one provisioned
            // before it (until its owner runs --provision again) still takes them from the PC.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT to_regprocedure('audit_append(text, text, integer, text, text, "
                                           "text, text, text, text)') IS NOT NULL"))
                || !probe.next()) {
                error = probe.lastError();
                return false;
            }
            stamped = probe.value(0).toBool();
        }
        if (stamped) {
            if (!insert.prepare(QStringLiteral("SELECT audit_append(?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
                error = insert.lastError();
                return false;
            }
        } else if (server) {
            QSqlQuery lock(db);
            lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
            lock.addBindValue(serverTrailLock);
            if (!lock.exec()) {
                error = lock.lastError();
                return false;
            }
        }
        person = Access::personName();
        personRole = person.isEmpty() ? QString() : Access::roleName(Access::personRole());
        if (!stamped) {
            QSqlQuery last(db);
            last.setForwardOnly(true);
            if (!last.exec(QStringLiteral("SELECT Hash, id FROM audit ORDER BY id DESC LIMIT 1"))) {
                error = last.lastError();
                return false;
            }
            const bool any = last.next();
            previous = any ? last.value(0).toString() : QString();
            nextId = server ? (any ? last.value(1).toLongLong() : 0) + 1 : 0;
            last.finish();
            const QString columns = server ? QStringLiteral("id, ") : QString();
            const QString values = server ? QStringLiteral("?, ") : QString();
            // Without a person the columns keep their default, so a trail whose table predates them
            // is written as before.
            const QString personColumns = person.isEmpty() ? QString() : QStringLiteral(", Person, PersonRole");
            const QString personValues = person.isEmpty() ? QString() : QStringLiteral(", ?, ?");
            if (!insert.prepare(QStringLiteral("INSERT INTO audit (%1Time, OsUser, Admin, Version, Event, Subject, "
                                               "Details, PrevHash, Hash%3) VALUES (%2?, ?, ?, ?, ?, ?, ?, ?, ?%4)")
                                    .arg(columns, values, personColumns, personValues))) {
                error = insert.lastError();
                return false;
            }
        }
        // One change, one moment: every entry of it carries the same time.
        time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        user = osUserName();
        admin = administrator() ? 1 : 0;
        version = QCoreApplication::applicationVersion();
        key = keyFor(db).key;
        broken = false;
        ready = true;
        return true;
    }
};

Writer::Writer(QSqlDatabase db)
    : d(new Private(db))
{
}

Writer::~Writer()
{
    delete d;
}

QSqlError Writer::lastError() const
{
    return d->error;
}

bool Writer::add(const Entry &entry)
{
    if (!d->prepare()) {
        return false;
    }
    // The reason given for the change these entries record (store/changereason.h).
    const QString reason = ChangeReason::current();
    QJsonObject fields = entry.details;
    if (!reason.isEmpty())
        fields.insert(QStringLiteral("reason"), reason);
    const QString details = jsonText(fields);
    if (d->stamped) {
        QSqlQuery &call = d->insert;
        call.bindValue(0, d->time);
        call.bindValue(1, text(d->user));
        call.bindValue(2, d->admin);
        call.bindValue(3, text(d->version));
        call.bindValue(4, text(entry.event));
        call.bindValue(5, text(entry.subject));
        call.bindValue(6, details);
        call.bindValue(7, text(d->person));
        call.bindValue(8, text(d->personRole));
        if (!call.exec()) {
            d->error = call.lastError();
            d->ready = false;
            d->broken = true;
            return false;
        }
        call.finish();
        return true;
    }
    const QString hash = d->key.isEmpty()
                             ? entryHash(d->previous, d->time, d->user, d->admin, d->version, entry.event,
                                         entry.subject, details, d->person, d->personRole)
                             : keyedEntryHash(d->key, d->previous, d->time, d->user, d->admin, d->version,
                                              entry.event, entry.subject, details, d->person, d->personRole);
    QSqlQuery &insert = d->insert;
    const int first = d->nextId > 0 ? 1 : 0;
    if (first)
        insert.bindValue(0, d->nextId);
    insert.bindValue(first + 0, d->time);
    insert.bindValue(first + 1, text(d->user));
    insert.bindValue(first + 2, d->admin);
    insert.bindValue(first + 3, text(d->version));
    insert.bindValue(first + 4, text(entry.event));
    insert.bindValue(first + 5, text(entry.subject));
    insert.bindValue(first + 6, details);
    insert.bindValue(first + 7, text(d->previous));
    insert.bindValue(first + 8, hash);
    if (!d->person.isEmpty()) {
        insert.bindValue(first + 9, d->person);
        insert.bindValue(first + 10, d->personRole);
    }
    if (!insert.exec()) {
        d->error = insert.lastError();
        // The chain's end is unknown now; a later add must not link to a hash never stored.
        d->ready = false;
        d->broken = true;
        return false;
    }
    d->previous = hash;
    if (d->nextId > 0)
        ++d->nextId;
    return true;
}

bool append(QSqlDatabase db, const QList<Entry> &entries)
{
    Writer writer(db);
    for (const Entry &entry : entries) {
        if (!writer.add(entry))
            return false;
    }
    return true;
}

bool append(QSqlDatabase db, const QString &event, const QString &subject, const QJsonObject &details)
{
    return append(db, QList<Entry>{Entry{event, subject, details}});
}

bool record(QSqlDatabase db, const QString &event, const QString &subject, const QJsonObject &details)
{
    Change change(db);
    return change.isOpen() && append(db, event, subject, details) && change.commit();
}

Change::Change(QSqlDatabase database)
    : db(database)
{
    if (!db.isOpen())
        return;
    // A server accepts BEGIN inside an open transaction (with a warning only), and the COMMIT
    // would then end the other change's transaction too; a savepoint, which it accepts only
    // inside a transaction, tells the two cases apart.
    if (Database::isPostgresql(db)) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SAVEPOINT koravex_change")))
            mode = Mode::Savepoint;
        else if (db.transaction())
            mode = Mode::Transaction;
        return;
    }
    if (db.transaction()) {
        mode = Mode::Transaction;
        return;
    }
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SAVEPOINT koravex_change")))
        mode = Mode::Savepoint;
}

Change::~Change()
{
    rollback();
}

bool Change::commit()
{
    const Mode was = mode;
    mode = Mode::None;
    if (was == Mode::Transaction) {
        if (db.commit())
            return true;
        db.rollback();
        return false;
    }
    if (was == Mode::Savepoint) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("RELEASE SAVEPOINT koravex_change")))
            return true;
        mode = Mode::Savepoint;
        rollback();
    }
    return false;
}

void Change::rollback()
{
    const Mode was = mode;
    mode = Mode::None;
    if (was == Mode::Transaction) {
        db.rollback();
    } else if (was == Mode::Savepoint) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT koravex_change"));
        q.exec(QStringLiteral("RELEASE SAVEPOINT koravex_change"));
    }
}

Verification verify(QSqlDatabase db)
{
    return verify(db, AuditAnchors::load(db));
}

namespace {
struct ServerCheck
{
    bool done = false;         // the server checked its keyed entries
    qint64 firstBroken = 0;    // the first whose keyed hash does not match (0: none)
};

ServerCheck checkOnServer(QSqlDatabase db)
{
    ServerCheck check;
    if (!Database::isPostgresql(db))
        return check;
    // Whole answers (not row by row), so that nothing is left pending for the walk that follows.
    // Asked whether the function is there first: a failing call would abort an open transaction.
    QSqlQuery q(db);
    const bool present = q.exec(QStringLiteral("SELECT to_regprocedure('audit_verify_server()') IS NOT NULL"))
                         && q.next() && q.value(0).toBool();
    q.finish();
    if (present && q.exec(QStringLiteral("SELECT first_broken FROM audit_verify_server()")) && q.next()) {
        check.done = true;
        check.firstBroken = q.value(0).toLongLong();
    }
    q.finish();
    return check;
}
}

Verification verify(QSqlDatabase db, const AuditAnchors::Set &anchors)
{
    Verification result;
    result.restartedAt = anchors.restartedAt;
    // A server keys its entries with a key no PC can read and checks them itself; the links, the
    // numbers and the checkpoints are checked here as for any entry. Asked first: a forward-only
    // reader on a server fetches row by row, and another statement would cut it short.
    const ServerCheck server = checkOnServer(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A trail older than the person's columns has none to read.
    const bool persons = db.record(QStringLiteral("audit")).indexOf(QStringLiteral("PersonRole")) >= 0;
    if (!q.exec(QStringLiteral("SELECT id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash%1 "
                               "FROM audit ORDER BY id")
                    .arg(persons ? QStringLiteral(", Person, PersonRole") : QString()))) {
        // A folder that had a trail and a database without one: removed, not merely unreadable.
        if (anchors.trailKnown && db.isOpen() && !db.tables().contains(QStringLiteral("audit"))
            && !db.tables().isEmpty()) {
            result.fault = Verification::Fault::TrailMissing;
            result.firstBroken = anchors.checkpoints.isEmpty() ? 1 : anchors.checkpoints.last().entry;
            return result;
        }
        result.fault = Verification::Fault::Unreadable;
        result.error = q.lastError().text();
        return result;
    }
    // The checkpoints by entry number; several may name one entry.
    QMultiHash<qint64, QString> checkpoints;
    qint64 lastCheckpoint = 0;
    for (const AuditAnchors::Checkpoint &c : anchors.checkpoints) {
        checkpoints.insert(c.entry, c.hash);
        lastCheckpoint = qMax(lastCheckpoint, c.entry);
    }
    const QString prefix = QLatin1String(keyedPrefix);
    const QString serverPrefixText = QLatin1String(serverPrefix);
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, anchors.key.key);
    bool serverStamped = false;
    QString previous;
    qint64 previousId = 0;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        const QString prevHash = q.value(8).toString();
        const QString hash = q.value(9).toString();
        const QString person = persons ? q.value(10).toString() : QString();
        const QString personRole = persons ? q.value(11).toString() : QString();
        ++result.entries;
        Verification::Fault fault = Verification::Fault::None;
        if (id != previousId + 1) {
            fault = Verification::Fault::Missing;
        } else if (prevHash != previous) {
            fault = Verification::Fault::Link;
        } else if (hash.startsWith(serverPrefixText)) {
            serverStamped = true;
            if (!server.done)
                ++result.unchecked;
            else if (id == server.firstBroken)
                fault = Verification::Fault::Content;
            else
                ++result.keyed;
        } else if (serverStamped) {
            // Once the server stamps the entries, an entry it did not stamp was written around it.
            fault = Verification::Fault::Content;
        } else if (hash.startsWith(prefix)) {
            if (anchors.key.isValid()) {
                if (hash != keyedHash(mac, prevHash, q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                                      q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                                      q.value(7).toString(), person, personRole))
                    fault = Verification::Fault::Content;
                else
                    ++result.keyed;
            } else {
                ++result.unchecked;
            }
        } else if (anchors.key.isValid() && id >= anchors.key.from) {
            // Written after the key existed, so only someone without the key hashed it this way.
            fault = Verification::Fault::Content;
        } else if (hash != entryHash(prevHash, q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                                     q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                                     q.value(7).toString(), person, personRole)) {
            fault = Verification::Fault::Content;
        }
        if (fault == Verification::Fault::None) {
            for (auto it = checkpoints.constFind(id); it != checkpoints.cend() && it.key() == id; ++it) {
                if (it.value() != hash)
                    fault = Verification::Fault::Checkpoint;
            }
        }
        if (fault != Verification::Fault::None) {
            result.fault = fault;
            result.firstBroken = id;
            return result;
        }
        previous = hash;
        previousId = id;
    }
    result.checkpoints = int(anchors.checkpoints.size());
    const QVariant highest = highestNumberGiven(db);
    if ((highest.isValid() && highest.toLongLong() > previousId) || lastCheckpoint > previousId) {
        result.fault = Verification::Fault::TailMissing;
        result.firstBroken = previousId + 1;
    }
    return result;
}

}

#include "auditlog.h"

#include "database.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <pwd.h>
#include <unistd.h>

namespace AuditLog {

namespace {

QAtomicInteger<int> adminFlag = 0;

// The one place that knows how the entries are numbered: with AUTOINCREMENT the highest number
// ever given out stays in sqlite_sequence, also when the last entries are removed; a server's
// sequence keeps it likewise (is_called is false until it gave out its first number).
QVariant highestNumberGiven(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (Database::isPostgresql(db)) {
        if (q.exec(QStringLiteral("SELECT last_value, is_called FROM audit_id_seq")) && q.next())
            return q.value(1).toBool() ? q.value(0) : QVariant(qint64(0));
        return QVariant();
    }
    if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'audit'")) && q.next())
        return q.value(0);
    return QVariant();
}

void addField(QCryptographicHash &hash, const QString &text)
{
    // Length-prefixed, so that moving characters from one field to the next changes the hash.
    const QByteArray bytes = text.toUtf8();
    hash.addData(QByteArray::number(bytes.size()));
    hash.addData(QByteArrayView(":"));
    hash.addData(bytes);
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
            Event::developEntered, Event::developLeft, Event::dataRestored};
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
    // The account, not an environment variable anyone can set before starting the program.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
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
                  const QString &version, const QString &event, const QString &subject, const QString &details)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addField(hash, previousHash);
    addField(hash, time);
    addField(hash, osUser);
    addField(hash, QString::number(admin));
    addField(hash, version);
    addField(hash, event);
    addField(hash, subject);
    addField(hash, details);
    return QString::fromLatin1(hash.result().toHex());
}

struct Writer::Private
{
    QSqlDatabase db;
    QSqlQuery insert;
    QString previous;
    QString time;
    QString user;
    QString version;
    int admin = 0;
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
        if (Database::isPostgresql(db)) {
            QSqlQuery lock(db);
            if (!lock.exec(QStringLiteral("LOCK TABLE audit IN SHARE ROW EXCLUSIVE MODE"))) {
                error = lock.lastError();
                return false;
            }
        }
        QSqlQuery last(db);
        last.setForwardOnly(true);
        if (!last.exec(QStringLiteral("SELECT Hash FROM audit ORDER BY id DESC LIMIT 1"))) {
            error = last.lastError();
            return false;
        }
        previous = last.next() ? last.value(0).toString() : QString();
        if (!insert.prepare(QStringLiteral("INSERT INTO audit (Time, OsUser, Admin, Version, Event, Subject, "
                                           "Details, PrevHash, Hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
            error = insert.lastError();
            return false;
        }
        // One change, one moment: every entry of it carries the same time.
        time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        user = osUserName();
        admin = administrator() ? 1 : 0;
        version = QCoreApplication::applicationVersion();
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
    const QString details = jsonText(entry.details);
    const QString hash = entryHash(d->previous, d->time, d->user, d->admin, d->version, entry.event,
                                   entry.subject, details);
    QSqlQuery &insert = d->insert;
    insert.bindValue(0, d->time);
    insert.bindValue(1, text(d->user));
    insert.bindValue(2, d->admin);
    insert.bindValue(3, text(d->version));
    insert.bindValue(4, text(entry.event));
    insert.bindValue(5, text(entry.subject));
    insert.bindValue(6, details);
    insert.bindValue(7, text(d->previous));
    insert.bindValue(8, hash);
    if (!insert.exec()) {
        d->error = insert.lastError();
        // The chain's end is unknown now; a later add must not link to a hash never stored.
        d->ready = false;
        d->broken = true;
        return false;
    }
    d->previous = hash;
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
    Verification result;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash "
                               "FROM audit ORDER BY id"))) {
        result.fault = Verification::Fault::Unreadable;
        result.error = q.lastError().text();
        return result;
    }
    QString previous;
    qint64 previousId = 0;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        const QString prevHash = q.value(8).toString();
        const QString hash = q.value(9).toString();
        ++result.entries;
        Verification::Fault fault = Verification::Fault::None;
        if (id != previousId + 1)
            fault = Verification::Fault::Missing;
        else if (prevHash != previous)
            fault = Verification::Fault::Link;
        else if (hash != entryHash(prevHash, q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                                   q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                                   q.value(7).toString()))
            fault = Verification::Fault::Content;
        if (fault != Verification::Fault::None) {
            result.fault = fault;
            result.firstBroken = id;
            return result;
        }
        previous = hash;
        previousId = id;
    }
    const QVariant highest = highestNumberGiven(db);
    if (highest.isValid() && highest.toLongLong() > previousId) {
        result.fault = Verification::Fault::TailMissing;
        result.firstBroken = previousId + 1;
    }
    return result;
}

}

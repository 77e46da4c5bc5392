#pragma once
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <optional>

#include "auditanchors.h"

// The audit trail: table audit, one row per change of the records or of the meter's
// configuration, written in the same transaction as the change it describes. The program only
// ever inserts into it (triggers refuse anything else), and every entry's Hash covers the
// previous entry's Hash and its own fields, so that an entry edited, removed or inserted by
// another tool breaks the chain. Where the data folder holds the site key (AuditAnchors), the
// hash is an HMAC under that key, which a tool that can write data.db but not read the key
// cannot recompute; the trail's checkpoints outside data.db show a trail cut short or rewritten.
namespace AuditLog {

// The event names stored in column Event; the History window translates them for display.
namespace Event {
inline constexpr char recordCorrected[] = "record corrected";
inline constexpr char recordDeleted[] = "record deleted";
inline constexpr char userAdded[] = "user added";
inline constexpr char userChanged[] = "user changed";
inline constexpr char userRemoved[] = "user removed";
inline constexpr char programAdded[] = "program added";
inline constexpr char programChanged[] = "program changed";
inline constexpr char programRemoved[] = "program removed";
inline constexpr char planAdded[] = "plan added";
inline constexpr char planChanged[] = "plan changed";
inline constexpr char planRemoved[] = "plan removed";
inline constexpr char recordsStored[] = "records stored";
inline constexpr char synchronisation[] = "synchronisation";
inline constexpr char download[] = "download to the meter";
inline constexpr char firmwareAnnounced[] = "firmware announced";
inline constexpr char firmwareCompleted[] = "firmware sent";
inline constexpr char remoteCommand[] = "remote command";
inline constexpr char csvExport[] = "CSV export";
inline constexpr char adminLogin[] = "administrator login";
inline constexpr char adminLogoff[] = "administrator log off";
inline constexpr char developEntered[] = "development mode entered";
inline constexpr char developLeft[] = "development mode left";
inline constexpr char dataRestored[] = "data restored";
inline constexpr char trailMissing[] = "trail missing";
// Personal accounts: the subject is "account <name>".
inline constexpr char loggedIn[] = "logged in";
inline constexpr char loggedOff[] = "logged off";
inline constexpr char loginFailed[] = "login failed";
inline constexpr char accountAdded[] = "account added";
inline constexpr char accountChanged[] = "account changed";
inline constexpr char passwordChanged[] = "password changed";
// A PDF signed by the person logged in: the subject is "document <SHA-256 of the file>".
inline constexpr char documentSigned[] = "document signed";
// Follow-ups of failed tests: the subject is the failed record.
inline constexpr char followupOpened[] = "follow-up opened";
inline constexpr char followupAction[] = "follow-up action recorded";
inline constexpr char followupRetest[] = "follow-up retest linked";
inline constexpr char followupClosed[] = "follow-up closed";
// Written by the server, at commit of a transaction that changed records, users, programs or plans
// without adding an entry of its own (psql, another tool).
inline constexpr char changedOutside[] = "changed outside the program";
}

// Every event name above, in that order.
QList<const char *> eventNames();

struct Entry
{
    QString event;
    // What the entry concerns, in a form the History window can look up exactly (recordSubject()
    // for a test record); empty for events of the program as a whole.
    QString subject;
    QJsonObject details;
};

// Whether the administrator is logged in, stamped on every entry. The main window keeps it.
void setAdministrator(bool loggedIn);
bool administrator();

// The operating-system account the program runs under.
QString osUserName();

// The subject of a test record: its identifying values.
QString recordSubject(const QVariant &vindex, const QVariant &date, const QVariant &time);
// A column as data.db spells its name (a server gives the names in lower case).
QString columnName(const QString &fieldName);
// All thirteen values of a record of table value, by column name, for a deletion's entry.
QJsonObject recordValues(const QSqlRecord &record);

// Appends the entries inside the transaction already open on db (see Change). False when an
// entry could not be written; the caller then rolls the change back.
bool append(QSqlDatabase db, const QList<Entry> &entries);

// Appends many entries one by one inside the caller's transaction, reading the chain's end once.
class Writer
{
public:
    explicit Writer(QSqlDatabase db);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    bool add(const Entry &entry);
    // Why the last add() failed.
    QSqlError lastError() const;

private:
    struct Private;
    Private *d;
};
bool append(QSqlDatabase db, const QString &event, const QString &subject, const QJsonObject &details);

// An event that changes no table (an export, a login): its entry in a transaction of its own.
bool record(QSqlDatabase db, const QString &event, const QString &subject, const QJsonObject &details);

// A change and its entries as one unit: a transaction of its own, or a savepoint inside one that
// is already open on the connection (the synchronisation keeps one open for a second). Rolled
// back unless commit() succeeds.
class Change
{
public:
    explicit Change(QSqlDatabase db);
    ~Change();
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

    bool isOpen() const { return mode != Mode::None; }
    bool commit();
    void rollback();

private:
    enum class Mode { None, Transaction, Savepoint };
    QSqlDatabase db;
    Mode mode = Mode::None;
};

// The chain's fields of one entry, hashed as SHA-256 (hex) after the previous entry's hash: the
// hash of entries written without a site key.
// The person and role (personal mode) are covered only when either is given, so an entry without
// them has the hash it had before the columns existed.
QString entryHash(const QString &previousHash, const QString &time, const QString &osUser, int admin,
                  const QString &version, const QString &event, const QString &subject, const QString &details,
                  const QString &person = QString(), const QString &personRole = QString());
// The same fields under the site key: HMAC-SHA-256, stored as keyedPrefix + hex, so that a
// verification without the key can tell the entries it cannot check from broken ones.
inline constexpr char keyedPrefix[] = "hmac:";
// An entry a server numbered, stamped (its time, the database role, the client's address) and
// hashed under a key only the schema's owner can read: serverPrefix + hex of the HMAC-SHA-256.
// The server checks these (audit_verify_server()); a reader checks their links.
inline constexpr char serverPrefix[] = "server:";
QString keyedEntryHash(const QByteArray &key, const QString &previousHash, const QString &time,
                       const QString &osUser, int admin, const QString &version, const QString &event,
                       const QString &subject, const QString &details, const QString &person = QString(),
                       const QString &personRole = QString());

// The trail's last entry (number and hash) as a checkpoint; nothing when it is empty or unreadable.
std::optional<AuditAnchors::Checkpoint> head(QSqlDatabase db);
// Writes the trail's last entry as a checkpoint into db's data folder (nothing for an empty trail).
bool checkpoint(QSqlDatabase db, const QString &source);

struct Verification
{
    enum class Fault {
        None,
        Unreadable,    // the table cannot be read
        Missing,       // an entry before firstBroken is gone
        Link,          // firstBroken does not follow the entry before it
        Content,       // firstBroken's fields do not match its hash
        TailMissing,   // entries from firstBroken on, after the last one kept, are gone
        Checkpoint,    // firstBroken's hash is not the one a checkpoint recorded: history rewritten
        TrailMissing,  // the table is gone from a database that had a trail
    };
    Fault fault = Fault::None;
    bool intact() const { return fault == Fault::None; }
    qint64 entries = 0;      // entries checked
    qint64 firstBroken = 0;  // number (id) of the first entry found wrong
    QString error;           // the database's message for Unreadable
    // Entries whose keyed hash could not be checked because the site key is not at hand (a copy
    // sent to an auditor): their links were checked, their content was not.
    qint64 unchecked = 0;
    qint64 keyed = 0;        // entries checked against the site key, or by the server against its own
    int checkpoints = 0;     // checkpoints the trail was compared with
    qint64 restartedAt = 0;  // the trail began anew here after it was found missing (0: never)
    // Everything was checked: intact, and no entry left unchecked for want of the key.
    bool complete() const { return intact() && unchecked == 0; }
};

// Walks the chain from the first entry. Reports the first entry whose hash or link to its
// predecessor is wrong, a gap in the numbers (an entry removed), entries missing at the end (the
// table's sequence, or a checkpoint, is ahead of its last entry) and an entry whose hash differs
// from a checkpoint's. Entries from the key's starting number on must carry the keyed hash.
Verification verify(QSqlDatabase db, const AuditAnchors::Set &anchors);
// With the key and checkpoints of db's data folder.
Verification verify(QSqlDatabase db);

}

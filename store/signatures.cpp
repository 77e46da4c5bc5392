/*
 * Keeps document signatures as audit-trail entries and reads them back. record() writes the
 * signature's fields as JSON details under the subject "document <hex>"; find() selects entries
 * with that subject and the signing event, oldest first, and rebuilds each Signature from its
 * details. Meanings are stored by their untranslated names and only translated for display. The
 * hashing helpers give the lower-case hex that both sides key on.
 */
#include "signatures.h"

#include "auditlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

namespace Signatures {

namespace {
// Indexed by the enum's value, so this order must match Meaning's: Reviewed is 0, Approved 1.
const char *const meaningTexts[] = {QT_TRANSLATE_NOOP("Signatures", "Reviewed"),
                                    QT_TRANSLATE_NOOP("Signatures", "Approved")};
}

QString meaningName(Meaning meaning)
{
    // The untranslated text, so the stored name is the same whatever language the signer used.
    return QString::fromLatin1(meaningTexts[int(meaning)]);
}

std::optional<Meaning> meaningFromName(const QString &name)
{
    for (Meaning m : {Meaning::Reviewed, Meaning::Approved}) {
        if (name == meaningName(m))
            return m;
    }
    return std::nullopt;
}

QString meaningText(const QString &name)
{
    const std::optional<Meaning> known = meaningFromName(name);
    return known ? QCoreApplication::translate("Signatures", meaningTexts[int(*known)]) : name;
}

QString sha256Of(QIODevice *device)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty result marks failure, for example a device that cannot be read.
    if (!device || !hash.addData(device))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return sha256Of(&file);
}

QString subjectOf(const QString &sha256)
{
    // Lower-casing lets a hash given in upper-case hex find the same entries that record() wrote.
    return QStringLiteral("document ") + sha256.toLower();
}

bool record(QSqlDatabase db, const Signature &s)
{
    const QJsonObject details{
        {QStringLiteral("paper"), s.paper},
        {QStringLiteral("file"), s.file},
        {QStringLiteral("sha256"), s.sha256.toLower()},
        {QStringLiteral("meaning"), s.meaning},
        {QStringLiteral("range"), s.range},
        {QStringLiteral("signed at"), s.signedAt.toUTC().toString(Qt::ISODateWithMs)},
    };
    return AuditLog::record(db, QString::fromLatin1(AuditLog::Event::documentSigned), subjectOf(s.sha256), details);
}

std::optional<QList<Signature>> find(QSqlDatabase db, const QString &sha256)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The subject is indexed; the event keeps another kind of entry that happened to name the
    // same subject out.
    q.prepare(QStringLiteral("SELECT id, Person, PersonRole, Details FROM audit WHERE Subject = ? AND Event = ? "
                             "ORDER BY id"));
    q.addBindValue(subjectOf(sha256));
    q.addBindValue(QString::fromLatin1(AuditLog::Event::documentSigned));
    if (!q.exec())
        return std::nullopt;
    QList<Signature> found;
    while (q.next()) {
        // Details that are not a JSON object give an empty object, whose missing hash fails the
        // check below.
        const QJsonObject details = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
        // The hash the entry names must be the subject's: an entry is only as good as both.
        if (details.value(QStringLiteral("sha256")).toString() != sha256.toLower())
            continue;
        Signature s;
        s.entry = q.value(0).toLongLong();
        s.person = q.value(1).toString();
        s.role = q.value(2).toString();
        s.sha256 = sha256.toLower();
        s.paper = details.value(QStringLiteral("paper")).toString();
        s.file = details.value(QStringLiteral("file")).toString();
        s.meaning = details.value(QStringLiteral("meaning")).toString();
        s.range = details.value(QStringLiteral("range")).toString();
        // signedAt was written in UTC, so it comes back in UTC.
        s.signedAt = QDateTime::fromString(details.value(QStringLiteral("signed at")).toString(), Qt::ISODateWithMs);
        found.append(s);
    }
    // An empty list means the file has no signature; nullopt is kept for a query that failed.
    return found;
}

}

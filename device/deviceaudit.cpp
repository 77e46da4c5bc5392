/*
 * Turns each kind of event sent to the meter into a JSON details object and hands it to
 * AuditLog::record on the default database connection, returning whatever record reports. The text
 * argument after the event name is always empty here.
 */
#include "deviceaudit.h"

#include "firmwareimage.h"
#include "store/auditlog.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>

namespace DeviceAudit {

namespace {
QSqlDatabase database()
{
    // Passing false looks up the default connection without trying to open it.
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}
}

bool download(const QStringList &users, const QStringList &plans, const QStringList &programs)
{
    QJsonObject details;
    details.insert(QStringLiteral("users"), QJsonArray::fromStringList(users));
    details.insert(QStringLiteral("plans"), QJsonArray::fromStringList(plans));
    details.insert(QStringLiteral("programs"), QJsonArray::fromStringList(programs));
    return AuditLog::record(database(), QString::fromLatin1(AuditLog::Event::download), QString(), details);
}

bool firmware(bool completed, const QByteArray &image)
{
    QJsonObject details;
    details.insert(QStringLiteral("size"), qint64(image.size()));
    details.insert(QStringLiteral("sha256"),
                   QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    QJsonArray versions;
    // An image shorter than FirmwareImage::minimumSize gives an empty versions array, while its
    // size, digest and packet count are still recorded.
    for (const char v : FirmwareImage::versionBytes(image))
        versions.append(int(quint8(v)));
    details.insert(QStringLiteral("versions"), versions);
    details.insert(QStringLiteral("packets"), qint64(FirmwareImage::packetCount(image.size())));
    return AuditLog::record(database(),
                            QString::fromLatin1(completed ? AuditLog::Event::firmwareCompleted
                                                          : AuditLog::Event::firmwareAnnounced),
                            QString(), details);
}

bool command(const QString &name)
{
    return AuditLog::record(database(), QString::fromLatin1(AuditLog::Event::remoteCommand), QString(),
                            QJsonObject{{QStringLiteral("command"), name}});
}

}

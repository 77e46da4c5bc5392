#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Audit entries of what the program sends to the meter. Each is written in a transaction of its
// own on the default connection; none of these changes a table.
namespace DeviceAudit {

// The users, plans (their program lists) and programs the meter now holds.
bool download(const QStringList &users, const QStringList &plans, const QStringList &programs);
// A firmware image announced to the meter, or sent to it completely: size, SHA-256 digest and
// the three version numbers it announces.
bool firmware(bool completed, const QByteArray &image);
// A remote command, by its English name.
bool command(const QString &name);

}

#pragma once
#include "database.h"

#include <QList>
#include <QPair>
#include <QString>

// koravex --copy-to-server: everything of a local data.db into a provisioned, empty server
// database, in one transaction, so a site moving to the server loses nothing and a failure
// leaves the server as empty as it was.
namespace ServerCopy {

// Table name and the number of rows copied, in copy order.
using Counts = QList<QPair<QString, qint64>>;

// The tables copied: the records, users, programs, plans, both template lists and the audit
// trail. The template lists the server was provisioned with are replaced by the local ones,
// which an installation may have changed. The audit trail keeps its numbers and hashes, and the
// server's numbering goes on after the highest number the local file ever gave out. A file
// older than the audit trail has none to copy. The follow-ups are copied after these, with their
// numbers (listed as "followup" in the counts).
QStringList tables();

bool copy(const QString &sqlitePath, const Database::Target &server, Counts *counts, QString *error,
          const QString &password = QString());

}

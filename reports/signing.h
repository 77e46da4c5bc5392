#pragma once
#include "reports/pageframe.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

// "Sign..." of the program's PDFs (a report, the record list, the History): the person logged in
// to a personal account types their password again and chooses a meaning, the PDF is written
// with a signature block on every page, and an entry of the audit trail keeps the SHA-256 of the
// file as written (store/signatures.h). Only supervisors and administrators may sign; in shared
// mode nobody can, as the shared login names no person.
namespace Signing {

// Asks the person logged in for their password (checked against the accounts of db) and a
// meaning; the meaning's stored name (Signatures::meaningName), or nothing when cancelled. The
// program's start provides it (the accounts live above this layer); until then nobody can sign.
using Ceremony = std::function<std::optional<QString>(QWidget *parent, QSqlDatabase db)>;
void setCeremony(Ceremony ceremony);

// Whether the current person may sign here and now.
bool offered();
// Puts a "Sign..." action into menu after `after` with personal accounts (takes it out without
// them, so that the shared mode's menus stay as they were), enabled for a role that may sign.
void offerIn(QMenu *menu, QAction *action, QAction *after);

enum class Written { Yes, No, Cancelled };
// Writes the PDF to path with the signature block; *range gets the date range it printed.
using Writer = std::function<Written(const QString &path, const PageFrame::Signature &signature, QString *range)>;

enum class Outcome {
    Signed,
    Refused,      // no personal account, or a role that may not sign
    Cancelled,    // the signer or the progress was cancelled; nothing written
    NotWritten,   // the file could not be written
    NotRecorded,  // written, but the trail refused the entry: the file is removed again
};

// Asks the signer, writes the file, records the signature. *error gets the database's message.
Outcome sign(QWidget *parent, QSqlDatabase db, const QString &path, const char *paper, const Writer &write,
             QString *error = nullptr);

// The pages' "Sign...": refuses at once when the person may not sign, asks for a file name
// (proposed), signs, and says what went wrong.
void signToFile(QWidget *parent, QSqlDatabase db, const QString &proposed, const char *paper, const Writer &write);

}

/*
 * Carries out the signing of a PDF. It first checks through Access that the person may sign and
 * runs the Ceremony the program installed for the password and the meaning. It then calls the
 * Writer to write the file with a signature block, hashes the written file and records it in the
 * audit trail through Signatures. The ceremony is one variable of this file, set by setCeremony;
 * until it is set, sign refuses. offerIn keeps the Sign action in a menu in step with the account
 * mode, and signToFile wraps sign in a file dialog and message boxes.
 */
#include "signing.h"

#include "store/access.h"
#include "store/signatures.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSqlError>

namespace Signing {

namespace {

Ceremony ceremony;

QString tr(const char *text)
{
    return QCoreApplication::translate("Signing", text);
}

}

void setCeremony(Ceremony c)
{
    ceremony = std::move(c);
}

bool offered()
{
    // True only with personal accounts and a role that holds the Sign right.
    return Access::personal() && Access::may(Access::Right::Sign, false);
}

void offerIn(QMenu *menu, QAction *action, QAction *after)
{
    const bool personal = Access::personal();
    const QList<QAction *> actions = menu->actions();
    // Inserts after `after`, or at the end when `after` is absent or last; the contains checks
    // keep repeated calls from adding or removing twice.
    if (personal && !actions.contains(action)) {
        const qsizetype at = actions.indexOf(after);
        menu->insertAction(at >= 0 && at + 1 < actions.size() ? actions.at(at + 1) : nullptr, action);
    } else if (!personal && actions.contains(action)) {
        menu->removeAction(action);
    }
    // The enabled state is recomputed on every call, for the current person.
    action->setEnabled(offered());
}

Outcome sign(QWidget *parent, QSqlDatabase db, const QString &path, const char *paper, const Writer &write,
             QString *error)
{
    // Asked again here, whatever the action showed: the person may have changed meanwhile.
    if (!offered() || !ceremony)
        return Outcome::Refused;
    const std::optional<QString> meaning = ceremony(parent, db);
    if (!meaning)
        return Outcome::Cancelled;
    // The person who typed the password, as the trail's entry will name them.
    if (!offered())
        return Outcome::Refused;

    PageFrame::Signature block;
    block.person = Access::personName();
    block.role = Access::roleText(Access::personRole());
    block.meaning = Signatures::meaningText(*meaning);
    // Whole seconds: the block and the trail say the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Drops the milliseconds; e.g. 10:15:30.742 becomes 10:15:30.000.
    block.at = now.addMSecs(-now.time().msec());
    QString range;
    // The writer's result decides the outcome; only a written file goes on to be hashed and
    // recorded.
    switch (write(path, block, &range)) {
    case Written::Yes:
        break;
    case Written::No:
        return Outcome::NotWritten;
    case Written::Cancelled:
        return Outcome::Cancelled;
    }

    Signatures::Signature signature;
    // Hashed from the file as it now lies on disk; an empty hash sends it down the not-recorded
    // path below.
    signature.sha256 = Signatures::sha256OfFile(path);
    signature.paper = QString::fromLatin1(paper);
    signature.file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    signature.meaning = *meaning;
    signature.range = range;
    signature.signedAt = block.at;
    if (signature.sha256.isEmpty() || !Signatures::record(db, signature)) {
        if (error)
            *error = db.lastError().text();
        // A signed file nobody could verify would mislead whoever receives it.
        QFile::remove(path);
        return Outcome::NotRecorded;
    }
    return Outcome::Signed;
}

void signToFile(QWidget *parent, QSqlDatabase db, const QString &proposed, const char *paper, const Writer &write)
{
    if (!offered()) {
        QMessageBox::warning(parent, tr("Sign"),
                             Access::personal() ? tr("Your role does not allow this.")
                                                : tr("Signing needs personal accounts (accounts=personal)."),
                             QMessageBox::Ok);
        return;
    }
    // An empty name means the dialog was cancelled.
    const QString path = QFileDialog::getSaveFileName(parent, tr("Sign"), proposed, tr("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    switch (sign(parent, db, path, paper, write, &error)) {
    case Outcome::Signed:
    // A signed file needs no message, and a cancel was the person's own choice.
    case Outcome::Cancelled:
        return;
    case Outcome::Refused:
        QMessageBox::warning(parent, tr("Sign"), tr("Your role does not allow this."), QMessageBox::Ok);
        return;
    case Outcome::NotWritten:
        QMessageBox::critical(parent, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
        return;
    case Outcome::NotRecorded:
        QMessageBox::critical(parent, tr("Error"),
                              tr("The signature could not be recorded in the audit trail, so %1 was removed: %2")
                                  .arg(QDir::toNativeSeparators(path), error),
                              QMessageBox::Ok);
        return;
    }
}

}

#include "signaturecommand.h"

#include "app/commandapp.h"
#include "device/firmwaresignature.h"
#include "reports/pageframe.h"
#include "store/access.h"
#include "store/appsettings.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/database.h"
#include "store/paths.h"
#include "store/signatures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>
#include <cstring>

namespace SignatureCommand {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SignatureCommand", text);
}

int say(std::FILE *to, const QString &message, int code)
{
    std::fprintf(to, "koravex: %s\n", message.toUtf8().constData());
    return code;
}

bool readAll(const QString &name, qint64 limit, QByteArray *bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(limit + 1);
    return true;
}

// A PDF of the program is signed when the site's audit trail holds a signature entry naming the
// file's SHA-256; the database is the one the data folder names (data.db or the server), opened
// read-only where it is a file, so that an auditor's copy is never changed by the check.
int checkPdf(const QString &dataDir, const QString &pdf)
{
    const QString shown = QDir::toNativeSeparators(pdf);
    const QString sha256 = Signatures::sha256OfFile(pdf);
    if (sha256.isEmpty())
        return say(stderr, tr("Cannot read %1.").arg(shown), CannotCheck);
    const Database::Target target = Database::target(dataDir);
    if (!target.isValid())
        return say(stderr, tr("The database setting is not usable: %1").arg(target.error), CannotCheck);
    const bool server = target.backend == Database::Backend::Postgresql;
    if (!server && !QFileInfo::exists(target.path))
        return say(stderr, tr("There is no database at %1.").arg(QDir::toNativeSeparators(target.path)), CannotCheck);
    const QString connection = QStringLiteral("koravex-verify-signature");
    int code = CannotCheck;
    {
        QSqlDatabase db = Database::addConnection(target, connection);
        if (!server)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            code = say(stderr, tr("The database cannot be opened: %1").arg(db.lastError().text()), CannotCheck);
        } else {
            if (server)
                Database::prepareSession(db);
            std::optional<QList<Signatures::Signature>> found = Signatures::find(db, sha256);
            if (!found) {
                code = say(stderr, tr("The audit trail cannot be read: %1").arg(db.lastError().text()), CannotCheck);
            } else if (found->isEmpty()) {
                code = say(stdout,
                           tr("%1: no signature in the audit trail has this file's SHA-256 %2; it was not signed "
                              "here, or it was changed after signing.")
                               .arg(shown, sha256),
                           Invalid);
            } else {
                // An entry is only as good as the trail up to it: one inserted or edited by another
                // tool breaks the chain there, and a trail rewritten before a checkpoint vouches for
                // nothing.
                const AuditLog::Verification trail = AuditLog::verify(db, AuditAnchors::load(dataDir, server));
                using Fault = AuditLog::Verification::Fault;
                bool signedHere = false;
                if (trail.fault == Fault::Unreadable) {
                    say(stderr, tr("The audit trail cannot be read: %1").arg(trail.error), CannotCheck);
                    found->clear();
                }
                for (const Signatures::Signature &s : *found) {
                    if (!trail.intact() && (trail.fault == Fault::Checkpoint || s.entry >= trail.firstBroken)) {
                        say(stdout,
                            tr("%1: the audit trail is broken from entry %2, so the signature in entry %3 cannot be "
                               "relied on; koravex --verify tells more.")
                                .arg(shown)
                                .arg(trail.firstBroken)
                                .arg(s.entry),
                            Invalid);
                        continue;
                    }
                    const Access::Role role = Access::roleFromName(s.role);
                    say(stdout,
                        tr("%1: signed by %2 (%3) on %4, meaning \"%5\", date range %6 (audit entry %7).")
                            .arg(shown, s.person, role == Access::Role::None ? s.role : Access::roleText(role),
                                 PageFrame::momentText(s.signedAt),
                                 Signatures::meaningText(s.meaning), s.range)
                            .arg(s.entry),
                        Valid);
                    signedHere = true;
                }
                if (signedHere && trail.unchecked > 0)
                    say(stdout,
                        tr("Without the site key (audit.key) the trail's links were checked, not the content of "
                           "its entries."),
                        Valid);
                code = trail.fault == Fault::Unreadable ? CannotCheck : signedHere ? Valid : Invalid;
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return code;
}

}

int main(int argc, char **argv)
{
    CommandApp command(argc, argv);
    const QString dataDir = command.dataDir;

    QString image;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--verify-signature") == 0)
            image = QFile::decodeName(argv[i + 1]);
    }
    if (image.isEmpty() || image.startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: koravex --verify-signature FILE\n");
        return CannotCheck;
    }
    const QString shown = QDir::toNativeSeparators(image);
    // A PDF is one of the program's signed papers, looked up in the trail; anything else is a
    // firmware image with its signature file beside it.
    {
        QFile file(image);
        if (file.open(QIODevice::ReadOnly) && file.read(5) == QByteArrayLiteral("%PDF-"))
            return checkPdf(dataDir, image);
    }
    QByteArray imageBytes;
    QByteArray signature;
    // The image is read whole, as the upgrade holds it; one larger than the meter takes is no
    // image of the maker's.
    if (!readAll(image, qint64(1) << 24, &imageBytes))
        return say(stderr, tr("Cannot read %1.").arg(shown), CannotCheck);
    if (!readAll(image + QStringLiteral(".sig"), FirmwareSignature::maximumSignatureFileSize, &signature))
        return say(stderr, tr("Cannot read the signature file %1.").arg(shown + QStringLiteral(".sig")), CannotCheck);
    if (FirmwareSignature::verify(imageBytes, signature, FirmwareSignature::trustedKeys(dataDir)))
        return say(stdout, tr("%1: valid signature by a known key.").arg(shown), Valid);
    return say(stdout, tr("%1: no valid signature by a known key.").arg(shown), Invalid);
}

}

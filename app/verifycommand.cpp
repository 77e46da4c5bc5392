/*
 * Runs the command-line check of the audit trail and turns its outcome into an exit code and lines
 * on standard error. main reads the arguments, then check opens the target database, read-only
 * when it is a file. check then gathers the key and checkpoints to compare against, has
 * AuditLog::verify walk the chain and reports the result. Both functions use the connection named
 * koravex-verify, and main removes it only after check has returned, once check's handles on it
 * are gone. A complete, intact check of the database in use also asks AuditLog::checkpoint to
 * record one.
 */
#include "verifycommand.h"

#include "app/commandapp.h"
#include "records/historywindow.h"
#include "store/appsettings.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/database.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <cstring>

namespace VerifyCommand {

namespace {

// Looks the text up under the VerifyCommand context, so these messages are translated as one
// group.
QString tr(const char *text)
{
    return QCoreApplication::translate("VerifyCommand", text);
}

// Prints each non-empty line with the koravex: prefix and hands back code unchanged, so callers
// can write return say(..., code); a trailing newline adds no blank line.
int say(const QString &message, int code)
{
    for (const QString &line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::fprintf(stderr, "koravex: %s\n", line.toUtf8().constData());
    return code;
}

// `file` empty: the database in use, compared with the data folder's checkpoints. Otherwise a copy
// of it (a backup), compared with the checkpoints it carries; its trail is older than the folder's.
int check(const QString &dataDir, const QString &file)
{
    // With no file, the target comes from the data folder's setting and may be a server; a named
    // file is always opened as an SQLite copy.
    Database::Target target;
    if (file.isEmpty()) {
        target = Database::target(dataDir);
        if (!target.isValid())
            return say(tr("The database setting is not usable: %1").arg(target.error), CannotCheck);
    } else {
        target.backend = Database::Backend::Sqlite;
        target.path = QFileInfo(file).absoluteFilePath();
    }
    const bool server = target.backend == Database::Backend::Postgresql;
    // Only a file target can be checked for existence beforehand; a server is found out by open()
    // below.
    if (!server && !QFileInfo::exists(target.path))
        return say(tr("There is no database at %1.").arg(QDir::toNativeSeparators(target.path)), CannotCheck);
    QSqlDatabase db = Database::addConnection(target, QStringLiteral("koravex-verify"));
    // Looking never changes the file.
    if (!server)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return say(tr("The database cannot be opened: %1").arg(db.lastError().text()), CannotCheck);
    if (server)
        Database::prepareSession(db);
    // A database without a table named value is not taken as this program's, and the check ends
    // with CannotCheck.
    if (!db.tables().contains(QStringLiteral("value")))
        return say(tr("%1 is not a database of this program.").arg(QDir::toNativeSeparators(db.databaseName())),
                   CannotCheck);

    AuditAnchors::Set anchors;
    if (file.isEmpty()) {
        anchors = AuditAnchors::load(dataDir, server);
    } else {
        anchors.key = AuditAnchors::loadKey(dataDir);
        // A copy carries its own checkpoints inside the database, while the key still comes from
        // the data folder.
        if (!AuditAnchors::loadCarried(db, &anchors.checkpoints))
            return say(tr("The database cannot be opened: %1").arg(db.lastError().text()), CannotCheck);
        // A copy that carries no checkpoints leaves trailKnown false.
        anchors.trailKnown = !anchors.checkpoints.isEmpty();
    }
    const AuditLog::Verification result = AuditLog::verify(db, anchors);
    using Fault = AuditLog::Verification::Fault;
    if (result.fault == Fault::Unreadable)
        return say(HistoryWindow::verificationText(result), CannotCheck);
    // The trail's size, also where the walk stopped at a broken entry.
    qint64 entries = result.entries;
    QSqlQuery q(db);
    // When the audit table is missing, or the count cannot be read, the number from the walk
    // stands.
    if (result.fault != Fault::TrailMissing && q.exec(QStringLiteral("SELECT count(*) FROM audit")) && q.next())
        entries = q.value(0).toLongLong();
    // Releases the count's result before the same connection is used again for the checkpoint.
    q.finish();
    const QString count = result.intact()
                              ? tr("%1 entries, none broken.").arg(entries)
                              : tr("%1 entries, first broken: %2.").arg(entries).arg(result.firstBroken);
    // A broken trail exits with Broken, after the count line and the verification text.
    if (!result.intact())
        return say(count + QLatin1Char('\n') + HistoryWindow::verificationText(result), Broken);
    // Only a trail checked through is worth a checkpoint, and only the one of the database in use.
    if (result.complete() && file.isEmpty())
        AuditLog::checkpoint(db, QStringLiteral("verify"));
    // An intact but incomplete result is still reported, but exits with CannotCheck instead of
    // Intact.
    return say(count + QLatin1Char('\n') + HistoryWindow::verificationText(result),
               result.complete() ? Intact : CannotCheck);
}

}

int main(int argc, char **argv)
{
    CommandApp command(argc, argv);
    const QString dataDir = command.dataDir;
    QString file;
    // Accepts "--verify" alone or "--verify FILE" once; anything else prints the usage and exits
    // with CannotCheck. For example, "--verify a.db" sets file to a.db, "--verify a.db b.db" fails
    // on b.db, and in "--verify --other" the second word is not taken as a file, so it fails as an
    // unknown argument.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") == 0 && i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0
            && file.isEmpty()) {
            file = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--verify") != 0) {
            std::fprintf(stderr, "usage: koravex --verify [FILE]\n");
            return CannotCheck;
        }
    }
    const int code = check(dataDir, file);
    // Removed only here, after check has returned, so no QSqlDatabase made from the connection is
    // still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("koravex-verify"));
    return code;
}

}

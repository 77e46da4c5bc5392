#include "verifycommand.h"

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
#include <QTranslator>
#include <cstdio>
#include <cstring>

namespace VerifyCommand {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VerifyCommand", text);
}

int say(const QString &message, int code)
{
    for (const QString &line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::fprintf(stderr, "koravex: %s\n", line.toUtf8().constData());
    return code;
}

int check(const QString &dataDir)
{
    const Database::Target target = Database::target(dataDir);
    if (!target.isValid())
        return say(tr("The database setting is not usable: %1").arg(target.error), CannotCheck);
    const bool server = target.backend == Database::Backend::Postgresql;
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
    if (!db.tables().contains(QStringLiteral("value")))
        return say(tr("%1 is not a database of this program.").arg(QDir::toNativeSeparators(db.databaseName())),
                   CannotCheck);

    const AuditAnchors::Set anchors = AuditAnchors::load(dataDir, server);
    const AuditLog::Verification result = AuditLog::verify(db, anchors);
    using Fault = AuditLog::Verification::Fault;
    if (result.fault == Fault::Unreadable)
        return say(HistoryWindow::verificationText(result), CannotCheck);
    // The trail's size, also where the walk stopped at a broken entry.
    qint64 entries = result.entries;
    QSqlQuery q(db);
    if (result.fault != Fault::TrailMissing && q.exec(QStringLiteral("SELECT count(*) FROM audit")) && q.next())
        entries = q.value(0).toLongLong();
    q.finish();
    const QString count = result.intact()
                              ? tr("%1 entries, none broken.").arg(entries)
                              : tr("%1 entries, first broken: %2.").arg(entries).arg(result.firstBroken);
    if (!result.intact())
        return say(count + QLatin1Char('\n') + HistoryWindow::verificationText(result), Broken);
    // Only a trail checked through is worth a checkpoint.
    if (result.complete())
        AuditLog::checkpoint(db, QStringLiteral("verify"));
    return say(count + QLatin1Char('\n') + HistoryWindow::verificationText(result),
               result.complete() ? Intact : CannotCheck);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    const QString dataDir = Paths::dataFolder();
    QTranslator translator;
    if (AppSettings::language(dataDir) == QLatin1String("cn") && translator.load(QStringLiteral(":zh_CN.qm")))
        QCoreApplication::installTranslator(&translator);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") != 0) {
            std::fprintf(stderr, "usage: koravex --verify\n");
            return CannotCheck;
        }
    }
    const int code = check(dataDir);
    QSqlDatabase::removeDatabase(QStringLiteral("koravex-verify"));
    return code;
}

}

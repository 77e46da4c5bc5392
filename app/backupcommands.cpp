#include "backupcommands.h"

#include "app/singleinstance.h"
#include "store/backup.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace BackupCommands {

namespace {
int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "koravex: %s\n", qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return code;
}

QString summary(const Backup::Contents &c)
{
    return QStringLiteral("%1 records, %2 users, %3 programs, %4 plans")
        .arg(c.records)
        .arg(c.users)
        .arg(c.programs)
        .arg(c.plans);
}
}

int backUp(int argc, char **argv, const char *file)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    if (!file || !*file)
        return fail(QStringLiteral("usage: koravex --backup FILE"), 2);
    const QString dataDir = Paths::dataFolder();
    if (Backup::serverInUse(dataDir))
        return fail(QStringLiteral("the data is kept on a database server: use the server's own backup tools"));
    const QString target = QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath();
    const QString dbPath = dataDir + QStringLiteral("data.db");
    if (target == QFileInfo(dbPath).absoluteFilePath())
        return fail(QStringLiteral("the backup cannot replace the database in use"), 2);
    QString error;
    if (!Backup::writeCopy(dbPath, target, {}, &error))
        return fail(QStringLiteral("backup failed: %1").arg(error));
    Backup::Contents contents;
    Backup::inspect(target, &contents, &error);
    std::fprintf(stderr, "koravex: backed up to %s (%s)\n", qPrintable(QDir::toNativeSeparators(target)),
                 qPrintable(summary(contents)));
    return 0;
}

int restore(int argc, char **argv, const char *file, bool confirmed)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    if (!file || !*file || QByteArray(file).startsWith("--"))
        return fail(QStringLiteral("usage: koravex --restore FILE --yes"), 2);
    if (!confirmed)
        return fail(QStringLiteral("restoring replaces all data; add --yes to confirm"), 2);
    const QString dataDir = Paths::dataFolder();
    if (Backup::serverInUse(dataDir))
        return fail(QStringLiteral("the data is kept on a database server: use the server's own backup tools"));
    const QString dbPath = dataDir + QStringLiteral("data.db");
    if (!QFileInfo::exists(dbPath))
        return fail(QStringLiteral("no database at %1").arg(QDir::toNativeSeparators(dbPath)));
    // The running program would go on with pages read from the old data.
    SingleInstance guard(dataDir);
    if (!guard.acquire())
        return fail(QStringLiteral("the program is running; close it before restoring"));
    const QString source = QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath();
    Backup::Contents contents;
    QString error;
    if (!Backup::inspect(source, &contents, &error))
        return fail(QStringLiteral("%1 cannot be restored: %2 Nothing was changed.").arg(QDir::toNativeSeparators(source), error));
    QString keptAs;
    if (!Backup::restore(source, dbPath, &keptAs, &error))
        return fail(QStringLiteral("restore failed: %1 Nothing was changed.").arg(error));
    std::fprintf(stderr, "koravex: restored %s (%s); the previous data is kept in %s\n",
                 qPrintable(QDir::toNativeSeparators(source)), qPrintable(summary(contents)),
                 qPrintable(QDir::toNativeSeparators(keptAs)));
    return 0;
}

}

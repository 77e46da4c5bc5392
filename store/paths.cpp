/*
 * Resolves the data folder and the paths under it, creates that folder for its owner alone, and
 * compares paths by their canonical form so that links, ".." and relative spellings of one file
 * match.
 */
#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Paths {

QString dataFolder()
{
    QString dir = qEnvironmentVariable("KORAVEX_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // cleanPath drops ".." and doubled separators; the trailing '/' lets callers such as
    // reportFolder append names directly.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

bool makeDataFolder(const QString &dataDir)
{
    const QString path = QDir::cleanPath(QDir(dataDir).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    // Parents get the default permissions; only the data folder itself is made owner-only.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Another process (a second start, the launcher) may make it meanwhile; that one counts too.
    return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) || QFileInfo(path).isDir();
}

QString reportFolder(const QString &dataDir)
{
    return dataDir + QStringLiteral("report/");
}

namespace {
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // canonicalPath is empty when the folder is missing too, so the plain absolute path is
    // compared instead.
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}
}

bool sameFile(const QString &a, const QString &b)
{
    return canonical(a) == canonical(b);
}

}

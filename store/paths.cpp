#include "paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString dataFolder()
{
    QString dir = qEnvironmentVariable("KORAVEX_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString reportFolder(const QString &dataDir)
{
    return dataDir + QStringLiteral("report/");
}

}

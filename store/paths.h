#pragma once
#include <QString>

namespace Paths {
// The data folder with a trailing separator: KORAVEX_DATA_DIR when set (tests, portable use),
// otherwise the platform's per-user application data folder for "KORAVEX".
QString dataFolder();
// dataFolder() + "report/"
QString reportFolder(const QString &dataDir);
}

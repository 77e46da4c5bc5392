#include "appsettings.h"

#include <QSettings>

#ifndef KORAVEX_FIRMWARE_URL
#define KORAVEX_FIRMWARE_URL "https://firmware.koravex.com/qmvx/ATP.bin"
#endif

namespace AppSettings {

QString fileName(const QString &dataDir)
{
    return dataDir + QStringLiteral("settings.ini");
}

QVariant value(const QString &dataDir, const QString &key)
{
    QSettings settings(fileName(dataDir), QSettings::IniFormat);
    return settings.value(key);
}

QString language(const QString &dataDir)
{
    const QString lang = value(dataDir, QString::fromLatin1(languageKey)).toString();
    return lang.isEmpty() ? QStringLiteral("cn") : lang;
}

QString firmwareUrl(const QString &dataDir)
{
    const QString url = value(dataDir, QString::fromLatin1(firmwareUrlKey)).toString().trimmed();
    return url.isEmpty() ? QStringLiteral(KORAVEX_FIRMWARE_URL) : url;
}

}

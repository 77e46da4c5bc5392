/*
 * Reads and writes two INI files in the data folder: settings.ini for configuration and state.ini
 * for values remembered between runs. Each call opens its own QSettings on the file, and the two
 * writers sync at once and report the status. The readers fall back to built-in defaults when a
 * key is missing, blank or not valid.
 */
#include "appsettings.h"

#include <QDir>
#include <QSettings>

#ifndef KORAVEX_FIRMWARE_URL
#define KORAVEX_FIRMWARE_URL "https://firmware.koravex.com/qmvx/ATP.bin"
#endif

// Hashes of the factory passwords: a fresh installation accepts them, yet the program carries
// no clear text.
#define KORAVEX_ADMIN_PASSWORD_HASH \
    "pbkdf2-sha256:100000:946ddf87461d4d2d90b75ccf2ec8722c:49b622f1723977f8374ffd7b6c3f5a43ead62161b6b1ca5fca91ffebc1fefaf2"
#define KORAVEX_DEVELOP_PASSWORD_HASH \
    "pbkdf2-sha256:100000:2c44ecba9e98fd61ccbe1201a6a48287:8d1e2f2eb7895c34b9c2d6c75cc09ff4e9a219a9bae691f688beb349730e0e4e"

namespace AppSettings {

QString fileName(const QString &dataDir)
{
    // dataDir is joined without a separator, so it must end in one: "dir/" gives
    // "dir/settings.ini".
    return dataDir + QStringLiteral("settings.ini");
}

QString stateFileName(const QString &dataDir)
{
    return dataDir + QStringLiteral("state.ini");
}

QVariant remembered(const QString &dataDir, const QString &key)
{
    QSettings state(stateFileName(dataDir), QSettings::IniFormat);
    return state.value(key);
}

bool remember(const QString &dataDir, const QString &key, const QVariant &value)
{
    QSettings state(stateFileName(dataDir), QSettings::IniFormat);
    state.setValue(key, value);
    state.sync();
    // False when the write failed, for example on a read-only file.
    return state.status() == QSettings::NoError;
}

QVariant value(const QString &dataDir, const QString &key)
{
    QSettings settings(fileName(dataDir), QSettings::IniFormat);
    return settings.value(key);
}

QString text(const QString &dataDir, const QString &key)
{
    const QVariant v = value(dataDir, key);
    // A value with unquoted commas reads back as a list; joining it with ',' restores the text as
    // written.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

QString language(const QString &dataDir)
{
    const QString lang = value(dataDir, QString::fromLatin1(languageKey)).toString();
    // A missing or empty language reads as "cn".
    return lang.isEmpty() ? QStringLiteral("cn") : lang;
}

QString firmwareUrl(const QString &dataDir)
{
    const QString url = value(dataDir, QString::fromLatin1(firmwareUrlKey)).toString().trimmed();
    return url.isEmpty() ? QStringLiteral(KORAVEX_FIRMWARE_URL) : url;
}

static QString hashSetting(const QString &dataDir, const char *key, const char *factory)
{
    const QString stored = value(dataDir, QString::fromLatin1(key)).toString().trimmed();
    // A blank or missing stored hash falls back to the factory hash, so removing the key brings
    // back the factory password.
    return stored.isEmpty() ? QString::fromLatin1(factory) : stored;
}

QString adminPasswordHash(const QString &dataDir)
{
    return hashSetting(dataDir, adminPasswordKey, KORAVEX_ADMIN_PASSWORD_HASH);
}

QString developPasswordHash(const QString &dataDir)
{
    return hashSetting(dataDir, developPasswordKey, KORAVEX_DEVELOP_PASSWORD_HASH);
}

int backupKeep(const QString &dataDir)
{
    bool ok = false;
    const int keep = value(dataDir, QString::fromLatin1(backupKeepKey)).toString().trimmed().toInt(&ok);
    // "0" is kept; a negative number or a non-number such as "abc" gives backupKeepDefault.
    return ok && keep >= 0 ? keep : backupKeepDefault;
}

bool followupOnCaution(const QString &dataDir)
{
    // Only "true", in any case, turns this on; "1" or "yes" read as off.
    return value(dataDir, QString::fromLatin1(followupOnCautionKey)).toString().trimmed().compare(
               QLatin1String("true"), Qt::CaseInsensitive)
           == 0;
}

int followupHours(const QString &dataDir)
{
    bool ok = false;
    const int hours = value(dataDir, QString::fromLatin1(followupHoursKey)).toString().trimmed().toInt(&ok);
    // Zero, a negative number or a non-number gives followupHoursDefault.
    return ok && hours >= 1 ? hours : followupHoursDefault;
}

QString backupFolder(const QString &dataDir)
{
    const QString set = value(dataDir, QString::fromLatin1(backupFolderKey)).toString().trimmed();
    // A relative setting is resolved against dataDir and an absolute one is kept. An empty setting
    // gives dataDir + "backups/", always with a trailing slash.
    QString folder = QDir::cleanPath(QDir(dataDir).absoluteFilePath(set.isEmpty() ? QStringLiteral("backups") : set));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString siteName(const QString &dataDir)
{
    // simplified() here matches what setSiteName stores, so a hand-edited name is read back the
    // same way.
    return value(dataDir, QString::fromLatin1(siteNameKey)).toString().simplified();
}

bool setSiteName(const QString &dataDir, const QString &name)
{
    // A header has one line for the name: line breaks and runs of blanks would break it.
    const QString clean = name.simplified();
    QSettings settings(fileName(dataDir), QSettings::IniFormat);
    // A blank name removes the key instead of storing an empty value.
    if (clean.isEmpty())
        settings.remove(QString::fromLatin1(siteNameKey));
    else
        settings.setValue(QString::fromLatin1(siteNameKey), clean);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}

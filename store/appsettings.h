#pragma once
#include <QString>
#include <QVariant>

// The one place that knows the keys of "settings.ini" and their defaults. The file is opened
// anew for every read so that an operator's edit takes effect at the next start.
namespace AppSettings {

inline constexpr const char *languageKey = "language";
inline constexpr const char *firmwareUrlKey = "firmwareUrl";
// Ed25519 public keys, besides the maker's built-in one, whose signature a firmware image may
// carry (device/firmwaresignature.h gives their form).
inline constexpr const char *firmwareKeysKey = "firmwareKeys";
// Salted PBKDF2 hashes ("pbkdf2-sha256:<iterations>:<salt hex>:<key hex>") of the administrator
// and development passwords; `koravex --hash-password admin|develop` prints a line to set one.
inline constexpr const char *adminPasswordKey = "adminPassword";
inline constexpr const char *developPasswordKey = "developPassword";
// How many daily copies of data.db "backups/" keeps; 0 turns the daily copy off.
inline constexpr const char *backupKeepKey = "backupKeep";
inline constexpr int backupKeepDefault = 7;
// The folder of the daily copies: absent or empty means "backups/" in the data folder; a relative
// path is taken from the data folder, so another disk or a network share is named absolutely.
inline constexpr const char *backupFolderKey = "backupFolder";
// Where the data lives: absent or empty means "data.db" in the data folder; a postgresql:// URL
// names a server database (store/database.h). Never a password: libpq's own sources give it.
inline constexpr const char *databaseKey = "database";
// Absent or "shared": one administrator login for everyone; "personal": every person logs in to
// an account of their own (store/access.h).
inline constexpr const char *accountsKey = "accounts";
// "true": a correction, a deletion or a change of the meter's set-up asks why, also in shared
// mode (personal mode always asks).
inline constexpr const char *requireReasonKey = "requireReason";
// Minutes without input after which a personal session locks the window.
inline constexpr const char *lockMinutesKey = "lockMinutes";
inline constexpr int lockMinutesDefault = 15;
// The site's name as every page put on paper carries it in its header; empty until set.
inline constexpr const char *siteNameKey = "siteName";
// "true": a Caution opens a follow-up as a Fail does (absent or anything else: only Fails).
inline constexpr const char *followupOnCautionKey = "followupOnCaution";
// Hours after the failed test from which a follow-up without an action is overdue.
inline constexpr const char *followupHoursKey = "followupHours";
inline constexpr int followupHoursDefault = 24;

QString fileName(const QString &dataDir);

// What the program remembers by itself lives in "state.ini" beside "settings.ini": the latter is
// the operator's file, and writing it would drop the operator's comments and order.
// The folder "Back up..." or "Restore..." last used outside the data folder.
inline constexpr const char *lastBackupFolderKey = "lastBackupFolder";
// When a copy of the data was last written (UTC, ISO 8601).
inline constexpr const char *lastBackupKey = "lastBackup";

QString stateFileName(const QString &dataDir);
// The remembered value of a key; an invalid QVariant when none is.
QVariant remembered(const QString &dataDir, const QString &key);
// False when the file could not be written.
bool remember(const QString &dataDir, const QString &key, const QVariant &value);

// The raw value of a key; an invalid QVariant when the file or the key is missing.
QVariant value(const QString &dataDir, const QString &key);

// A value as the operator typed it. The file's format reads an unquoted value with a comma as a
// list (a server URL naming several hosts, for one), which value().toString() turns into nothing:
// here the list is put back together.
QString text(const QString &dataDir, const QString &key);

// "cn" unless the file says otherwise; an empty value counts as "cn".
QString language(const QString &dataDir);

// The firmware image URL: the setting when present, else the build default.
QString firmwareUrl(const QString &dataDir);

// The stored password hashes: the setting when present, else the hash of the factory password.
QString adminPasswordHash(const QString &dataDir);
QString developPasswordHash(const QString &dataDir);

// The number of daily copies to keep: the setting when it is a whole number of at least 0,
// else the default.
int backupKeep(const QString &dataDir);

// The folder of the daily copies, absolute and with a trailing '/'.
QString backupFolder(const QString &dataDir);

bool followupOnCaution(const QString &dataDir);
// The setting when it is a whole number of at least 1, else the default.
int followupHours(const QString &dataDir);

// The site name, trimmed; empty when not set.
QString siteName(const QString &dataDir);
// Stores the site name (trimmed, line breaks made spaces; empty removes the key). False when the
// file cannot be written.
bool setSiteName(const QString &dataDir, const QString &name);

}

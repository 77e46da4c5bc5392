#pragma once
#include <QByteArray>
#include <QString>

// The administrator and development passwords are kept only as salted PBKDF2 hashes, in the
// form "pbkdf2-sha256:<iterations>:<salt hex>:<key hex>", so that neither the program nor
// "settings.ini" ever holds a clear text.
namespace Passwords {

inline constexpr int defaultIterations = 100000;

// A new hash of password with a fresh random salt.
QString hash(const QString &password, int iterations = defaultIterations);
// The hash with a given salt (for reproducible checks).
QString hashWithSalt(const QString &password, const QByteArray &salt, int iterations = defaultIterations);
// True when password matches stored; a stored text that is not a well-formed hash matches nothing.
bool verify(const QString &password, const QString &stored);

// The administrator password is compared exactly as typed.
bool checkAdministrator(const QString &dataDir, const QString &typed);
// The development password is compared without its leading and trailing white space.
bool checkDevelopment(const QString &dataDir, const QString &typed);

// The line of "settings.ini" that sets a password; which is "admin" or "develop", and the
// development password is trimmed as the check trims it. Empty for any other which.
QString settingsLine(const QString &which, const QString &password);

}

/*
 * Hashes and checks the administrator and development passwords with Qt's PBKDF2-SHA256. hash()
 * draws a 16-byte salt from the system generator. hashWithSalt() writes the scheme, iteration
 * count, salt hex and key hex joined by colons. verify() parses that text back, rejects anything
 * malformed, derives the key again and compares it in constant time. The check functions read the
 * stored hashes through AppSettings, and settingsLine() produces them; the development password is
 * trimmed in both places, so the typed and stored forms agree.
 */
#include "passwords.h"

#include "store/appsettings.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace Passwords {

namespace {
constexpr char scheme[] = "pbkdf2-sha256";
// 32 bytes is the full SHA-256 output.
constexpr int keyLength = 32;
constexpr int saltLength = 16;
// Bounds a hand-edited setting so that a typo cannot make every check hang.
constexpr int maxIterations = 10000000;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              keyLength);
}

// Compares in time independent of where the first difference lies.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // diff ORs together the XOR of every byte pair, so it stays 0 only when all pairs are equal.
    // The loop always runs to the end.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

bool isHex(const QString &text)
{
    // An empty text or one of odd length is rejected, since fromHex reads digits in pairs.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}
}

QString hashWithSalt(const QString &password, const QByteArray &salt, int iterations)
{
    // The two-argument arg() fills %3 and %4 at once. With 100000 iterations and a 16-byte salt,
    // the text is "pbkdf2-sha256:100000:", then 32 hex digits, a colon and 64 hex digits.
    return QStringLiteral("%1:%2:%3:%4")
        .arg(QLatin1String(scheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(password, salt, iterations).toHex()));
}

QString hash(const QString &password, int iterations)
{
    QByteArray salt(saltLength, Qt::Uninitialized);
    // Four 32-bit values fill the 16 bytes, so saltLength must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), saltLength / 4);
    return hashWithSalt(password, salt, iterations);
}

bool verify(const QString &password, const QString &stored)
{
    // Trimming lets spaces or a line end around the stored setting still parse.
    const QStringList parts = stored.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String(scheme))
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // The iteration count must lie between 1 and maxIterations, and both hex parts must be well
    // formed. The salt may have any even number of digits.
    if (!ok || iterations < 1 || iterations > maxIterations || !isHex(parts.at(2)) || !isHex(parts.at(3)))
        return false;
    const QByteArray salt = QByteArray::fromHex(parts.at(2).toLatin1());
    const QByteArray key = QByteArray::fromHex(parts.at(3).toLatin1());
    if (key.size() != keyLength)
        return false;
    return sameBytes(derive(password, salt, iterations), key);
}

bool checkAdministrator(const QString &dataDir, const QString &typed)
{
    return verify(typed, AppSettings::adminPasswordHash(dataDir));
}

bool checkDevelopment(const QString &dataDir, const QString &typed)
{
    return verify(typed.trimmed(), AppSettings::developPasswordHash(dataDir));
}

QString settingsLine(const QString &which, const QString &password)
{
    // Only "admin" and "develop" produce a line; the development password is trimmed as
    // checkDevelopment() trims it.
    if (which == QLatin1String("admin"))
        return QLatin1String(AppSettings::adminPasswordKey) + QLatin1Char('=') + hash(password);
    if (which == QLatin1String("develop"))
        return QLatin1String(AppSettings::developPasswordKey) + QLatin1Char('=') + hash(password.trimmed());
    return QString();
}

}

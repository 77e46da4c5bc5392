#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Whether a firmware image comes from the maker. The SHA-256 digest published beside the image
// comes from the same server, so it only tells a damaged download from a good one; only an
// Ed25519 signature by a key the program already holds tells the maker's image from anybody's.
namespace FirmwareSignature {

// The signature file lies at the image URL + ".sig" and holds the 64 raw bytes of the
// signature, as `openssl pkeyutl -sign -rawin` writes them.
inline constexpr int signatureSize = 64;
inline constexpr int maximumSignatureFileSize = 4096;

// An Ed25519 public key as the body of its PEM form (base64 of the DER SubjectPublicKeyInfo,
// "MCowBQYDK2VwAyEA..."), the form of the built-in key and of the "firmwareKeys" setting.
// Empty when the text is not such a key; surrounding blanks are ignored.
QByteArray parsePublicKey(const QString &text);

// The signature held by a signature file: exactly 64 bytes. Nothing for anything else.
std::optional<QByteArray> parseSignature(const QByteArray &file);

// The maker's key built into the program, then those the data folder's settings add; keys
// that cannot be read are left out.
QList<QByteArray> trustedKeys(const QString &dataDir);

// True only when signatureFile holds a valid Ed25519 signature of image by one of keys (each a
// DER SubjectPublicKeyInfo as parsePublicKey() gives it).
bool verify(const QByteArray &image, const QByteArray &signatureFile, const QList<QByteArray> &keys);

}

/*
 * Verifies a detached Ed25519 signature over a firmware image with OpenSSL, against the built-in
 * maker key plus any keys listed in the application settings. Keys arrive as base64 text of DER
 * public-key data and are kept as DER bytes. Each is parsed again into an EVP_PKEY when verify
 * uses it. verify succeeds as soon as one key accepts the signature.
 */
#include "firmwaresignature.h"

#include "store/appsettings.h"

#include <QStringList>
#include <QVariant>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace FirmwareSignature {

namespace {
// The public half of the maker's signing key; its private half never leaves the maker.
const char makerKey[] = "MCowBQYDK2VwAyEAYxvkG8X9ywyScexI90oY4qihtTGrtdM2d9CUjHSMhTk=";

// These deleters let unique_ptr free OpenSSL objects on every return path.
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey ed25519Key(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_PUBKEY advances p past what it parsed. The check below uses that to reject DER with
    // trailing bytes, since p must end exactly at the buffer's end.
    Pkey key(d2i_PUBKEY(nullptr, &p, long(der.size())));
    // Another kind of key would verify by its own rules; only the maker's kind is accepted.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519
        || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        return {};
    return key;
}

bool verifyWith(EVP_PKEY *key, const QByteArray &image, const QByteArray &signature)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and EVP_DigestVerify checks
    // the whole image in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(image.constData()),
                            size_t(image.size()))
           == 1;
}
}

QByteArray parsePublicKey(const QString &text)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A base64 error, an empty result or anything that is not a whole Ed25519 key gives an empty
    // array, which trustedKeys skips.
    if (!decoded || decoded.decoded.isEmpty() || !ed25519Key(decoded.decoded))
        return {};
    return decoded.decoded;
}

std::optional<QByteArray> parseSignature(const QByteArray &file)
{
    // Only the exact signature length is accepted; whether the bytes are right is decided in
    // verify.
    if (file.size() != signatureSize)
        return std::nullopt;
    return file;
}

QList<QByteArray> trustedKeys(const QString &dataDir)
{
    // The built-in key comes first, so it is tried before any configured key.
    QList<QByteArray> keys{parsePublicKey(QString::fromLatin1(makerKey))};
    // QSettings reads "a, b" as a list and a single key as a string; both are welcome.
    const QVariant added = AppSettings::value(dataDir, QString::fromLatin1(AppSettings::firmwareKeysKey));
    QStringList texts = added.toStringList();
    if (texts.isEmpty() && !added.toString().isEmpty())
        texts << added.toString();
    for (const QString &text : texts) {
        // Each settings entry may hold several keys separated by spaces; any that do not parse are
        // dropped silently.
        for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QByteArray key = parsePublicKey(part);
            if (!key.isEmpty())
                keys << key;
        }
    }
    return keys;
}

bool verify(const QByteArray &image, const QByteArray &signatureFile, const QList<QByteArray> &keys)
{
    const std::optional<QByteArray> signature = parseSignature(signatureFile);
    if (!signature)
        return false;
    // A key that fails to parse is passed over rather than ending the search.
    for (const QByteArray &der : keys) {
        const Pkey key = ed25519Key(der);
        if (key && verifyWith(key.get(), image, *signature))
            return true;
    }
    return false;
}

}

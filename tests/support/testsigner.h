#pragma once
// A throw-away Ed25519 key pair for the firmware tests: they sign their own images and hand the
// public half to the program through the "firmwareKeys" setting, as a site adds a key.
#include <QByteArray>
#include <QString>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

class TestSigner
{
public:
    TestSigner()
        : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
    }

    bool valid() const { return key != nullptr; }

    // The public key as the body of its PEM form, the setting's form.
    QString publicKey() const
    {
        unsigned char *der = nullptr;
        const int size = i2d_PUBKEY(key.get(), &der);
        if (size <= 0)
            return {};
        const QByteArray bytes(reinterpret_cast<const char *>(der), size);
        OPENSSL_free(der);
        return QString::fromLatin1(bytes.toBase64());
    }

    // The 64 raw bytes of the signature of data.
    QByteArray sign(const QByteArray &data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t size = 64;
        QByteArray signature(int(size), '\0');
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
            || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                              reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
                   != 1)
            return {};
        signature.resize(qsizetype(size));
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
};

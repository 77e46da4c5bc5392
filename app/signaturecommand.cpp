#include "signaturecommand.h"

#include "app/commandapp.h"
#include "device/firmwaresignature.h"
#include "store/appsettings.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>

namespace SignatureCommand {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SignatureCommand", text);
}

int say(std::FILE *to, const QString &message, int code)
{
    std::fprintf(to, "koravex: %s\n", message.toUtf8().constData());
    return code;
}

bool readAll(const QString &name, qint64 limit, QByteArray *bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(limit + 1);
    return true;
}

}

int main(int argc, char **argv)
{
    CommandApp command(argc, argv);
    const QString dataDir = command.dataDir;

    QString image;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--verify-signature") == 0)
            image = QFile::decodeName(argv[i + 1]);
    }
    if (image.isEmpty() || image.startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: koravex --verify-signature FILE\n");
        return CannotCheck;
    }
    const QString shown = QDir::toNativeSeparators(image);
    QByteArray imageBytes;
    QByteArray signature;
    // The image is read whole, as the upgrade holds it; one larger than the meter takes is no
    // image of the maker's.
    if (!readAll(image, qint64(1) << 24, &imageBytes))
        return say(stderr, tr("Cannot read %1.").arg(shown), CannotCheck);
    if (!readAll(image + QStringLiteral(".sig"), FirmwareSignature::maximumSignatureFileSize, &signature))
        return say(stderr, tr("Cannot read the signature file %1.").arg(shown + QStringLiteral(".sig")), CannotCheck);
    if (FirmwareSignature::verify(imageBytes, signature, FirmwareSignature::trustedKeys(dataDir)))
        return say(stdout, tr("%1: valid signature by a known key.").arg(shown), Valid);
    return say(stdout, tr("%1: no valid signature by a known key.").arg(shown), Invalid);
}

}

// Firmware upgrade and remote control commands.
#include "comexchange.h"

#include "deviceaudit.h"
#include "firmwareimage.h"
#include "firmwaresignature.h"
#include "framecodec.h"
#include "store/appsettings.h"
#include "store/paths.h"

#include <QComboBox>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QUrl>

namespace {
const QByteArray twoZeros("\0\0", 2);
constexpr int singleTestIndex = 0;
}

// ---------------------------------------------------------------------------------------------
// Firmware download

void ComExchange::getFirmwareData()
{
    transferData.clear();
    if (!networkManager) {
        networkManager = new QNetworkAccessManager(this);
        connect(networkManager, &QNetworkAccessManager::finished, this, &ComExchange::replyFinished);
    }

    // A new press replaces a download still running; its replies are recognised as stale by
    // replyFinished() once they are no longer the current ones.
    QPointer<QNetworkReply> oldImage = firmwareImageDownload.reply;
    QPointer<QNetworkReply> oldDigest = firmwareDigestDownload.reply;
    QPointer<QNetworkReply> oldSignature = firmwareSignatureDownload.reply;
    firmwareImageDownload = {};
    firmwareDigestDownload = {};
    firmwareSignatureDownload = {};
    for (const QPointer<QNetworkReply> &old : {oldImage, oldDigest, oldSignature}) {
        if (old)
            old->abort();
    }

    // The image only goes to the meter when it matches the digest published beside it, so a
    // truncated or damaged download is never flashed, and when the maker signed it, since
    // whoever can change the image on its server (or on its way over plain http) can change
    // the digest too.
    const QString url = AppSettings::firmwareUrl(Paths::dataFolder());
    firmwareImageDownload.reply = startFirmwareGet(url, FirmwareImage::maximumSize);
    firmwareDigestDownload.reply = startFirmwareGet(url + QStringLiteral(".sha256"),
                                                    FirmwareImage::maximumDigestFileSize);
    firmwareSignatureDownload.reply = startFirmwareGet(url + QStringLiteral(".sig"),
                                                       FirmwareSignature::maximumSignatureFileSize);
    // Until the image is here, no synchronisation or single test starts: its announcement
    // would otherwise go out in the middle of their exchange.
    firmwareFetching = true;
    setControlsEnabled(connected);
}

bool ComExchange::firmwareDownloadPending() const
{
    return firmwareFetching;
}

QNetworkReply *ComExchange::startFirmwareGet(const QString &url, qint64 sizeLimit)
{
    QNetworkRequest request{QUrl(url)};
    // A server that stops answering must end in the invalid-file message, not in silence.
    request.setTransferTimeout();
    QNetworkReply *reply = networkManager->get(request);
    // Nothing larger than the protocol can carry is worth holding in memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, sizeLimit](qint64 received, qint64) {
        if (received > sizeLimit)
            reply->abort();
    });
    return reply;
}

void ComExchange::replyFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();

    FirmwareDownload *download = nullptr;
    if (reply == firmwareImageDownload.reply)
        download = &firmwareImageDownload;
    else if (reply == firmwareDigestDownload.reply)
        download = &firmwareDigestDownload;
    else if (reply == firmwareSignatureDownload.reply)
        download = &firmwareSignatureDownload;
    if (!download || download->done)
        return;   // a download replaced by a later press

    download->done = true;
    download->ok = reply->error() == QNetworkReply::NoError;
    if (download->ok)
        download->body = reply->readAll();
    if (firmwareImageDownload.done && firmwareDigestDownload.done && firmwareSignatureDownload.done)
        firmwareDownloadsFinished();
}

void ComExchange::firmwareDownloadsFinished()
{
    const FirmwareDownload image = firmwareImageDownload;
    const FirmwareDownload digest = firmwareDigestDownload;
    const FirmwareDownload signature = firmwareSignatureDownload;
    firmwareImageDownload = {};
    firmwareDigestDownload = {};
    firmwareSignatureDownload = {};
    firmwareFetching = false;
    setControlsEnabled(connected);

    if (image.ok && image.body.isEmpty())
        return;
    const bool valid = image.ok && digest.ok && FirmwareImage::sizeAcceptable(image.body.size())
        && FirmwareImage::matchesDigest(image.body, digest.body);
    if (!valid) {
        QMessageBox::warning(this, tr("Warning"), tr("The firmware upgrade file is invalid."));
        return;
    }
    if (!signature.ok || !FirmwareSignature::parseSignature(signature.body)) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("The firmware upgrade file is not signed. Nothing was sent to the device."));
        return;
    }
    if (!FirmwareSignature::verify(image.body, signature.body, FirmwareSignature::trustedKeys(Paths::dataFolder()))) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("The firmware upgrade file is not signed by the maker of the device. Nothing was sent to the device."));
        return;
    }
    transferData.append(image.body);
    firmwareUpgrade();
}

// ---------------------------------------------------------------------------------------------
// Firmware transfer

void ComExchange::firmwareUpgrade()
{
    // Only a checked image of a size the packet numbers can carry is announced; and with the
    // link gone while the image was downloading there is nobody to announce it to.
    if (transferData.isEmpty() || !connected || !FirmwareImage::sizeAcceptable(transferData.size()))
        return;
    // Another transfer owns the link (a meter file the development tools fetch): the image
    // waits for the next press of the button.
    const bool busy = transfer.kind != ExchangeSteps::Kind::None && transfer.phase != ExchangeSteps::Phase::Ended
        && !transfer.cancelled;
    if (busy) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("The device is busy. Try the firmware upgrade again when the running transfer has ended."));
        return;
    }
    emit comIdle(false);
    dropDialog();
    resetTransfer();
    DeviceAudit::firmware(false, transferData);
    carryOut(ExchangeSteps::startFirmware(transfer, transferData, FirmwareImage::announcement(transferData)));
}

// ---------------------------------------------------------------------------------------------
// Control commands

void ComExchange::ctrlCmdSend()
{
    setProperty("test", false);
    const bool singleTest = commandBox->currentIndex() == singleTestIndex;
    // A single test while a request still waits for its reply would mix the two answers up.
    if (singleTest && (!replyIdle || firmwareDownloadPending()))
        return;

    cmdType = FrameCodec::Control;
    cmdLength = quint8(twoZeros.size() + FrameCodec::overhead);
    cmdData = twoZeros;

    DeviceAudit::command(singleTest ? QStringLiteral("single test") : QStringLiteral("shut down"));
    if (!singleTest) {
        // The meter powers off without answering; the next ping finds it gone.
        cmdAddition = 1;
        comSend();
        return;
    }

    dropDialog();
    QPointer<QProgressDialog> dialog = newDialog(tr("Command Send"), tr("Waiting for the device is measured..."), 100);
    resetTransfer();
    transferHasDialog = true;
    carryOut(ExchangeSteps::startControl(transfer));
    if (dialog)
        dialog->exec();
}

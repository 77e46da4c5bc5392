// Firmware upgrade and remote control commands.
#include "comexchange.h"

#include "deviceaudit.h"
#include "firmwareimage.h"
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
constexpr int measurementSize = 10;   // a control reply this long is the finished measurement
constexpr int lastStatusStep = 90;    // the bar waits here for the measurement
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
    firmwareImageDownload = {};
    firmwareDigestDownload = {};
    if (oldImage)
        oldImage->abort();
    if (oldDigest)
        oldDigest->abort();

    // The image only goes to the meter when it matches the digest published beside it, so a
    // tampered or truncated download can never be flashed.
    const QString url = AppSettings::firmwareUrl(Paths::dataFolder());
    firmwareImageDownload.reply = startFirmwareGet(url, FirmwareImage::maximumSize);
    firmwareDigestDownload.reply = startFirmwareGet(url + QStringLiteral(".sha256"),
                                                    FirmwareImage::maximumDigestFileSize);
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
    if (!download || download->done)
        return;   // a download replaced by a later press

    download->done = true;
    download->ok = reply->error() == QNetworkReply::NoError;
    if (download->ok)
        download->body = reply->readAll();
    if (firmwareImageDownload.done && firmwareDigestDownload.done)
        firmwareDownloadsFinished();
}

void ComExchange::firmwareDownloadsFinished()
{
    const FirmwareDownload image = firmwareImageDownload;
    const FirmwareDownload digest = firmwareDigestDownload;
    firmwareImageDownload = {};
    firmwareDigestDownload = {};

    if (image.ok && image.body.isEmpty())
        return;
    const bool valid = image.ok && digest.ok && FirmwareImage::sizeAcceptable(image.body.size())
        && FirmwareImage::matchesDigest(image.body, digest.body);
    if (!valid) {
        QMessageBox::warning(this, tr("Warning"), tr("The firmware upgrade file is invalid."));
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
    firmwarePackets = FirmwareImage::packetCount(transferData.size());
    emit comIdle(false);
    firmwareAnnounced = true;
    DeviceAudit::firmware(false, transferData);
    request(FrameCodec::Firmware, 1, FirmwareImage::announcement(transferData));
}

void ComExchange::firmwareReply(quint8 addition)
{
    if (addition == 1) {
        // Only the answer to our own announcement may start a transfer.
        if (!firmwareAnnounced)
            return;
        firmwareAnnounced = false;
        if (rxData.isEmpty() || rxData.at(0) != 0) {
            emit comIdle(true);
            QMessageBox::warning(this, tr("Warning"), tr("Your device may already have the latest firmware version."));
            return;
        }
        discardCommandDialog(firmwareDialog);
        firmwareDialog = newCommandDialog(tr("Device Firmware Upgrade"), tr("Transfer the firmware to device..."),
                                          int(firmwarePackets));
        itemIndex = 0;
        firmwareDialog->show();
        firmwarePacketStep();
    } else if (addition == 0) {
        firmwarePacketStep();
    }
}

void ComExchange::firmwarePacketStep()
{
    // Acknowledgements count only while our own transfer owns the progress dialog.
    QPointer<QProgressDialog> dialog = firmwareDialog;
    if (!dialog || dialog != progress)
        return;

    if (itemIndex == firmwarePackets) {
        DeviceAudit::firmware(true, transferData);
        delete dialog;
        progress = nullptr;
        // The meter restarts with its new firmware, so the link is over.
        comClose();
        emit comConnected(false);
        QMessageBox::information(this, tr("Device Firmware Upgrade"), tr("The firmware downloading is completed."));
        return;
    }

    const QByteArray data = FirmwareImage::packet(transferData, itemIndex);
    ++itemIndex;
    if (dialog->wasCanceled()) {
        // The cancel frame has gone out; this late acknowledgement ends the transfer.
        discardCommandDialog(firmwareDialog);
        return;
    }
    dialog->setValue(itemIndex);
    // setValue() runs the event loop of the modal dialog, where the operator may have cancelled
    // or the link may have dropped: then nothing more goes out.
    if (!dialog || dialog->wasCanceled() || !connected)
        return;
    request(FrameCodec::Firmware, 0, data);
}

// ---------------------------------------------------------------------------------------------
// Control commands

void ComExchange::ctrlCmdSend()
{
    setProperty("test", false);
    const bool singleTest = commandBox->currentIndex() == singleTestIndex;
    // A single test while a request still waits for its reply would mix the two answers up.
    if (singleTest && !replyIdle)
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

    cmdAddition = 0;
    discardCommandDialog(controlDialog);
    controlDialog = newCommandDialog(tr("Command Send"), tr("Waiting for the device is measured..."), 100);
    itemIndex = 0;
    // No reply timer: the pings that go on during the measurement watch the link.
    comSend();
    QPointer<QProgressDialog> dialog = controlDialog;
    if (dialog)
        dialog->exec();
}

void ComExchange::controlReply(quint8 addition)
{
    if (addition != 0)
        return;
    QPointer<QProgressDialog> dialog = controlDialog;
    if (!dialog)
        return;

    if (rxData.size() >= measurementSize) {
        itemIndex = 100;
        dialog->setValue(100);
        discardCommandDialog(controlDialog);
        return;
    }
    if (rxData.isEmpty())
        return;

    switch (quint8(rxData.at(0))) {
    case 0: {
        // The step is counted before setValue(), whose event processing may already handle
        // the next status frame.
        const int shown = itemIndex;
        if (itemIndex < lastStatusStep)
            itemIndex += 10;
        if (!dialog->wasCanceled())
            dialog->setValue(shown);
        break;
    }
    case 1:
        discardCommandDialog(controlDialog);
        QMessageBox::warning(this, tr("Warning"), tr("The device isn't ready to measure."));
        break;
    case 2:
        discardCommandDialog(controlDialog);
        QMessageBox::warning(this, tr("Warning"), tr("The test is canceled."));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Progress dialogs of the two commands

QProgressDialog *ComExchange::newCommandDialog(const QString &title, const QString &label, int maximum)
{
    auto *dialog = new QProgressDialog(this);
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QProgressDialog::canceled, this, &ComExchange::comTransferCanceled);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setRange(0, maximum);
    dialog->setValue(0);
    dialog->resize(500, 150);
    progress = dialog;
    return dialog;
}

void ComExchange::discardCommandDialog(QPointer<QProgressDialog> &dialog)
{
    if (!dialog)
        return;
    if (progress == dialog)
        progress = nullptr;
    // Deleting ends a running exec() cleanly: QDialog guards its own destruction.
    delete dialog.data();
    dialog = nullptr;
}

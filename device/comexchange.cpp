#include "comexchange.h"

#include "framecodec.h"
#include "hidport.h"
#include "hidthread.h"
#include "portfactory.h"
#include "recordwriter.h"
#include "store/gbk.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int replyTimeoutMs = 1500;
constexpr int pingIntervalMs = 3000;
const QByteArray twoZeros("\0\0", 2);
}

ComExchange::ComExchange(QWidget *parent)
    : QWidget(parent)
{
    buildPage();
    progress = nullptr;

    // Protocol state and wiring; the order of the connections matters (see below).
    setProperty("test", false);
    cmdData.clear();

    hidThread = new HidThread(this);
    connect(hidThread, &HidThread::dataPkgReceived, this, &ComExchange::serialThreadData);
    hidThread->threadStop();

    replyTimer = new QTimer(this);
    pingTimer = new QTimer(this);

    connect(replyTimer, &QTimer::timeout, this, &ComExchange::timerUpdate);
    connect(pingTimer, &QTimer::timeout, this, &ComExchange::pingTimerTimeout);
    connect(this, &ComExchange::comReceived, this, &ComExchange::comReceivedProcess);
    // Reply timer first, then the write: a reply can never beat its own timer.
    connect(this, &ComExchange::comSendRetry, this, &ComExchange::comSendRetryProcess);
    connect(this, &ComExchange::comSendRetry, this, &ComExchange::comSend);
    connect(this, &ComExchange::comIdle, this, &ComExchange::comPing);

    port = PortFactory::create();
}

RecordWriter *ComExchange::recordWriter()
{
    auto *writer = findChild<RecordWriter *>(QString(), Qt::FindDirectChildrenOnly);
    if (!writer) {
        writer = new RecordWriter(this);
        writer->setStoresAside(true);
    }
    return writer;
}

ComExchange::~ComExchange()
{
    // The reader borrows the port, so it must end before the port goes.
    hidThread->threadStop();
}

void ComExchange::buildPage()
{
    QFont buttonFont(QStringLiteral("Arial"), 9, QFont::Bold, false);

    firmwareButton = new QPushButton(tr("Device Firmware Upgrade"));
    syncButton = new QPushButton(tr("Synchronization"));
    controlButton = new QPushButton(tr("Control Command"));
    for (QPushButton *button : {firmwareButton, syncButton, controlButton}) {
        button->setFixedSize(200, 100);
        button->setFont(buttonFont);
    }
    connect(firmwareButton, &QPushButton::clicked, this, &ComExchange::getFirmwareData);
    connect(syncButton, &QPushButton::clicked, this, &ComExchange::syncData);
    connect(controlButton, &QPushButton::clicked, this, &ComExchange::ctrlCmdSend);
    // The texts stay after the link is gone, so taking them needs no meter.
    takeSetupButton = new QPushButton(tr("Take the meter's users and programs"));
    takeSetupButton->setToolTip(tr("Adds the users and programs the meter sent with the last synchronization "
                                   "to this PC's User and Program pages."));
    connect(takeSetupButton, &QPushButton::clicked, this, &ComExchange::takeMeterSetupRequested);

    commandBox = new QComboBox;
    commandBox->addItem(tr("Single Test"));
    commandBox->addItem(tr("Shutdown"));
    commandBox->resize(300, 20);

    auto makeLabel = [](const QString &text, int height) {
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFixedSize(400, height);
        return label;
    };
    QLabel *firmwareLabel = makeLabel(
        tr("This module is used to update the KORAVEX device firmware program.Please make sure the KORAVEX unit "
           "is successfully connected to computer via the provided USB cable update. Do not shutdown the computer "
           "or the KORAVEX device during the update process."),
        80);
    QLabel *syncLabel = makeLabel(
        tr("This module is used to synchronize the data between the KORAVEX device and PC. After successfully "
           "connecting the KORAVEX unit to the computer, please click \"Synchronize\" to upload the test results "
           "from the KORAVEX unit to the computer. After the completion of the upload, the software will "
           "automatically reminding the users Whether to clean all the data in KORAVEX device?  Click \"No\" the "
           "data KORAVEX device will not be deleted; Click \"Yes\" the test data in the device and downloaded "
           "template will be cleared, and the 'User', 'Program' and 'Plan' templates created on the computer will "
           "be downloaded into the KORAVEX device in turn to complete data synchronization."),
        150);
    QLabel *controlLabel = makeLabel(
        tr("\nThis module is used to send control commands to the KORAVEX device, in order to realize the remote "
           "control of PC software on the KORAVEX device. There are two control commands: \"Single Test \" and "
           "\"Shutdown\""),
        80);

    auto *row1 = new QHBoxLayout;
    row1->addStretch(2);
    row1->addWidget(firmwareButton, 3);
    row1->addStretch(1);
    row1->addWidget(firmwareLabel, 5);
    row1->addStretch(3);

    auto *syncColumn = new QVBoxLayout;
    syncColumn->addWidget(syncButton);
    syncColumn->addWidget(takeSetupButton);
    auto *row2 = new QHBoxLayout;
    row2->addStretch(2);
    row2->addLayout(syncColumn, 3);
    row2->addStretch(1);
    row2->addWidget(syncLabel, 5);
    row2->addStretch(3);

    auto *controlColumn = new QVBoxLayout;
    controlColumn->addWidget(commandBox);
    controlColumn->addWidget(controlLabel);
    auto *row3 = new QHBoxLayout;
    row3->addStretch(2);
    row3->addWidget(controlButton, 3);
    row3->addStretch(1);
    row3->addLayout(controlColumn, 5);
    row3->addStretch(3);

    auto *page = new QVBoxLayout(this);
    page->addStretch(1);
    page->addLayout(row1);
    page->addStretch(1);
    page->addLayout(row2);
    page->addStretch(1);
    page->addLayout(row3);
    page->addStretch(1);

    setControlsEnabled(false);
}

void ComExchange::setControlsEnabled(bool enabled)
{
    firmwareButton->setEnabled(enabled);
    // While the firmware image downloads the link is promised to its announcement.
    syncButton->setEnabled(enabled && !firmwareDownloadPending());
    controlButton->setEnabled(enabled && !firmwareDownloadPending());
    commandBox->setEnabled(enabled);
}

bool ComExchange::meterSetupReceived() const
{
    // A cancelled or broken synchronisation leaves the lists short of what the meter announced.
    return transfer.kind == ExchangeSteps::Kind::Sync && (transfer.userCount > 0 || transfer.programCount > 0)
        && userList.size() == transfer.userCount && programList.size() == 2 * qsizetype(transfer.programCount);
}

void ComExchange::setPort(std::unique_ptr<HidPort> newPort)
{
    if (portOpen)
        comClose();
    port = std::move(newPort);
}

// ---------------------------------------------------------------------------------------------
// Transport and link

bool ComExchange::comOpen()
{
    if (portOpen)
        comClose();
    if (!port)
        port = PortFactory::create();
    if (!port->open())
        return false;
    portOpen = true;
    hidThread->setPort(port.get());
    hidThread->threadStart();

    request(FrameCodec::Connect, 0, twoZeros);
    return true;
}

void ComExchange::comClose()
{
    replyTimer->stop();
    pingTimer->stop();
    waitLimit = 0;
    emit comIdle(false);
    connected = false;
    if (portOpen) {
        hidThread->threadStop();
        port->close();
        portOpen = false;
    }
    if (progress && progress->isEnabled())
        progress->cancel();
    // Reports still waiting, the running transfer and an announcement the meter never answered
    // all belong to this link; the next one starts afresh.
    pendingReports.clear();
    resetTransfer();
    setControlsEnabled(false);
}

void ComExchange::comDisconnect()
{
    emit comIdle(false);
    if (connected)
        request(FrameCodec::Disconnect, 0, twoZeros);
}

void ComExchange::request(quint8 type, quint8 addition, const QByteArray &data)
{
    setProperty("test", false);
    cmdType = type;
    cmdAddition = addition;
    cmdData = data;
    cmdLength = quint8(data.size() + FrameCodec::overhead);
    emit comSendRetry();
}

void ComExchange::comSend()
{
    const QByteArray report = FrameCodec::outputReport(FrameCodec::buildFrame(cmdType, cmdLength, cmdAddition, cmdData));
    // Nothing to write to once the link is closed (a late cancel, say); the missing reply
    // would show up as a time-out anyway.
    if (portOpen)
        port->write(reinterpret_cast<const unsigned char *>(report.constData()), std::size_t(report.size()));
    emit pkgString(true, cmdType, cmdAddition, FrameCodec::sendText(report));
}

void ComExchange::comSendRetryProcess()
{
    // The time-out from now on belongs to this request: only its own reply stops it.
    waitingType = cmdType;
    waitLimit = 1;
    waitTicks = 0;
    if (!property("test").toBool())
        replyTimer->start(replyTimeoutMs);
    replyIdle = false;
}

void ComExchange::comReceivedProcess()
{
    waitLimit = 0;
    waitTicks = 0;
    replyTimer->stop();
    replyIdle = true;
}

void ComExchange::serialThreadData(QByteArray report)
{
    const quint8 type = report.size() > 2 ? quint8(report.at(2)) : 0;
    const quint8 addition = report.size() > 3 ? quint8(report.at(3)) : 0;
    emit pkgString(false, type, addition, FrameCodec::receiveText(report));

    // Reports already queued when the link was closed belong to a link that no longer exists.
    if (property("test").toBool() || !portOpen) {
        if (!dispatching)
            rxData.clear();
        return;
    }
    if (!FrameCodec::parse(report).valid) {
        if (!dispatching)
            rxData.clear();
        return;
    }
    // A report that comes while another is handled (its handler moving a progress bar, say)
    // waits until that handler has returned.
    pendingReports.append(report);
    if (!dispatching)
        dispatchPending();
}

void ComExchange::dispatchPending()
{
    dispatching = true;
    while (!pendingReports.isEmpty() && portOpen) {
        const FrameCodec::Parsed frame = FrameCodec::parse(pendingReports.takeFirst());
        rxData = frame.data;
        handleFrame(frame.type, frame.addition, frame.data);
        rxData.clear();
    }
    pendingReports.clear();
    dispatching = false;
}

void ComExchange::handleFrame(quint8 type, quint8 addition, const QByteArray &data)
{
    // Only the reply of the waiting request ends its time-out; a late reply to an earlier one
    // (a ping's, or a connect reply that could not be used) leaves it running.
    if (replyIdle || ExchangeSteps::answers(waitingType, type, int(data.size())))
        emit comReceived();

    switch (type) {
    case FrameCodec::Connect:
        connectReply(data);
        break;
    case FrameCodec::Disconnect:
        comClose();
        emit comConnected(false);
        break;
    case FrameCodec::Records:
    case FrameCodec::UserDownload:
    case FrameCodec::PlanDownload:
    case FrameCodec::ProgramDownload:
    case FrameCodec::Firmware:
    case FrameCodec::UserUpload:
    case FrameCodec::ProgramUpload:
    case FrameCodec::Control:
    case FrameCodec::File:
        transferReply(type, addition, data);
        break;
    default:
        // A valid frame without a handler: it may have been a ping's reply, nothing more.
        break;
    }
}

void ComExchange::timerUpdate()
{
    if (waitLimit == 0)
        return;
    ++waitTicks;
    if (waitTicks < waitLimit)
        return;
    replyTimer->stop();
    pingTimer->stop();
    const bool wasConnected = connected;
    if (connected) {
        connected = false;
        emit comIdle(false);
    }
    // The link is closed before the message is shown: a reply arriving late, while the box waits
    // for the operator, must not bring a link back that has already been given up.
    comClose();
    if (wasConnected)
        QMessageBox::warning(this, tr("Faild"), tr("Can't connect to the device."), QMessageBox::Ok);
    else
        QMessageBox::warning(this, tr("Failed!"), tr("Failed to connect!"), QMessageBox::Ok);
    emit comConnected(false);
}

void ComExchange::comPing(bool start)
{
    if (start)
        pingTimer->start(pingIntervalMs);
    else
        pingTimer->stop();
}

void ComExchange::pingTimerTimeout()
{
    if (!connected) {
        pingTimer->stop();
        return;
    }
    if (!property("test").toBool())
        request(FrameCodec::Ping, 0, twoZeros);
}

void ComExchange::comTransferCanceled()
{
    emit comReceived();
    // Replies of the cancelled transfer that still come only keep what they carry.
    ExchangeSteps::cancel(transfer);
    cmdType = FrameCodec::Cancel;
    comSend();
    emit comIdle(true);
}

void ComExchange::connectReply(const QByteArray &data)
{
    if (connected) {
        emit frameIgnored(FrameCodec::Connect, 0, tr("the link is already up"));
        return;
    }
    if (data.size() != 3) {
        emit frameIgnored(FrameCodec::Connect, 0, tr("a connect reply without 3 data bytes"));
        return;
    }
    deviceIndex = FrameCodec::readBe(data, 0, 3);
    connected = true;
    setControlsEnabled(true);
    emit comConnected(true);
    emit comIdle(true);
}

// ---------------------------------------------------------------------------------------------
// Engine side of the development tools: meter files and raw test frames

void ComExchange::getMachineFile(int index)
{
    comPing(false);
    setProperty("test", false);
    setProperty("tskAdd", index - 1);
    dropDialog();
    carryOut(ExchangeSteps::startFile(transfer, index - 1));
}

void ComExchange::getTestCmd(quint8 type, quint8 add, QByteArray dat)
{
    comPing(false);
    setProperty("test", true);
    cmdType = type;
    cmdLength = quint8(dat.size() + FrameCodec::overhead);
    cmdAddition = add;
    cmdData = dat;
    emit comSendRetry();
}

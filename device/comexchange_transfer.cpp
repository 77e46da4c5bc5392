// The running transfer: where the steps decided by ExchangeSteps are carried out. This is the
// only code that touches the transfer's dialog, the boxes that end a transfer, the record writer
// and, through request(), the port on behalf of a transfer.
#include "comexchange.h"

#include "deviceaudit.h"
#include "framecodec.h"
#include "recordcodec.h"
#include "recordwriter.h"
#include "store/gbk.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>

using ExchangeSteps::End;
using ExchangeSteps::Kind;
using ExchangeSteps::Label;
using ExchangeSteps::Step;

void ComExchange::transferReply(quint8 type, quint8 addition, const QByteArray &data)
{
    // Cancel is looked at once, here: the step knows whether only the frame's content counts.
    if (transferHasDialog && (!progress || progress->wasCanceled()))
        ExchangeSteps::cancel(transfer);
    const Step step = ExchangeSteps::onReply(transfer, type, addition, data);
    if (step.ignored) {
        // A frame of the waiting request's type stopped its time-out without answering it: the
        // request still waits, and a meter that never answers it must still end the link.
        if (transfer.awaitingType >= 0 && replyIdle && portOpen && !cancelled())
            comSendRetryProcess();
        emit frameIgnored(type, addition, QCoreApplication::translate("ComExchange", step.why));
        return;
    }
    carryOut(step);
}

void ComExchange::quietTimeOver(quint32 generation)
{
    if (generation != transferGeneration)
        return;
    if (transferHasDialog && (!progress || progress->wasCanceled()))
        ExchangeSteps::cancel(transfer);
    carryOut(ExchangeSteps::quietOver(transfer));
}

bool ComExchange::cancelled() const
{
    return transfer.cancelled || (transferHasDialog && (!progress || progress->wasCanceled()));
}

void ComExchange::carryOut(const Step &step)
{
    const quint32 generation = transferGeneration;

    // When the bar stays as it is nothing below can run the event loop, and the next request
    // goes out first: the meter and the link then work while the database does.
    const bool barMoves = step.progressValue >= 0 && !cancelled() && barWouldMove(step.progressValue);
    const bool sendFirst = step.send && !barMoves && !step.openDialog && step.progressMaximum < 0
        && step.end == End::None && !step.syncCompleted && step.quietMs < 0
        && step.clearTexts == ExchangeSteps::TextList::None;
    if (sendFirst)
        sendStep(*step.send);

    // What the frame carried is kept before anything can run the event loop.
    if (!step.records.isEmpty()) {
        storeRecords(step.records);
        // Late replies of a cancelled synchronisation: nothing more is coming, so they go to
        // disk at once.
        if (transfer.cancelled)
            recordWriter()->makeDurable();
    }
    switch (step.clearTexts) {
    case ExchangeSteps::TextList::Programs:
        programList.clear();
        break;
    case ExchangeSteps::TextList::Users:
        userList.clear();
        break;
    default:
        break;
    }
    switch (step.textList) {
    case ExchangeSteps::TextList::Programs:
        programList.append(Gbk::decode(step.text));
        break;
    case ExchangeSteps::TextList::Users:
        userList.append(Gbk::decode(step.text));
        break;
    case ExchangeSteps::TextList::File:
        emit fileData(Gbk::decode(step.text));
        break;
    case ExchangeSteps::TextList::None:
        break;
    }
    if (step.syncCompleted) {
        // Before the operator can say yes, everything received is on disk: the download clears
        // the meter, and a crash while the box waits must not cost a record either.
        recordWriter()->makeDurable();
        emit syncCompleted();
    }
    if (step.end == End::Question)
        recordWriter()->makeDurable();
    if (sendFirst)
        return;

    if (step.openDialog) {
        dropDialog();
        newDialog(tr("Device Firmware Upgrade"), tr("Transfer the firmware to device..."), step.progressMaximum);
        transferHasDialog = true;
        progress->show();
    } else if (progress && step.progressMaximum >= 0) {
        progress->setMaximum(step.progressMaximum);
        if (step.label != Label::Unchanged)
            progress->setLabelText(labelText(step.label));
    }
    // A bar can run the event loop (a window-modal dialog handles events while it repaints);
    // reports that come meanwhile wait in the queue, the operator may cancel, the link may end.
    if (step.progressValue >= 0 && !cancelled() && barWouldMove(step.progressValue))
        progress->setValue(step.progressValue);
    if (generation != transferGeneration)
        return;

    if (step.send)
        sendStep(*step.send);
    if (step.quietMs >= 0)
        QTimer::singleShot(step.quietMs, this, [this, generation] { quietTimeOver(generation); });
    if (step.end != End::None)
        endTransfer(step.end);
}

void ComExchange::sendStep(const ExchangeSteps::Request &r)
{
    // Cancel pressed, or the link gone, while the bar moved: nothing more goes out.
    if (cancelled() || !portOpen)
        return;
    if (transfer.kind == Kind::Control) {
        // No reply timer: the pings that go on during the measurement watch the link.
        setProperty("test", false);
        cmdType = r.type;
        cmdAddition = r.addition;
        cmdData = r.data;
        cmdLength = quint8(cmdData.size() + FrameCodec::overhead);
        comSend();
        return;
    }
    if (transfer.kind == Kind::File)
        emit comIdle(false);
    request(r.type, r.addition, r.data);
}

bool ComExchange::barWouldMove(int value) const
{
    const QProgressDialog *dialog = progress;
    if (!dialog || value == dialog->value())
        return false;
    // A modal progress dialog handles pending events and repaints on every new value, which
    // would cost more than storing the records themselves. Steps the bar cannot show (less than
    // about one five-hundredth of its length) are left out; the last value of a phase and a
    // restart at 0 always show.
    const int step = std::max(1, dialog->maximum() / 500);
    return value >= dialog->maximum() || value < dialog->value() || value - dialog->value() >= step || value == 0;
}

void ComExchange::afterHandler(std::function<void()> action)
{
    QTimer::singleShot(0, this, std::move(action));
}

void ComExchange::endTransfer(End end)
{
    switch (end) {
    case End::None:
        break;
    case End::Question:
        afterHandler([this] { askToClear(); });
        break;
    case End::Finished:
        // Ended by the last program's acknowledgement (a no, or a download that could not
        // start, ends the transfer while the question is still its phase): the meter holds
        // the PC's tables now.
        if (transfer.kind == Kind::Sync && transfer.phase == ExchangeSteps::Phase::Ended) {
            DeviceAudit::download(downloadUsers, downloadPlans, downloadPrograms);
            meterClearedBySync = true;
        }
        dropDialog();
        emit comIdle(true);
        break;
    case End::InvalidReply:
    case End::OutOfStep: {
        // Whatever arrived stays stored; the meter is not cleared.
        const StoreOutcome stored = makeRecordsDurable();
        dropDialog();
        emit comIdle(true);
        QString text;
        if (end == End::InvalidReply && stored.complete())
            text = tr("The device sent an invalid reply. The records received so far are stored.");
        else if (end == End::InvalidReply)
            text = tr("The device sent an invalid reply.") + QLatin1Char(' ') + notStoredText(stored);
        else
            text = tr("The replies of the device got out of step: replies came that no request had asked for, and "
                      "asking again did not settle which records are the device's. The device is not cleared; "
                      "synchronize again.");
        if (end == End::OutOfStep && !stored.complete())
            text += QLatin1Char(' ') + notStoredText(stored);
        afterHandler([this, text] { QMessageBox::warning(this, tr("Synchronization"), text, QMessageBox::Ok); });
        break;
    }
    case End::FirmwareRefused:
        emit comIdle(true);
        afterHandler([this] {
            QMessageBox::warning(this, tr("Warning"), tr("Your device may already have the latest firmware version."));
        });
        break;
    case End::FirmwareCompleted:
        DeviceAudit::firmware(true, transfer.transferData);
        dropDialog();
        // The meter restarts with its new firmware, so the link is over.
        comClose();
        emit comConnected(false);
        afterHandler([this] {
            QMessageBox::information(this, tr("Device Firmware Upgrade"), tr("The firmware downloading is completed."));
        });
        break;
    case End::MeasurementDone:
    case End::Discard:
        dropDialog();
        break;
    case End::NotReady:
        dropDialog();
        afterHandler([this] { QMessageBox::warning(this, tr("Warning"), tr("The device isn't ready to measure.")); });
        break;
    case End::TestCancelled:
        dropDialog();
        afterHandler([this] { QMessageBox::warning(this, tr("Warning"), tr("The test is canceled.")); });
        break;
    case End::FileDone:
        setProperty("tskAdd", 0);
        emit fileEnd();
        emit comIdle(true);
        break;
    }
}

ComExchange::StoreOutcome ComExchange::makeRecordsDurable()
{
    RecordWriter *writer = recordWriter();
    StoreOutcome outcome;
    outcome.durable = writer->makeDurable() && !writer->failed();
    outcome.received = writer->receivedCount();
    outcome.stored = writer->committedStored();
    outcome.alreadyStored = writer->committedDuplicates();
    outcome.skippedAsDeleted = writer->committedSkipped();
    return outcome;
}

QString ComExchange::notStoredText(const StoreOutcome &outcome) const
{
    if (outcome.notStored() <= 0)
        return tr("The records could not be saved on this computer, so the device is not cleared.");
    return tr("Not every record could be saved on this computer: %1 stored, %2 not stored. The device is not "
              "cleared; its records stay on it.")
        .arg(outcome.stored + outcome.alreadyStored)
        .arg(outcome.notStored());
}

void ComExchange::askToClear()
{
    const quint32 generation = transferGeneration;
    // The operator may only be asked when everything received is safely stored: a No would
    // otherwise hide the loss, and a Yes would clear the records that are not.
    if (transfer.kind == Kind::Sync && transfer.phase == ExchangeSteps::Phase::Question) {
        const StoreOutcome stored = makeRecordsDurable();
        if (!stored.complete()) {
            endTransfer(End::Finished);
            QMessageBox::critical(this, tr("Synchronization"), notStoredText(stored), QMessageBox::Ok);
            return;
        }
    }
    const auto answer = QMessageBox::warning(this, tr("Confirm"), tr("Clear all data on the device?"),
                                             QMessageBox::Yes | QMessageBox::No);
    const bool stillAsked = generation == transferGeneration && transfer.kind == Kind::Sync
        && transfer.phase == ExchangeSteps::Phase::Question;
    if (connected && stillAsked) {
        if (answer == QMessageBox::Yes && transfer.strayDuringQuestion) {
            // Records came while the box was up: the meter may hold what this PC does not.
            endTransfer(End::Finished);
            QMessageBox::warning(this, tr("Synchronization"),
                                 tr("Records arrived from the device while you were asked, so the device is not "
                                    "cleared. Synchronize again."),
                                 QMessageBox::Ok);
        } else if (answer == QMessageBox::Yes) {
            downloadStart();
        } else {
            endTransfer(End::Finished);
        }
    } else if (answer == QMessageBox::Yes) {
        QMessageBox::warning(this, tr("Failed!"), tr("The device is disconnected."), QMessageBox::Ok);
    }
}

void ComExchange::storeRecords(const QByteArray &records)
{
    const int count = ExchangeSteps::wholeRecords(records);
    if (count == 0)
        return;
    RecordCodec::Lookup lookup;
    lookup.users = &userList;
    lookup.programs = &programList;
    lookup.templateLocations = &templateLocations;
    lookup.templateSurfaces = &templateSurfaces;
    QList<RecordCodec::Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(RecordCodec::toRow(RecordCodec::decode(records, i * RecordCodec::recordSize), deviceIndex, lookup));
    recordWriter()->store(rows);
    // The next request is out already. The time this thread spent storing (a server answering
    // slowly, or one being failed over to) is not the meter's: its reply, waiting behind that
    // work, must not be taken as missing.
    if (replyTimer->isActive())
        replyTimer->start();
}

int ComExchange::recordsStore()
{
    const int count = ExchangeSteps::wholeRecords(rxData);
    storeRecords(rxData.left(count * ExchangeSteps::recordSize));
    rxData.remove(0, count * ExchangeSteps::recordSize);
    return count;
}

QString ComExchange::labelText(Label label) const
{
    switch (label) {
    case Label::Uploading:
        return tr("Uploading the test records...");
    case Label::DownloadingUsers:
        return tr("Downloading users to the device...");
    case Label::DownloadingPlans:
        return tr("Downloading plans to the device...");
    case Label::DownloadingPrograms:
        return tr("Downloading programs to the device...");
    case Label::Unchanged:
        break;
    }
    return progress ? progress->labelText() : QString();
}

void ComExchange::resetTransfer()
{
    transfer = ExchangeSteps::Transfer{};
    transferHasDialog = false;
    ++transferGeneration;
}

QProgressDialog *ComExchange::newDialog(const QString &title, const QString &label, int maximum)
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

void ComExchange::dropDialog()
{
    // Deleting ends a running exec() cleanly: QDialog guards its own destruction.
    QProgressDialog *dialog = progress;
    progress = nullptr;
    transferHasDialog = false;
    delete dialog;
}

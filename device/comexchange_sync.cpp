// Records synchronisation and the download of users, programs and plans.
//
// Both run as one chain of requests and replies inside the modal progress dialog that syncData()
// opens: totals, program texts, user texts, records, the clearing question, then (on yes) users,
// plans and programs. Every handler sends at most one request; the meter's reply to it calls the
// next handler.
#include "comexchange.h"

#include "deviceaudit.h"
#include "downloadimages.h"
#include "framecodec.h"
#include "recordcodec.h"
#include "recordwriter.h"
#include "store/gbk.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <algorithm>

namespace {
const QByteArray twoZeros("\0\0", 2);
constexpr int totalsSize = 6;
constexpr quint16 noItem = 0xFF;
constexpr int maxByteCount = 255;

// The writer lives as long as the page, so a transaction still open when the page goes is
// committed by its destructor.
RecordWriter *writerOf(ComExchange *engine)
{
    auto *writer = engine->findChild<RecordWriter *>(QString(), Qt::FindDirectChildrenOnly);
    if (!writer)
        writer = new RecordWriter(engine);
    return writer;
}

// No dialog, or its Cancel was pressed, or the link ended (which cancels it).
bool cancelled(const ComExchange *engine)
{
    return !engine->progress || engine->progress->wasCanceled();
}

// A modal progress dialog handles pending events and repaints on every new value, which would
// cost more than storing the records themselves. Steps the bar cannot show (less than about one
// five-hundredth of its length) are left out; the last value of a phase always shows.
void showProgress(ComExchange *engine, int value)
{
    QProgressDialog *dialog = engine->progress;
    if (!dialog)
        return;
    const int step = std::max(1, dialog->maximum() / 500);
    if (value >= dialog->maximum() || value < dialog->value() || value - dialog->value() >= step)
        dialog->setValue(value);
}

// Every phase starts its bar from 0, with the phase's count as the maximum.
void startPhase(ComExchange *engine, int maximum, const QString &label)
{
    QProgressDialog *dialog = engine->progress;
    if (!dialog)
        return;
    dialog->setMaximum(maximum);
    dialog->setLabelText(label);
    if (dialog->value() != 0)
        dialog->setValue(0);
}

// The end of a synchronisation: the dialog goes and the ping resumes.
void endTransfer(ComExchange *engine)
{
    delete engine->progress;
    engine->progress = nullptr;
    emit engine->comIdle(true);
}

// A reply the chain cannot go on from: whatever arrived stays stored, the meter is not cleared.
void syncAbort(ComExchange *engine)
{
    writerOf(engine)->makeDurable();
    endTransfer(engine);
    QMessageBox::warning(engine, ComExchange::tr("Synchronization"),
                         ComExchange::tr("The device sent an invalid reply. The records received so far are stored."),
                         QMessageBox::Ok);
}

void clearingQuestion(ComExchange *engine)
{
    // Before the operator can say yes, everything received is on disk: the download clears the
    // meter, and a crash while the box waits must not cost a record either.
    writerOf(engine)->makeDurable();
    const auto answer = QMessageBox::warning(engine, ComExchange::tr("Confirm"),
                                             ComExchange::tr("Clear all data on the device?"),
                                             QMessageBox::Yes | QMessageBox::No);
    if (engine->connected) {
        if (answer == QMessageBox::Yes)
            engine->downloadStart();
        else
            endTransfer(engine);
    } else if (answer == QMessageBox::Yes) {
        QMessageBox::warning(engine, ComExchange::tr("Failed!"), ComExchange::tr("The device is disconnected."),
                             QMessageBox::Ok);
    }
}
}

void ComExchange::loadTemplate(const QString &language)
{
    // The code comes from the settings file: quoted as a name, whatever it holds can only name a
    // table, and an unknown one leaves the lists empty.
    QSqlDatabase db = QSqlDatabase::database();
    const QString table = QStringLiteral("template_") + language;
    QSqlQuery query(db);
    if (db.driver())
        query.exec(QStringLiteral("select * from ") + db.driver()->escapeIdentifier(table, QSqlDriver::TableName));
    templateLocations.clear();
    templateSurfaces.clear();
    while (query.next()) {
        templateLocations.append(query.value(0).toString());
        templateSurfaces.append(query.value(1).toString());
    }
    networkManager = new QNetworkAccessManager(this);
    connect(networkManager, &QNetworkAccessManager::finished, this, &ComExchange::replyFinished);
}

// ---------------------------------------------------------------------------------------------
// Synchronisation

void ComExchange::syncData()
{
    emit comIdle(false);
    // A dialog left from a cancelled transfer has served its purpose.
    delete progress;
    writerOf(this)->reset();

    QPointer<QProgressDialog> dialog = new QProgressDialog(this);
    progress = dialog;
    connect(dialog, &QProgressDialog::canceled, this, &ComExchange::comTransferCanceled);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(tr("Synchronization"));
    dialog->setLabelText(tr("Get total of the records to upload..."));
    dialog->setMinimum(0);
    dialog->setValue(0);
    dialog->resize(500, 150);
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setAutoClose(false);
    // A phase that reaches its maximum stays full until the next phase starts from 0.
    dialog->setAutoReset(false);

    request(FrameCodec::Records, 1, twoZeros);
    dialog->exec();

    // Back here the synchronisation has ended one way or another: by the download's end or a no
    // (the dialog is gone), or by a cancel or a broken link. The records received so far go to
    // disk now rather than when the writer's timer fires.
    writerOf(this)->makeDurable();
    writerOf(this)->auditSynchronisation(deviceIndex);
    if (dialog && progress == dialog && dialog->wasCanceled()) {
        progress = nullptr;
        dialog->deleteLater();
    }
}

void ComExchange::recordsReply(quint8 addition)
{
    if (addition == 1) {
        // Totals: only the answer to our own request of a running synchronisation counts.
        if (cancelled(this))
            return;
        if (rxData.size() < totalsSize) {
            syncAbort(this);
            return;
        }
        recordCount = quint16(FrameCodec::readBe(rxData, 0, 2));
        programCount = quint16(FrameCodec::readBe(rxData, 2, 2));
        userCount = quint8(rxData.at(5));
        if (recordCount == 0) {
            clearingQuestion(this);
            return;
        }
        userList.clear();
        programList.clear();
        planList.clear();
        itemIndex = 0;
        startPhase(this, programCount + recordCount + userCount, tr("Uploading the test records..."));
        const quint8 first = programCount != 0 ? FrameCodec::ProgramUpload
            : userCount != 0                   ? FrameCodec::UserUpload
                                               : FrameCodec::Records;
        request(first, 0, twoZeros);
        return;
    }
    if (addition != 0)
        return;

    const int found = RecordCodec::wholeRecords(rxData);
    // Late replies of a cancelled or ended synchronisation are stored and nothing else; nothing
    // more is coming, so they go to disk at once.
    if (cancelled(this)) {
        recordsStore();
        writerOf(this)->makeDurable();
        return;
    }
    if (found == 0) {
        // Asking for the same index again would get the same reply for ever.
        syncAbort(this);
        return;
    }
    const int received = itemIndex + found;
    itemIndex = quint16(received);
    showProgress(this, userCount + programCount + received);
    // More records than announced end the upload too: the meter has nothing beyond its count.
    const bool more = received < recordCount;
    // The next request goes out before the records are written: the meter and the link then
    // work while the database does, instead of one waiting for the other.
    if (more && !cancelled(this))
        request(FrameCodec::Records, 0, FrameCodec::be16(itemIndex));
    recordsStore();
    if (more)
        return;
    if (cancelled(this)) {
        writerOf(this)->makeDurable();
        return;
    }
    writerOf(this)->makeDurable();
    emit syncCompleted();
    clearingQuestion(this);
}

void ComExchange::programUploadReply(quint8 addition)
{
    if (addition != 0)
        return;
    programList.append(RecordCodec::uploadText(rxData));
    if (cancelled(this))
        return;
    ++itemIndex;
    showProgress(this, itemIndex / 2);
    // The dialog handles events while it shows the new value; Cancel may have been pressed.
    if (cancelled(this))
        return;
    if (itemIndex / 2 >= programCount) {
        itemIndex = 0;
        request(userCount != 0 ? FrameCodec::UserUpload : FrameCodec::Records, 0, twoZeros);
        return;
    }
    request(FrameCodec::ProgramUpload, 0, FrameCodec::be16(itemIndex));
}

void ComExchange::userUploadReply(quint8 addition)
{
    if (addition != 0)
        return;
    userList.append(RecordCodec::uploadText(rxData));
    if (cancelled(this))
        return;
    ++itemIndex;
    showProgress(this, itemIndex + programCount);
    if (cancelled(this))
        return;
    if (itemIndex >= userCount) {
        itemIndex = 0;
        request(FrameCodec::Records, 0, twoZeros);
        return;
    }
    request(FrameCodec::UserUpload, 0, FrameCodec::be16(itemIndex));
}

int ComExchange::recordsStore()
{
    const int count = RecordCodec::wholeRecords(rxData);
    if (count == 0)
        return 0;
    RecordCodec::Lookup lookup;
    lookup.users = &userList;
    lookup.programs = &programList;
    lookup.templateLocations = &templateLocations;
    lookup.templateSurfaces = &templateSurfaces;
    QList<RecordCodec::Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(RecordCodec::toRow(RecordCodec::decode(rxData, i * RecordCodec::recordSize), deviceIndex, lookup));
    writerOf(this)->store(rows);
    rxData.remove(0, count * RecordCodec::recordSize);
    return count;
}

// ---------------------------------------------------------------------------------------------
// Download

void ComExchange::downloadStart()
{
    // The meter forgets its records when the users are announced. Records that are not safely
    // stored on this PC must stay on the meter.
    if (!writerOf(this)->makeDurable()) {
        endTransfer(this);
        QMessageBox::critical(this, tr("Synchronization"),
                              tr("The records could not be saved on this computer, so the device is not cleared."),
                              QMessageBox::Ok);
        return;
    }

    userList.clear();
    programList.clear();
    planList.clear();
    programLimits.clear();

    QSqlQuery users(QStringLiteral("select * from userid"));
    while (users.next() && userList.size() < maxByteCount)
        userList.append(users.value(0).toString());
    QSqlQuery plans(QStringLiteral("select * from plan"));
    while (plans.next() && planList.size() < maxByteCount)
        planList.append(plans.value(1).toString());
    QSqlQuery programs(QStringLiteral("select * from program"));
    while (programs.next() && programList.size() < 0xFFFF) {
        // Kept as the text that will actually be sent, should the names be too long for a frame.
        programList.append(Gbk::decode(DownloadImages::programText(programs.value(0).toString(), programs.value(1).toString())));
        programLimits.append(DownloadImages::programLimits(programs.value(2), programs.value(3)));
    }
    userCount = quint8(userList.size());
    planCount = quint8(planList.size());
    programCount = quint16(programList.size());

    if (!progress) {
        emit comIdle(true);
        return;
    }
    startPhase(this, userCount, tr("Downloading users to the device..."));
    itemIndex = 0;
    // Announcing the users clears the meter's records.
    writerOf(this)->noteMeterCleared();
    request(FrameCodec::UserDownload, 1, QByteArray(1, '\0') + char(userCount));
}

void ComExchange::userDownloadReply(quint8 addition)
{
    if (addition > 1 || cancelled(this))
        return;
    if (itemIndex >= userCount) {
        itemIndex = 0;
        startPhase(this, planCount, tr("Downloading plans to the device..."));
        if (!cancelled(this))
            request(FrameCodec::PlanDownload, 1, QByteArray(1, '\0') + char(planCount));
        return;
    }
    const QByteArray data = FrameCodec::be16(itemIndex) + DownloadImages::userImage(userList.at(itemIndex));
    ++itemIndex;
    showProgress(this, itemIndex);
    if (!cancelled(this))
        request(FrameCodec::UserDownload, 0, data);
}

void ComExchange::planDownloadReply(quint8 addition)
{
    if (addition > 1)
        return;
    if (addition == 1)
        itemInProgress = noItem;
    if (cancelled(this))
        return;
    if (itemIndex >= planCount) {
        itemIndex = 0;
        startPhase(this, programCount, tr("Downloading programs to the device..."));
        if (!cancelled(this))
            request(FrameCodec::ProgramDownload, 1, FrameCodec::be16(programCount));
        return;
    }
    if (itemIndex != itemInProgress) {
        itemInProgress = itemIndex;
        transferData = DownloadImages::planImage(planList.at(itemIndex));
    }
    QByteArray piece;
    bool last = false;
    if (transferData.size() <= DownloadImages::planPiece) {
        piece = transferData;
        transferData.clear();
        last = true;
    } else {
        piece = transferData.left(DownloadImages::planPiece);
        transferData.remove(0, DownloadImages::planPiece);
    }
    const QByteArray data = FrameCodec::be16(itemIndex) + piece;
    if (last) {
        ++itemIndex;
        showProgress(this, itemIndex);
    }
    if (!cancelled(this))
        request(FrameCodec::PlanDownload, 0, data);
}

void ComExchange::programDownloadReply(quint8 addition)
{
    if (addition > 1)
        return;
    if (addition == 1)
        itemInProgress = noItem;
    if (cancelled(this))
        return;
    if (itemIndex >= programCount) {
        // The meter holds the PC's tables now; the synchronisation is over.
        DeviceAudit::download(userList, planList, programList);
        endTransfer(this);
        return;
    }
    QByteArray piece;
    bool last = true;
    if (itemIndex == itemInProgress) {
        piece = transferData;
        transferData.clear();
    } else {
        itemInProgress = itemIndex;
        transferData = Gbk::encode(programList.at(itemIndex)) + programLimits.left(4);
        programLimits.remove(0, 4);
        const QList<QByteArray> pieces = DownloadImages::programPieces(transferData);
        piece = pieces.first();
        last = pieces.size() == 1;
        transferData = last ? QByteArray() : pieces.last();
    }
    const QByteArray data = FrameCodec::be16(itemIndex) + piece;
    if (last) {
        ++itemIndex;
        showProgress(this, itemIndex);
    }
    if (!cancelled(this))
        request(FrameCodec::ProgramDownload, 0, data);
}

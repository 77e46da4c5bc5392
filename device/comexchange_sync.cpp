// Records synchronisation and the download of users, programs and plans.
//
// Both run as one chain of requests and replies inside the modal progress dialog that syncData()
// opens: totals, program texts, user texts, records, the clearing question, then (on yes) users,
// plans and programs. ExchangeSteps decides each next request; comexchange_transfer.cpp carries
// it out.
#include "comexchange.h"

#include "deviceaudit.h"
#include "downloadimages.h"
#include "framecodec.h"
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

namespace {
constexpr int maxByteCount = 255;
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
    // The firmware image could otherwise be announced in the middle of this transfer.
    if (firmwareDownloadPending())
        return;
    emit comIdle(false);
    // A dialog left from a cancelled transfer has served its purpose.
    dropDialog();
    emit syncStarting();
    recordWriter()->reset();
    meterClearedBySync = false;
    userList.clear();
    programList.clear();

    QPointer<QProgressDialog> dialog = newDialog(tr("Synchronization"), tr("Get total of the records to upload..."), 100);
    dialog->setAutoClose(false);
    // A phase that reaches its maximum stays full until the next phase starts from 0.
    dialog->setAutoReset(false);
    resetTransfer();
    transferHasDialog = true;
    carryOut(ExchangeSteps::startSync(transfer));
    dialog->exec();

    // Back here the synchronisation has ended one way or another: by the download's end or a no
    // (the dialog is gone), or by a cancel or a broken link. The records received so far go to
    // disk now rather than when the writer's timer fires.
    const StoreOutcome stored = makeRecordsDurable();
    recordWriter()->auditSynchronisation(deviceIndex);
    QString summary = tr("Synchronization: %1 records received, %2 new, %3 already stored, %4 skipped as deleted.")
                          .arg(stored.received)
                          .arg(stored.stored)
                          .arg(stored.alreadyStored)
                          .arg(stored.skippedAsDeleted);
    if (stored.notStored() > 0)
        summary += QLatin1Char(' ') + tr("%1 not stored.").arg(stored.notStored());
    summary += QLatin1Char(' ')
        + (meterClearedBySync ? tr("The device was cleared.") : tr("The device keeps its records."));
    emit syncSummary(summary);
    emit syncEnded();
    if (dialog && progress == dialog && dialog->wasCanceled()) {
        progress = nullptr;
        transferHasDialog = false;
        dialog->deleteLater();
    }
}

// ---------------------------------------------------------------------------------------------
// Download

void ComExchange::downloadStart()
{
    // The meter forgets its records when the users are announced. Records that are not safely
    // stored on this PC must stay on the meter.
    if (!recordWriter()->makeDurable()) {
        endTransfer(ExchangeSteps::End::Finished);
        QMessageBox::critical(this, tr("Synchronization"),
                              tr("The records could not be saved on this computer, so the device is not cleared."),
                              QMessageBox::Ok);
        return;
    }

    // Every read is checked: a table that cannot be read would otherwise replace the meter's
    // with an empty one.
    QList<QByteArray> users;
    QList<QByteArray> plans;
    QList<QByteArray> programs;
    downloadUsers.clear();
    downloadPlans.clear();
    downloadPrograms.clear();
    QSqlQuery userQuery;
    bool read = userQuery.exec(QStringLiteral("select * from userid"));
    while (read && userQuery.next() && users.size() < maxByteCount) {
        downloadUsers.append(userQuery.value(0).toString());
        users.append(DownloadImages::userImage(downloadUsers.last()));
    }
    QSqlQuery planQuery;
    read = read && planQuery.exec(QStringLiteral("select * from plan"));
    while (read && planQuery.next() && plans.size() < maxByteCount) {
        downloadPlans.append(planQuery.value(1).toString());
        plans.append(DownloadImages::planImage(downloadPlans.last()));
    }
    QSqlQuery programQuery;
    read = read && programQuery.exec(QStringLiteral("select * from program"));
    while (read && programQuery.next() && programs.size() < 0xFFFF) {
        const QByteArray text = DownloadImages::programText(programQuery.value(0).toString(), programQuery.value(1).toString());
        // Kept as the text that actually goes out, should the names be too long for a frame.
        downloadPrograms.append(Gbk::decode(text));
        programs.append(text + DownloadImages::programLimits(programQuery.value(2), programQuery.value(3)));
    }
    if (!read) {
        endTransfer(ExchangeSteps::End::Finished);
        QMessageBox::critical(this, tr("Synchronization"),
                              tr("The users, plans and programs could not be read, so the device is not cleared."),
                              QMessageBox::Ok);
        return;
    }

    if (!progress || transfer.kind != ExchangeSteps::Kind::Sync) {
        emit comIdle(true);
        return;
    }
    if (!confirmSetupReplacement(int(users.size()), int(programs.size())))
        return;
    transfer.userImages = users;
    transfer.planImages = plans;
    transfer.programImages = programs;
    // Announcing the users clears the meter's records.
    recordWriter()->noteMeterCleared();
    carryOut(ExchangeSteps::startDownload(transfer));
}

bool ComExchange::confirmSetupReplacement(int pcUsers, int pcPrograms)
{
    // The download replaces the meter's whole setup. A PC whose tables were never filled (a
    // fresh install) would wipe it with nothing; that needs a decision of its own.
    const int meterUsers = transfer.userCount;
    const int meterPrograms = transfer.programCount;
    const auto farFewer = [](int pc, int meter) { return meter > 0 && pc * 2 < meter; };
    if (!farFewer(pcUsers, meterUsers) && !farFewer(pcPrograms, meterPrograms))
        return true;
    const quint32 generation = transferGeneration;
    QMessageBox box(QMessageBox::Warning, tr("Confirm"),
                    tr("Clearing the device replaces its users and programs with those of this computer:\n"
                       "meter: %1 users, %2 programs → this PC: %3 users, %4 programs.\n"
                       "The device would lose its test setup. Replace it anyway?")
                        .arg(meterUsers)
                        .arg(meterPrograms)
                        .arg(pcUsers)
                        .arg(pcPrograms),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    const bool yes = box.exec() == QMessageBox::Yes;
    if (generation != transferGeneration)
        return false;
    if (!yes || !connected || !progress) {
        // Neither the setup nor the records are touched: the meter stays as it is.
        endTransfer(ExchangeSteps::End::Finished);
        return false;
    }
    return true;
}

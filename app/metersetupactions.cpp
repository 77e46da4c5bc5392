/*
 * Offers, and carries out, copying the meter's users and programs into this PC's database.
 * attach() wires the exchange page: its request signal calls take() directly, and every
 * synchronisation summary queues propose() for a later turn of the event loop. propose() asks at
 * most once per object, and only when a meter setup was received and both the userid and program
 * tables hold zero rows; answering Yes queues take(). take() checks again, imports through
 * MeterSetupImport, reloads the user, program and plan pages and reports the outcome. The pages
 * are fetched through the callback on every call.
 */
#include "metersetupactions.h"

#include "device/comexchange.h"
#include "editors/metersetupimport.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"

#include <QMessageBox>
#include <QSqlQuery>
#include <QTimer>

namespace {

// The table name is joined into the SQL text, so only fixed names are passed here.
qint64 rowsIn(QSqlDatabase db, const QString &table)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("select count(*) from ") + table) && query.next())
        return query.value(0).toLongLong();
    // Unknown counts as not empty: nothing is proposed on a table that cannot be read.
    return -1;
}

}

// The window is the QObject parent, so it owns this object and deletes it. Both callbacks are kept
// and called anew each time.
MeterSetupActions::MeterSetupActions(QWidget *w, std::function<QSqlDatabase()> db, std::function<Pages()> shown)
    : QObject(w)
    , window(w)
    , database(std::move(db))
    , pages(std::move(shown))
{
}

void MeterSetupActions::attach()
{
    ComExchange *exchange = pages().exchange;
    connect(exchange, &ComExchange::takeMeterSetupRequested, this, &MeterSetupActions::take);
    // The summary ends every synchronisation, after its own boxes are gone; the question waits
    // for the synchronisation's last steps to finish.
    connect(exchange, &ComExchange::syncSummary, this,
            [this] { QTimer::singleShot(0, this, &MeterSetupActions::propose); });
}

void MeterSetupActions::propose()
{
    const ComExchange *exchange = pages().exchange;
    if (proposed || !exchange || !exchange->meterSetupReceived())
        return;
    // Both counts must be exactly 0; a failed count (-1) also stops the question.
    if (rowsIn(database(), QStringLiteral("userid")) != 0 || rowsIn(database(), QStringLiteral("program")) != 0)
        return;
    // The flag is set before the box is shown, so a second summary while the box is open does not
    // ask again.
    proposed = true;
    auto *box = new QMessageBox(QMessageBox::Question, tr("Take the meter's users and programs"),
                                tr("This PC has no users or programs yet. The meter sent %1 users and %2 programs "
                                   "with this synchronization.\nTake them into the User and Program pages?")
                                    .arg(exchange->userList.size())
                                    .arg(exchange->programList.size() / 2),
                                QMessageBox::Yes | QMessageBox::No, window);
    box->setDefaultButton(QMessageBox::Yes);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires however the box is closed, but only Yes leads on. take() is queued, so its
    // own boxes open after this handler has returned.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->standardButton(box->clickedButton()) == QMessageBox::Yes)
            QTimer::singleShot(0, this, &MeterSetupActions::take);
    });
    // question is a QPointer, so it becomes null once the box deletes itself on close.
    question = box;
    box->show();
}

void MeterSetupActions::take()
{
    const QString title = tr("Take the meter's users and programs");
    const Pages shown = pages();
    ComExchange *exchange = shown.exchange;
    // take() is also reached straight from the exchange page's request, so the checks that
    // propose() made are repeated here.
    if (!exchange->meterSetupReceived()) {
        QMessageBox::information(window, title,
                                 tr("The meter's users and programs arrive with a complete synchronization. "
                                    "Synchronize first."),
                                 QMessageBox::Ok);
        return;
    }
    // A row still being typed lives only in its page's model, which is read again afterwards.
    if (!shown.users->valid || !shown.programs->valid) {
        QMessageBox::warning(window, title, tr("Finish the user or program being typed first."), QMessageBox::Ok);
        return;
    }
    const MeterSetupImport::Outcome outcome =
        MeterSetupImport::take(database(), exchange->userList, exchange->programList);
    shown.users->loadData();
    shown.programs->loadData();
    shown.plans->progAdd();
    // The box is Information when the outcome was written and Critical otherwise; describe()
    // supplies its text.
    QMessageBox box(outcome.written ? QMessageBox::Information : QMessageBox::Critical, title,
                    MeterSetupImport::describe(outcome), QMessageBox::Ok, window);
    box.exec();
}

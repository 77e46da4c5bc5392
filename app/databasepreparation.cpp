#include "databasepreparation.h"

#include "store/valuesummary.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace {
// While the program holds a transaction (a synchronisation), the next try waits this long.
constexpr int BusyRetryMs = 200;
}

DatabasePreparation::DatabasePreparation(QSqlDatabase db, QStatusBar *statusBar, QObject *parent)
    : QObject(parent)
    , preparer(std::make_unique<ValueSummaryPreparer>(db))
    , bar(statusBar)
{
    timer.setSingleShot(false);
    connect(&timer, &QTimer::timeout, this, &DatabasePreparation::nextStep);
}

DatabasePreparation::~DatabasePreparation() = default;

void DatabasePreparation::start()
{
    if (bar) {
        label = new QLabel(tr("Preparing the database..."));
        progressBar = new QProgressBar;
        progressBar->setRange(0, 1000);
        progressBar->setValue(0);
        progressBar->setMaximumWidth(240);
        bar->addPermanentWidget(label);
        bar->addPermanentWidget(progressBar);
    }
    // The first step waits until the window has been shown and painted.
    timer.start(0);
}

void DatabasePreparation::nextStep()
{
    const ValueSummaryPreparer::Outcome outcome = preparer->step();
    if (progressBar && preparer->total() > 0)
        progressBar->setValue(int(std::min<qint64>(preparer->done() * 1000 / preparer->total(), 1000)));
    switch (outcome) {
    case ValueSummaryPreparer::Progressed:
        timer.setInterval(0);
        break;
    case ValueSummaryPreparer::Busy:
        timer.setInterval(BusyRetryMs);
        break;
    case ValueSummaryPreparer::Finished:
        end(true);
        break;
    case ValueSummaryPreparer::Failed:
        end(false);
        break;
    }
}

void DatabasePreparation::end(bool ok)
{
    timer.stop();
    delete label;
    delete progressBar;
    if (!ok && bar)
        bar->showMessage(tr("Preparing the database stopped: %1").arg(preparer->error()));
    emit finished(ok);
}

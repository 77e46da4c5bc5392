#include "databasepreparation.h"

#include "store/indexbuilder.h"
#include "store/sqlitedirect.h"
#include "store/valuesummary.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace {
// While the program holds a transaction (a synchronisation), the next try waits this long.
constexpr int BusyRetryMs = 200;
}

DatabasePreparation::DatabasePreparation(QSqlDatabase database, QStatusBar *statusBar, QObject *parent,
                                         bool indexesAside)
    : QObject(parent)
    , db(database)
    , indexesAside(indexesAside)
    , bar(statusBar)
{
    // Aside, the steps are made when the indexes are there.
    if (!indexesAside)
        preparer = std::make_unique<ValueSummaryPreparer>(database);
    timer.setSingleShot(false);
    connect(&timer, &QTimer::timeout, this, &DatabasePreparation::nextStep);
}

// The builder stops at once and rolls back the index under way.
DatabasePreparation::~DatabasePreparation() = default;

bool DatabasePreparation::hasIndexesToBuildAside(const QSqlDatabase &db)
{
    // The builder opens the file with the SQLite library linked here.
    return !SqliteDirect::sharedFile(db).isEmpty() && !ValueSummary::pending(db).indexStatements.isEmpty();
}

bool DatabasePreparation::hasWork() const
{
    return builder || (preparer && preparer->hasWork());
}

void DatabasePreparation::start()
{
    // The check of the counts that every start makes is too short to be worth a progress bar.
    if (bar && (indexesAside || hasWork())) {
        label = new QLabel(tr("Preparing the database..."));
        progressBar = new QProgressBar;
        progressBar->setRange(0, 1000);
        progressBar->setValue(0);
        progressBar->setMaximumWidth(240);
        bar->addPermanentWidget(label);
        bar->addPermanentWidget(progressBar);
    }
    if (indexesAside) {
        builder = std::make_unique<IndexBuilder>(db.databaseName(), ValueSummary::pending(db).indexStatements);
        // A statement gives no progress of its own: the bar moves by whole indexes, and shows
        // that work goes on while one is being built.
        if (progressBar)
            progressBar->setRange(0, 0);
        connect(builder.get(), &IndexBuilder::indexBuilt, this, [this](int built, int total) {
            if (label)
                label->setText(tr("Preparing the database...") + QStringLiteral(" %1/%2").arg(built).arg(total));
        });
        connect(builder.get(), &QThread::finished, this, &DatabasePreparation::indexesBuilt);
        builder->start(QThread::LowPriority);
        return;
    }
    // The first step waits until the window has been shown and painted.
    timer.start(0);
}

void DatabasePreparation::indexesBuilt()
{
    // Whatever the builder could not do (another program held the file) the steps do here.
    preparer = std::make_unique<ValueSummaryPreparer>(db);
    if (progressBar) {
        progressBar->setRange(0, 1000);
        progressBar->setValue(0);
    }
    timer.start(0);
    builder.reset();
    emit indexesReady();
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

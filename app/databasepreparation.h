#pragma once
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <memory>

class IndexBuilder;
class QLabel;
class QProgressBar;
class QStatusBar;
class ValueSummaryPreparer;

// Prepares an older data.db after the window is shown, a short step at a time between the
// program's events, with its progress in the status bar. The program answers from the records
// meanwhile; closing the window keeps what is done, and the next start goes on from there.
//
// Missing indexes of data.db come first, built aside (see IndexBuilder) when the preparation is
// made with indexesAside (only where hasIndexesToBuildAside() said so); indexesReady() says when
// the program's connection may be used again.
class DatabasePreparation : public QObject
{
    Q_OBJECT
public:
    DatabasePreparation(QSqlDatabase db, QStatusBar *statusBar, QObject *parent = nullptr, bool indexesAside = false);
    ~DatabasePreparation() override;

    // Whether the database lacks indexes that can be built aside: data.db only.
    static bool hasIndexesToBuildAside(const QSqlDatabase &db);

    void start();
    bool isRunning() const { return timer.isActive() || builder != nullptr; }
    // True while the indexes are being built aside.
    bool buildingIndexes() const { return builder != nullptr; }
    // True while more than the check of the counts is left to do.
    bool hasWork() const;

signals:
    void indexesReady();
    void finished(bool ok);

private:
    void nextStep();
    void end(bool ok);
    void indexesBuilt();

    QSqlDatabase db;
    std::unique_ptr<IndexBuilder> builder;
    bool indexesAside = false;

    std::unique_ptr<ValueSummaryPreparer> preparer;
    QTimer timer;
    QPointer<QStatusBar> bar;
    QPointer<QLabel> label;
    QPointer<QProgressBar> progressBar;
};

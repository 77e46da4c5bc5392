#pragma once
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <memory>

class QLabel;
class QProgressBar;
class QStatusBar;
class ValueSummaryPreparer;

// Prepares an older data.db after the window is shown, a short step at a time between the
// program's events, with its progress in the status bar. The program answers from the records
// meanwhile; closing the window keeps what is done, and the next start goes on from there.
class DatabasePreparation : public QObject
{
    Q_OBJECT
public:
    DatabasePreparation(QSqlDatabase db, QStatusBar *statusBar, QObject *parent = nullptr);
    ~DatabasePreparation() override;

    void start();
    bool isRunning() const { return timer.isActive(); }

signals:
    void finished(bool ok);

private:
    void nextStep();
    void end(bool ok);

    std::unique_ptr<ValueSummaryPreparer> preparer;
    QTimer timer;
    QPointer<QStatusBar> bar;
    QPointer<QLabel> label;
    QPointer<QProgressBar> progressBar;
};

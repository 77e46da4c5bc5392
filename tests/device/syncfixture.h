#pragma once
// The main window with the real engine and the simulated meter behind its port, for the
// synchronisation and download tests.
#include "app/mainwindow.h"
#include "device/comexchange.h"
#include "device/framecodec.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "records/recordmanage.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

class SyncFixture
{
public:
    std::shared_ptr<SimulatedMeter> meter;
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;
    // Context of the tests' own connections to the engine; gone before the window is.
    std::unique_ptr<QObject> scope = std::make_unique<QObject>();

    explicit SyncFixture(SimulatedMeter::DataSet set = SimulatedMeter::DataSet::ReadyMade)
    {
        meter = std::make_shared<SimulatedMeter>(set);
        PortFactory::useSimulatedMeter(meter);
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
    }

    ~SyncFixture()
    {
        scope.reset();
        window.reset();
        {
            QSqlDatabase other = QSqlDatabase::database(QStringLiteral("sync-check"), false);
            if (other.isValid())
                other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sync-check"));
        PortFactory::useRealMeter();
    }

    // Builds the main window (after the test has filled data.db as it likes) and connects.
    bool open()
    {
        window = std::make_unique<MainWindow>();
        if (!window->startOk)
            return false;
        window->show();
        return connectMeter();
    }

    bool connectMeter()
    {
        if (!engine()->connected)
            window->connectAct->trigger();
        return QTest::qWaitFor([this] { return engine()->connected; }, 3000);
    }

    ComExchange *engine() const { return window->exchangePage; }

    // Runs the Synchronization button; returns once the dialog's modal loop has ended.
    void sync() { engine()->syncButton->click(); }

    // While the synchronisation runs: calls action once, as soon as condition holds.
    void when(std::function<bool()> condition, std::function<void()> action)
    {
        auto *poll = new QTimer(window.get());
        poll->setInterval(1);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, condition, action] {
            if (!condition())
                return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start();
    }

    // Presses Cancel of the running transfer's dialog, as the operator does.
    void pressCancel()
    {
        QProgressDialog *dialog = engine()->progress;
        QVERIFY(dialog);
        auto *button = dialog->findChild<QPushButton *>();
        QVERIFY(button);
        button->click();
    }

    // A second connection sees only what was committed.
    int committedRecords()
    {
        QSqlDatabase other = QSqlDatabase::database(QStringLiteral("sync-check"), false);
        if (!other.isValid()) {
            other = data->addConnection(QStringLiteral("sync-check"));
        }
        if (!other.isOpen() && !other.open())
            return -1;
        QSqlQuery q(other);
        return q.exec(QStringLiteral("select count(*) from value")) && q.next() ? q.value(0).toInt() : -1;
    }

    static int storedRecords()
    {
        QSqlQuery q(QStringLiteral("select count(*) from value"));
        return q.next() ? q.value(0).toInt() : -1;
    }

    static int distinctRecords()
    {
        QSqlQuery q(QStringLiteral("select count(*) from (select distinct vindex, TestDate, TestTime from value) as identities"));
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Records the meter handed out in answer to the record requests it logged; the last request
    // is left out when it was never answered.
    int recordsAnswered(bool lastAnswered) const
    {
        const QList<SimulatedMeter::Request> asked = meter->requests(FrameCodec::Records, 0);
        const int total = int(meter->records().size());
        int sum = 0;
        for (int i = 0; i < asked.size() - (lastAnswered ? 0 : 1); ++i) {
            const int at = int(FrameCodec::readBe(asked.at(i).data, 0, 2));
            sum += qBound(0, total - at, 3);
        }
        return sum;
    }

    // The records the record page lists.
    int listedRecords() const
    {
        MySqlTableModel *model = window->recordPage->recordModel;
        while (model->canFetchMore())
            model->fetchMore();
        return model->rowCount();
    }

    // Every request after the first of this type and addition, by type.
    QList<quint8> typesAfter(int type, int addition) const
    {
        const QList<SimulatedMeter::Request> all = meter->requests();
        QList<quint8> types;
        bool seen = false;
        for (const SimulatedMeter::Request &r : all) {
            if (seen)
                types.append(r.type);
            else if (r.valid && r.type == type && r.addition == addition)
                seen = true;
        }
        return types;
    }
};

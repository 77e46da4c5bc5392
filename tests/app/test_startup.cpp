/*
 * Builds the main window over a provisioned test data folder and expects its startup to succeed.
 */
#include "app/mainwindow.h"
#include "app/startup.h"
#include "tests/support/testenv.h"
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void startsWithProvisionedData()
    {
        TestDataDir data;
        MainWindow w;
        QVERIFY(w.startOk);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"

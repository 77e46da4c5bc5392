#include "store/auditlog.h"
#include "store/platform.h"

#include <QProcess>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

// The calls into the operating system: the account the trail names, from the system's user
// database and not from the environment, the same from every thread at once.
class TestStorePlatform : public QObject
{
    Q_OBJECT

private:
    static QString systemAccount()
    {
        QProcess id;
        id.start(QStringLiteral("id"), {QStringLiteral("-un")});
        if (!id.waitForFinished(10000) || id.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    }

private slots:
    void accountNameIsTheSystems()
    {
        const QString expected = systemAccount();
        if (expected.isEmpty())
            QSKIP("the account has no name in the user database");
        const QByteArray saved = qgetenv("USER");
        qputenv("USER", "someone-else");
        const QString found = Platform::accountName();
        const QString logged = AuditLog::osUserName();
        qputenv("USER", saved);
        QCOMPARE(found, expected);
        QCOMPARE(logged, expected);
    }

    // Worker threads write trail entries while the window does: every one of them gets the name.
    void accountNameFromManyThreads()
    {
        const QString expected = systemAccount();
        if (expected.isEmpty())
            QSKIP("the account has no name in the user database");
        std::atomic_int wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    if (Platform::accountName() != expected)
                        ++wrong;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStorePlatform)
#include "test_store_platform.moc"

#pragma once
// Shared set-up of the record page tests: a provisioned data folder with records of our own.
#include "records/myitemdelegate.h"
#include "records/recordmanage.h"
#include "store/mysqltablemodel.h"
#include "tests/support/testenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtTest>
#include <algorithm>
#include <memory>

struct TestRecord
{
    int vindex = 0;
    QString user;
    QVariant plan = 1;
    int prog = 1;
    QString location;
    QString surface = QStringLiteral("Top");
    int result = 0;
    QString date;
    QString time = QStringLiteral("12:00:00");
};

// Runs a fixture's plain SQL. On a server it is written as a replica would write it (the test's
// connection is a superuser's), so that the server's triggers do not record the fixture as a
// change made outside the program: the tests look at the program's own entries.
template <typename Write>
void asFixture(Write write)
{
    const bool server = TestDataDir::onServer();
    QSqlQuery q;
    if (server && !(q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SET LOCAL session_replication_role = replica"))))
        qFatal("fixture transaction: %s", qPrintable(q.lastError().text()));
    write();
    if (server && !q.exec(QStringLiteral("COMMIT")))
        qFatal("fixture commit: %s", qPrintable(q.lastError().text()));
}

inline void insertRecordNow(const TestRecord &r);
inline void insertRecord(const TestRecord &r)
{
    asFixture([&] { insertRecordNow(r); });
}

inline void insertRecordNow(const TestRecord &r)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                             "Lower_ID, Upper_ID, TestTime, TestDate) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariantList values = {r.vindex, r.user, r.plan, r.prog, r.location, r.surface, r.result, 100 + r.vindex,
                                 150, 300, r.time, r.date};
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        qFatal("insert failed: %s", qPrintable(q.lastError().text()));
}

inline void execSql(const QString &sql)
{
    asFixture([&] {
        QSqlQuery q;
        if (!q.exec(sql))
            qFatal("%s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    });
}

// Column 0 of every row the model holds, fetching the rest of the result first.
inline QList<int> listedSerials(MySqlTableModel *model)
{
    while (model->canFetchMore())
        model->fetchMore();
    QList<int> serials;
    for (int row = 0; row < model->rowCount(); ++row)
        serials << model->index(row, 0).data().toInt();
    return serials;
}

inline QList<int> sorted(QList<int> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

inline QList<int> storedSerials()
{
    QSqlQuery q(QStringLiteral("select vindex from value order by vindex"));
    QList<int> serials;
    while (q.next())
        serials << q.value(0).toInt();
    return serials;
}

// A data folder, its database as the default connection and a record page over it.
class RecordPageFixture
{
public:
    void open()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
    }
    RecordManage *build(const QString &language = QStringLiteral("en"))
    {
        page = std::make_unique<RecordManage>();
        page->setLanguage(language);
        return page.get();
    }
    void close()
    {
        page.reset();
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<RecordManage> page;
};

#pragma once
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <functional>

class QPagedPaintDevice;

// "Corrective action report": the follow-ups of the failed tests of a date range on paper, each
// with its failed record, the action with who and when, the retest record and its result and who
// closed it when, under the totals, in the page frame every paper of the program shares.
class FollowupReport
{
    Q_DECLARE_TR_FUNCTIONS(FollowupReport)

public:
    QSqlDatabase db;
    QDate first;  // of the failed tests
    QDate last;
    QString location;  // only this test point location; empty: every one
    int overdueHours = 24;
    QDateTime printedAt = QDateTime::currentDateTime();

    struct Totals
    {
        qint64 all = 0;
        qint64 byStatus[5] = {};
        qint64 overdue = 0;
        qint64 withAction = 0;
        qint64 investigate = 0;
    };
    // Filled by render().
    Totals totals;
    int pageCount = 0;

    using Progress = std::function<bool(int, int)>;
    // The totals of the range; false when the database cannot be read.
    bool count();
    bool render(QPagedPaintDevice *device, const Progress &progress = {});
    // Replaces an existing file only once the new one is complete.
    bool writePdf(const QString &path, const Progress &progress = {});
};

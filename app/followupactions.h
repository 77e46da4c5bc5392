#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <functional>

class FollowupWindow;
class QAction;
class QTimer;
class QToolButton;
class QWidget;

// Option > "Follow-ups..." and the status bar's count of open and overdue follow-ups, which opens
// the same window. The count is read again after a synchronisation, after a change in the window
// and every minute, as a follow-up becomes overdue by the clock alone.
class FollowupActions : public QObject
{
    Q_OBJECT
public:
    FollowupActions(QWidget *window, std::function<QSqlDatabase()> database, std::function<bool()> mayClose,
                    QString dataDir);
    ~FollowupActions() override;

    QAction *followupsAct = nullptr;
    QToolButton *countButton = nullptr;
    QPointer<FollowupWindow> followupWindow;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    void showWindow();
    void updateCount();

private:
    QWidget *owner;
    std::function<QSqlDatabase()> database;
    std::function<bool()> mayClose;
    QString dataDir;
    QTimer *minute = nullptr;
};

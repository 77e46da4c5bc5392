#include "followupactions.h"

#include "records/followupwindow.h"
#include "reports/overviewfigures.h"
#include "store/followups.h"

#include <QAction>
#include <QTimer>
#include <QToolButton>

namespace {
// The newest window's actions feed the Overview; an older window closing leaves them in place.
const FollowupActions *overviewHookOwner = nullptr;
}

FollowupActions::FollowupActions(QWidget *window, std::function<QSqlDatabase()> db, std::function<bool()> may,
                                 QString folder)
    : QObject(window)
    , owner(window)
    , database(std::move(db))
    , mayClose(std::move(may))
    , dataDir(std::move(folder))
{
    followupsAct = new QAction(tr("Follow-ups..."), this);
    followupsAct->setStatusTip(tr("Show the follow-ups of failed tests: actions, retests and closing."));
    connect(followupsAct, &QAction::triggered, this, &FollowupActions::showWindow);
    countButton = new QToolButton;
    countButton->setAutoRaise(true);
    // A status bar button, like the tool bar's: taking the focus would end a cell being typed.
    countButton->setFocusPolicy(Qt::NoFocus);
    countButton->setToolTip(tr("Open the follow-ups"));
    connect(countButton, &QToolButton::clicked, this, &FollowupActions::showWindow);
    minute = new QTimer(this);
    minute->setInterval(60000);
    connect(minute, &QTimer::timeout, this, &FollowupActions::updateCount);
    minute->start();
    // The Overview counts the same open and overdue follow-ups as the status bar, by the same clock.
    overviewHookOwner = this;
    OverviewFigures::followUpReader() = [this](const QSqlDatabase &db) -> std::optional<OverviewFigures::FollowUps> {
        if (!db.isOpen() || !Followups::exists(db))
            return std::nullopt;
        const std::optional<Followups::Counts> counts =
            Followups::counts(db, clock(), Followups::Policy::fromSettings(dataDir).overdueHours);
        if (!counts)
            return std::nullopt;
        return OverviewFigures::FollowUps{counts->open, counts->overdue};
    };
}

FollowupActions::~FollowupActions()
{
    // The hook must not outlive the window whose clock and folder it reads.
    if (overviewHookOwner == this) {
        OverviewFigures::followUpReader() = nullptr;
        overviewHookOwner = nullptr;
    }
}

void FollowupActions::showWindow()
{
    const Followups::Policy policy = Followups::Policy::fromSettings(dataDir);
    if (!followupWindow) {
        followupWindow = new FollowupWindow(owner, database());
        followupWindow->setAttribute(Qt::WA_DeleteOnClose);
        followupWindow->setMayClose(mayClose);
        followupWindow->setClock(clock);
        connect(followupWindow, &FollowupWindow::changed, this, &FollowupActions::updateCount);
    }
    followupWindow->setPolicy(policy);
    followupWindow->show();
    followupWindow->raise();
    followupWindow->activateWindow();
}

void FollowupActions::updateCount()
{
    const QSqlDatabase db = database();
    const std::optional<Followups::Counts> counts =
        db.isOpen() && Followups::exists(db)
            ? Followups::counts(db, clock(), Followups::Policy::fromSettings(dataDir).overdueHours)
            : std::nullopt;
    countButton->setVisible(counts.has_value());
    if (!counts)
        return;
    countButton->setText(tr("Follow-ups: %1 open, %2 overdue").arg(counts->open).arg(counts->overdue));
    // Overdue work is the one thing here that should catch the eye.
    countButton->setStyleSheet(counts->overdue > 0 ? QStringLiteral("color: red") : QString());
    if (followupWindow)
        followupWindow->refresh();
}

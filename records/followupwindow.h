#pragma once
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QWidget>
#include <functional>

#include "store/followups.h"

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;

// The follow-ups as the window lists them: read lazily a few hundred rows at a time, so that a
// long list opens as fast as a short one; the age and whether a follow-up is overdue come from
// the clock given.
class FollowupModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    enum Column { Failed, Location, Surface, Rlu, Limits, User, Plan, Age, Action, Retest, Status, InARow, ColumnCount };

    explicit FollowupModel(QObject *parent = nullptr);
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setClock(std::function<QDateTime()> clock) { now = std::move(clock); }
    void setOverdueHours(int hours) { overdueHours = hours; }
    // Reads the list again with the filter.
    bool read(const QSqlDatabase &db, const Followups::Filter &filter);
    Followups::Item item(int row) const;

    static QString statusText(int status);
    static QString actionText(const QString &stored);
    static QString resultText(const QVariant &result);
    // "3 d 4 h", "5 h", "20 min".
    static QString ageText(qint64 seconds);
    // A stored UTC time in local time.
    static QString stampText(const QString &stored);

private:
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    int overdueHours = 24;
};

// Records the action taken: a pick, free text, who and when.
class FollowupActionDialog : public QDialog
{
    Q_OBJECT
public:
    // `person` is fixed in personal mode (whoever is logged in), a suggestion otherwise.
    FollowupActionDialog(QWidget *parent, const QString &person, bool personFixed, const QDateTime &now);
    QString action() const;
    QString text() const;
    QString person() const;
    QDateTime at() const;

    QComboBox *actionBox = nullptr;
    QLineEdit *textEdit = nullptr;
    QLineEdit *personEdit = nullptr;
    QDateTimeEdit *atEdit = nullptr;

private:
    void check();
    QPushButton *okButton = nullptr;
};

// Fails of an earlier range that have no follow-up (stored before follow-ups existed): the user
// ticks those to follow up.
class FollowupOpenDialog : public QDialog
{
    Q_OBJECT
public:
    FollowupOpenDialog(QWidget *parent, QSqlDatabase db, const Followups::Policy &policy);
    void find();
    // The ticked ones.
    QList<Followups::Unfollowed> chosen() const;

    QDateEdit *firstEdit = nullptr;
    QDateEdit *lastEdit = nullptr;
    QListWidget *list = nullptr;
    QPushButton *findButton = nullptr;

private:
    QSqlDatabase db;
    Followups::Policy policy;
    QList<Followups::Unfollowed> found;
};

// Option > "Follow-ups...": open follow-ups first, oldest first, with filters by status, date
// range and location; recording the action, closing, opening follow-ups for earlier fails and
// the "Corrective action report".
class FollowupWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FollowupWindow(QWidget *parent = nullptr, QSqlDatabase db = QSqlDatabase());

    void setClock(std::function<QDateTime()> clock);
    // Whether the person may close follow-ups (personal mode: a supervisor).
    void setMayClose(std::function<bool()> check) { mayClose = std::move(check); }
    void setPolicy(const Followups::Policy &p);

    void refresh();
    void recordAction();
    void closeFollowup();
    void openForEarlier();
    void exportReport();

    FollowupModel *model = nullptr;
    QTableView *view = nullptr;
    QComboBox *statusFilter = nullptr;
    QDateEdit *firstEdit = nullptr;
    QDateEdit *lastEdit = nullptr;
    QComboBox *locationFilter = nullptr;
    QPushButton *actionButton = nullptr;
    QPushButton *closeFollowupButton = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *reportButton = nullptr;
    QLabel *countLabel = nullptr;

signals:
    // A follow-up was opened, changed or closed here.
    void changed();

private:
    Followups::Filter filter() const;
    void fillLocations();
    int currentRow() const;
    void explain(Followups::Outcome outcome);

    QSqlDatabase db;
    Followups::Policy policy;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::function<bool()> mayClose = [] { return true; };
};

#pragma once
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <functional>

class ComExchange;
class PlanEdit;
class ProgramEdit;
class QMessageBox;
class UserEdit;

// "Take the meter's users and programs": the Exchange page's button, and the question put once
// per run after a synchronisation that found this PC's user and program tables empty (a fresh
// installation, whose first download would otherwise send the meter nothing).
class MeterSetupActions : public QObject
{
    Q_OBJECT
public:
    // The pages the actions work on; the window builds them anew after a restore, so they are
    // asked for each time.
    struct Pages
    {
        ComExchange *exchange = nullptr;
        UserEdit *users = nullptr;
        ProgramEdit *programs = nullptr;
        PlanEdit *plans = nullptr;
    };

    MeterSetupActions(QWidget *window, std::function<QSqlDatabase()> database, std::function<Pages()> pages);

    // Wires the pages the window has just built; called again whenever it builds them anew.
    void attach();

    // The question after a synchronisation while it is shown; not modal, so a user who looks at
    // the records first is not held up.
    QPointer<QMessageBox> question;

public slots:
    void take();
    void propose();

private:
    QWidget *window;
    std::function<QSqlDatabase()> database;
    std::function<Pages()> pages;
    bool proposed = false;
};

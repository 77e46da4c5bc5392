#pragma once
#include <QObject>
#include <QPointer>

class MainWindow;
class QMessageBox;

// "Take the meter's users and programs": the Exchange page's button, and the question put once
// per run after a synchronisation that found this PC's user and program tables empty (a fresh
// installation, whose first download would otherwise send the meter nothing).
class MeterSetupActions : public QObject
{
    Q_OBJECT
public:
    explicit MeterSetupActions(MainWindow *window);

    // Wires the pages the window has just built; called again whenever it builds them anew.
    void attach();

    // The question after a synchronisation while it is shown; not modal, so a user who looks at
    // the records first is not held up.
    QPointer<QMessageBox> question;

public slots:
    void take();
    void propose();

private:
    MainWindow *window;
    bool proposed = false;
};

#pragma once
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

// Answers the modal boxes and dialogs that production code shows, in the order they appear,
// so tests can walk the exact flows a user walks. Each step handles one new modal widget.
//
//   DialogAnswerer answers;
//   answers.pressMessageBox(QMessageBox::Yes);
//   page.removeButtonClicked();            // shows "Remove this item?" and gets Yes
//   QCOMPARE(answers.seen().at(0).text, "Remove this item?");
class DialogAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    using Handler = std::function<bool(QWidget *modal)>;

    explicit DialogAnswerer(QObject *parent = nullptr);
    ~DialogAnswerer() override;

    // Presses a standard button of the next QMessageBox.
    DialogAnswerer &pressMessageBox(QMessageBox::StandardButton button);
    // Types into the next QInputDialog and accepts it (or cancels it when accept is false).
    DialogAnswerer &answerInputDialog(const QString &text, bool accept = true);
    // Accepts (accept) or rejects the next modal dialog of any kind.
    DialogAnswerer &closeDialog(bool accept);
    // Any other handling; return true when the widget was dealt with.
    DialogAnswerer &then(Handler handler);

    // From now on also answers Yes, whenever it comes, to the separate confirmation that the
    // meter's users and programs be replaced by far fewer from the PC; it is not logged among
    // seen(). For tests whose PC tables are small by design and are not about that question.
    DialogAnswerer &confirmingSetupReplacement();

    // Every modal widget handled so far, in order.
    const QList<Seen> &seen() const { return log; }
    // Steps not yet used.
    int pending() const { return int(steps.size()); }
    // Waits until all steps are used or the time-out passes; true when all were used.
    bool waitDone(int timeoutMs = 5000);

private:
    void poll();

    QTimer timer;
    QList<Handler> steps;
    QList<Seen> log;
    QPointer<QWidget> lastHandled;
    bool confirmsSetupReplacement = false;
};

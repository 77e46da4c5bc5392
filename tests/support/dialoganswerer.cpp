/*
 * Answers modal widgets by polling every 20 ms for the active modal widget and handing each new
 * visible one to the first queued handler. A handler that returns true is used up and the widget
 * is logged. One that returns false stays first and is tried again on the next tick, so an
 * unexpected dialog holds up the queue until it closes. lastHandled keeps a widget that is still
 * closing from being answered twice.
 */
#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QtTest>

DialogAnswerer::DialogAnswerer(QObject *parent)
    : QObject(parent)
{
    // The timer fires only while an event loop runs, so a test must spin one, as waitDone does
    // through qWaitFor.
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    timer.start();
}

DialogAnswerer::~DialogAnswerer() = default;

DialogAnswerer &DialogAnswerer::pressMessageBox(QMessageBox::StandardButton button)
{
    // Returning false here, for a widget of another kind or a box without that button, keeps the
    // step queued.
    return then([button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        QAbstractButton *b = box->button(button);
        if (!b)
            return false;
        b->click();
        return true;
    });
}

DialogAnswerer &DialogAnswerer::answerInputDialog(const QString &text, bool accept)
{
    return then([text, accept](QWidget *w) {
        auto *dialog = qobject_cast<QInputDialog *>(w);
        if (!dialog)
            return false;
        // The text is set before closing, so the caller's textValue reads it on return.
        dialog->setTextValue(text);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        return true;
    });
}

DialogAnswerer &DialogAnswerer::closeDialog(bool accept)
{
    return then([accept](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog)
            return false;
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        return true;
    });
}

DialogAnswerer &DialogAnswerer::then(Handler handler)
{
    steps.append(std::move(handler));
    return *this;
}

bool DialogAnswerer::waitDone(int timeoutMs)
{
    return QTest::qWaitFor([this] { return steps.isEmpty(); }, timeoutMs);
}

DialogAnswerer &DialogAnswerer::confirmingSetupReplacement()
{
    confirmsSetupReplacement = true;
    return *this;
}

void DialogAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // This check runs before the empty-queue check, so the confirmation is answered even when no
    // steps are queued. It never touches steps or log.
    if (confirmsSetupReplacement && modal && modal->isVisible() && modal != lastHandled) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->text().contains(QStringLiteral("replaces its users and programs"))) {
            lastHandled = modal;
            box->button(QMessageBox::Yes)->click();
            return;
        }
    }
    if (steps.isEmpty())
        return;
    if (!modal || !modal->isVisible() || modal == lastHandled)
        return;
    // The widget's details are captured before the handler runs, because the handler closes it.
    Seen s;
    s.className = QString::fromLatin1(modal->metaObject()->className());
    s.title = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        s.text = box->text();
        s.icon = box->icon();
    } else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
        s.text = input->labelText();
    }
    Handler step = steps.first();
    if (!step(modal))
        return;
    // The step is removed only after it reports success.
    steps.removeFirst();
    log.append(s);
    lastHandled = modal;
}

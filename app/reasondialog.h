#pragma once
#include "store/changereason.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QPushButton;

// Asks why a change is made before it is written: a few common reasons to pick, or one's own
// words. The picks are recorded in English whatever the language shown, so the trail reads the
// same on every PC; words typed are recorded as typed.
class ReasonDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReasonDialog(ChangeReason::Kind kind, QWidget *parent = nullptr);

    // The picks as recorded.
    static QStringList picks();

    QComboBox *reasonBox() const { return box; }
    QPushButton *okButton() const { return ok; }
    // The reason as recorded; empty while none is chosen or typed.
    QString reason() const;

    // Shows the dialog over parent; nothing when it was cancelled.
    static std::optional<QString> ask(ChangeReason::Kind kind, QWidget *parent);

private:
    QComboBox *box = nullptr;
    QPushButton *ok = nullptr;
};

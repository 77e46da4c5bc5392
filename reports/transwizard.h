#pragma once
#include <QWizard>

// The new-report wizard.
class TransWizard : public QWizard
{
    Q_OBJECT
public:
    explicit TransWizard(QWidget *parent = nullptr);

signals:
    // Emitted when the user completes the wizard; the main window then computes the report.
    void finished();
};

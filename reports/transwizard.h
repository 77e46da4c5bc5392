#pragma once
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QWizard>
#include <QWizardPage>

class ReportAnalysis;
class QCalendarWidget;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

// First page: what the records are grouped by.
class TypePage : public QWizardPage
{
    Q_OBJECT
public:
    explicit TypePage(QWidget *parent = nullptr);

    bool validatePage() override;
    int nextId() const override;

    QRadioButton *locationButton = nullptr;
    QRadioButton *planButton = nullptr;
    QRadioButton *userButton = nullptr;
    int reportKind = 0;
};

// Second page: the name of the statistics file, or none.
class IntroPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit IntroPage(QWidget *parent = nullptr);

    bool validatePage() override;
    int nextId() const override;

    QLineEdit *nameEdit = nullptr;
    QRadioButton *noSaveButton = nullptr;
    QString fileName;
    bool noSave = false;
};

// Third page: the range and its division into periods.
class DatePage : public QWizardPage
{
    Q_OBJECT
public:
    explicit DatePage(QWidget *parent = nullptr);

    bool validatePage() override;
    int nextId() const override;

    QComboBox *periodKindBox = nullptr;
    QComboBox *periodCountBox = nullptr;
    QDateEdit *startEdit = nullptr;
    QDateEdit *endEdit = nullptr;
    QDate startDate;
    QDate endDate;
    int periodKind = 0;
    int periodCount = 0;

public slots:
    void periodTypeChange(int index);
    void periodChange(int);
    void periodChange(QDate date);

private:
    QCalendarWidget *makeCalendar() const;
    QLocale calendarLocale;
};

// Last page: confirmation.
class ConclusionPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit ConclusionPage(QWidget *parent = nullptr);

    bool validatePage() override;
    int nextId() const override;

    QLabel *label = nullptr;
};

// The new-report wizard. It only collects the choices; the main window computes the report when
// finished() arrives and then discards the wizard.
class TransWizard : public QWizard
{
    Q_OBJECT
public:
    explicit TransWizard(QWidget *parent = nullptr);

    // The translated word of the chosen report kind; empty for an unknown kind.
    Q_INVOKABLE QString GetTypePageString() const;

    // Counts the stored records for the choices and writes the statistics file. Returns its
    // path, or an empty string when no record matched; the user has then been told, with
    // messageParent as the parent of the box, and no file was written or removed. *made, when
    // given, gets the report as counted, for what its paper says besides the file.
    QString buildReport(QWidget *messageParent, const QSqlDatabase &db, const QString &dataDir,
                        const QString &reportDir, ReportAnalysis *made = nullptr) const;

    QString fileName;
    QDate startDate;
    QDate endDate;
    DatePage *datePage = nullptr;
    IntroPage *introPage = nullptr;
    TypePage *typePage = nullptr;
    int reportKind = 0;
    int periodKind = 0;
    int periodCount = 1;
    bool noSave = false;

    // Report kind of the last default file name generated in this run of the program.
    static int lastReportKind;

signals:
    // Emitted once when the user completes the wizard, after the fields above are filled.
    // (Not QDialog::finished(int), which also fires on Cancel.)
    void finished();

public slots:
    void showNext();
    void finishIt();
};

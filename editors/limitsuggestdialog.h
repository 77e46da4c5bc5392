#pragma once
#include "editors/limitsuggestion.h"

#include <QDialog>
#include <QStringList>
#include <QVector>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class LimitChart;
class ProgramEdit;

// Lists every program with the statistics of its records in a date range and the limits they
// suggest; the ticked programs get the suggested limits through the program page, after a
// confirmation.
class LimitSuggestDialog : public QDialog
{
    Q_OBJECT
public:
    enum Column {
        Change,
        Location,
        Surface,
        Records,
        Mean,
        Deviation,
        Lower,
        Upper,
        SuggestedLower,
        SuggestedUpper,
        StoredResults,
        SuggestedResults,
        Remark,
        ColumnCount
    };

    explicit LimitSuggestDialog(ProgramEdit *page);

    // Exposed for tests that drive the window like a user.
    QDateEdit *fromEdit() const { return fromDate; }
    QDateEdit *toEdit() const { return toDate; }
    QTableWidget *table() const { return programTable; }
    LimitChart *chart() const { return limitChart; }
    QPushButton *applyButton() const { return applyChanges; }
    // How often the records were read (once per range).
    int readCount() const { return reads; }

public slots:
    void recompute();

private slots:
    void showProgram();
    void applyTicked();
    void tickChanged();

private:
    struct Row
    {
        QStringList key;  // Location, Surface, Lower, Upper as stored
        LimitSuggestion::Suggestion suggestion;
        bool changeable = false;
    };

    ProgramEdit *page;
    QDateEdit *fromDate = nullptr;
    QDateEdit *toDate = nullptr;
    QLabel *status = nullptr;
    QTableWidget *programTable = nullptr;
    LimitChart *limitChart = nullptr;
    QPushButton *applyChanges = nullptr;
    QVector<Row> rows;
    int reads = 0;
};

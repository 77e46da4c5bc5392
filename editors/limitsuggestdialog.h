#pragma once
#include "editors/limitsuggestion.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QVector>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class LimitChart;
class ProgramEdit;

// Lists every program with the statistics of its records in a date range and the limits they
// suggest by each method side by side, on all records or the Pass records only; the ticked programs
// get the chosen method's limits through the program page, after a confirmation, and the change's
// audit entry records what they were worked out from.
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
        ByMeanSd,  // each method's lower and upper, side by side
        ByLogScale,
        ByPercentile50,
        ByPercentile75,
        Remark,
        ColumnCount
    };

    explicit LimitSuggestDialog(ProgramEdit *page);

    // Exposed for tests that drive the window like a user.
    QDateEdit *fromEdit() const { return fromDate; }
    QDateEdit *toEdit() const { return toDate; }
    // Items in the order of LimitSuggestion::Baseline and LimitSuggestion::Method.
    QComboBox *baselineCombo() const { return baselineBox; }
    QComboBox *methodCombo() const { return methodBox; }
    QTableWidget *table() const { return programTable; }
    LimitChart *chart() const { return limitChart; }
    QPushButton *applyButton() const { return applyChanges; }
    // How often the records were read (once per range).
    int readCount() const { return reads; }

    // Sizes the dialog to fit `available` (a screen's geometry less its task bars) with room for
    // the window frame: the table and the chart share what there is and scroll, whatever the
    // number of programs. Done for the dialog's screen when it is made.
    void fitInto(const QRect &available);
    // What the window frame is assumed to add before the window manager tells.
    static constexpr int frameTop = 40;
    static constexpr int frameSide = 10;
    // The changes listed in the confirmation itself; the rest go into its details, which scroll.
    static constexpr int listedChanges = 12;

public slots:
    void recompute();
    // The table anew from the records already read (a baseline or method chosen).
    void refill();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void showProgram();
    void applyTicked();
    void tickChanged();

private:
    struct Row
    {
        QStringList key;  // Location, Surface, Lower, Upper as stored
        LimitSuggestion::Suggestion suggestion;  // by the chosen method
        QVector<LimitSuggestion::Suggestion> byMethod;  // every method, in the order of Method
        bool changeable = false;
    };

    ProgramEdit *page;
    QDateEdit *fromDate = nullptr;
    QDateEdit *toDate = nullptr;
    QComboBox *baselineBox = nullptr;
    QComboBox *methodBox = nullptr;
    QLabel *status = nullptr;
    QTableWidget *programTable = nullptr;
    LimitChart *limitChart = nullptr;
    QSplitter *split = nullptr;
    bool shared = false;
    QPushButton *applyChanges = nullptr;
    QVector<Row> rows;
    QHash<LimitSuggestion::TestPoint, QVector<LimitSuggestion::Tally>> tallies;
    bool readOk = true;
    QString readError;
    int reads = 0;
};

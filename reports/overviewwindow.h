#pragma once
#include "overviewfigures.h"

#include <QDate>
#include <QSqlDatabase>
#include <QWidget>
#include <functional>

class OverviewChart;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

// The site at a glance: the pass rate per month, the test points that fail most, the meters'
// last synchronisations. Not modal; the main window keeps one.
class OverviewWindow : public QWidget
{
    Q_OBJECT
public:
    OverviewWindow(QWidget *parent, const QSqlDatabase &db);

    // Where the window takes the current date from: the default range ends on it.
    std::function<QDate()> today = &QDate::currentDate;

    // Reads the figures of the range shown again.
    void refresh();
    // Sets the range and reads its figures.
    void setRange(const QDate &first, const QDate &last);
    // The default range: the last twelve months, this one included.
    static QDate defaultFirstDay(const QDate &today);

    const OverviewFigures &figures() const { return shown; }
    bool writePdf(const QString &path);

    QDateEdit *fromEdit = nullptr;
    QDateEdit *toEdit = nullptr;
    QComboBox *choiceBox = nullptr;
    OverviewChart *chart = nullptr;
    QTableWidget *worstTable = nullptr;
    QTableWidget *syncTable = nullptr;
    QLabel *followUpLabel = nullptr;
    QLabel *sourceLabel = nullptr;
    QPushButton *pdfButton = nullptr;

signals:
    // A test point was clicked: the records of that location in the range.
    void testPointChosen(const QString &location, const QDate &first, const QDate &last);

public slots:
    void exportPdf();

private:
    void fill();
    void fillChoices();
    void openTestPoint(int row);

    QSqlDatabase db;
    OverviewFigures shown;
};

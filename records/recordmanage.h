#pragma once
#include "reports/signing.h"
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class MySqlTableModel;
class MyItemDelegate;
class QComboBox;
class QDateEdit;
class QItemSelection;
class QLabel;
class QMenu;
class QPoint;
class QSqlTableModel;
class QTableView;
class QTimer;
class QAction;
class RecordListReport;

// The Record tab: lists, filters, corrects and deletes the stored test records.
class RecordManage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordManage(QWidget *parent = nullptr);

    // Stores the language code and builds the page.
    void setLanguage(const QString &language);
    MySqlTableModel *model() const { return recordModel; }

    // Writes a correction still being typed, or typed but not yet written, to the database, as
    // moving to another row would. On failure the user is told, the correction stays on screen
    // and false is returned; when closing, the user may choose to leave it (true then).
    bool saveCorrection(bool closing = false);

    // Where the page takes the current date from; the end of the date range follows it.
    std::function<QDate()> currentDate = &QDate::currentDate;

    QTableView *recordView = nullptr;
    QMenu *recordMenu = nullptr;
    // The list on paper; offered whatever the privilege, unlike Delete.
    QMenu *outputMenu = nullptr;
    // A selection without the privilege: its history and the list on paper.
    QMenu *selectionMenu = nullptr;
    QAction *historyAction = nullptr;
    QAction *printAction = nullptr;
    QAction *pdfAction = nullptr;
    // "Sign...": in the menus beside "Export PDF..." with personal accounts.
    QAction *signAction = nullptr;
    QDateEdit *startDateEdit = nullptr;
    QDateEdit *endDateEdit = nullptr;
    QComboBox *locationFilter = nullptr;
    QComboBox *planFilter = nullptr;
    QComboBox *userFilter = nullptr;
    MyItemDelegate *delegate = nullptr;
    // How many records the list holds for the filter in force, and their pass / caution / fail
    // totals; counted once the listing has settled, not while it is being read.
    QLabel *countLabel = nullptr;
    MySqlTableModel *recordModel = nullptr;
    QSqlTableModel *planModel = nullptr;
    QSqlTableModel *userModel = nullptr;
    QSqlTableModel *programModel = nullptr;
    QStringList surfaces;
    QStringList locations;
    QStringList planNames;
    QStringList userNames;
    QSqlDatabase db;
    QString language;

public slots:
    // Re-reads the records with the filter in force and the lookup tables behind the editors.
    void refresh();
    // Lets go of the listing's open statement; the rows are read again by refresh(). For a
    // synchronisation, whose records are stored on another connection that must commit.
    void releaseListing();
    // The synchronisation that releaseListing() made way for is over.
    void synchronisationEnded();
    void contextMenuPop(const QPoint &pos);
    void dateChanged(const QDate &date);
    void onFilterChanged(int index);
    void onFilterEdited(const QString &text);
    void headerSectionSelect(bool select);
    void showme();
    void deleteData();
    // Opens the History window on the entries about the current record.
    void showHistory();
    // The records as listed now (filter, order, visible columns) on a printer or in a PDF file.
    void printList();
    void exportPdf();
    // Lists the records of one location in [first, last], the other text filters cleared (a
    // test point chosen elsewhere, e.g. in the Overview).
    void showLocation(const QString &location, const QDate &first, const QDate &last);
    // Asks for a file name and signs the list as it stands into it.
    void signPdf();

public:
    // Signs the list as it stands into path (the signer is asked).
    Signing::Outcome signTo(const QString &path);
    // What printList() and exportPdf() put on paper, as the list stands now.
    RecordListReport listReport();
    bool writePdf(const QString &path);

private:
    Signing::Writer signedWriter();
    // Moves the end of the allowed date range on to the current date once the day has changed,
    // and the end date with it when it stood at the old today. True when the end date moved.
    bool followToday();
    void scheduleDayCheck();
    void updateCounts();
    // When the last correction was refused because its record was changed or removed elsewhere
    // since the page read it: drops the correction, says so, reads the records again; true then.
    bool dropCorrectionChangedElsewhere();
    void applyFilter();
    void runFilter();
    void setHeaderLabels();
    void applyColumnVisibility();
    // Deletes the records shown in the given model rows; returns how many were deleted.
    int deleteRows(QList<int> rows);

    QDate shownToday;
    QTimer *dayTimer = nullptr;
    bool synchronising = false;
    QTimer *countTimer = nullptr;
};

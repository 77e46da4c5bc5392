#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWidget>

class MySqlTableModel;
class MyItemDelegate;
class QComboBox;
class QDate;
class QDateEdit;
class QItemSelection;
class QMenu;
class QPoint;
class QSqlTableModel;
class QTableView;

// The Record tab: lists, filters, corrects and deletes the stored test records.
class RecordManage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordManage(QWidget *parent = nullptr);

    // Stores the language code and builds the page.
    void setLanguage(const QString &language);
    MySqlTableModel *model() const { return recordModel; }

    QTableView *recordView = nullptr;
    QMenu *recordMenu = nullptr;
    QDateEdit *startDateEdit = nullptr;
    QDateEdit *endDateEdit = nullptr;
    QComboBox *locationFilter = nullptr;
    QComboBox *planFilter = nullptr;
    QComboBox *userFilter = nullptr;
    MyItemDelegate *delegate = nullptr;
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
    void contextMenuPop(const QPoint &pos);
    void dateChanged(const QDate &date);
    void onFilterChanged(int index);
    void onFilterEdited(const QString &text);
    void headerSectionSelect(bool select);
    void showme();
    void deleteData();

private:
    void applyFilter();
    void runFilter();
    void setHeaderLabels();
    void applyColumnVisibility();
    // Deletes the records shown in the given model rows; returns how many were deleted.
    int deleteRows(QList<int> rows);
};

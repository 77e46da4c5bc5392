#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>
#include <QWidget>

#include "store/auditlog.h"

class QDateEdit;
class QIODevice;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The audit trail as the History window shows it: entries newest first, read lazily a few hundred
// at a time, event names translated and the administrator flag as a word.
class HistoryModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    enum Column { Number, Time, OsUser, Administrator, Version, Event, Subject, Details, Hash, ColumnCount };

    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The translated name of a stored event name (the name itself when it is unknown).
    static QString eventText(const QString &event);
    static QString administratorText(const QVariant &flag);
};

// Option > "History...": the audit trail with a date range and a text filter, "Verify" and a
// CSV export; the record page opens it on one record's entries ("Show history").
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget *parent = nullptr, QSqlDatabase db = QSqlDatabase());

    // Only the entries about one subject (a record), with a line saying which; empty for all.
    void setSubject(const QString &subject, const QString &description);

    HistoryModel *model() const { return historyModel; }
    // The statement the list shows, with its values bound, ready to run.
    QSqlQuery listQuery() const;
    // The CSV form of every entry the list shows (all of them, not only those read so far), by
    // the table export's rules; *rows counts the entries written. False when a write failed.
    bool writeCsv(QIODevice &out, qint64 *rows = nullptr) const;
    // What Verify says about a verification's result.
    static QString verificationText(const AuditLog::Verification &result);

    QTableView *view = nullptr;
    QDateEdit *startDateEdit = nullptr;
    QDateEdit *endDateEdit = nullptr;
    QLineEdit *textFilter = nullptr;
    QPushButton *verifyButton = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *subjectLabel = nullptr;

public slots:
    // Reads the entries again under the filters in force.
    void refresh();
    void verify();
    void exportCsv();

private slots:
    void dateChanged();

private:
    QStringList headerLabels() const;
    void setHeaderLabels();

    QSqlDatabase db;
    bool columnsSized = false;
    HistoryModel *historyModel = nullptr;
    QString subject;
    // Like the record page, the first listing holds every entry; the dates apply once changed.
    bool datesApply = false;
};

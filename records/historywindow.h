#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>
#include <QWidget>

#include "records/historyreport.h"
#include "reports/signing.h"
#include "store/auditlog.h"

class QDateEdit;
class QIODevice;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The audit trail as the History window shows it: entries newest first, read lazily a few hundred
// at a time, times in local time, event names, subjects and details translated into sentences and
// the administrator flag as a word. Only the rows a view asks for are translated, so opening the
// window on a long trail costs no more than reading its first rows.
class HistoryModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    // The person's and the server's columns come after the hashes, in every listing, whether the
    // table holds them or not (an empty text stands in for a column it lacks).
    enum Column {
        Number,
        Time,
        OsUser,
        Administrator,
        Version,
        Event,
        Subject,
        Details,
        PrevHash,
        Hash,
        Person,
        PersonRole,
        ServerTime,
        DbRole,
        ClientAddr,
        ColumnCount
    };

    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The translated name of a stored event name (the name itself when it is unknown).
    static QString eventText(const QString &event);
    static QString administratorText(const QVariant &flag);
    // "anna (supervisor)" with the role in the program's language; empty without a person.
    static QString personText(const QString &person, const QString &role);
    // "koravex_pc (10.0.0.9)": the database role and the client address the server stamped.
    static QString serverText(const QString &dbRole, const QString &clientAddress);
    // A stored time (UTC, ISO 8601) in local time; the stored text when it is not a time.
    static QString timeText(const QString &stored);
    // A stored subject in words ("program 3" with the program's location and surface, taken from
    // the entry's own details, as it was then).
    static QString subjectText(const QString &subject, const QString &details);
    // A stored details object (JSON) as translated text: a change as "Notes: 'pre' → 'post'", a
    // row as its values; the stored text when it is not an object.
    static QString detailsText(const QString &event, const QString &details);
    // Stored forms whose words in the program's language contain the text (case ignored), so
    // that the text filter finds what the window shows: event names, subject kinds ("user ")
    // and the names of fields in the details.
    static QStringList eventsMatching(const QString &text);
    static QStringList subjectKindsMatching(const QString &text);
    static QStringList fieldsMatching(const QString &text);
    static QStringList rolesMatching(const QString &text);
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
    // How many entries the list holds under the filters in force; -1 when it cannot be read.
    qint64 listCount() const;
    // The list on paper, as the window lists it.
    HistoryReport report() const;
    bool writePdf(const QString &path) const;
    // Signs the list as the window lists it into path (the signer is asked).
    Signing::Outcome signTo(const QString &path);
    // The CSV form of every entry the list shows (all of them, not only those read so far), by
    // the table export's rules; *rows counts the entries written. False when a write failed.
    // Times, subjects and details stay as stored, with each entry's PrevHash and Hash, so that
    // whoever receives the file can follow the links from entry to entry.
    bool writeCsv(QIODevice &out, qint64 *rows = nullptr) const;
    // What Verify says about a verification's result.
    static QString verificationText(const AuditLog::Verification &result);
    // Whether the trail holds the server's stamps (a server database; not data.db).
    bool hasServerColumns() const { return serverColumns; }

    QTableView *view = nullptr;
    QDateEdit *startDateEdit = nullptr;
    QDateEdit *endDateEdit = nullptr;
    QLineEdit *textFilter = nullptr;
    QPushButton *verifyButton = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *pdfButton = nullptr;
    // "Sign...": shown with personal accounts.
    QPushButton *signButton = nullptr;
    QLabel *subjectLabel = nullptr;

public slots:
    // Reads the entries again under the filters in force.
    void refresh();
    void verify();
    void exportCsv();
    void printList();
    void exportPdf();
    // Asks for a file name and signs the list into it.
    void signPdf();

private slots:
    void dateChanged();

private:
    // The listing's statement (ordered newest first, or a count) and its values, in order.
    QString listStatement(bool countOnly, QVariantList *values) const;
    QStringList headerLabels() const;
    void setHeaderLabels();
    void arrangeColumns();
    Signing::Writer signedWriter();

    QSqlDatabase db;
    // Which optional columns the table has, read once: a trail older than them, or data.db,
    // which the server never stamps, lacks some.
    bool personColumns = false;
    bool serverColumns = false;
    bool columnsSized = false;
    HistoryModel *historyModel = nullptr;
    QString subject;
    // Like the record page, the first listing holds every entry; the dates apply once changed.
    bool datesApply = false;
};

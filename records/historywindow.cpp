#include "historywindow.h"

#include "store/access.h"
#include "store/auditlog.h"
#include "store/sqldialect.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>
#include <iterator>
#include <utility>

namespace {

const QDate firstDay(2001, 1, 1);

// The stored event names, here so that the translation tools see them; the History window shows
// each in the language of the program (HistoryModel::eventText).
[[maybe_unused]] const char *const eventTexts[] = {
    QT_TRANSLATE_NOOP("HistoryModel", "record corrected"),
    QT_TRANSLATE_NOOP("HistoryModel", "record deleted"),
    QT_TRANSLATE_NOOP("HistoryModel", "user added"),
    QT_TRANSLATE_NOOP("HistoryModel", "user changed"),
    QT_TRANSLATE_NOOP("HistoryModel", "user removed"),
    QT_TRANSLATE_NOOP("HistoryModel", "program added"),
    QT_TRANSLATE_NOOP("HistoryModel", "program changed"),
    QT_TRANSLATE_NOOP("HistoryModel", "program removed"),
    QT_TRANSLATE_NOOP("HistoryModel", "plan added"),
    QT_TRANSLATE_NOOP("HistoryModel", "plan changed"),
    QT_TRANSLATE_NOOP("HistoryModel", "plan removed"),
    QT_TRANSLATE_NOOP("HistoryModel", "records stored"),
    QT_TRANSLATE_NOOP("HistoryModel", "synchronisation"),
    QT_TRANSLATE_NOOP("HistoryModel", "download to the meter"),
    QT_TRANSLATE_NOOP("HistoryModel", "firmware announced"),
    QT_TRANSLATE_NOOP("HistoryModel", "firmware sent"),
    QT_TRANSLATE_NOOP("HistoryModel", "remote command"),
    QT_TRANSLATE_NOOP("HistoryModel", "CSV export"),
    QT_TRANSLATE_NOOP("HistoryModel", "administrator login"),
    QT_TRANSLATE_NOOP("HistoryModel", "administrator log off"),
    QT_TRANSLATE_NOOP("HistoryModel", "development mode entered"),
    QT_TRANSLATE_NOOP("HistoryModel", "development mode left"),
    QT_TRANSLATE_NOOP("HistoryModel", "data restored"),
    QT_TRANSLATE_NOOP("HistoryModel", "trail missing"),
    QT_TRANSLATE_NOOP("HistoryModel", "logged in"),
    QT_TRANSLATE_NOOP("HistoryModel", "logged off"),
    QT_TRANSLATE_NOOP("HistoryModel", "login failed"),
    QT_TRANSLATE_NOOP("HistoryModel", "account added"),
    QT_TRANSLATE_NOOP("HistoryModel", "account changed"),
    QT_TRANSLATE_NOOP("HistoryModel", "password changed"),
    QT_TRANSLATE_NOOP("HistoryModel", "document signed"),
    QT_TRANSLATE_NOOP("HistoryModel", "follow-up opened"),
    QT_TRANSLATE_NOOP("HistoryModel", "follow-up action recorded"),
    QT_TRANSLATE_NOOP("HistoryModel", "follow-up retest linked"),
    QT_TRANSLATE_NOOP("HistoryModel", "follow-up closed"),
    QT_TRANSLATE_NOOP("HistoryModel", "changed outside the program"),
};

// Start of a local day in the stored form of the times (UTC, ISO 8601): text order is time order.
QString dayStart(const QDate &day)
{
    return QDateTime(day, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
}

}

HistoryWindow::HistoryWindow(QWidget *parent, QSqlDatabase database)
    : QWidget(parent, Qt::Window), db(database.isValid() ? database : QSqlDatabase::database())
{
    setWindowTitle(tr("History"));
    const QSqlRecord columns = db.record(QStringLiteral("audit"));
    personColumns = columns.indexOf(QStringLiteral("Person")) >= 0 && columns.indexOf(QStringLiteral("PersonRole")) >= 0;
    serverColumns = columns.indexOf(QStringLiteral("ServerTime")) >= 0 && columns.indexOf(QStringLiteral("DbRole")) >= 0
        && columns.indexOf(QStringLiteral("ClientAddr")) >= 0;
    // Dates are local days, as the times are shown.
    const QDate today = QDate::currentDate();
    startDateEdit = new QDateEdit(firstDay);
    endDateEdit = new QDateEdit(today);
    for (QDateEdit *edit : {startDateEdit, endDateEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDateRange(firstDay, today);
    }
    startDateEdit->setDate(firstDay);
    endDateEdit->setDate(today);
    textFilter = new QLineEdit;
    textFilter->setMinimumWidth(160);
    textFilter->setToolTip(tr("Enter a filter"));
    verifyButton = new QPushButton(tr("Verify"));
    exportButton = new QPushButton(tr("Export..."));
    printButton = new QPushButton(tr("Print..."));
    pdfButton = new QPushButton(tr("Export PDF..."));
    signButton = new QPushButton(tr("Sign..."));
    subjectLabel = new QLabel;
    subjectLabel->hide();

    view = new QTableView;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    historyModel = new HistoryModel(this);
    view->setModel(historyModel);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(tr("Date:")));
    filterRow->addWidget(startDateEdit);
    filterRow->addWidget(new QLabel(tr("-")));
    filterRow->addWidget(endDateEdit);
    filterRow->addStretch();
    filterRow->addWidget(new QLabel(tr("Text filter:")));
    filterRow->addWidget(textFilter);
    filterRow->addWidget(verifyButton);
    filterRow->addWidget(exportButton);
    filterRow->addWidget(printButton);
    filterRow->addWidget(pdfButton);
    filterRow->addWidget(signButton);
    closeButton = new QPushButton(tr("Close"));
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(subjectLabel);
    layout->addLayout(filterRow);
    layout->addWidget(view);
    layout->addLayout(closeRow);
    resize(1000, 600);
    // A window of its own has no dialog's Esc; it gets one, as the user expects of a list to look at.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    refresh();
    connect(startDateEdit, &QDateEdit::dateChanged, this, &HistoryWindow::dateChanged);
    connect(endDateEdit, &QDateEdit::dateChanged, this, &HistoryWindow::dateChanged);
    connect(textFilter, &QLineEdit::textChanged, this, &HistoryWindow::refresh);
    connect(verifyButton, &QPushButton::clicked, this, &HistoryWindow::verify);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    connect(printButton, &QPushButton::clicked, this, &HistoryWindow::printList);
    connect(pdfButton, &QPushButton::clicked, this, &HistoryWindow::exportPdf);
    connect(signButton, &QPushButton::clicked, this, &HistoryWindow::signPdf);
}

void HistoryWindow::setSubject(const QString &s, const QString &description)
{
    subject = s;
    subjectLabel->setText(description);
    subjectLabel->setVisible(!s.isEmpty());
    refresh();
}

QSqlQuery HistoryWindow::listQuery() const
{
    QVariantList values;
    QSqlQuery query(db);
    query.prepare(listStatement(false, &values));
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    return query;
}

qint64 HistoryWindow::listCount() const
{
    QVariantList values;
    QSqlQuery query(db);
    query.prepare(listStatement(true, &values));
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

QString HistoryWindow::listStatement(bool countOnly, QVariantList *boundValues) const
{
    // Every value typed or chosen is bound, never part of the statement's text. The text filter
    // matches entries that contain it anywhere; % and _ keep their LIKE meaning.
    QStringList terms;
    QVariantList values;
    if (!subject.isEmpty()) {
        terms << QStringLiteral("Subject = ?");
        values << subject;
    }
    if (datesApply) {
        terms << QStringLiteral("Time >= ? AND Time < ?");
        values << dayStart(startDateEdit->date()) << dayStart(endDateEdit->date().addDays(1));
    }
    const QString text = textFilter->text();
    if (!text.isEmpty()) {
        // Case does not matter, as with SQLite's LIKE, on a server too.
        QStringList any;
        QList<const char *> searched = {"Event", "Subject", "OsUser", "Details"};
        if (personColumns)
            searched << "Person";
        if (serverColumns)
            searched << "DbRole" << "ClientAddr";
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        for (const char *column : std::as_const(searched)) {
            any << SqlDialect::caseInsensitiveLike(db, QLatin1String(column), QStringLiteral("?"));
            values << pattern;
        }
        // What the window shows is translated: the words typed may be those of an event's name,
        // a subject's kind or a field in the program's language rather than the stored ones.
        // Only whole stored names are compared, so wildcards typed stay within the LIKE above.
        const QStringList events = HistoryModel::eventsMatching(text);
        if (!events.isEmpty()) {
            QStringList marks;
            for (const QString &event : events) {
                marks << QStringLiteral("?");
                values << event;
            }
            any << QStringLiteral("Event IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        for (const QString &kind : HistoryModel::subjectKindsMatching(text)) {
            any << QStringLiteral("Subject LIKE ?");
            values << kind + QLatin1Char('%');
        }
        for (const QString &field : HistoryModel::fieldsMatching(text)) {
            any << QStringLiteral("Details LIKE ?");
            values << QStringLiteral("%\"") + field + QStringLiteral("\"%");
        }
        // The role as the window words it, in the program's language.
        const QStringList roles = personColumns ? HistoryModel::rolesMatching(text) : QStringList();
        if (!roles.isEmpty()) {
            QStringList marks;
            for (const QString &role : roles) {
                marks << QStringLiteral("?");
                values << role;
            }
            any << QStringLiteral("PersonRole IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        terms << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // Newest first along the index on Time (which also orders by id), so the first rows come
    // without sorting the whole table.
    // Columns the table lacks are read as empty texts, so that every listing has the same columns.
    const QString personList = personColumns ? QStringLiteral("Person, PersonRole") : QStringLiteral("'', ''");
    const QString serverList =
        serverColumns ? QStringLiteral("ServerTime, DbRole, ClientAddr") : QStringLiteral("'', '', ''");
    QString statement = countOnly ? QStringLiteral("SELECT count(*) FROM audit")
                                  : QStringLiteral("SELECT id, Time, OsUser, Admin, Version, Event, Subject, Details, "
                                                   "PrevHash, Hash, %1, %2 FROM audit")
                                        .arg(personList, serverList);
    if (!terms.isEmpty())
        statement += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    if (!countOnly)
        statement += QStringLiteral(" ORDER BY Time DESC, id DESC");
    *boundValues = values;
    return statement;
}

QStringList HistoryWindow::headerLabels() const
{
    return {tr("No."),   tr("Time"),    tr("OS user"), tr("Administrator"), tr("Version"),
            tr("Event"), tr("Subject"), tr("Details"), tr("PrevHash"),      tr("Hash"),
            tr("Person"), tr("Role"),   tr("Server time"), tr("Database role"), tr("Client address")};
}

void HistoryWindow::setHeaderLabels()
{
    const QStringList labels = headerLabels();
    for (int column = 0; column < labels.size(); ++column)
        historyModel->setHeaderData(column, Qt::Horizontal, labels.at(column));
}

void HistoryWindow::arrangeColumns()
{
    // The header knows its sections only once the model has columns, and a new listing resets them.
    if (historyModel->columnCount() != HistoryModel::ColumnCount)
        return;
    // The link to the entry before is for the export; the window shows each entry's own hash.
    view->setColumnHidden(HistoryModel::PrevHash, true);
    // The person with the role in one column, beside the OS user; the server's stamps, where the
    // server made them, beside the PC's time and user, the address with the role.
    view->setColumnHidden(HistoryModel::PersonRole, true);
    view->setColumnHidden(HistoryModel::ClientAddr, true);
    view->setColumnHidden(HistoryModel::ServerTime, !serverColumns);
    view->setColumnHidden(HistoryModel::DbRole, !serverColumns);
    QHeaderView *header = view->horizontalHeader();
    header->moveSection(header->visualIndex(HistoryModel::ServerTime), header->visualIndex(HistoryModel::Time) + 1);
    header->moveSection(header->visualIndex(HistoryModel::Person), header->visualIndex(HistoryModel::OsUser) + 1);
    header->moveSection(header->visualIndex(HistoryModel::DbRole), header->visualIndex(HistoryModel::Person) + 1);
}

void HistoryWindow::refresh()
{
    // The window may outlive a log off; whoever is logged in now decides.
    signButton->setVisible(Access::personal());
    signButton->setEnabled(Signing::offered());
    QSqlQuery query = listQuery();
    query.exec();
    historyModel->setQuery(std::move(query));
    setHeaderLabels();
    arrangeColumns();
    if (!columnsSized && historyModel->columnCount() > 0) {
        columnsSized = true;
        // Sized once for what the columns hold (a time stamp, a short event name, the details in
        // a sentence) rather than measured: measuring would read every entry the lazy model holds back.
        const QFontMetrics metrics(view->font());
        auto chars = [&metrics](int n) { return metrics.horizontalAdvance(QLatin1Char('0')) * n + 16; };
        const int widths[] = {chars(7),  metrics.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 16,
                              chars(8), chars(6), chars(8), chars(16), chars(24), chars(48)};
        const QFontMetrics headerMetrics(view->horizontalHeader()->font());
        const QStringList labels = headerLabels();
        for (int column = 0; column < int(std::size(widths)); ++column)
            view->setColumnWidth(column, qMax(widths[column], headerMetrics.horizontalAdvance(labels.at(column)) + 24));
        const std::pair<int, int> later[] = {{HistoryModel::Person, chars(18)},
                                             {HistoryModel::ServerTime, widths[HistoryModel::Time]},
                                             {HistoryModel::DbRole, chars(22)}};
        for (const auto &[column, width] : later)
            view->setColumnWidth(column, qMax(width, headerMetrics.horizontalAdvance(labels.at(column)) + 24));
    }
}

void HistoryWindow::dateChanged()
{
    if (endDateEdit->date() < startDateEdit->date()) {
        QMessageBox::warning(this, tr("Warning"), tr("The date of start greater than end!"), QMessageBox::Ok);
        startDateEdit->setDate(firstDay);
        endDateEdit->setDate(endDateEdit->maximumDate());
        return;
    }
    datesApply = true;
    refresh();
}

QString HistoryWindow::verificationText(const AuditLog::Verification &result)
{
    using Fault = AuditLog::Verification::Fault;
    QString text;
    switch (result.fault) {
    case Fault::None:
        text = tr("The history is intact: %1 entries checked.").arg(result.entries);
        break;
    case Fault::Unreadable:
        return tr("The history cannot be read: %1").arg(result.error);
    case Fault::Missing:
        return tr("The history is broken at entry %1: an entry before it was removed or inserted.")
            .arg(result.firstBroken);
    case Fault::Link:
        return tr("The history is broken at entry %1: it does not follow the entry before it.").arg(result.firstBroken);
    case Fault::Content:
        return tr("The history is broken at entry %1: its content was changed.").arg(result.firstBroken);
    case Fault::TailMissing:
        return tr("The history is broken at entry %1: it and the entries after it were removed.")
            .arg(result.firstBroken);
    case Fault::Checkpoint:
        return tr("The history is broken at entry %1: it is not the entry a checkpoint recorded, so the history "
                  "up to it was rewritten.")
            .arg(result.firstBroken);
    case Fault::TrailMissing:
        return tr("The history is missing from the database.");
    }
    if (result.checkpoints > 0)
        text += QLatin1Char('\n') + tr("It agrees with %1 checkpoints.").arg(result.checkpoints);
    if (result.restartedAt > 0)
        text += QLatin1Char('\n')
            + tr("It was found missing or wound back once and goes on from entry %1.").arg(result.restartedAt);
    if (result.unchecked > 0)
        text += QLatin1Char('\n')
            + tr("The site key is not at hand: the links of all entries were checked, the content of %1 entries "
                 "could not be.")
                  .arg(result.unchecked);
    return text;
}

void HistoryWindow::verify()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const AuditLog::Verification result = AuditLog::verify(db);
    // A trail checked through is remembered outside the database, so that a later rewrite of what
    // was checked now shows.
    if (result.complete())
        AuditLog::checkpoint(db, QStringLiteral("verify"));
    QApplication::restoreOverrideCursor();
    if (result.intact())
        QMessageBox::information(this, tr("Verify"), verificationText(result), QMessageBox::Ok);
    else
        QMessageBox::critical(this, tr("Verify"), verificationText(result), QMessageBox::Ok);
}

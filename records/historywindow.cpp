#include "historywindow.h"

#include "records/csvsavedialog.h"

#include "store/sqldialect.h"

#include "store/auditlog.h"
#include "store/csvfield.h"
#include "store/paths.h"

#include <QApplication>
#include <QShortcut>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>
#include <iterator>

namespace {

const QDate firstDay(2001, 1, 1);

// The stored event names, here so that the translation tools see them; the History window shows
// each in the language of the program.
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
};

// Start of a day in the stored form of the times (UTC, ISO 8601): text order is time order.
QString dayStart(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC).toString(Qt::ISODateWithMs);
}

}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole || !index.isValid())
        return value;
    if (index.column() == Event)
        return eventText(value.toString());
    if (index.column() == Administrator)
        return administratorText(value);
    return value;
}

QString HistoryModel::eventText(const QString &event)
{
    const QByteArray source = event.toUtf8();
    return QCoreApplication::translate("HistoryModel", source.constData());
}

QString HistoryModel::administratorText(const QVariant &flag)
{
    return flag.toInt() != 0 ? tr("Yes") : tr("No");
}

HistoryWindow::HistoryWindow(QWidget *parent, QSqlDatabase database)
    : QWidget(parent, Qt::Window), db(database.isValid() ? database : QSqlDatabase::database())
{
    setWindowTitle(tr("History"));
    // Dates are days in UTC, as the entries' times are.
    const QDate today = QDateTime::currentDateTimeUtc().date();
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
    filterRow->addWidget(new QLabel(tr("Date (UTC):")));
    filterRow->addWidget(startDateEdit);
    filterRow->addWidget(new QLabel(tr("-")));
    filterRow->addWidget(endDateEdit);
    filterRow->addStretch();
    filterRow->addWidget(new QLabel(tr("Text filter:")));
    filterRow->addWidget(textFilter);
    filterRow->addWidget(verifyButton);
    filterRow->addWidget(exportButton);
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
        for (const char *column : {"Event", "Subject", "OsUser", "Details"})
            any << SqlDialect::caseInsensitiveLike(db, QLatin1String(column), QStringLiteral("?"));
        terms << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        values << pattern << pattern << pattern << pattern;
    }
    // Newest first along the index on Time (which also orders by id), so the first rows come
    // without sorting the whole table.
    QString statement = QStringLiteral("SELECT id, Time, OsUser, Admin, Version, Event, Subject, Details, Hash "
                                       "FROM audit");
    if (!terms.isEmpty())
        statement += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    statement += QStringLiteral(" ORDER BY Time DESC, id DESC");
    QSqlQuery query(db);
    query.prepare(statement);
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    return query;
}

QStringList HistoryWindow::headerLabels() const
{
    return {tr("No."), tr("Time (UTC)"), tr("OS user"), tr("Administrator"), tr("Version"),
            tr("Event"), tr("Subject"), tr("Details"), tr("Hash")};
}

void HistoryWindow::setHeaderLabels()
{
    const QStringList labels = headerLabels();
    for (int column = 0; column < labels.size(); ++column)
        historyModel->setHeaderData(column, Qt::Horizontal, labels.at(column));
}

void HistoryWindow::refresh()
{
    QSqlQuery query = listQuery();
    query.exec();
    historyModel->setQuery(std::move(query));
    setHeaderLabels();
    if (!columnsSized && historyModel->columnCount() > 0) {
        columnsSized = true;
        // Sized once for what the columns hold (a time stamp, a short event name, the details in
        // JSON) rather than measured: measuring would read every entry the lazy model holds back.
        const QFontMetrics metrics(view->font());
        auto chars = [&metrics](int n) { return metrics.horizontalAdvance(QLatin1Char('0')) * n + 16; };
        const int widths[] = {chars(7),  metrics.horizontalAdvance(QStringLiteral("2026-12-31T23:59:59.999Z")) + 16,
                              chars(8), chars(6), chars(8), chars(16), chars(12), chars(48)};
        const QFontMetrics headerMetrics(view->horizontalHeader()->font());
        const QStringList labels = headerLabels();
        for (int column = 0; column < int(std::size(widths)); ++column)
            view->setColumnWidth(column, qMax(widths[column], headerMetrics.horizontalAdvance(labels.at(column)) + 24));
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

bool HistoryWindow::writeCsv(QIODevice &out, qint64 *rows) const
{
    qint64 written = 0;
    QByteArray buffer;
    const QStringList labels = headerLabels();
    for (int column = 0; column < labels.size(); ++column) {
        if (column > 0)
            buffer += ',';
        CsvField::appendText(buffer, labels.at(column));
    }
    buffer += "\r\n";
    bool ok = true;
    QSqlQuery query = listQuery();
    query.setForwardOnly(true);
    ok = query.exec();
    while (ok && query.next()) {
        for (int column = 0; column < HistoryModel::ColumnCount; ++column) {
            if (column > 0)
                buffer += ',';
            const QVariant value = query.value(column);
            if (column == HistoryModel::Event)
                CsvField::appendText(buffer, HistoryModel::eventText(value.toString()));
            else if (column == HistoryModel::Administrator)
                CsvField::appendText(buffer, HistoryModel::administratorText(value));
            else
                CsvField::appendCell(buffer, value);
        }
        buffer += "\r\n";
        ++written;
        if (buffer.size() >= (1 << 20)) {
            ok = out.write(buffer) == buffer.size();
            buffer.clear();
        }
    }
    if (ok)
        ok = out.write(buffer) == buffer.size();
    if (rows)
        *rows = written;
    return ok;
}

void HistoryWindow::exportCsv()
{
    const QString name = CsvSaveDialog::fileName(this, tr("Save the history to disk..."),
                                                 Paths::reportFolder(Paths::dataFolder()));
    if (name.isEmpty())
        return;
    QFile file(name);
    qint64 rows = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writeCsv(file, &rows) || !file.flush()) {
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
        return;
    }
    file.close();
    AuditLog::record(db, QString::fromLatin1(AuditLog::Event::csvExport), QString(),
                     QJsonObject{{QStringLiteral("table"), QStringLiteral("audit")},
                                 {QStringLiteral("file"), QFileInfo(name).absoluteFilePath()},
                                 {QStringLiteral("rows"), rows}});
    AuditLog::checkpoint(db, QStringLiteral("export"));
}

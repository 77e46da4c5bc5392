#include "historywindow.h"

#include "store/signatures.h"

#include "records/csvsavedialog.h"
#include "pageprogress.h"

#include "store/sqldialect.h"

#include "store/access.h"
#include "store/auditlog.h"
#include "store/csvfield.h"
#include "store/paths.h"

#include <QApplication>
#include <QShortcut>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>
#include <iterator>
#include <utility>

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

// The kinds of subject, stored as "<kind> <what>": the window shows the kind in the language of
// the program.
struct SubjectKind
{
    const char *stored;
    const char *text;
};
const SubjectKind subjectKinds[] = {
    {"user", QT_TRANSLATE_NOOP("HistoryModel", "user %1")},
    {"program", QT_TRANSLATE_NOOP("HistoryModel", "program %1")},
    {"plan", QT_TRANSLATE_NOOP("HistoryModel", "plan %1")},
    {"record", QT_TRANSLATE_NOOP("HistoryModel", "record %1")},
    {"account", QT_TRANSLATE_NOOP("HistoryModel", "account %1")},
    {"document", QT_TRANSLATE_NOOP("HistoryModel", "document %1")},
};

// The names of the fields the entries' details hold, as the window shows them. The columns of
// records, users, programs and plans come first, in the tables' order, which is also the order
// a row's values are listed in.
struct FieldName
{
    const char *stored;
    const char *text;
};
const FieldName fieldNames[] = {
    {"vindex", QT_TRANSLATE_NOOP("HistoryModel", "SerialMac")},
    {"UserID", QT_TRANSLATE_NOOP("HistoryModel", "User")},
    {"PlanName", QT_TRANSLATE_NOOP("HistoryModel", "Plan")},
    {"Prog", QT_TRANSLATE_NOOP("HistoryModel", "Program")},
    {"Name", QT_TRANSLATE_NOOP("HistoryModel", "Name")},
    {"Location", QT_TRANSLATE_NOOP("HistoryModel", "Location")},
    {"Surface", QT_TRANSLATE_NOOP("HistoryModel", "Surface")},
    {"Result", QT_TRANSLATE_NOOP("HistoryModel", "Result")},
    {"RLU", QT_TRANSLATE_NOOP("HistoryModel", "RLU")},
    {"Lower_ID", QT_TRANSLATE_NOOP("HistoryModel", "Lower")},
    {"Upper_ID", QT_TRANSLATE_NOOP("HistoryModel", "Upper")},
    {"TestTime", QT_TRANSLATE_NOOP("HistoryModel", "Time")},
    {"TestDate", QT_TRANSLATE_NOOP("HistoryModel", "Date")},
    {"Programs", QT_TRANSLATE_NOOP("HistoryModel", "Programs")},
    {"Notes", QT_TRANSLATE_NOOP("HistoryModel", "Notes")},
    {"number", QT_TRANSLATE_NOOP("HistoryModel", "Number")},
    {"meter", QT_TRANSLATE_NOOP("HistoryModel", "Meter")},
    {"received", QT_TRANSLATE_NOOP("HistoryModel", "Received")},
    {"stored", QT_TRANSLATE_NOOP("HistoryModel", "Stored")},
    {"duplicates", QT_TRANSLATE_NOOP("HistoryModel", "Duplicates")},
    {"skippedDeleted", QT_TRANSLATE_NOOP("HistoryModel", "Skipped as deleted")},
    {"cleared", QT_TRANSLATE_NOOP("HistoryModel", "Meter cleared")},
    {"users", QT_TRANSLATE_NOOP("HistoryModel", "Users")},
    {"plans", QT_TRANSLATE_NOOP("HistoryModel", "Plans")},
    {"reason", QT_TRANSLATE_NOOP("HistoryModel", "Reason")},
    {"programs", QT_TRANSLATE_NOOP("HistoryModel", "Programs")},
    {"records", QT_TRANSLATE_NOOP("HistoryModel", "Records")},
    {"size", QT_TRANSLATE_NOOP("HistoryModel", "Size")},
    {"packets", QT_TRANSLATE_NOOP("HistoryModel", "Packets")},
    {"versions", QT_TRANSLATE_NOOP("HistoryModel", "Versions")},
    {"sha256", QT_TRANSLATE_NOOP("HistoryModel", "SHA-256")},
    {"command", QT_TRANSLATE_NOOP("HistoryModel", "Command")},
    {"table", QT_TRANSLATE_NOOP("HistoryModel", "Table")},
    {"file", QT_TRANSLATE_NOOP("HistoryModel", "File")},
    {"rows", QT_TRANSLATE_NOOP("HistoryModel", "Rows")},
    {"paper", QT_TRANSLATE_NOOP("HistoryModel", "Paper")},
    {"meaning", QT_TRANSLATE_NOOP("HistoryModel", "Meaning")},
    {"range", QT_TRANSLATE_NOOP("HistoryModel", "Range")},
    {"signed at", QT_TRANSLATE_NOOP("HistoryModel", "Signed at")},
    {"operation", QT_TRANSLATE_NOOP("HistoryModel", "Operation")},
    {"first rows", QT_TRANSLATE_NOOP("HistoryModel", "First rows")},
    {"before", QT_TRANSLATE_NOOP("HistoryModel", "Before")},
    {"after", QT_TRANSLATE_NOOP("HistoryModel", "After")},
    {"backup trail head", QT_TRANSLATE_NOOP("HistoryModel", "Last entry of the backup")},
    {"found", QT_TRANSLATE_NOOP("HistoryModel", "Found")},
    {"last entry found", QT_TRANSLATE_NOOP("HistoryModel", "Last entry found")},
    {"last checkpoint", QT_TRANSLATE_NOOP("HistoryModel", "Last checkpoint")},
    {"entry", QT_TRANSLATE_NOOP("HistoryModel", "Entry")},
    {"hash", QT_TRANSLATE_NOOP("HistoryModel", "Hash")},
    {"time", QT_TRANSLATE_NOOP("HistoryModel", "Time")},
    {"source", QT_TRANSLATE_NOOP("HistoryModel", "Source")},
    {"role", QT_TRANSLATE_NOOP("HistoryModel", "Role")},
    {"enabled", QT_TRANSLATE_NOOP("HistoryModel", "Enabled")},
    {"must change password", QT_TRANSLATE_NOOP("HistoryModel", "Must change password")},
    {"locked", QT_TRANSLATE_NOOP("HistoryModel", "Locked")},
    {"unlocked", QT_TRANSLATE_NOOP("HistoryModel", "Unlocked")},
    {"failed attempts", QT_TRANSLATE_NOOP("HistoryModel", "Failed attempts")},
    {"password reset", QT_TRANSLATE_NOOP("HistoryModel", "Password reset")},
    {"during", QT_TRANSLATE_NOOP("HistoryModel", "During")},
    {"followup", QT_TRANSLATE_NOOP("HistoryModel", "Follow-up")},
    {"previous", QT_TRANSLATE_NOOP("HistoryModel", "Previous follow-up")},
    {"retest", QT_TRANSLATE_NOOP("HistoryModel", "Retest")},
    {"passed", QT_TRANSLATE_NOOP("HistoryModel", "Passed")},
    {"action", QT_TRANSLATE_NOOP("HistoryModel", "Action")},
    {"text", QT_TRANSLATE_NOOP("HistoryModel", "Text")},
    {"by", QT_TRANSLATE_NOOP("HistoryModel", "By")},
    {"at", QT_TRANSLATE_NOOP("HistoryModel", "At")},
    {"failed", QT_TRANSLATE_NOOP("HistoryModel", "Failed retests")},
};

QString fieldText(const QString &stored)
{
    for (const FieldName &field : fieldNames) {
        if (stored == QLatin1String(field.stored))
            return QCoreApplication::translate("HistoryModel", field.text);
    }
    return stored;
}

// The keys of an object in the order of fieldNames, those it does not know after them.
QStringList orderedKeys(const QJsonObject &object)
{
    QStringList keys;
    for (const FieldName &field : fieldNames) {
        const QString key = QLatin1String(field.stored);
        if (object.contains(key))
            keys << key;
    }
    for (const QString &key : object.keys()) {
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return HistoryModel::tr("(empty)");
    case QJsonValue::Bool:
        return value.toBool() ? HistoryModel::tr("Yes") : HistoryModel::tr("No");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    case QJsonValue::Array: {
        if (value.toArray().isEmpty())
            return HistoryModel::tr("(empty)");
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items << (item.isString() ? item.toString() : valueText(item));
        return items.join(QStringLiteral(", "));
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList parts;
        for (const QString &key : orderedKeys(object))
            parts << HistoryModel::tr("%1: %2").arg(fieldText(key), valueText(object.value(key)));
        return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    }
    return QString();
}

// "Field: 'old' → 'new'"
QString changeText(const QString &field, const QJsonValue &before, const QJsonValue &after)
{
    return HistoryModel::tr("%1: %2 → %3").arg(fieldText(field), valueText(before), valueText(after));
}

// A row's values: the fields that hold something, in the table's order.
QString rowText(const QJsonObject &row)
{
    QStringList parts;
    for (const QString &key : orderedKeys(row)) {
        const QJsonValue value = row.value(key);
        if (!value.isNull() && !(value.isString() && value.toString().isEmpty()))
            parts << HistoryModel::tr("%1: %2").arg(fieldText(key), valueText(value));
    }
    return parts.join(QStringLiteral(", "));
}

QJsonObject detailsObject(const QString &details, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8(), &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

bool containsText(const QString &words, const QString &text)
{
    return words.contains(text, Qt::CaseInsensitive);
}

// Start of a local day in the stored form of the times (UTC, ISO 8601): text order is time order.
QString dayStart(const QDate &day)
{
    return QDateTime(day, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
}

}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole && index.column() == Details) {
        // The whole sentence where the column is too narrow for it.
        return detailsText(QSqlQueryModel::data(index.siblingAtColumn(Event)).toString(),
                           QSqlQueryModel::data(index).toString());
    }
    if (role == Qt::ToolTipRole && index.column() == DbRole)
        return data(index, Qt::DisplayRole);
    const QVariant value = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole || !index.isValid())
        return value;
    switch (index.column()) {
    case Time:
    case ServerTime:
        return timeText(value.toString());
    case Person:
        return personText(value.toString(), QSqlQueryModel::data(index.siblingAtColumn(PersonRole)).toString());
    case DbRole:
        return serverText(value.toString(), QSqlQueryModel::data(index.siblingAtColumn(ClientAddr)).toString());
    case Event:
        return eventText(value.toString());
    case Administrator:
        return administratorText(value);
    case Subject:
        return subjectText(value.toString(), QSqlQueryModel::data(index.siblingAtColumn(Details)).toString());
    case Details:
        return detailsText(QSqlQueryModel::data(index.siblingAtColumn(Event)).toString(), value.toString());
    default:
        return value;
    }
}

QString HistoryModel::timeText(const QString &stored)
{
    const QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!time.isValid())
        return stored;
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString HistoryModel::subjectText(const QString &subject, const QString &details)
{
    const qsizetype space = subject.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return subject;
    const QStringView kind = QStringView(subject).left(space);
    const QString what = subject.mid(space + 1);
    for (const SubjectKind &known : subjectKinds) {
        if (kind != QLatin1String(known.stored))
            continue;
        QString text = QCoreApplication::translate("HistoryModel", known.text).arg(what);
        if (kind == QLatin1String("program")) {
            // A program is known by its number; its location and surface say which it was.
            bool ok = false;
            const QJsonObject object = detailsObject(details, &ok);
            const QJsonObject row = object.contains(QStringLiteral("new")) ? object.value(QStringLiteral("new")).toObject()
                                                                          : object.value(QStringLiteral("old")).toObject();
            const QString location = row.value(QStringLiteral("Location")).toString();
            const QString surface = row.value(QStringLiteral("Surface")).toString();
            if (!location.isEmpty() || !surface.isEmpty())
                text = tr("%1 (%2 / %3)").arg(text, location, surface);
        }
        return text;
    }
    return subject;
}

QString HistoryModel::detailsText(const QString &event, const QString &details)
{
    if (details.isEmpty())
        return details;
    bool ok = false;
    QJsonObject object = detailsObject(details, &ok);
    if (!ok)
        return details;
    // The reason given for a change follows what changed. A pick is stored in English and shown
    // in the program's language; words of one's own as typed.
    const QString reasonKey = QStringLiteral("reason");
    if (object.value(reasonKey).isString()) {
        const QByteArray reason = object.take(reasonKey).toString().toUtf8();
        const QString what = detailsText(event, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        const QString why = tr("%1: %2").arg(fieldText(reasonKey),
                                             QCoreApplication::translate("ReasonDialog", reason.constData()));
        return what.isEmpty() ? why : what + QStringLiteral("; ") + why;
    }
    if (object.isEmpty())
        return QString();
    const QString column = QStringLiteral("column");
    const QString before = QStringLiteral("old");
    const QString after = QStringLiteral("new");
    // A record's correction: one column of it.
    if (event == QLatin1String(AuditLog::Event::recordCorrected) && object.contains(column))
        return changeText(object.value(column).toString(), object.value(before), object.value(after));
    // A row of users, programs or plans: what it held, what it holds, or what changed in it.
    if (object.value(before).isObject() || object.value(after).isObject()) {
        const QJsonObject was = object.value(before).toObject();
        const QJsonObject now = object.value(after).toObject();
        QString text;
        if (!was.isEmpty() && !now.isEmpty()) {
            QStringList changes;
            for (const QString &key : orderedKeys(now)) {
                if (was.value(key) != now.value(key))
                    changes << changeText(key, was.value(key), now.value(key));
            }
            text = changes.join(QStringLiteral("; "));
        } else {
            text = rowText(now.isEmpty() ? was : now);
        }
        return text;
    }
    // A record as a whole (a deletion).
    if (object.value(QStringLiteral("record")).isObject() && object.size() == 1)
        return rowText(object.value(QStringLiteral("record")).toObject());
    QStringList parts;
    for (const QString &key : orderedKeys(object))
        parts << tr("%1: %2").arg(fieldText(key), valueText(object.value(key)));
    return parts.join(QStringLiteral(", "));
}

QStringList HistoryModel::eventsMatching(const QString &text)
{
    QStringList events;
    for (const char *name : AuditLog::eventNames()) {
        if (containsText(eventText(QString::fromLatin1(name)), text))
            events << QString::fromLatin1(name);
    }
    return events;
}

QStringList HistoryModel::subjectKindsMatching(const QString &text)
{
    QStringList kinds;
    for (const SubjectKind &kind : subjectKinds) {
        // The kind's word alone, without the place of what follows it.
        const QString word = QCoreApplication::translate("HistoryModel", kind.text).remove(QStringLiteral("%1")).trimmed();
        if (containsText(word, text))
            kinds << QLatin1String(kind.stored) + QLatin1Char(' ');
    }
    return kinds;
}

QStringList HistoryModel::fieldsMatching(const QString &text)
{
    QStringList fields;
    for (const FieldName &field : fieldNames) {
        if (containsText(QCoreApplication::translate("HistoryModel", field.text), text)
            && !fields.contains(QLatin1String(field.stored)))
            fields << QLatin1String(field.stored);
    }
    return fields;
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

QString HistoryModel::personText(const QString &person, const QString &role)
{
    if (person.isEmpty())
        return QString();
    const Access::Role known = Access::roleFromName(role);
    const QString roleWords = known == Access::Role::None ? role : Access::roleText(known);
    return roleWords.isEmpty() ? person : tr("%1 (%2)").arg(person, roleWords);
}

QString HistoryModel::serverText(const QString &dbRole, const QString &clientAddress)
{
    // A client on the server's own machine, through its socket, has no address.
    if (clientAddress.isEmpty())
        return dbRole;
    return tr("%1 (%2)").arg(dbRole, clientAddress);
}

QStringList HistoryModel::rolesMatching(const QString &text)
{
    QStringList roles;
    for (Access::Role role : {Access::Role::Operator, Access::Role::Supervisor, Access::Role::Administrator}) {
        if (containsText(Access::roleText(role), text))
            roles << Access::roleName(role);
    }
    return roles;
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

bool HistoryWindow::writeCsv(QIODevice &out, qint64 *rows) const
{
    qint64 written = 0;
    QByteArray buffer;
    // The time as stored, in UTC, as the hashes cover it.
    QStringList labels = headerLabels();
    labels[HistoryModel::Time] = tr("Time (UTC)");
    labels[HistoryModel::ServerTime] = tr("Server time (UTC)");
    // The columns of the file: those before the person's are those it always had, in their
    // places; the server's stamps only where a server made them.
    const int columnCount = serverColumns ? int(HistoryModel::ColumnCount) : int(HistoryModel::ServerTime);
    for (int column = 0; column < columnCount; ++column) {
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
        for (int column = 0; column < columnCount; ++column) {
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

HistoryReport HistoryWindow::report() const
{
    HistoryReport paper;
    paper.rows = [this] { return listQuery(); };
    paper.count = [this] { return listCount(); };
    paper.db = db;
    if (!subject.isEmpty())
        paper.subjectText = subjectLabel->text();
    // Until the first date change every entry is listed, whatever the dates shown.
    paper.rangeText = datesApply ? startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" - ")
            + endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))
                                 : tr("all dates");
    paper.filterText = textFilter->text();
    return paper;
}

bool HistoryWindow::writePdf(const QString &path) const
{
    HistoryReport paper = report();
    return paper.writePdf(path);
}


void HistoryWindow::printList()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    HistoryReport paper = report();
    PageProgress progress(this, tr("Writing the pages..."));
    if (!paper.render(&printer, std::ref(progress)))
        printer.abort();
}

void HistoryWindow::exportPdf()
{
    const QString proposed = QDir(Paths::reportFolder(Paths::dataFolder()))
                                 .filePath(tr("history") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    const QString name = QFileDialog::getSaveFileName(this, tr("Export PDF"), proposed, tr("PDF (*.pdf)"));
    if (name.isEmpty())
        return;
    HistoryReport paper = report();
    PageProgress progress(this, tr("Writing the pages..."));
    // A cancelled export leaves no file behind (and an older file of that name untouched).
    if (!paper.writePdf(name, std::ref(progress)) && !progress.cancelled())
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

Signing::Writer HistoryWindow::signedWriter()
{
    return [this](const QString &to, const PageFrame::Signature &signature, QString *range) {
        HistoryReport paper = report();
        paper.signature = signature;
        PageProgress progress(this, tr("Writing the pages..."));
        if (paper.writePdf(to, std::ref(progress))) {
            *range = paper.rangeText;
            return Signing::Written::Yes;
        }
        return progress.cancelled() ? Signing::Written::Cancelled : Signing::Written::No;
    };
}

Signing::Outcome HistoryWindow::signTo(const QString &path)
{
    const Signing::Outcome outcome = Signing::sign(this, db, path, Signatures::historyPaper, signedWriter());
    // The signature is an entry of the list shown.
    refresh();
    return outcome;
}

void HistoryWindow::signPdf()
{
    const QString proposed = QDir(Paths::reportFolder(Paths::dataFolder()))
                                 .filePath(tr("history") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    Signing::signToFile(this, db, proposed, Signatures::historyPaper, signedWriter());
    refresh();
}

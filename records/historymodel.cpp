// How the History window reads the audit trail: the stored events, subjects and fields shown in
// the language of the program, and the words a search finds them by.
#include "historywindow.h"

#include "store/access.h"
#include "store/auditlog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

// The kinds of subject, stored as "<kind> <what>": the window shows the kind in the language of
// the program.
struct SubjectKind
{
    // The kind as the audit log stores it, compared exactly with the word before the first space
    // of a subject.
    const char *stored;
    // A translatable pattern whose %1 receives the rest of the subject, so "user 7" is shown as
    // the translation of "user %1" filled with "7".
    const char *text;
};
// Scanned in order by subjectText and subjectKindsMatching; an unknown kind matches no entry and
// the subject is shown as stored.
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
    // The key as it appears in the JSON details, compared case-sensitively, so "Programs" and
    // "programs" are separate entries.
    const char *stored;
    // A translatable label; several keys may share one, as "TestTime" and "time" both read "Time".
    const char *text;
};
// An entry's position here sets where its key appears in every listing built by orderedKeys, so
// moving an entry reorders the details text in the window, the tooltips and the printed report.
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

// Finds a label by a linear scan; a key that fieldNames does not hold is shown as stored, so
// "Colour" stays "Colour".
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
    // Known keys come first, in the table's order, and only those the object actually has.
    for (const FieldName &field : fieldNames) {
        const QString key = QLatin1String(field.stored);
        if (object.contains(key))
            keys << key;
    }
    // The rest follow in the order QJsonObject gives them; the contains check keeps each key only
    // once.
    for (const QString &key : object.keys()) {
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

// Renders one JSON value for the details text, recursing into arrays and objects.
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    // A null and a missing key (QJsonObject::value returns Undefined for an absent key) both read
    // "(empty)", so a field added in a change shows as "(empty) → 'x'".
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return HistoryModel::tr("(empty)");
    case QJsonValue::Bool:
        return value.toBool() ? HistoryModel::tr("Yes") : HistoryModel::tr("No");
    case QJsonValue::Double:
        // The shortest form that reads back to the same number: 3.0 becomes "3" and 0.25 stays
        // "0.25".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        // A plain string is quoted, so an empty string or one with spaces stays visible between
        // the quotes.
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    case QJsonValue::Array: {
        // An empty array reads "(empty)" rather than leaving a blank.
        if (value.toArray().isEmpty())
            return HistoryModel::tr("(empty)");
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items << (item.isString() ? item.toString() : valueText(item));
        return items.join(QStringLiteral(", "));
    }
    case QJsonValue::Object: {
        // A nested object is shown in parentheses, its fields labelled and in table order:
        // {"RLU":12,"Location":"Sink"} gives "(Location: 'Sink', RLU: 12)", because Location
        // precedes RLU in fieldNames.
        const QJsonObject object = value.toObject();
        QStringList parts;
        for (const QString &key : orderedKeys(object))
            parts << HistoryModel::tr("%1: %2").arg(fieldText(key), valueText(object.value(key)));
        return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    }
    // Reached only for a value type outside the cases above.
    return QString();
}

// "Field: 'old' → 'new'"
QString changeText(const QString &field, const QJsonValue &before, const QJsonValue &after)
{
    // Both sides go through valueText, so numbers read "RLU: 120 → 95" and strings read "Location:
    // 'A' → 'B'".
    return HistoryModel::tr("%1: %2 → %3").arg(fieldText(field), valueText(before), valueText(after));
}

// A row's values: the fields that hold something, in the table's order.
QString rowText(const QJsonObject &row)
{
    QStringList parts;
    for (const QString &key : orderedKeys(row)) {
        const QJsonValue value = row.value(key);
        // Unlike an object shown by valueText, null and empty-string fields are left out, so
        // {"Name":"","RLU":5} gives "RLU: 5"; the keys come from the row itself, so Undefined
        // cannot occur here.
        if (!value.isNull() && !(value.isString() && value.toString().isEmpty()))
            parts << HistoryModel::tr("%1: %2").arg(fieldText(key), valueText(value));
    }
    return parts.join(QStringLiteral(", "));
}

// *ok is false when the text is not valid JSON or its top level is not an object; the object
// returned is then empty.
QJsonObject detailsObject(const QString &details, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8(), &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

// The case-insensitive substring test that every ...Matching search uses, so "rlu" finds "RLU".
bool containsText(const QString &words, const QString &text)
{
    return words.contains(text, Qt::CaseInsensitive);
}

}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // The tooltip rebuilds the sentence from the raw stored Event and Details values, not from the
    // display text.
    if (role == Qt::ToolTipRole && index.column() == Details) {
        // The whole sentence where the column is too narrow for it.
        return detailsText(QSqlQueryModel::data(index.siblingAtColumn(Event)).toString(),
                           QSqlQueryModel::data(index).toString());
    }
    // The DbRole tooltip repeats the display text, which already carries the client address added
    // by serverText.
    if (role == Qt::ToolTipRole && index.column() == DbRole)
        return data(index, Qt::DisplayRole);
    // The stored value. Every role other than display, and any invalid index, gets it untouched.
    const QVariant value = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole || !index.isValid())
        return value;
    // The display text for each column. Sibling columns are read through QSqlQueryModel::data, so
    // they give stored values and not text that has already been translated.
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

// Stored times are ISO 8601 with milliseconds; a value that does not parse is shown as stored
// rather than blank.
QString HistoryModel::timeText(const QString &stored)
{
    const QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!time.isValid())
        return stored;
    // Converted to the machine's local time zone and shown to the second, so the milliseconds are
    // dropped.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString HistoryModel::subjectText(const QString &subject, const QString &details)
{
    const qsizetype space = subject.indexOf(QLatin1Char(' '));
    // With no space, or a space in front (index 0), the subject is shown as stored.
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
            // The new row comes first, so a changed program is named by where it is now; a
            // deletion has only "old". If the details do not parse, both rows are empty and no
            // suffix is added. For example, "program 12" with new Location "Sink" and Surface
            // "Tap" gives "program 12 (Sink / Tap)".
            const QJsonObject row = object.contains(QStringLiteral("new")) ? object.value(QStringLiteral("new")).toObject()
                                                                          : object.value(QStringLiteral("old")).toObject();
            const QString location = row.value(QStringLiteral("Location")).toString();
            const QString surface = row.value(QStringLiteral("Surface")).toString();
            // If only one of the two is empty, the slash still shows, as in "(Sink / )".
            if (!location.isEmpty() || !surface.isEmpty())
                text = tr("%1 (%2 / %3)").arg(text, location, surface);
        }
        return text;
    }
    return subject;
}

// The event and the shape of the JSON choose among the descriptions tried in order below; details
// that are not a JSON object are returned as stored.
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
        // The reason is taken out before the rest is described, so the recursive call cannot meet
        // it again. The UTF-8 bytes are kept in a named array so that constData stays valid
        // through translate.
        const QByteArray reason = object.take(reasonKey).toString().toUtf8();
        // The remaining fields are serialised back and described by this same function, so a
        // reason can accompany any of the shapes below.
        const QString what = detailsText(event, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        const QString why = tr("%1: %2").arg(fieldText(reasonKey),
                                             QCoreApplication::translate("ReasonDialog", reason.constData()));
        // When the details hold only the reason, the reason alone is shown.
        return what.isEmpty() ? why : what + QStringLiteral("; ") + why;
    }
    // An empty object gives empty text, which lets the reason branch above show the reason alone.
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
        // Both sides are present, so this is an edit: one change is listed for each field that
        // differs.
        if (!was.isEmpty() && !now.isEmpty()) {
            QStringList changes;
            // Only the new row's keys are visited, in table order. A key missing from the old row
            // compares as Undefined, so old {"RLU":5} and new {"RLU":5,"Notes":"x"} give "Notes:
            // (empty) → 'x'".
            for (const QString &key : orderedKeys(now)) {
                if (was.value(key) != now.value(key))
                    changes << changeText(key, was.value(key), now.value(key));
            }
            text = changes.join(QStringLiteral("; "));
        } else {
            // Only one side is present, so this is a row created or removed, shown as its
            // non-empty fields.
            text = rowText(now.isEmpty() ? was : now);
        }
        return text;
    }
    // A record as a whole (a deletion).
    if (object.value(QStringLiteral("record")).isObject() && object.size() == 1)
        return rowText(object.value(QStringLiteral("record")).toObject());
    // Any other shape: every top-level field is labelled and rendered, empty ones included.
    QStringList parts;
    for (const QString &key : orderedKeys(object))
        parts << tr("%1: %2").arg(fieldText(key), valueText(object.value(key)));
    return parts.join(QStringLiteral(", "));
}

// Matches on the translated event text, so a word typed in the program's language finds the stored
// event names to filter by.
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
        // Returns the stored keys whose label contains the text; each stored key is added once.
        if (containsText(QCoreApplication::translate("HistoryModel", field.text), text)
            && !fields.contains(QLatin1String(field.stored)))
            fields << QLatin1String(field.stored);
    }
    return fields;
}

// The stored event name is itself the source text for translation; without a translation the name
// is shown as stored.
QString HistoryModel::eventText(const QString &event)
{
    const QByteArray source = event.toUtf8();
    return QCoreApplication::translate("HistoryModel", source.constData());
}

QString HistoryModel::administratorText(const QVariant &flag)
{
    // Any nonzero value reads Yes; a null or non-numeric value converts to 0 and reads No.
    return flag.toInt() != 0 ? tr("Yes") : tr("No");
}

QString HistoryModel::personText(const QString &person, const QString &role)
{
    // With no person there is no text, even when a role is stored.
    if (person.isEmpty())
        return QString();
    const Access::Role known = Access::roleFromName(role);
    // A role name that Access does not know is shown as stored. An empty role leaves the person's
    // name on its own; otherwise the role words follow in parentheses.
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
    // Only these three roles are searched, matched on their shown words and returned as their
    // stored names.
    for (Access::Role role : {Access::Role::Operator, Access::Role::Supervisor, Access::Role::Administrator}) {
        if (containsText(Access::roleText(role), text))
            roles << Access::roleName(role);
    }
    return roles;
}

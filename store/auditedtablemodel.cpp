/*
 * A table model over users, programs or plans that writes each insert, update or deletion inside
 * an AuditLog::Change and commits it only after the matching audit entry was appended. An update
 * that really changes a value, and every deletion, first obtains a reason through ChangeReason; a
 * refusal sets reasonRefused and an error. An added row with an empty required column is held back
 * until it is complete, and select() tries to write it before rereading. removeAllRows empties a
 * whole table and records one entry per row.
 */
#include "auditedtablemodel.h"

#include "changereason.h"

#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

struct KindNames
{
    const char *table;
    const char *subject;
    const char *added;
    const char *changed;
    const char *removed;
};

// Plan leaves the switch and falls to the return below it, so any unmatched value also gets the
// plan names.
KindNames namesOf(AuditedTableModel::Kind kind)
{
    using namespace AuditLog::Event;
    switch (kind) {
    case AuditedTableModel::Kind::User:
        return {"userid", "user", userAdded, userChanged, userRemoved};
    case AuditedTableModel::Kind::Program:
        return {"program", "program", programAdded, programChanged, programRemoved};
    case AuditedTableModel::Kind::Plan:
        break;
    }
    return {"plan", "plan", planAdded, planChanged, planRemoved};
}

// Users and plans are known by their names; programs by their number, as plans refer to them.
QString subjectOf(AuditedTableModel::Kind kind, const QSqlRecord &values, qint64 number)
{
    // A program at row 2 gives "program 3"; a user or plan gives its word, a space and its first
    // column, or only the word and a space for an empty record.
    const KindNames names = namesOf(kind);
    const QString what = QString::fromLatin1(names.subject);
    if (kind == AuditedTableModel::Kind::Program)
        return what + QLatin1Char(' ') + QString::number(number);
    return what + QLatin1Char(' ') + (values.isEmpty() ? QString() : values.value(0).toString());
}

// "number" is always set, "old" and "new" only for the records given: an insert passes only the
// new values, a deletion only the old ones, an update both.
QJsonObject entryDetails(qint64 number, const QSqlRecord *before, const QSqlRecord *after)
{
    QJsonObject details;
    details.insert(QStringLiteral("number"), number);
    if (before)
        details.insert(QStringLiteral("old"), AuditLog::recordValues(*before));
    if (after)
        details.insert(QStringLiteral("new"), AuditLog::recordValues(*after));
    return details;
}

qint64 rowsIn(QSqlDatabase db, const char *table)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select count(*) from ") + QLatin1String(table)) && q.next())
        return q.value(0).toLongLong();
    // A failed count gives -1, and the caller records that as the entry number.
    return -1;
}

}

AuditedTableModel::AuditedTableModel(Kind k, QObject *parent, QSqlDatabase db)
    : RowIdTableModel(parent, db), kind(k)
{
}

// QSqlQueryModel::rowCount counts the rows read from the table, while this model's rowCount also
// counts the added ones.
int AuditedTableModel::heldRow() const
{
    // Rows past those read are added ones; an added row is dirty until it is written.
    for (int row = QSqlQueryModel::rowCount(); row < rowCount(); ++row) {
        if (isDirty(index(row, 0)))
            return row;
    }
    return -1;
}

bool AuditedTableModel::writeHeldRow()
{
    if (heldRow() < 0)
        return true;
    // While writingHeld is set, insertRowIntoTable skips the required-column check. Success is
    // judged by whether a held row is left, not by submitAll's result.
    writingHeld = true;
    submitAll();
    writingHeld = false;
    return heldRow() < 0;
}

bool AuditedTableModel::select()
{
    // Only with required columns can a row be held back. It is written first because
    // QSqlTableModel::select reverts unsubmitted changes.
    if (!required.isEmpty())
        writeHeldRow();
    return RowIdTableModel::select();
}

bool AuditedTableModel::insertRowIntoTable(const QSqlRecord &values)
{
    if (!writingHeld) {
        for (int column : std::as_const(required)) {
            // A required column that is empty or only spaces refuses the insert, and the row stays
            // held.
            if (values.value(column).toString().trimmed().isEmpty()) {
                setLastError(QSqlError(QString(), QStringLiteral("the new row is not complete yet"),
                                       QSqlError::UnknownError));
                return false;
            }
        }
    }
    QSqlDatabase db = database();
    AuditLog::Change change(db);
    if (!change.isOpen() || !RowIdTableModel::insertRowIntoTable(values))
        return false;
    // A new row is the last one read, so its number is the table's row count.
    const qint64 number = rowsIn(db, namesOf(kind).table);
    QSqlRecord written = values;
    for (int c = 0; c < written.count(); ++c) {
        // Columns that are not generated were not written by the insert, so they are nulled to
        // keep the entry to what was stored.
        if (!written.isGenerated(c))
            written.setNull(c);
    }
    if (!AuditLog::append(db, QString::fromLatin1(namesOf(kind).added), subjectOf(kind, written, number),
                          entryDetails(number, nullptr, &written)))
        return false;
    return change.commit();
}

bool AuditedTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    // after starts as the whole old row and takes only the generated columns, so "new" shows the
    // full row. Values are compared by null-ness and text, so 5 and "5" count as equal.
    const QSqlRecord before = primaryValues(row);
    QSqlRecord after = before;
    bool changed = false;
    for (int c = 0; c < values.count() && c < after.count(); ++c) {
        if (!values.isGenerated(c))
            continue;
        after.setValue(c, values.value(c));
        const QVariant was = before.value(c);
        const QVariant now = values.value(c);
        changed = changed || was.isNull() != now.isNull() || was.toString() != now.toString();
    }
    QSqlDatabase db = database();
    // An unchanged row needs no reason and gets an empty one. A pending basis asks for a Limits
    // reason instead of an Edit reason.
    const std::optional<QString> reason =
        !changed ? std::optional<QString>(QString())
                 : ChangeReason::obtain(nextBasis.isEmpty() ? ChangeReason::Kind::Edit : ChangeReason::Kind::Limits);
    if (!reason)
        return refuseWithoutReason();
    // Declared before the Change, so it is destroyed after it.
    const ChangeReason::Scope because(*reason);
    AuditLog::Change change(db);
    if (!change.isOpen() || !RowIdTableModel::updateRowInTable(row, values))
        return false;
    // The model's row is counted from 0 and the entry number from 1: row 0 is entry 1.
    const qint64 number = row + 1;
    QJsonObject details = entryDetails(number, &before, &after);
    if (!nextBasis.isEmpty())
        details.insert(QStringLiteral("basis"), nextBasis);
    // The basis is cleared only when the update reached the table; an earlier failure keeps it for
    // the next write.
    nextBasis = QJsonObject();
    // With nothing changed, the update still runs and commits but adds no entry.
    if (changed
        && !AuditLog::append(db, QString::fromLatin1(namesOf(kind).changed), subjectOf(kind, before, number), details))
        return false;
    return change.commit();
}

bool AuditedTableModel::deleteRowFromTable(int row)
{
    const QSqlRecord before = primaryValues(row);
    QSqlDatabase db = database();
    // A deletion always asks for a reason.
    const std::optional<QString> reason = ChangeReason::obtain(ChangeReason::Kind::Deletion);
    if (!reason)
        return refuseWithoutReason();
    const ChangeReason::Scope because(*reason);
    AuditLog::Change change(db);
    if (!change.isOpen() || !RowIdTableModel::deleteRowFromTable(row))
        return false;
    const qint64 number = row + 1;
    if (!AuditLog::append(db, QString::fromLatin1(namesOf(kind).removed), subjectOf(kind, before, number),
                          entryDetails(number, &before, nullptr)))
        return false;
    return change.commit();
}

// The rows are read and their entries built before the table is emptied. Each row is numbered 1,
// 2, … in the order the query returned it, and all the entries are appended together. A refusal
// returns false here without setting reasonRefused.
bool AuditedTableModel::removeAllRows(QSqlDatabase db, Kind kind)
{
    const KindNames names = namesOf(kind);
    const std::optional<QString> reason = ChangeReason::obtain(ChangeReason::Kind::Deletion);
    if (!reason)
        return false;
    const ChangeReason::Scope because(*reason);
    AuditLog::Change change(db);
    if (!change.isOpen())
        return false;
    QList<AuditLog::Entry> entries;
    {
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("select * from ") + QLatin1String(names.table)))
            return false;
        qint64 number = 0;
        while (rows.next()) {
            const QSqlRecord before = rows.record();
            ++number;
            entries.append({QString::fromLatin1(names.removed), subjectOf(kind, before, number),
                            entryDetails(number, &before, nullptr)});
        }
    }
    QSqlQuery remove(db);
    if (!remove.exec(QStringLiteral("delete from ") + QLatin1String(names.table)) || !AuditLog::append(db, entries))
        return false;
    return change.commit();
}

// The message goes into the error's driver text, and false is returned so a caller can pass it on
// directly.
bool AuditedTableModel::refuseWithoutReason()
{
    reasonRefused = true;
    setLastError(QSqlError(QStringLiteral("no reason was given for the change"), QString(), QSqlError::UnknownError));
    return false;
}

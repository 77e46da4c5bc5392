/*
 * Copies the meter's user names and its program location and surface pairs into the userid and
 * program tables, all inside one transaction when the database opens one. take() reads each table
 * whole, passes every meter text through matchedName or matchedPlace, and checks it for emptiness,
 * GBK byte length, duplicates and the table limit. Rows that pass are written one at a time by
 * addRow through an audited model, and a program is also looked up in the value table by
 * storedLimits for its limits. Each decision is recorded in an Outcome, and describe() turns that
 * Outcome into the text shown to the user.
 */
#include "metersetupimport.h"

#include "editors/comboxdelegate.h"
#include "editors/editorvalidators.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "editors/wordfilter.h"
#include "store/auditedtablemodel.h"
#include "store/gbk.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// select() alone may load only the first batch of rows. Fetching until nothing is left makes
// rowCount() count the whole table, and the user duplicate list and the program limit check both
// depend on that.
void readAll(QSqlTableModel &model)
{
    model.select();
    while (model.canFetchMore())
        model.fetchMore();
}

// Writes one row through the audited model; false leaves the model as it was read.
bool addRow(QSqlTableModel &model, const QStringList &values)
{
    // The new row goes at the end, and values are written from column 0 onward, so their order
    // must match the table's columns.
    const int row = model.rowCount();
    if (!model.insertRow(row))
        return false;
    for (int column = 0; column < values.size(); ++column)
        model.setData(model.index(row, column), EditorRules::storedText(values.at(column)), Qt::EditRole);
    // With OnManualSubmit nothing reaches the database before submitAll. revertAll drops the
    // pending insert so that no later submit writes it after all.
    if (!model.submitAll()) {
        model.revertAll();
        return false;
    }
    // Reading again after each write keeps rowCount() current for the maxPrograms check of the
    // next program.
    readAll(model);
    return true;
}

// The limits of the newest record the meter stored under this program, or false without one.
bool storedLimits(QSqlDatabase db, int number, const QString &location, const QString &surface, int *lower,
                  int *upper)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // At most one row comes back: the newest by TestDate, with TestTime deciding between records
    // of the same date.
    query.prepare(QStringLiteral("select Lower_ID, Upper_ID from value where Prog = ? and Location = ? and "
                                 "Surface = ? order by TestDate desc, TestTime desc limit 1"));
    // take passes the meter's own texts here, not the filtered ones, so only a record stored under
    // the exact name the meter sent can supply the limits.
    query.addBindValue(number);
    query.addBindValue(location);
    query.addBindValue(surface);
    // No matching record, a failed query and a null limit all give false, and take then reports
    // the program as left out. Of the values found, 5 and 120 pass the range check, while 0 and
    // 50, or 120 and 5, fail it.
    if (!query.exec() || !query.next() || query.value(0).isNull() || query.value(1).isNull())
        return false;
    *lower = query.value(0).toInt();
    *upper = query.value(1).toInt();
    // The program editor's own limits: 1 to 4 digits, lower below upper.
    return *lower >= 1 && *upper > *lower && *upper <= 9999;
}

}

QString MeterSetupImport::matchedName(const QString &meterText)
{
    return WordFilter::keep(meterText.trimmed(), WordFilter::notWord());
}

QString MeterSetupImport::matchedPlace(const QString &meterText)
{
    // The pattern matches every character except word characters, dot, space, hash, parentheses
    // and hyphen. It is static, so it is compiled once for all calls.
    static const QRegularExpression notPlace(QStringLiteral("[^\\w. #()-]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // The second trim removes spaces that end up at either end once the characters beside them
    // have been dropped.
    return WordFilter::keep(meterText.trimmed(), notPlace).trimmed();
}

MeterSetupImport::Outcome MeterSetupImport::take(QSqlDatabase db, const QStringList &users,
                                                 const QStringList &programTexts)
{
    Outcome outcome;
    // All or nothing: a half-taken setup would leave program numbers the user cannot explain.
    const bool ownTransaction = db.transaction();

    AuditedTableModel userModel(AuditedTableModel::Kind::User, nullptr, db);
    userModel.setTable(QStringLiteral("userid"));
    userModel.setEditStrategy(QSqlTableModel::OnManualSubmit);
    readAll(userModel);
    QStringList known;
    // known starts as column 0 of every stored user and grows with each name added below. A name
    // that appears twice in the upload is therefore added once, and counted as already here the
    // second time.
    for (int row = 0; row < userModel.rowCount(); ++row)
        known << userModel.index(row, 0).data(Qt::EditRole).toString();

    bool failed = false;
    for (const QString &meterName : users) {
        const QString name = matchedName(meterName);
        if (name.isEmpty()) {
            outcome.leftOut << tr("User \"%1\": nothing is left of the name once spaces and signs are dropped.")
                                   .arg(meterName);
            continue;
        }
        // The length is measured after filtering, so signs that were dropped do not count against
        // the limit.
        if (Gbk::byteLength(name) > EditorRules::nameBytes) {
            outcome.leftOut << tr("User \"%1\": the name is longer than %2 bytes.").arg(meterName).arg(EditorRules::nameBytes);
            continue;
        }
        // Names are told apart exactly as the user page does: case-sensitive, after the rule.
        if (known.contains(name)) {
            ++outcome.alreadyHere;
            continue;
        }
        // known.size() counts the stored users plus those added in this call, so the limit also
        // covers names taken a moment earlier.
        if (known.size() >= UserEdit::maxUsers) {
            outcome.leftOut << tr("User \"%1\": this PC holds the most users it can.").arg(meterName);
            continue;
        }
        // A write failure ends the user loop. The program loop tests failed before it starts, so
        // no program is written after that, and the transaction is rolled back below.
        if (!addRow(userModel, {name, QString()})) {
            failed = true;
            break;
        }
        known << name;
        ++outcome.usersAdded;
        // Only names that changed are listed. For example, " Ann " is stored as "Ann" and reported
        // as a rename.
        if (name != meterName)
            outcome.renamed.append({meterName, name});
    }

    AuditedTableModel programModel(AuditedTableModel::Kind::Program, nullptr, db);
    programModel.setTable(QStringLiteral("program"));
    programModel.setEditStrategy(QSqlTableModel::OnManualSubmit);
    readAll(programModel);
    // The texts come in pairs of location and surface, and an unpaired last text is ignored.
    // Program numbers count the pairs from 1: at i = 4 the number is 4 / 2 + 1 = 3.
    for (qsizetype i = 0; !failed && i + 1 < programTexts.size(); i += 2) {
        const int number = int(i / 2) + 1;
        const QString meterLocation = programTexts.at(i);
        const QString meterSurface = programTexts.at(i + 1);
        const QString location = matchedPlace(meterLocation);
        const QString surface = matchedPlace(meterSurface);
        // The message quotes the meter's texts, because those are the names the user saw on the
        // meter.
        const QString shown = tr("Program %1 (%2, %3)").arg(number).arg(meterLocation, meterSurface);
        if (location.isEmpty() || surface.isEmpty()) {
            outcome.leftOut << tr("%1: nothing is left of a name once the signs are dropped.").arg(shown);
            continue;
        }
        if (Gbk::byteLength(location) > EditorRules::placeBytes || Gbk::byteLength(surface) > EditorRules::placeBytes) {
            outcome.leftOut << tr("%1: a name is longer than %2 bytes.").arg(shown).arg(EditorRules::placeBytes);
            continue;
        }
        int lower = 0;
        int upper = 0;
        if (!storedLimits(db, number, meterLocation, meterSurface, &lower, &upper)) {
            outcome.leftOut << tr("%1: no stored record shows its limits; add it on the Program page.").arg(shown);
            continue;
        }
        const QString lowerText = QString::number(lower);
        const QString upperText = QString::number(upper);
        // The key is the four values as stored text: location, surface, lower and upper.
        if (ComboxDelegate::keyTaken(location, surface, lowerText, upperText)) {
            ++outcome.alreadyHere;
            continue;
        }
        // rowCount() already includes the programs added by this call, because addRow reads the
        // table again after each write.
        if (programModel.rowCount() >= ProgramEdit::maxPrograms) {
            outcome.leftOut << tr("%1: this PC holds the most programs it can.").arg(shown);
            continue;
        }
        if (!addRow(programModel, {location, surface, lowerText, upperText, QString()})) {
            failed = true;
            break;
        }
        ++outcome.programsAdded;
        if (location != meterLocation)
            outcome.renamed.append({meterLocation, location});
        if (surface != meterSurface)
            outcome.renamed.append({meterSurface, surface});
    }

    // The counts and renames are cleared so that nothing is reported as taken. Because written
    // keeps its default of false, describe() then shows only its single failure line.
    if (failed) {
        if (ownTransaction)
            db.rollback();
        outcome.usersAdded = 0;
        outcome.programsAdded = 0;
        outcome.renamed.clear();
        return outcome;
    }
    // If db.transaction() could not open a transaction, each row was kept as it was submitted, and
    // written is true without any commit. Otherwise a failed commit is rolled back and the counts
    // are cleared.
    outcome.written = !ownTransaction || db.commit();
    if (!outcome.written) {
        db.rollback();
        outcome.usersAdded = 0;
        outcome.programsAdded = 0;
        outcome.renamed.clear();
    }
    return outcome;
}

QString MeterSetupImport::describe(const Outcome &outcome)
{
    // Only one line is returned here, so the left-out reasons are not shown when nothing was
    // written.
    if (!outcome.written)
        return tr("The meter's users and programs could not be written on this PC; nothing was taken.");
    QStringList lines;
    lines << tr("Taken from the meter: %1 users, %2 programs.").arg(outcome.usersAdded).arg(outcome.programsAdded);
    if (outcome.alreadyHere > 0)
        lines << tr("Already on this PC and not added again: %1.").arg(outcome.alreadyHere);
    if (!outcome.renamed.isEmpty()) {
        // An empty string becomes a blank line after the join, which separates this section from
        // the counts.
        lines << QString() << tr("Stored without the spaces and signs a name may not hold, as the meter requires:");
        for (const Renamed &r : outcome.renamed)
            lines << QStringLiteral("  \"%1\" → \"%2\"").arg(r.meter, r.stored);
    }
    if (!outcome.leftOut.isEmpty()) {
        lines << QString() << tr("Not taken:");
        for (const QString &line : outcome.leftOut)
            lines << QStringLiteral("  ") + line;
    }
    return lines.join(QLatin1Char('\n'));
}

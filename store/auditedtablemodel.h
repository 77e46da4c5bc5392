#pragma once
#include "auditlog.h"
#include "rowidtablemodel.h"

#include <QJsonObject>
#include <QSqlDatabase>

// The table model of the user, program and plan pages: every row it adds, changes or removes is
// written together with its audit entry (old and new values, and the row's position, which is
// the number the meter and the plans know it by) in one transaction.
class AuditedTableModel : public RowIdTableModel
{
    Q_OBJECT
public:
    enum class Kind { User, Program, Plan };

    AuditedTableModel(Kind kind, QObject *parent = nullptr, QSqlDatabase db = QSqlDatabase());

    // What the next change of a row was based on (a limit suggestion's range, baseline, method and
    // figures): goes into that change's entry as "basis", then is forgotten. Empty: none.
    void setBasisOfNextChange(const QJsonObject &basis) { nextBasis = basis; }

    // Removes every row of the kind's table in one statement, with one entry per removed row.
    static bool removeAllRows(QSqlDatabase db, Kind kind);

    // The cells a row added through the model must hold (not blank) before it is written. Until
    // then submit() keeps the row in the model and fails, so a row typed cell by cell is written
    // once, with one "added" entry naming all it holds. None (the default): the first submit writes.
    void setRequiredColumns(const QList<int> &columns) { required = columns; }
    // The added row still waiting for its required cells, or -1.
    int heldRow() const;
    // Writes the held row as it stands, with its one "added" entry: a row left incomplete keeps
    // what was typed into it. True when no row is held afterwards.
    bool writeHeldRow();

    // Reading the table again would drop a held row: with required cells set, it is written as it
    // stands first. (The user page drops an unwritten row by reading again, on purpose.)
    bool select() override;

    // Whether a write since the last clearReasonRefused() stayed undone because the person
    // cancelled the question for its reason (store/changereason.h).
    bool wasReasonRefused() const { return reasonRefused; }
    void clearReasonRefused() { reasonRefused = false; }

protected:
    bool insertRowIntoTable(const QSqlRecord &values) override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;
    bool deleteRowFromTable(int row) override;

private:
    Kind kind;
    QJsonObject nextBasis;
    QList<int> required;
    bool writingHeld = false;
    bool reasonRefused = false;

    bool refuseWithoutReason();
};

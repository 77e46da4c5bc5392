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

protected:
    bool insertRowIntoTable(const QSqlRecord &values) override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;
    bool deleteRowFromTable(int row) override;

private:
    Kind kind;
    QJsonObject nextBasis;
};

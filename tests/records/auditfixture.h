/*
 * Gives the record-page audit tests a RecordPageFixture and a few helpers. One seeds three known
 * records, one reads the audit trail back in id order, and two find or select model rows by
 * serial. setUp must run before a test and tearDown after it. tearDown clears the process-wide
 * access, personal-mode and change-reason state that tests change, and only then closes the page
 * and database.
 */
#pragma once
// Shared set-up of the audit tests of the record page: a record page of our own, the entries
// the trail holds, and the state a test may leave behind reset after it.
#include "recordfixture.h"
#include "store/access.h"
#include "store/auditlog.h"
#include "store/changereason.h"

#include <QItemSelection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

class AuditFixture
{
protected:
    RecordPageFixture fx;

    struct Row
    {
        QString event, subject;
        QJsonObject details;
    };

    // Details are parsed as JSON; text that does not parse gives an empty object rather than an
    // error.
    static QList<Row> entries()
    {
        QSqlQuery q(QStringLiteral("select Event, Subject, Details from audit order by id"));
        QList<Row> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString(),
                         QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object()});
        return rows;
    }

    static void selectRows(QTableView *view, const QList<int> &rows)
    {
        QItemSelection selection;
        // Each row is selected from column 0 through column 12, the thirteen columns of a record.
        for (int row : rows)
            selection.select(view->model()->index(row, 0), view->model()->index(row, 12));
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The current index moves to the first listed row without changing the selection
        // (NoUpdate). An empty list just clears the selection.
        if (!rows.isEmpty())
            view->selectionModel()->setCurrentIndex(view->model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    }

    // Three records, listed in insertion order until a filter applies.
    void insertThree()
    {
        insertRecord({11, "Ann", 1, 2, "Sink", "Tap", 0, "2024-03-01", "08:00:00"});
        insertRecord({12, "Bob", 2, 3, "Belt", "Top", 1, "2024-03-02", "09:00:00"});
        insertRecord({13, "Cy", 3, 4, "Drain", "Grate", 2, "2024-03-03", "10:00:00"});
        // Only record 12 gets a note; 11 and 13 keep whatever Notes the insert left, which the
        // tests read as empty or null.
        execSql(QStringLiteral("update value set Notes = 'checked' where vindex = 12"));
    }

    // Returns the view row whose column 0 holds the serial, or -1 when no row does.
    static int rowOf(MySqlTableModel *model, int serial)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toInt() == serial)
                return row;
        }
        return -1;
    }

    void setUp()
    {
        // Reset before the database opens, so entries are written as non-administrator unless a
        // test turns it on.
        AuditLog::setAdministrator(false);
        fx.open();
    }
    void tearDown()
    {
        Access::clearPerson();
        Access::setPersonal(false);
        ChangeReason::setAsker({});
        ChangeReason::setRequiredBySetting(false);
        fx.close();
    }
};

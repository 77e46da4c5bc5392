// The record page's changes: a correction written or refused, records deleted (and remembered,
// so a synchronisation does not bring them back), a record's own history.
#include "recordmanage.h"

#include "historywindow.h"
#include "store/auditlog.h"
#include "store/changereason.h"
#include "store/database.h"
#include "store/deletedrecords.h"
#include "store/mysqltablemodel.h"
#include "store/sqldialect.h"
#include "store/valuecolumns.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

bool RecordManage::saveCorrection(bool closing)
{
    if (!recordView)
        return true;
    // An editor still open holds what was typed: the view writes it into the model as Return
    // would, the delegate's rules included.
    const QModelIndex current = recordView->currentIndex();
    if (QWidget *editor = current.isValid() ? recordView->indexWidget(current) : nullptr) {
        QMetaObject::invokeMethod(recordView, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(recordView, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    if (!recordModel->isDirty())
        return true;
    // After a successful write the model reads the row back; a row that no longer matches the
    // filter makes that fail, yet the correction is stored and nothing is pending any more.
    if (recordModel->submit() || !recordModel->isDirty())
        return true;
    // The person cancelled the question for the reason: what was typed stays on screen, unwritten.
    if (recordModel->lastRefusal() == MySqlTableModel::Refusal::NoReason) {
        recordModel->clearRefusal();
        if (!closing)
            return false;
    }
    if (dropCorrectionChangedElsewhere())
        return true;
    const QString error = recordModel->lastError().text();
    if (closing) {
        const auto answer = QMessageBox::warning(
            this, tr("Warning"),
            tr("The correction could not be saved, nothing was changed:\n%1\nClose the program without it?").arg(error),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
        recordModel->revertAll();
        return true;
    }
    QMessageBox::warning(this, tr("Warning"),
                         tr("The correction could not be saved, nothing was changed:\n%1").arg(error), QMessageBox::Ok);
    return false;
}

bool RecordManage::dropCorrectionChangedElsewhere()
{
    const MySqlTableModel::Refusal refusal = recordModel->lastRefusal();
    if (refusal == MySqlTableModel::Refusal::None || refusal == MySqlTableModel::Refusal::NoReason)
        return false;
    recordModel->clearRefusal();
    // Written over, the other change would be lost without a trace; the user sees the record as
    // it is stored now and decides again.
    recordModel->revertAll();
    QMessageBox::warning(
        this, tr("Warning"),
        refusal == MySqlTableModel::Refusal::RemovedElsewhere
            ? tr("This record was removed meanwhile (on another computer or by another program), so your "
                 "correction was not saved.\nThe page now shows the records as they are stored.")
            : tr("This record was changed meanwhile (on another computer or by another program), so your "
                 "correction was not saved.\nThe page now shows the record as it is stored; make your correction "
                 "again if it is still needed."),
        QMessageBox::Ok);
    recordModel->select();
    applyColumnVisibility();
    return true;
}

void RecordManage::deleteData()
{
    const QModelIndexList selected = recordView->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return;
    if (QMessageBox::warning(this, tr("Delete"), tr("Delet the selected items?"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QList<int> rows;
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    deleteRows(rows);
}

void RecordManage::showHistory()
{
    QModelIndex current = recordView->selectionModel()->currentIndex();
    const QModelIndexList selected = recordView->selectionModel()->selectedRows(0);
    if (!current.isValid() || !recordView->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
        if (selected.isEmpty())
            return;
        current = selected.first();
    }
    const QSqlRecord stored = recordModel->storedValues(current.row());
    const QVariant serial = stored.value(ValueColumn::SerialMac);
    const QVariant date = stored.value(ValueColumn::Date);
    const QVariant time = stored.value(ValueColumn::Time);
    auto *window = new HistoryWindow(this, recordModel->database());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSubject(AuditLog::recordSubject(serial, date, time),
                       tr("History of the record %1 of %2 %3").arg(serial.toString(), date.toString(), time.toString()));
    window->show();
}

int RecordManage::deleteRows(QList<int> rows)
{
    // A pending correction goes to the database first, so the rows are matched as stored.
    if (!saveCorrection())
        return 0;
    const std::optional<QString> reason = ChangeReason::obtain(ChangeReason::Kind::Deletion);
    if (!reason)
        return 0;
    const ChangeReason::Scope because(*reason);
    const int n = int(rows.size());
    auto *progress = new QProgressDialog(this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setWindowTitle(tr("Records Clear"));
    progress->setLabelText(tr("Deleting the selected items..."));
    progress->setRange(0, n);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->resize(500, 150);
    progress->setWindowFlags(progress->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    progress->show();

    // Each selected row removes one stored record matching all its columns, so a record that
    // happens to have an identical twin takes only one of them. Rows are deleted by their
    // content in one transaction and the table is read once at the end: re-reading after every
    // row would make a large selection take minutes.
    QSqlDatabase database = recordModel->database();
    const QSqlRecord columns = database.record(QStringLiteral("value"));
    QHash<quint32, QSqlQuery> statements;
    auto statementFor = [&](const QSqlRecord &values) -> QSqlQuery & {
        quint32 nullMask = 0;
        for (int c = 0; c < values.count(); ++c) {
            if (values.isNull(c))
                nullMask |= 1u << c;
        }
        auto it = statements.find(nullMask);
        if (it != statements.end())
            return it.value();
        QStringList terms;
        for (int c = 0; c < values.count(); ++c) {
            const QString name = database.driver()->escapeIdentifier(values.fieldName(c), QSqlDriver::FieldName);
            terms << name + ((nullMask & (1u << c)) ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?"));
        }
        QSqlQuery query(database);
        query.prepare(SqlDialect::deleteOneRecord(database, terms.join(QStringLiteral(" AND "))));
        return statements.insert(nullMask, query).value();
    };

    // A large selection touches pages all over the table and its indexes; with the driver's small
    // default page cache most of them would be read again for every few rows.
    // (The page cache is SQLite's; a server sizes its own.)
    const bool tuneCache = n > 100 && !Database::isPostgresql(database);
    QSqlQuery pragma(database);
    QVariant previousCacheSize;
    if (tuneCache) {
        pragma.exec(QStringLiteral("PRAGMA cache_size"));
        previousCacheSize = pragma.next() ? pragma.value(0) : QVariant();
        pragma.finish();
        pragma.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    }

    // The rows' values are taken before the first event is processed: a synchronisation finishing
    // while the dialog runs re-reads the model, and row numbers would then name other records.
    // Highest row first, as removing from the bottom would.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    QList<QSqlRecord> records;
    records.reserve(n);
    for (int row : std::as_const(rows))
        records.append(recordModel->storedValues(row));

    // Repainting the dialog for every row of a huge selection would cost more than deleting.
    const int step = std::max(1, n / 200);
    // The deletions and their audit entries, holding every value of each deleted record, are
    // committed together or not at all.
    AuditLog::Change change(database);
    AuditLog::Writer audit(database);
    // Remembered with the deletion, so the meter's copy is not stored again at the next
    // synchronisation.
    DeletedRecords::Recorder remembered(database);
    int done = 0;
    int deleted = 0;
    // A statement the database refuses (locked, read-only, disk full) ends the deletion: the
    // same would happen to every other row.
    QSqlError failure;
    if (!change.isOpen()) {
        failure = database.lastError().isValid() ? database.lastError()
                                                 : QSqlError(tr("The database cannot start a transaction."), QString(),
                                                             QSqlError::TransactionError);
        records.clear();
    }
    for (const QSqlRecord &values : std::as_const(records)) {
        if (progress->wasCanceled())
            break;
        if (values.count() == columns.count()) {
            QSqlQuery &query = statementFor(values);
            int position = 0;
            for (int c = 0; c < values.count(); ++c) {
                if (!values.isNull(c))
                    query.bindValue(position++, values.value(c));
            }
            if (!query.exec()) {
                failure = query.lastError();
                break;
            }
            if (query.numRowsAffected() > 0) {
                if (!audit.add({QString::fromLatin1(AuditLog::Event::recordDeleted),
                                AuditLog::recordSubject(values.value(ValueColumn::SerialMac),
                                                        values.value(ValueColumn::Date),
                                                        values.value(ValueColumn::Time)),
                                QJsonObject{{QStringLiteral("record"), AuditLog::recordValues(values)}}})) {
                    failure = audit.lastError().isValid() ? audit.lastError()
                                                          : QSqlError(tr("The history could not be written."), QString(),
                                                                       QSqlError::StatementError);
                    break;
                }
                if (!remembered.add(values.value(ValueColumn::SerialMac), values.value(ValueColumn::Date),
                                    values.value(ValueColumn::Time))) {
                    failure = remembered.lastError();
                    break;
                }
                ++deleted;
            }
        }
        ++done;
        if (done % step == 0 || done == n) {
            progress->setValue(done);
            // The dialog processes events by itself only once it has shown itself; Cancel must
            // work from the first row on.
            QCoreApplication::processEvents();
        }
    }
    // Records deleted before a Cancel stay deleted; after a failure nothing is deleted, and no
    // record goes without its audit entry.
    statements.clear();
    if (failure.isValid()) {
        change.rollback();
    } else if (!change.commit()) {
        failure = database.lastError();
        change.rollback();
    }
    if (tuneCache && previousCacheSize.isValid())
        pragma.exec(QStringLiteral("PRAGMA cache_size = %1").arg(previousCacheSize.toLongLong()));
    delete progress;
    if (failure.isValid()) {
        // The table is not read again, so the selection stays for another try.
        QMessageBox::warning(this, tr("Warning"),
                             tr("The records could not be deleted, nothing was changed:\n%1").arg(failure.text()),
                             QMessageBox::Ok);
        return 0;
    }
    recordModel->select();
    applyColumnVisibility();
    return deleted;
}

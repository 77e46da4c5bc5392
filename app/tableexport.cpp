#include "tableexport.h"

#include "store/csvfield.h"

#include <QAbstractItemModel>
#include <QIODevice>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace TableExport {

namespace {

constexpr qsizetype flushSize = 1 << 20;

bool flush(QIODevice &out, QByteArray &buffer, bool force)
{
    if (!force && buffer.size() < flushSize)
        return true;
    const bool ok = buffer.isEmpty() || out.write(buffer) == buffer.size();
    buffer.clear();
    return ok;
}

// One row of cells; get(column) gives the cell value.
template<typename Get>
void appendRow(QByteArray &buffer, int columns, const ColumnText &columnText, Get get)
{
    QString text;
    for (int column = 0; column < columns; ++column) {
        if (column > 0)
            buffer += ',';
        const QVariant value = get(column);
        if (columnText && columnText(column, value, &text))
            CsvField::appendText(buffer, text);
        else
            CsvField::appendCell(buffer, value);
    }
    buffer += lineEnd;
}

}

QByteArray textLine(const QStringList &texts)
{
    QByteArray line;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            line += ',';
        CsvField::appendText(line, texts.at(i));
    }
    line += lineEnd;
    return line;
}

bool writeTable(QIODevice &out, QAbstractItemModel *model, const ColumnText &columnText)
{
    const int columns = model->columnCount();
    QStringList headers;
    for (int column = 0; column < columns; ++column)
        headers << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QByteArray buffer = textLine(headers);
    buffer.reserve(flushSize + 4096);
    bool ok = true;

    // The model's own statement, filter and order included, read once more row by row: the
    // rows then pass through without being held by the model. Pending edits exist only in the
    // model, so a dirty model is read through the model.
    if (auto *table = qobject_cast<QSqlTableModel *>(model); table && !table->isDirty()) {
        const QString statement = table->query().lastQuery();
        QSqlQuery rows(table->database());
        rows.setForwardOnly(true);
        if (!statement.isEmpty() && rows.exec(statement) && rows.record().count() == columns) {
            while (rows.next()) {
                appendRow(buffer, columns, columnText, [&rows](int column) { return rows.value(column); });
                ok = flush(out, buffer, false) && ok;
            }
            return flush(out, buffer, true) && ok;
        }
    }

    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    const int count = model->rowCount();
    for (int row = 0; row < count; ++row) {
        appendRow(buffer, columns, columnText,
                  [model, row](int column) { return model->index(row, column).data(Qt::DisplayRole); });
        ok = flush(out, buffer, false) && ok;
    }
    return flush(out, buffer, true) && ok;
}

bool writePlans(QIODevice &out, QAbstractItemModel *planModel, QAbstractItemModel *programModel,
                const QString &planHeader, const QString &programHeader)
{
    constexpr int programColumns = 5;
    while (planModel->canFetchMore(QModelIndex()))
        planModel->fetchMore(QModelIndex());
    while (programModel->canFetchMore(QModelIndex()))
        programModel->fetchMore(QModelIndex());

    QStringList headers = {planHeader, programHeader};
    for (int column = 0; column < programColumns; ++column)
        headers << programModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QByteArray buffer = textLine(headers);

    const int programRows = programModel->rowCount();
    const int plans = planModel->rowCount();
    for (int row = 0; row < plans; ++row) {
        const QStringList numbers = planModel->index(row, 1).data(Qt::DisplayRole).toString().split(
            QLatin1Char(','), Qt::SkipEmptyParts);
        CsvField::appendCell(buffer, planModel->index(row, 0).data(Qt::DisplayRole));
        buffer += ',';
        for (const QString &number : numbers) {
            CsvField::appendText(buffer, number);
            buffer += ',';
            bool isNumber = false;
            const int programRow = number.toInt(&isNumber) - 1;
            const bool valid = isNumber && programRow >= 0 && programRow < programRows;
            for (int column = 0; column < programColumns; ++column) {
                if (column > 0)
                    buffer += ',';
                if (valid)
                    CsvField::appendCell(buffer, programModel->index(programRow, column).data(Qt::DisplayRole));
            }
            buffer += lineEnd;
            buffer += ',';
        }
        buffer += lineEnd;
    }
    return flush(out, buffer, true);
}

}

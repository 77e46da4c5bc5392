/*
 * Writes a model's rows as CSV into a device, choosing the fastest reader that gives the same
 * bytes. writeTable puts the header into a buffer. For a clean SQL table model it then tries
 * SQLite's API on the connection's handle, libpq's COPY, and a forward-only Qt query over the
 * model's own statement, and otherwise reads the model's fetched rows. Every row goes through the
 * one buffer, which flush writes out at one mebibyte and at the end; a failed write makes the
 * result false while the remaining rows are still consumed. ColumnText swaps one column's values
 * for words on every path.
 */
#include "tableexport.h"

#include "store/postgresqldirect.h"
#include "store/sqlitedirect.h"

#include "store/csvfield.h"

#include <QAbstractItemModel>
#include <QIODevice>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace TableExport {

namespace {

// 1 << 20 = 1048576 bytes are collected before each write.
constexpr qsizetype flushSize = 1 << 20;

// Unless forced, writes nothing below flushSize. The buffer is cleared whether or not the write
// took all of it, and an empty forced buffer counts as success. Callers put flush before "&& ok"
// so that it still runs after an earlier failure.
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
    for (int column = 0; column < columns; ++column) {
        if (column > 0)
            buffer += ',';
        // The ColumnText column, when it has a text function, gets that text; every other cell is
        // written as CsvField writes the value.
        if (column == columnText.column && columnText.text)
            CsvField::appendText(buffer, columnText.text(get(column)));
        else
            CsvField::appendCell(buffer, get(column));
    }
    buffer += lineEnd;
}

// The value of a column as the Qt SQLite driver hands it to the model.
QVariant sqliteValue(sqlite3_stmt *st, int column)
{
    // NULL becomes a null variant typed QString, and TEXT is decoded as UTF-8 over the byte count
    // SQLite reports.
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, column));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                   sqlite3_column_bytes(st, column)));
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)),
                                          sqlite3_column_bytes(st, column)));
    }
}

// Appends one cell straight from SQLite: the numbers and the plain ASCII texts that make up
// nearly every row skip the conversions through QVariant and QString.
void appendSqliteCell(QByteArray &buffer, sqlite3_stmt *st, int column)
{
    const int type = sqlite3_column_type(st, column);
    if (type == SQLITE_INTEGER) {
        // 24 bytes hold any 64-bit integer: at most 19 digits and a sign.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(st, column)).ptr;
        buffer.append(digits, end - digits);
        return;
    }
    if (type == SQLITE_TEXT) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        const int size = sqlite3_column_bytes(st, column);
        // A text is plain when it does not start like a formula (=, +, -, @ or a tab) and holds no
        // comma, quote, line end or byte at or above 0x80: "A17" goes out as it is, "-3" or "a,b"
        // goes through CsvField. An empty text is plain and adds nothing.
        bool plain = true;
        if (size > 0) {
            const char first = text[0];
            plain = !(first == '=' || first == '+' || first == '-' || first == '@' || first == '\t');
        }
        for (int i = 0; plain && i < size; ++i) {
            const char c = text[i];
            plain = !(static_cast<unsigned char>(c) >= 0x80 || c == ',' || c == '"' || c == '\n' || c == '\r');
        }
        if (plain) {
            buffer.append(text, size);
            return;
        }
    }
    // Floats, blobs, nulls and texts that are not plain take the general path, through a variant
    // shaped like the driver's value.
    CsvField::appendCell(buffer, sqliteValue(st, column));
}

// Steps through the model's statement with SQLite itself; false when that cannot be done here
// (nothing is written then).
bool writeSqliteRows(QIODevice &out, QByteArray &buffer, QSqlTableModel *table, const QString &statement,
                     int columns, const ColumnText &columnText, bool *ok, qint64 *rows)
{
    sqlite3 *handle = SqliteDirect::handle(table->database());
    // Without a handle here the caller moves on to the next reader.
    if (!handle)
        return false;
    SqliteDirect::Statement guard;
    const QByteArray sql = statement.toUtf8();
    // A failed prepare, or a column count other than the model's, returns before any byte is
    // written, so the next reader finds only the header in the buffer.
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &guard.statement, nullptr) != SQLITE_OK
        || !guard.statement || sqlite3_column_count(guard.statement) != columns)
        return false;
    sqlite3_stmt *st = guard.statement;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                buffer += ',';
            if (column == columnText.column && columnText.text)
                CsvField::appendText(buffer, columnText.text(sqliteValue(st, column)));
            else
                appendSqliteCell(buffer, st, column);
        }
        buffer += lineEnd;
        ++*rows;
        *ok = flush(out, buffer, false) && *ok;
    }
    *ok = step == SQLITE_DONE && *ok;
    // True once the statement ran, even when a write failed or stepping ended on an error; those
    // show only in *ok.
    return true;
}

// Copies the model's statement out of the server with libpq; false when that cannot be done here
// (nothing is written then). Each cell goes out as the Qt driver's value of its type would.
bool writeServerRows(QIODevice &out, QByteArray &buffer, QSqlTableModel *table, const QString &statement, int columns,
                     const ColumnText &columnText, bool *ok, qint64 *rows)
{
    using namespace PostgresqlDirect;
    // The result's column types, filled in by accept and read by variantOf and the row code.
    QList<unsigned> types;
    // Takes only a result with the model's column count whose columns are all 2, 4 or 8 byte
    // integers, text or varchar.
    const auto accept = [&](const QList<unsigned> &found) {
        types = found;
        if (types.size() != columns)
            return false;
        for (unsigned type : std::as_const(types)) {
            if (type != Int8 && type != Int2 && type != Int4 && type != Text && type != Varchar)
                return false;
        }
        return true;
    };
    // A null field becomes a null variant of its column's type, so the column text and CsvField
    // see what the Qt driver would hand over.
    const auto variantOf = [&](int column, const QByteArray &field) {
        const unsigned type = types.at(column);
        if (type == Int8)
            return field.isNull() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(field.toLongLong());
        if (type == Int2 || type == Int4)
            return field.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(field.toInt());
        return field.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromUtf8(field));
    };
    // The fields are looked at where they stand in the row; only one that must change is copied.
    std::vector<FieldView> cells(size_t(std::max(columns, 0)));
    // Nearly every row needs no field changed: no escape, quote, comma, line end or non-ASCII
    // byte, no text that starts like a formula. Its line is the row itself with commas for tabs
    // (and nothing for a null), written in one pass; any other row is redone field by field.
    const auto plainRow = [&](const char *line, qsizetype size) {
        // The row is written in place: the buffer grows by the whole line, enough for a plain
        // row's own bytes, and is cut back to where writing ended.
        const qsizetype start = buffer.size();
        buffer.resize(start + size);
        char *out = buffer.data() + start;
        int column = 0;
        bool fieldStart = true;
        // Puts the buffer back to its size before the row, so that row() can redo the line field
        // by field.
        const auto refuse = [&] {
            buffer.truncate(start);
            return false;
        };
        for (qsizetype i = 0; i < size; ++i) {
            const char c = line[i];
            if (fieldStart) {
                fieldStart = false;
                if (column == columnText.column && columnText.text) {
                    // The column shown as a text: that text, then on with the rest of the row.
                    const void *tab = std::memchr(line + i, '\t', size_t(size - i));
                    const qsizetype end = tab ? static_cast<const char *>(tab) - line : size;
                    FieldView cell;
                    if (!splitFields(line + i, end - i, &cell, 1))
                        return refuse();
                    buffer.truncate(out - buffer.constData());
                    CsvField::appendText(buffer, columnText.text(variantOf(column, fieldValue(cell))));
                    const qsizetype at = buffer.size();
                    // Makes room for the rest of the line, its tab included; i = end - 1 makes the
                    // loop's next step that tab, which then ends the field as usual.
                    buffer.resize(at + (size - end));
                    out = buffer.data() + at;
                    i = end - 1;
                    continue;
                }
                // A field that is exactly \N is COPY's null: both bytes are skipped, so the cell
                // stays empty.
                if (c == '\\' && i + 1 < size && line[i + 1] == 'N' && (i + 2 == size || line[i + 2] == '\t')) {
                    ++i;  // a null: nothing
                    continue;
                }
                const unsigned type = types.at(column);
                // A text field starting with =, +, - or @ needs CsvField; numbers such as -5 pass.
                if (type != Int8 && type != Int2 && type != Int4 && (c == '=' || c == '+' || c == '-' || c == '@'))
                    return refuse();
            }
            // Each tab becomes a comma: with 3 columns the line "12\tabc\t\N" gives "12,abc,", the
            // null adding nothing.
            if (c == '\t') {
                // A tab after the last column means the line does not split into the model's
                // columns.
                if (++column >= columns)
                    return refuse();
                *out++ = ',';
                fieldStart = true;
                continue;
            }
            // Any byte that CsvField would have to treat, and any backslash (a COPY escape), sends
            // the row down the field-by-field path.
            if (static_cast<unsigned char>(c) >= 0x80 || c == ',' || c == '"' || c == '\n' || c == '\r' || c == '\\')
                return refuse();
            *out++ = c;
        }
        // A line with fewer fields than columns is refused as well.
        if (column != columns - 1)
            return refuse();
        // An empty last field is met only here.
        if (fieldStart && column == columnText.column && columnText.text) {
            buffer.truncate(out - buffer.constData());
            // It gets the column text of an empty, non-null value.
            CsvField::appendText(buffer, columnText.text(variantOf(column, QByteArray(""))));
        } else {
            // Cuts the buffer back to the bytes actually written; nulls and column texts leave it
            // shorter or longer than the line.
            buffer.truncate(out - buffer.constData());
        }
        buffer += lineEnd;
        return true;
    };
    const auto row = [&](const char *line, qsizetype size) {
        if (plainRow(line, size)) {
            ++*rows;
            return flush(out, buffer, false);
        }
        // A line that does not split into the model's column count makes row return false.
        if (!splitFields(line, size, cells.data(), columns))
            return false;
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                buffer += ',';
            const FieldView &cell = cells[size_t(column)];
            if (column == columnText.column && columnText.text) {
                CsvField::appendText(buffer, columnText.text(variantOf(column, fieldValue(cell))));
                continue;
            }
            // A null field adds nothing between its commas.
            if (cell.null)
                continue;
            // Only an escaped field is unescaped into a copy; any other is read where it stands in
            // the line.
            const QByteArray unescaped = cell.escaped ? fieldValue(cell) : QByteArray();
            const char *text = cell.escaped ? unescaped.constData() : cell.data;
            const qsizetype length = cell.escaped ? unescaped.size() : cell.size;
            const unsigned type = types.at(column);
            if (type == Int8 || type == Int2 || type == Int4) {
                buffer.append(text, length);  // the server's digits are the number's display text
                continue;
            }
            // The same plain test as for SQLite texts; any other text goes to CsvField as the
            // driver's QString value.
            bool plain = true;
            if (length > 0) {
                const char first = text[0];
                plain = !(first == '=' || first == '+' || first == '-' || first == '@' || first == '\t');
            }
            for (qsizetype i = 0; plain && i < length; ++i) {
                const char c = text[i];
                plain = !(static_cast<unsigned char>(c) >= 0x80 || c == ',' || c == '"' || c == '\n' || c == '\r');
            }
            if (plain)
                buffer.append(text, length);
            else
                CsvField::appendCell(buffer, variantOf(column, cell.escaped ? unescaped : fieldValue(cell)));
        }
        buffer += lineEnd;
        ++*rows;
        return flush(out, buffer, false);
    };
    // Runs the statement through copyRows on the model's connection, with accept judging the
    // columns and row writing each line.
    return copyRows(table->database(), statement, accept, row, ok);
}

}

QByteArray textLine(const QStringList &texts)
{
    QByteArray line;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            line += ',';
        // Every field is written as text, whatever it holds.
        CsvField::appendText(line, texts.at(i));
    }
    line += lineEnd;
    return line;
}

bool writeTable(QIODevice &out, QAbstractItemModel *model, const ColumnText &columnText, RowReader reader,
                qint64 *rowsWritten)
{
    qint64 unused = 0;
    // With no pointer given the count lands in unused, so the code below counts the same way
    // either way.
    qint64 &written = rowsWritten ? *rowsWritten : unused;
    written = 0;
    const int columns = model->columnCount();
    QStringList headers;
    for (int column = 0; column < columns; ++column)
        headers << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QByteArray buffer = textLine(headers);
    // Room for a full flush's worth plus 4096 bytes for the row that crosses it, so the buffer
    // does not grow in the common case.
    buffer.reserve(flushSize + 4096);
    bool ok = true;

    // The model's own statement, filter and order included, run once more and read row by row:
    // the rows then pass through without being held by the model. Pending edits exist only in
    // the model, so a dirty model is read through the model.
    if (auto *table = qobject_cast<QSqlTableModel *>(model); table && !table->isDirty()) {
        // The statement the model last ran; an empty one sends the export to the model's rows.
        const QString statement = table->query().lastQuery();
        if (!statement.isEmpty()) {
            // Each direct reader returns false without writing, so the Qt query below still starts
            // from a buffer holding only the header; RowReader::Query skips both.
            if (reader == RowReader::Sqlite
                && (writeSqliteRows(out, buffer, table, statement, columns, columnText, &ok, &written)
                    || writeServerRows(out, buffer, table, statement, columns, columnText, &ok, &written)))
                return flush(out, buffer, true) && ok;
            QSqlQuery rows(table->database());
            rows.setForwardOnly(true);
            // If the query fails to run, or gives a column count other than the model's, the rows
            // are read from the model instead.
            if (rows.exec(statement) && rows.record().count() == columns) {
                while (rows.next()) {
                    appendRow(buffer, columns, columnText, [&rows](int column) { return rows.value(column); });
                    ++written;
                    ok = flush(out, buffer, false) && ok;
                }
                return flush(out, buffer, true) && ok;
            }
        }
    }

    // A SQL model holds and counts only the rows fetched so far, so all of them are fetched before
    // rowCount is read.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    const int count = model->rowCount();
    for (int row = 0; row < count; ++row) {
        appendRow(buffer, columns, columnText,
                  [model, row](int column) { return model->index(row, column).data(Qt::DisplayRole); });
        ++written;
        ok = flush(out, buffer, false) && ok;
    }
    return flush(out, buffer, true) && ok;
}

bool writePlans(QIODevice &out, QAbstractItemModel *planModel, QAbstractItemModel *programModel,
                const QString &planHeader, const QString &programHeader)
{
    // Only the program model's first five columns are exported.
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
        // Column 1 holds the program numbers as a comma list; empty parts are dropped, so "2,,5"
        // gives 2 and 5.
        const QStringList numbers = planModel->index(row, 1).data(Qt::DisplayRole).toString().split(
            QLatin1Char(','), Qt::SkipEmptyParts);
        CsvField::appendCell(buffer, planModel->index(row, 0).data(Qt::DisplayRole));
        buffer += ',';
        for (const QString &number : numbers) {
            CsvField::appendText(buffer, number);
            buffer += ',';
            bool isNumber = false;
            // Numbers count from 1, so "1" is program row 0; a number that is no row, or no number
            // at all, keeps its own field and leaves the five program fields empty.
            const int programRow = number.toInt(&isNumber) - 1;
            const bool valid = isNumber && programRow >= 0 && programRow < programRows;
            for (int column = 0; column < programColumns; ++column) {
                if (column > 0)
                    buffer += ',';
                if (valid)
                    CsvField::appendCell(buffer, programModel->index(programRow, column).data(Qt::DisplayRole));
            }
            buffer += lineEnd;
            // Each program line is followed by "," under the plan name, so after the last program
            // a line holds only ",": plan "P" with "2,5" gives "P,2,…", then ",5,,,,," when 5 is
            // no row, then ",".
            buffer += ',';
        }
        buffer += lineEnd;
    }
    // The only flush, forced here: the whole plan export is held in memory until then.
    return flush(out, buffer, true);
}

}

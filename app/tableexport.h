#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QAbstractItemModel;
class QIODevice;

// The CSV form of the pages' tables: GBK bytes, fields as store/csvfield.h writes them, joined
// by ",", every line ended by "\r\n".
namespace TableExport {

inline constexpr char lineEnd[] = "\r\n";

// One line of text fields.
QByteArray textLine(const QStringList &texts);

// One column whose cells are written as a text made from the cell's value (the record table's
// result codes as words); column -1 for none.
struct ColumnText
{
    int column = -1;
    std::function<QString(const QVariant &value)> text;
};

// How the rows of a clean SQL table model are read again: with the database's own library on the
// connection's handle (SQLite's API where that handle may be shared, see store/sqlitedirect.h;
// libpq's COPY on a server, see store/postgresqldirect.h; elsewhere this falls back to the
// query), or through a Qt query. Both give the same bytes.
enum class RowReader { Sqlite, Query };

// Writes the horizontal header and every row of model, in its current order, all columns
// (hidden ones too). A clean SQL table model is read again by stepping through the model's own
// statement, so that a large table need not sit in memory; any other model, or one with
// pending edits, is read through the model after fetching all its rows. Returns false when a
// write failed. *rowsWritten, when given, counts the rows written below the header.
bool writeTable(QIODevice &out, QAbstractItemModel *model, const ColumnText &columnText = {},
                RowReader reader = RowReader::Sqlite, qint64 *rowsWritten = nullptr);

// The plans with their programs under them: a header of planHeader, programHeader and the
// program model's headers 0 to 4; per plan its name, then one line per program number of its
// list (column 1) with the program's columns 0 to 4 (empty for a number that is no row), and
// a line holding only ",". A plan without programs is its name and ",".
bool writePlans(QIODevice &out, QAbstractItemModel *planModel, QAbstractItemModel *programModel,
                const QString &planHeader, const QString &programHeader);

}

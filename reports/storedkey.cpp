/*
 * Reads one column of a stepped row in two forms. text turns each storage class into a QString.
 * raw builds a byte string of the storage class followed by the value's bytes, so an integer 1 and
 * the text "1", which both read as "1", stay distinct.
 */
#include "storedkey.h"

#include <QVariant>

namespace StoredKey {

QString text(sqlite3_stmt *st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, column)).toString();
    case SQLITE_NULL:
        return QString();
    case SQLITE_BLOB:
        return QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                 sqlite3_column_bytes(st, column));
    default:
        // sqlite3_column_bytes16 counts bytes, not characters, so 10 bytes give 5 QChars.
        return QString(static_cast<const QChar *>(sqlite3_column_text16(st, column)),
                       sqlite3_column_bytes16(st, column) / int(sizeof(QChar)));
    }
}

void raw(sqlite3_stmt *st, int column, std::string &out)
{
    const int keyType = sqlite3_column_type(st, column);
    // The first byte is the storage class, and assign drops whatever out held before. An integer
    // key gives 1 + 8 bytes.
    out.assign(1, char(keyType));
    switch (keyType) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(st, column);
        out.append(reinterpret_cast<const char *>(&v), sizeof v);
        break;
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(st, column);
        out.append(reinterpret_cast<const char *>(&v), sizeof v);
        break;
    }
    case SQLITE_NULL:
        break;
    default: {
        // Text is taken as its UTF-8 bytes; the byte count excludes the terminating zero.
        const void *bytes = keyType == SQLITE_BLOB ? sqlite3_column_blob(st, column) : sqlite3_column_text(st, column);
        out.append(static_cast<const char *>(bytes), size_t(sqlite3_column_bytes(st, column)));
        break;
    }
    }
}

}

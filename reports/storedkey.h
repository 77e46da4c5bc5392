#pragma once
#include <QString>
#include <sqlite3.h>
#include <string>

// A report's group key as a row stepped through SQLite's own API holds it.
namespace StoredKey {

// The text a stored key reads as, converted as the SQL module converts a stored value.
QString text(sqlite3_stmt *st, int column);

// The storage class and bytes of a stored key: equal raw keys always read as the same text.
void raw(sqlite3_stmt *st, int column, std::string &out);

}

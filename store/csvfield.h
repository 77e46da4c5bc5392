#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

// One field of the CSV files the program writes (the table export and the development tools):
// GBK bytes; a field holding a comma, a double quote or a line break is quoted with its quotes
// doubled, so that it stays one column; a text that a spreadsheet would run as a formula (it
// begins with =, +, -, @, a tab or a carriage return and is not a plain number) gets a leading
// apostrophe. Every other field is exactly its display text.
namespace CsvField {

// A text field, before encoding.
QString text(const QString &text);
// The field of a cell value: numbers as their display text, anything else as text(); null is empty.
QString cell(const QVariant &value);

// The same fields appended as GBK bytes; plain ASCII, the common case, skips the codec.
void appendText(QByteArray &out, const QString &text);
void appendCell(QByteArray &out, const QVariant &value);

// The development tools' form of a text file: every line trimmed, carriage returns dropped and
// each run of white space a field separator; lines end with "\n".
QByteArray fromPlainText(const QString &text);

}

#pragma once
#include <QByteArray>
#include <QString>

// GBK is the meter's and the CSV files' encoding; Qt 6 keeps text in UTF-16, so every byte
// boundary of the program converts here.
namespace Gbk {
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
// Length in GBK bytes: a Chinese character counts 2.
int byteLength(const QString &text);
}

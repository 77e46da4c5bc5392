#pragma once
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QString>

// The character rules of the meter's texts, shared by the cell editors.
//
// "\w" must take Chinese and other letters as the meter does, so the word patterns use Unicode
// properties; the limit pattern stays ASCII so that only digits a number can be read from get in.
namespace EditorRules {

inline const QString namePattern = QStringLiteral("^\\w{0,10}$");
inline const QString placePattern = QStringLiteral("^[\\w. #()-]{1,30}$");
inline const QString limitPattern = QStringLiteral("^\\d{0,4}$");
inline const QString notesPattern = QStringLiteral("^[^,'\"]{0,100}$");
inline const QString planNamePattern = QStringLiteral("^\\w{0,30}$");

// Byte limits in GBK: a Chinese character counts 2.
constexpr int nameBytes = 10;
constexpr int placeBytes = 30;

// An empty cell is written as the empty text, never as a null one: the table model finds a row it
// has just written again by its values, and a null written as NULL but looked for as '' is lost.
inline QString storedText(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

inline QRegularExpressionValidator *wordValidator(const QString &pattern, QObject *parent)
{
    return new QRegularExpressionValidator(
        QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption), parent);
}

inline QRegularExpressionValidator *plainValidator(const QString &pattern, QObject *parent)
{
    return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}

}

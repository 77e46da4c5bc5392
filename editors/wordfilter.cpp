/*
 * Provides a line-edit validator that strips characters outside the word class before checking the
 * rest against a Unicode-aware pattern, and shows the stripped characters in a tooltip under the
 * edit. install attaches it to an edit; validate calls keep to filter the text and move the
 * cursor, then emits charactersRemoved, which the tooltip lambda formats through describe.
 */
#include "wordfilter.h"

#include <QLineEdit>
#include <QToolTip>

WordFilter::WordFilter(const QString &pattern, QObject *parent)
    : QRegularExpressionValidator(QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption), parent)
{
}

void WordFilter::install(QLineEdit *edit, const QString &pattern)
{
    // Parented to the edit, the filter lives as long as the edit does.
    auto *filter = new WordFilter(pattern, edit);
    edit->setValidator(filter);
    connect(filter, &WordFilter::charactersRemoved, edit, [edit](const QString &removed) {
        // A tip rather than a box: a modal box would take the focus and end the cell's editing.
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())),
                           tr("A name holds letters and digits only, as the meter requires; removed: %1")
                               .arg(describe(removed)),
                           edit);
    });
}

QString WordFilter::describe(const QString &removed)
{
    QStringList names;
    // Each character is named once, in order of first appearance: removed "!! " gives "!", space.
    for (const QChar c : removed) {
        const QString name = c.isSpace() ? tr("space") : QStringLiteral("\"%1\"").arg(c);
        if (!names.contains(name))
            names << name;
    }
    return names.join(QStringLiteral(", "));
}

QString WordFilter::keep(const QString &input, const QRegularExpression &dropped, QString *removed, int *pos)
{
    QString kept;
    for (qsizetype i = 0; i < input.size(); ++i) {
        // A character outside the first plane comes as two halves, which are kept or dropped together.
        const qsizetype length = input.at(i).isHighSurrogate() && i + 1 < input.size() ? 2 : 1;
        const QString character = input.mid(i, length);
        if (dropped.match(character).hasMatch()) {
            if (removed)
                *removed += character;
            // Only characters before the cursor shift it: for "ab-c" with pos 4, dropping "-" at
            // index 2 leaves "abc" and pos 3.
            if (pos && i < *pos)
                *pos -= int(length);
        } else {
            kept += character;
        }
        i += length - 1;
    }
    return kept;
}

const QRegularExpression &WordFilter::notWord()
{
    static const QRegularExpression pattern(QStringLiteral("[^\\w]"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QValidator::State WordFilter::validate(QString &input, int &pos) const
{
    if (!input.contains(notWord()))
        return QRegularExpressionValidator::validate(input, pos);
    QString removed;
    int keptPos = pos;
    QString kept = keep(input, notWord(), &removed, &keptPos);
    const State state = QRegularExpressionValidator::validate(kept, keptPos);
    // A stripped text the pattern rejects leaves input and pos unchanged and emits nothing.
    if (state == Invalid)
        return Invalid;
    input = kept;
    pos = keptPos;
    emit charactersRemoved(removed);
    return state;
}

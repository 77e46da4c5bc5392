#include "wordfilter.h"

#include <QLineEdit>
#include <QToolTip>

WordFilter::WordFilter(const QString &pattern, QObject *parent)
    : QRegularExpressionValidator(QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption), parent)
{
}

void WordFilter::install(QLineEdit *edit, const QString &pattern)
{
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
    for (const QChar c : removed) {
        const QString name = c.isSpace() ? tr("space") : QStringLiteral("\"%1\"").arg(c);
        if (!names.contains(name))
            names << name;
    }
    return names.join(QStringLiteral(", "));
}

QValidator::State WordFilter::validate(QString &input, int &pos) const
{
    static const QRegularExpression notWord(QStringLiteral("[^\\w]"), QRegularExpression::UseUnicodePropertiesOption);
    if (!input.contains(notWord))
        return QRegularExpressionValidator::validate(input, pos);
    QString kept;
    QString removed;
    int keptPos = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
        // A character outside the first plane comes as two halves, which are kept or dropped together.
        const qsizetype length = input.at(i).isHighSurrogate() && i + 1 < input.size() ? 2 : 1;
        const QString character = input.mid(i, length);
        if (notWord.match(character).hasMatch()) {
            removed += character;
            if (i < pos)
                keptPos -= int(length);
        } else {
            kept += character;
        }
        i += length - 1;
    }
    const State state = QRegularExpressionValidator::validate(kept, keptPos);
    if (state == Invalid)
        return Invalid;
    input = kept;
    pos = keptPos;
    emit charactersRemoved(removed);
    return state;
}

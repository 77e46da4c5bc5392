#pragma once
#include <QRegularExpressionValidator>
#include <QString>

class QLineEdit;

// The validator of user and plan names. The meter takes word characters only, so a space, a comma
// or any other character is dropped from what is typed or pasted ("Zhang Wei" becomes
// "ZhangWei"); unlike a plain validator, which would refuse the keystroke without a word, it says
// what it dropped, so the user knows the name differs from the one the meter's records carry.
class WordFilter : public QRegularExpressionValidator
{
    Q_OBJECT
public:
    WordFilter(const QString &pattern, QObject *parent);

    // Puts the filter on the editor and shows, beside it, what was dropped each time it happens.
    static void install(QLineEdit *edit, const QString &pattern);

    State validate(QString &input, int &pos) const override;

    // The dropped characters as the message names them: each once, a space as the word.
    static QString describe(const QString &removed);

    // input without the characters that match dropped (each tested alone), the way the filter
    // keeps what is typed; what went is added to removed, and pos moves back over it.
    static QString keep(const QString &input, const QRegularExpression &dropped, QString *removed = nullptr,
                        int *pos = nullptr);
    // A character a name may not hold.
    static const QRegularExpression &notWord();

signals:
    void charactersRemoved(const QString &removed) const;
};

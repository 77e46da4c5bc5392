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

signals:
    void charactersRemoved(const QString &removed) const;
};

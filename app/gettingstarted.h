#pragma once
#include <QDialog>

class QTextBrowser;

// Help > "Getting started": the first day with the program on one page, from plugging the meter
// in to the backup. The menu and button names it cites are taken from the program's own
// translations, so the page always names them as the window shows them.
class GettingStarted : public QDialog
{
    Q_OBJECT
public:
    explicit GettingStarted(QWidget *parent = nullptr);

    // The page as rich text, in the language installed.
    static QString pageText();

    QTextBrowser *browser = nullptr;
};

#pragma once
#include <QString>

class QWidget;

namespace CsvSaveDialog {

// The save dialog of a CSV export ("file (*.csv)"); empty when cancelled. A name typed without an
// extension gets ".csv", before the dialog checks whether the file exists, so a file of that name
// is never replaced without the dialog's question.
QString fileName(QWidget *parent, const QString &caption, const QString &directory);

}

/*
 * Runs a modal QFileDialog in save mode, filtered to *.csv, and returns its first selected path,
 * or an empty string unless the dialog was accepted.
 */
#include "csvsavedialog.h"

#include <QFileDialog>

QString CsvSaveDialog::fileName(QWidget *parent, const QString &caption, const QString &directory)
{
    QFileDialog dialog(parent, caption, directory, QStringLiteral("file (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.value(0);
}

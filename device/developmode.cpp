/*
 * Builds a two-tab widget. One tab fetches a numbered meter file into a read-only view and exports
 * it; the other sends hand-entered hex frames and logs each frame reported back. Clicking a file
 * action disables Get File, clears the view and emits getFile; getFileData then appends each
 * arriving piece, and getFileEnd re-enables the button. comConnected gates both Get File and Send
 * on the link state. Send validates all three fields before emitting sendTestCmd, and any rejected
 * input shows a warning box instead.
 */
#include "developmode.h"

#include "store/csvfield.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
// The meter's files, numbered from 1 here and from 0 on the wire.
constexpr int fileCount = 4;
}

DevelopMode::DevelopMode(QWidget *parent)
    : QTabWidget(parent)
{
    // Tabs are added in this order, so Download is index 0 and Test Communication is index 1.
    addTab(buildDownloadPage(), tr("Download"));
    addTab(buildTestPage(), tr("Test Communication"));
}

QWidget *DevelopMode::buildDownloadPage()
{
    auto *page = new QWidget;

    getFileButton = new QPushButton(tr("Get File"));
    getFileButton->setToolTip(tr("Get file from machine"));
    // Stays disabled until comConnected(true) reports a link.
    getFileButton->setEnabled(false);
    auto *menu = new QMenu(getFileButton);
    const QString names[fileCount] = {tr("Burn-in Test Data"), tr("Test Record"), tr("AD Real Time Record"),
                                      tr("Reserve")};
    for (int i = 0; i < fileCount; ++i) {
        if (i > 0)
            menu->addSeparator();
        QAction *action = menu->addAction(names[i]);
        // The actions carry 1 to 4; buttonImportFile_clicked reads this property back through
        // sender().
        action->setProperty("fileIndex", i + 1);
        connect(action, &QAction::triggered, this, &DevelopMode::buttonImportFile_clicked);
        fileActions << action;
    }
    getFileButton->setMenu(menu);

    exportButton = new QPushButton(tr("Export to CSV"));
    exportButton->setToolTip(tr("Export to CSV file"));
    connect(exportButton, &QPushButton::clicked, this, &DevelopMode::buttonExport_clicked);

    fileView = new QPlainTextEdit;
    fileView->setReadOnly(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(getFileButton);
    buttons->addWidget(exportButton);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addWidget(fileView);
    return page;
}

QWidget *DevelopMode::buildTestPage()
{
    auto *page = new QWidget;

    auto *sendBox = new QGroupBox(tr("Send packet(Hexadecimal)"));
    // The defaults are hex text: type 0x30, addition 0x00 and two zero data bytes, the fewest data
    // bytes that buttonSend_clicked accepts.
    typeEdit = new QLineEdit(QStringLiteral("30"));
    typeEdit->setMaximumWidth(100);
    typeEdit->setToolTip(tr("Command type, 1(char)"));
    additionEdit = new QLineEdit(QStringLiteral("00"));
    additionEdit->setMaximumWidth(100);
    additionEdit->setToolTip(tr("Command Addition, 1(char)"));
    dataEdit = new QLineEdit(QStringLiteral("00 00"));
    dataEdit->setToolTip(tr("Hex data array, [2~58](char)"));
    sendButton = new QPushButton(tr("Send"));
    sendButton->setEnabled(false);
    connect(sendButton, &QPushButton::clicked, this, &DevelopMode::buttonSend_clicked);

    auto *sendRow = new QHBoxLayout(sendBox);
    sendRow->addWidget(new QLabel(tr("Command Type:")));
    sendRow->addWidget(typeEdit);
    sendRow->addWidget(new QLabel(tr("Addition:")));
    sendRow->addWidget(additionEdit);
    sendRow->addWidget(new QLabel(tr("Data:")));
    sendRow->addWidget(dataEdit, 1);
    sendRow->addWidget(sendButton);

    auto *receiveBox = new QGroupBox(tr("Receive packet"));
    packetLog = new QPlainTextEdit;
    packetLog->setReadOnly(true);
    clearButton = new QPushButton(tr("Clear"));
    connect(clearButton, &QPushButton::clicked, packetLog, &QPlainTextEdit::clear);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    clearRow->addWidget(clearButton);
    auto *receiveLayout = new QVBoxLayout(receiveBox);
    receiveLayout->addWidget(packetLog);
    receiveLayout->addLayout(clearRow);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(sendBox);
    layout->addWidget(receiveBox, 1);
    return page;
}

// Export stays enabled whatever the link state, since it only reads the view.
void DevelopMode::comConnected(bool connect)
{
    getFileButton->setEnabled(connect);
    sendButton->setEnabled(connect);
}

void DevelopMode::getFileData(QString data)
{
    // The pieces join without a break: a piece ends wherever the meter's 50 bytes end.
    if (pieceEndedInCr && data.startsWith(QLatin1Char('\n')))
        data.remove(0, 1);
    // An empty piece leaves the flag as it was, so "\r", then an empty piece, then "\n..." still
    // drops the "\n". Example: "ab\r" then "\ncd" inserts "ab\r" and "cd".
    if (!data.isEmpty())
        pieceEndedInCr = data.endsWith(QLatin1Char('\r'));
    // Inserting at the end through a cursor, rather than with appendPlainText, keeps consecutive
    // pieces on one line instead of starting a new paragraph for each.
    QTextCursor cursor(fileView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(data);
}

void DevelopMode::getFileEnd()
{
    // The button was disabled when the fetch started; only this and comConnected turn it back on.
    if (!getFileButton->isEnabled())
        getFileButton->setEnabled(true);
}

void DevelopMode::getPkgString(bool inOrOut, quint8 type, quint8 add, QString string)
{
    Q_UNUSED(type);
    Q_UNUSED(add);
    // When inOrOut is true the frame was outgoing. Type and add are not shown, only the text the
    // engine formatted.
    packetLog->appendPlainText((inOrOut ? QStringLiteral("Send:") : QStringLiteral("Receive:")) + string);
}

void DevelopMode::noteIgnoredFrame(quint8 type, quint8 add, const QString &why)
{
    // Both bytes are shown as two lowercase hex digits, e.g. a type of 48 becomes "30".
    packetLog->appendPlainText(tr("Ignored: type %1, addition %2: %3")
                                   .arg(type, 2, 16, QLatin1Char('0'))
                                   .arg(add, 2, 16, QLatin1Char('0'))
                                   .arg(why));
}

void DevelopMode::buttonImportFile_clicked()
{
    // Disabling first prevents a second fetch until getFileEnd. The view and the carriage-return
    // flag are reset so the new file does not join the old file's last piece.
    getFileButton->setEnabled(false);
    fileView->clear();
    pieceEndedInCr = false;
    const QObject *action = sender();
    // Without a sending action the index is 0.
    const int index = action ? action->property("fileIndex").toInt() : 0;
    if (index < 5)
        emit getFile(index);
}

void DevelopMode::buttonExport_clicked()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Save record file"),
                                                      QCoreApplication::applicationDirPath(),
                                                      tr("CSV file(*.csv)"));
    if (name.trimmed().isEmpty())
        return;
    QFile file(name);
    // QIODevice::Text turns "\n" into the platform's line ending on write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        warn(tr("File open error: %1").arg(int(file.error())));
        return;
    }
    file.write(CsvField::fromPlainText(fileView->toPlainText()));
    file.close();
}

void DevelopMode::buttonSend_clicked()
{
    bool ok = false;
    // Parsed as hex, and only the low byte is kept: "130" gives 0x30, while "100" gives 0 and is
    // rejected next.
    const int type = typeEdit->text().toInt(&ok, 16);
    if (!ok) {
        warn(tr("Type input error."));
        return;
    }
    const quint8 typeByte = quint8(type & 0xFF);
    if (typeByte == 0) {
        warn(tr("Type can not be zero."));
        return;
    }
    // The addition is likewise cut to its low byte, so "1FF" sends 0xFF.
    const ushort addition = additionEdit->text().toUShort(&ok, 16);
    if (!ok) {
        warn(tr("Addition input error."));
        return;
    }
    // Splitting is on single spaces, so "00  00" yields three items, one of them empty. The count
    // check passes it, then the empty item fails the hex parse below with "Data error.".
    const QStringList items = dataEdit->text().trimmed().split(QLatin1Char(' '));
    if (items.size() < 2 || items.size() > 58) {
        warn(tr("Data must be in the range of 2~58."));
        return;
    }
    QByteArray data;
    for (const QString &item : items) {
        const ushort value = item.toUShort(&ok, 16);
        if (!ok) {
            warn(tr("Data error."));
            return;
        }
        // Each item keeps only its low byte, so "1AB" sends 0xAB.
        data.append(char(value & 0xFF));
    }
    emit sendTestCmd(typeByte, quint8(addition & 0xFF), data);
}

void DevelopMode::warn(const QString &text)
{
    QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
}

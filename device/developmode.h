#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTabWidget>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The Develop tab of development mode: fetching the meter's four text files ("Download") and
// sending hand-made frames with a log of every frame on the link ("Test Communication"). It
// talks to the protocol engine only through the signals the main window connects.
class DevelopMode : public QTabWidget
{
    Q_OBJECT
public:
    explicit DevelopMode(QWidget *parent = nullptr);

    // Download page.
    QPushButton *getFileButton = nullptr;
    QPushButton *exportButton = nullptr;
    QPlainTextEdit *fileView = nullptr;
    // The four menu actions of "Get File", in menu order; each carries "fileIndex" 1 to 4.
    QList<QAction *> fileActions;

    // Test Communication page.
    QLineEdit *typeEdit = nullptr;
    QLineEdit *additionEdit = nullptr;
    QLineEdit *dataEdit = nullptr;
    QPushButton *sendButton = nullptr;
    QPlainTextEdit *packetLog = nullptr;
    QPushButton *clearButton = nullptr;

signals:
    void getFile(int index);
    void sendTestCmd(quint8 type, quint8 add, QByteArray dat);

public slots:
    void comConnected(bool connect);
    void getFileData(QString data);
    void getFileEnd();
    void getPkgString(bool inOrOut, quint8 type, quint8 add, QString string);
    void buttonImportFile_clicked();
    void buttonExport_clicked();
    void buttonSend_clicked();

    // A valid frame the engine did not act on (out of phase, unasked, late), below the frame's
    // own "Receive:" line.
    void noteIgnoredFrame(quint8 type, quint8 add, const QString &why);

private:
    QWidget *buildDownloadPage();
    QWidget *buildTestPage();
    void warn(const QString &text);

    // A "\r\n" may be cut between two pieces; the view would make two line breaks of it.
    bool pieceEndedInCr = false;
};

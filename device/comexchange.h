#pragma once
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class HidPort;
class HidThread;
class QComboBox;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QPushButton;
class QTimer;

// The Exchange page, which is at the same time the protocol engine of the meter link: it owns the reader thread, the port to the meter, the reply and ping timers
// and the progress dialog of the running transfer.
//
// The sources are split by owner so that the device issues can be worked on side by side:
//   comexchange.cpp           page, transport, send/receive/dispatch, time-out, ping, cancel,
//                             connect/disconnect, file transfer and raw test frames
//   comexchange_sync.cpp      records synchronisation and the download of users, plans, programs
//   comexchange_firmware.cpp  firmware upgrade and control commands
class ComExchange : public QWidget
{
    Q_OBJECT
public:
    explicit ComExchange(QWidget *parent = nullptr);
    ~ComExchange() override;

    // --- Engine state ---
    bool connected = false;
    bool replyIdle = true;
    quint8 cmdType = 0x30;
    quint8 cmdLength = 0;
    quint8 cmdAddition = 0;
    QByteArray cmdData;
    quint8 waitTicks = 0;
    quint8 waitLimit = 0;
    QByteArray rxData;
    quint32 deviceIndex = 0;
    quint16 itemIndex = 0;
    quint8 planCount = 0;
    quint8 userCount = 0;
    quint16 programCount = 0;
    quint16 recordCount = 0;
    quint32 firmwarePackets = 0;
    quint16 itemInProgress = 0;
    QStringList userList;
    QStringList planList;
    QStringList programList;
    QStringList templateLocations;
    QStringList templateSurfaces;
    QByteArray transferData;
    QByteArray programLimits;
    QProgressDialog *progress = nullptr;
    QTimer *replyTimer = nullptr;
    QTimer *pingTimer = nullptr;
    // Dynamic properties "test" (bool, raw test mode) and "tskAdd" (int, file number of the
    // file transfer) live on the object.

    // --- Page widgets ---
    QPushButton *firmwareButton = nullptr;
    QPushButton *syncButton = nullptr;
    QPushButton *controlButton = nullptr;
    QComboBox *commandBox = nullptr;

    // --- Transport ---
    HidThread *hidThread = nullptr;
    // Created by loadTemplate(), used by the firmware download.
    QNetworkAccessManager *networkManager = nullptr;

    // Replaces the port (by default the one PortFactory makes); only while the link is closed.
    void setPort(std::unique_ptr<HidPort> newPort);
    HidPort *hidPort() const { return port.get(); }
    bool isPortOpen() const { return portOpen; }

    // Opens the meter, starts the reader and sends the connect request; false when no meter opened.
    bool comOpen();
    // Asks the meter to end the link; comConnected(false) follows.
    void comDisconnect();
    // Ends the link at once (without emitting comConnected(false); callers do).
    void comClose();

    // Template test points for the record decoder; creates the network manager.
    void loadTemplate(const QString &language);
    // Stores the whole 18-byte records of rxData, returns how many it held.
    int recordsStore();
    // The download started by a yes to "Clear all data on the device?".
    void downloadStart();

signals:
    void syncCompleted();
    void comConnected(bool isTrue);
    void comSendRetry();
    void comReceived();
    void comIdle(bool isIdle);
    void fileData(QString data);
    void fileEnd();
    void pkgString(bool inOrOut, quint8 type, quint8 add, QString string);

public slots:
    void syncData();
    void firmwareUpgrade();
    void ctrlCmdSend();
    void serialThreadData(QByteArray report);
    void timerUpdate();
    void comSend();
    void comPing(bool start);
    void comTransferCanceled();
    void comSendRetryProcess();
    void comReceivedProcess();
    void pingTimerTimeout();
    void getFirmwareData();
    void replyFinished(QNetworkReply *reply);
    void getMachineFile(int index);
    void getTestCmd(quint8 type, quint8 add, QByteArray dat);

private:
    void buildPage();
    void setControlsEnabled(bool enabled);
    // An ordinary request: "test" := false, the four fields, then comSendRetry().
    void request(quint8 type, quint8 addition, const QByteArray &data);

    // Reply handlers, called by the dispatcher with the frame's addition; the data is in rxData.
    void connectReply(quint8 addition);          // 0x30, comexchange.cpp
    void fileReply(quint8 addition);             // 0x42, comexchange.cpp
    void recordsReply(quint8 addition);          // 0x31, comexchange_sync.cpp
    void userUploadReply(quint8 addition);       // 0x37, comexchange_sync.cpp
    void programUploadReply(quint8 addition);    // 0x38, comexchange_sync.cpp
    void userDownloadReply(quint8 addition);     // 0x32, comexchange_sync.cpp
    void planDownloadReply(quint8 addition);     // 0x33, comexchange_sync.cpp
    void programDownloadReply(quint8 addition);  // 0x34, comexchange_sync.cpp
    void firmwareReply(quint8 addition);         // 0x35, comexchange_firmware.cpp
    void controlReply(quint8 addition);          // 0x40, comexchange_firmware.cpp

    std::unique_ptr<HidPort> port;
    bool portOpen = false;

    // Firmware upgrade and control commands (comexchange_firmware.cpp).
    struct FirmwareDownload
    {
        QPointer<QNetworkReply> reply;
        bool done = false;
        bool ok = false;
        QByteArray body;
    };
    FirmwareDownload firmwareImageDownload;   // the image
    FirmwareDownload firmwareDigestDownload;  // its published SHA-256 digest
    bool firmwareAnnounced = false;           // an announcement awaits the meter's answer
    QPointer<QProgressDialog> firmwareDialog;
    QPointer<QProgressDialog> controlDialog;
    QNetworkReply *startFirmwareGet(const QString &url, qint64 sizeLimit);
    void firmwareDownloadsFinished();
    void firmwarePacketStep();
    QProgressDialog *newCommandDialog(const QString &title, const QString &label, int maximum);
    void discardCommandDialog(QPointer<QProgressDialog> &dialog);
};

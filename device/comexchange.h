#pragma once
#include <QByteArray>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "steps/exchangesteps.h"

class HidPort;
class HidThread;
class QComboBox;
class RecordWriter;
class QNetworkAccessManager;
class QNetworkReply;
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
//   comexchange_transfer.cpp  the running transfer: carrying out the steps of ExchangeSteps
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
    QStringList templateLocations;
    QStringList templateSurfaces;
    // The firmware image as downloaded, until it is announced.
    QByteArray transferData;

    // The running transfer: its kind, phase, counts, index and lists (the sequencing lives in
    // ExchangeSteps), and its one progress dialog. Only the start functions, carryOut() and
    // the link's close change them.
    ExchangeSteps::Transfer transfer;
    QPointer<QProgressDialog> progress;
    // What the meter sent in the running synchronisation, to name the records' users and
    // programs.
    QStringList userList;
    QStringList programList;
    // What the running download sends, as texts, for its audit entry once the meter holds it.
    QStringList downloadUsers;
    QStringList downloadPlans;
    QStringList downloadPrograms;

    QTimer *replyTimer = nullptr;
    QTimer *pingTimer = nullptr;
    // Dynamic properties "test" (bool, raw test mode) and "tskAdd" (int, file number of the
    // file transfer) live on the object.

    // --- Page widgets ---
    QPushButton *firmwareButton = nullptr;
    QPushButton *syncButton = nullptr;
    QPushButton *controlButton = nullptr;
    QPushButton *takeSetupButton = nullptr;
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
    // Everything the engine does with one valid frame from the meter: whether it answers the
    // waiting request, and what the running exchange makes of it. The frame is the caller's;
    // nothing in here reads rxData.
    void handleFrame(quint8 type, quint8 addition, const QByteArray &data);
    // True while the firmware image is downloading; no other transfer starts meanwhile.
    bool firmwareDownloadPending() const;
    // True when userList and programList hold the whole setup the meter announced in the last
    // synchronisation.
    bool meterSetupReceived() const;
    // The download started by a yes to "Clear all data on the device?".
    void downloadStart();

signals:
    // A synchronisation is about to start: readers that keep a statement open between fetches
    // let go of it now, so that its records can be stored aside (see RecordWriter).
    void syncStarting();
    void syncCompleted();
    // What a synchronisation came to, for the status bar: received, new, already stored,
    // skipped as deleted, and whether the meter was cleared.
    void syncSummary(QString text);
    // The synchronisation that syncStarting() announced is over, one way or another.
    void syncEnded();
    void comConnected(bool isTrue);
    // "Take the meter's users and programs" was pressed; the page's owner takes userList and
    // programList into the PC's tables.
    void takeMeterSetupRequested();
    void comSendRetry();
    void comReceived();
    void comIdle(bool isIdle);
    void fileData(QString data);
    void fileEnd();
    void pkgString(bool inOrOut, quint8 type, quint8 add, QString string);
    // A valid frame that no running exchange waits for, and why; shown in the packet log.
    void frameIgnored(quint8 type, quint8 add, QString why);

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

    // Reply handlers, called by handleFrame() with the frame's own data.
    void connectReply(const QByteArray &data);
    void transferReply(quint8 type, quint8 addition, const QByteArray &data);

    // The one place that carries out what a step decided: stores, keeps texts, moves the bar,
    // sends, ends the transfer. Boxes that end an exchange are shown after the handler returned.
    void carryOut(const ExchangeSteps::Step &step);
    void sendStep(const ExchangeSteps::Request &request);
    bool barWouldMove(int value) const;
    void endTransfer(ExchangeSteps::End end);
    void afterHandler(std::function<void()> action);
    void askToClear();
    void quietTimeOver(quint32 generation);
    // False when the download would replace the meter's users or programs with far fewer and
    // the operator does not confirm it; the synchronisation has then ended.
    bool confirmSetupReplacement(int pcUsers, int pcPrograms);
    // What the synchronisation's records came to once made durable.
    struct StoreOutcome
    {
        bool durable = false;
        qint64 received = 0;
        qint64 stored = 0;
        qint64 alreadyStored = 0;
        qint64 skippedAsDeleted = 0;
        qint64 notStored() const { return received - stored - alreadyStored - skippedAsDeleted; }
        bool complete() const { return durable && notStored() <= 0; }
    };
    StoreOutcome makeRecordsDurable();
    // The writer lives as long as the page, so a transaction still open when the page goes is
    // committed by its destructor.
    RecordWriter *recordWriter();
    QString notStoredText(const StoreOutcome &outcome) const;
    void startDownloadSteps();
    bool cancelled() const;
    void resetTransfer();
    QProgressDialog *newDialog(const QString &title, const QString &label, int maximum);
    void dropDialog();
    void storeRecords(const QByteArray &records);
    QString labelText(ExchangeSteps::Label label) const;
    void dispatchPending();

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
    FirmwareDownload firmwareSignatureDownload;  // the maker's signature of it
    bool firmwareFetching = false;
    QNetworkReply *startFirmwareGet(const QString &url, qint64 sizeLimit);
    void firmwareDownloadsFinished();

    // Reports wait here while one is handled, so handlers never run inside one another.
    QList<QByteArray> pendingReports;
    bool dispatching = false;
    // The request whose reply the time-out waits for.
    quint8 waitingType = 0;
    // The meter acknowledged the last program of the download that followed the synchronisation.
    bool meterClearedBySync = false;
    // The running transfer opened its dialog; a dialog gone or cancelled means cancelled.
    bool transferHasDialog = false;
    // Changes whenever the transfer is replaced or reset, so a step interrupted by the event loop
    // can tell that its transfer is gone.
    quint32 transferGeneration = 0;
};

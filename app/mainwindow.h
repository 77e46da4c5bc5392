#pragma once
#include "store/access.h"
#include "store/database.h"
#include "store/trailguard.h"
#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QTranslator>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressDialog;
class QToolBar;
class TabWidget;
class RecordManage;
class UserEdit;
class ProgramEdit;
class PlanEdit;
class ReportEdit;
class ComExchange;
class DevelopMode;
class TransWizard;
class HistoryWindow;
class OverviewWindow;
class FollowupActions;
class GettingStarted;
class SingleInstance;
class BackupActions;
class MeterSetupActions;
class DatabasePreparation;

class ConnectionWatch;
class IdleLock;
class QMessageBox;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Result code as the export writes it: "Pass", "Caution", "Fail", or empty.
    static QString resultText(int code);
    // What the window says at start about an audit trail found missing or wound back.
    static QString trailFindingText(const TrailGuard::Finding &finding);

    QMenu *fileMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QMenu *optionMenu = nullptr;
    QToolBar *fileToolBar = nullptr;
    QToolBar *othersToolBar = nullptr;
    QLabel *statusLabel = nullptr;
    // "Connected." or "Disconnected.", kept in view: a tool tip's status text replaces the
    // status bar's message but not its permanent widgets.
    QLabel *linkStateLabel = nullptr;
    // Server connections only: notices a dropped connection, says so once and reconnects.
    ConnectionWatch *serverWatch = nullptr;
    QPointer<QMessageBox> connectionLostBox;
    QAction *newAct = nullptr;
    QAction *openAct = nullptr;
    QAction *exportAct = nullptr;
    QAction *exitAct = nullptr;
    // On paper: the record list (Record tab) or the report shown (Report tab).
    QAction *printListAct = nullptr;
    QAction *pdfAct = nullptr;
    QAction *loginAct = nullptr;
    // Personal accounts only: File > "Log off" and Option > "Accounts...".
    QAction *logOffAct = nullptr;
    QAction *accountsAct = nullptr;
    // Who is logged in (personal accounts), kept in view.
    QLabel *personLabel = nullptr;
    QAction *connectAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *gettingStartedAct = nullptr;
    QPointer<GettingStarted> gettingStarted;
    QAction *developAct = nullptr;
    QAction *historyAct = nullptr;
    QAction *siteNameAct = nullptr;
    QPointer<HistoryWindow> historyWindow;
    QAction *overviewAct = nullptr;
    QPointer<OverviewWindow> overviewWindow;
    TabWidget *tabs = nullptr;
    RecordManage *recordPage = nullptr;
    UserEdit *userPage = nullptr;
    ProgramEdit *programPage = nullptr;
    PlanEdit *planPage = nullptr;
    ReportEdit *reportPage = nullptr;
    ComExchange *exchangePage = nullptr;
    DevelopMode *developPage = nullptr;
    QSqlDatabase db;
    QString language;
    QString reportDir;
    TransWizard *wizard = nullptr;
    QProgressDialog *connectProgress = nullptr;
    bool startOk = false;
    QString dataDir;
    std::unique_ptr<SingleInstance> instanceLock;
    BackupActions *backupActions = nullptr;
    FollowupActions *followupActions = nullptr;
    MeterSetupActions *meterSetupActions = nullptr;

    // Closes every page and the database, runs `whileClosed` (which may replace the file's
    // contents), then opens the database again and builds the pages anew on it. The database is
    // reopened whatever `whileClosed` returns; its message lands in *error.
    bool replaceDatabase(const std::function<bool(QString *)> &whileClosed, QString *error);
    // Preparation of an older data.db running in the background; null when there is none.
    DatabasePreparation *preparation = nullptr;
    // Starts it when the open database lacks something a new one has.
    void startPreparation();

    // Whether the person logged in (personal accounts) or the administrator login (shared) allows
    // it: every check of a right in the window asks here.
    bool may(Access::Right right) const;
    // Makes the window show and allow what the current person's role allows (personal accounts).
    void applyRights();

    // Personal accounts: locks the window after lockMinutes without input.
    IdleLock *idleLock = nullptr;
    // Whether the window is locked, waiting for a login.
    bool isLocked() const { return locked; }
    // Locks the window until the same person, or another, logs in; what is on screen stays as it
    // is, written or not. `why` is shown above the login.
    void lockWindow(const QString &why);
    // Whether the person logged in still has the account and role they logged in with; when not,
    // their session ends (soon after, outside the caller's own work) and a login is asked.
    bool checkSession();

protected:
    void closeEvent(QCloseEvent *event) override;

public slots:
    void newFile();
    void openFile();
    void saveFile();
    void tabSwitch(int index);
    void permissionChanged();
    void connectChanged();
    void comConnected(bool isTrue);
    void about();
    // Option > "History...": the audit trail.
    void showHistory();
    void showOverview();
    // Option > "Site name...": the name every PDF's header carries.
    void editSiteName();
    void developModeFunc();
    void recordTableRefresh();
    void addPlanFailedProcess();
    void reportChartView(QString name);
    void analysisData();
    void printCurrent();
    void exportPdfCurrent();
    void updateOutputActions();
    // File > "Log off": the window goes until someone logs in; Cancel there ends the program.
    void logOffPerson();
    // Option > "Accounts...".
    void showAccounts();

private:
    void initialize();
    bool openDatabase();
    bool openServerDatabase(const Database::Target &target);
    void serverConnectionLost();
    void serverConnectionRestored();
    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void createPages();
    // An older data.db whose indexes are built aside: the pages, the actions and the daily
    // backup wait for them, as anything reading the database meanwhile would hold them up.
    void waitForIndexes();
    void finishStart();
    // Personal accounts: the database has what they need and at least one account.
    bool accountsReady();
    // The login dialog; false when it was cancelled.
    bool logInPerson();
    void startIdleLock();

    // The account was disabled or demoted elsewhere: the person is logged off, the window locks.
    void endSession();

    bool locked = false;
    bool sessionEndPending = false;
    QList<QPointer<QAction>> actionsHeldBack;
    QTranslator appTranslator;
    QTranslator qtTranslator;
};

// The window's start: settings and language, the single instance, the database opened (a file
// or a server) and checked, and the background preparation of an older data.db.
#include "mainwindow.h"

#include "app/accounts.h"
#include "app/databasepreparation.h"
#include "app/reasondialog.h"
#include "app/signdialog.h"
#include "app/singleinstance.h"
#include "reports/signing.h"
#include "store/appsettings.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/backup.h"
#include "store/changereason.h"
#include "store/connectionwatch.h"
#include "store/installation.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlRecord>
#include <QStatusBar>

void MainWindow::startPreparation()
{
    delete preparation;
    preparation = nullptr;
    // An older data.db gets its indexes and counts step by step after the window shows; every
    // data.db gets its counts checked against the records.
    if (!Database::isPostgresql(db)) {
        preparation = new DatabasePreparation(db, statusBar(), this);
        preparation->start();
    }
}

void MainWindow::initialize()
{
    startOk = true;
    // Every start begins without the administrator privilege, and nobody logged in.
    AuditLog::setAdministrator(false);
    dataDir = Paths::dataFolder();
    Access::setPersonal(Access::personalSetting(dataDir));
    Access::clearPerson();
    // The pages' "Sign..." asks the signer through the accounts.
    Signing::setCeremony(&SignDialog::ask);
    ChangeReason::setRequiredBySetting(
        AppSettings::value(dataDir, QString::fromLatin1(AppSettings::requireReasonKey)).toString().trimmed()
        == QLatin1String("true"));
    // While the window is locked nothing is written: a cell left open commits as the lock takes
    // the focus, and what was typed stays on screen for whoever logs in.
    ChangeReason::setAsker([this](ChangeReason::Kind kind) -> std::optional<QString> {
        if (locked)
            return std::nullopt;
        return ReasonDialog::ask(kind, this);
    });
    Access::setSessionCheck([this] { return checkSession(); });
    language = AppSettings::value(dataDir, QString::fromLatin1(AppSettings::languageKey)).toString();
    reportDir = Paths::reportFolder(dataDir);
    if (language.isEmpty())
        language = QStringLiteral("cn");

    if (language == QLatin1String("cn")) {
        if (appTranslator.load(QStringLiteral(":zh_CN.qm")))
            QCoreApplication::installTranslator(&appTranslator);
        if (qtTranslator.load(QStringLiteral(":qt_zh_CN.qm")))
            QCoreApplication::installTranslator(&qtTranslator);
    }

    instanceLock = std::make_unique<SingleInstance>(dataDir);
    if (!instanceLock->acquire()) {
        if (instanceLock->heldByAnother())
            QMessageBox::warning(this, tr("Warning!"), tr("The program is already running."), QMessageBox::Ok);
        else
            QMessageBox::critical(this, tr("Error!"),
                                  tr("The data folder %1 cannot be created or written.")
                                      .arg(QDir::toNativeSeparators(dataDir)),
                                  QMessageBox::Ok);
        startOk = false;
        return;
    }

    startOk = openDatabase();
    // Nothing of the window is usable before a person has logged in.
    if (startOk && Access::personal())
        startOk = accountsReady() && logInPerson();
}

bool MainWindow::accountsReady()
{
    // A server provisioned before accounts existed gets their table from `koravex --provision`,
    // run by its owner; a PC's role may not create it.
    if (!Accounts::available(db) || db.record(QStringLiteral("audit")).indexOf(QStringLiteral("PersonRole")) < 0) {
        QMessageBox::warning(this, tr("Database error"),
                             tr("The database has no table of accounts. Provision it again with: koravex --provision"),
                             QMessageBox::Ok);
        return false;
    }
    const std::optional<QList<Accounts::Account>> accounts = Accounts::list(db);
    if (!accounts || accounts->isEmpty()) {
        QMessageBox::warning(this, tr("Log in"),
                             tr("No account exists yet. Add the first administrator with:\n"
                                "koravex --add-account NAME --role administrator"),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

bool MainWindow::openDatabase()
{
    const Database::Target target = Database::target(dataDir);
    if (target.backend == Database::Backend::Postgresql)
        return openServerDatabase(target);

    const QString dbPath = target.path;
    if (!QFileInfo::exists(dbPath)) {
        // A new installation brings no records back; a backup does.
        QMessageBox::critical(this, tr("Error!"),
                              tr("The program file is lost.\nReinstall the program,please.") + QStringLiteral("\n\n")
                                  + tr("%1 is missing. Reinstalling does not bring its data back: put a backup in "
                                       "its place with Restore (koravex --restore FILE --yes); the daily copies are "
                                       "in %2.")
                                        .arg(QDir::toNativeSeparators(dbPath),
                                             QDir::toNativeSeparators(Backup::dailyFolder(dataDir))),
                              QMessageBox::Ok);
        return false;
    }

    db = Database::addConnection(target);
    if (!db.open()) {
        QMessageBox::warning(this, tr("Database error"), db.lastError().text(), QMessageBox::Ok);
        return false;
    }
    // SQLite opens any file lazily; a file that is not a database only fails on first use.
    if (!db.tables().contains(QStringLiteral("value"))) {
        const QString error = db.lastError().isValid() ? db.lastError().text() : tr("The database is damaged.");
        QMessageBox::warning(this, tr("Database error"), error, QMessageBox::Ok);
        return false;
    }
    // A newer program may have changed the layout in ways this one would not keep up.
    const int version = Installation::schemaVersion(db);
    if (version > Installation::SchemaVersion) {
        QMessageBox::warning(this, tr("Database error"),
                             tr("%1 was made by a newer version of the program (layout %2; this version knows up "
                                "to %3). Use the newer version.")
                                 .arg(QDir::toNativeSeparators(dbPath))
                                 .arg(version)
                                 .arg(Installation::SchemaVersion),
                             QMessageBox::Ok);
        return false;
    }
    Installation::stampSchemaVersion(db);
    // An older data.db gets the audit trail and the list of deleted records before anything can
    // change it; its indexes and counts follow step by step after the window shows. A trail that
    // went missing or was wound back is said, and recorded, rather than begun anew in silence.
    bool keyMade = false;
    const TrailGuard::Finding trail = TrailGuard::prepareAtStart(db, dataDir, &keyMade);
    if (keyMade)
        qInfo("koravex: the audit trail's site key was made: %s", qPrintable(AuditAnchors::keyFile(dataDir)));
    if (!trail.fine())
        QMessageBox::warning(this, tr("Audit trail"), trailFindingText(trail), QMessageBox::Ok);
    Installation::ensureDeletedRecords(db);
    Installation::ensureAccounts(db);
    Installation::ensureFollowups(db);
    return true;
}

QString MainWindow::trailFindingText(const TrailGuard::Finding &finding)
{
    QString what;
    switch (finding.kind) {
    case TrailGuard::Finding::Fine:
        return QString();
    case TrailGuard::Finding::Missing:
        what = tr("The audit trail is missing from the database.");
        break;
    case TrailGuard::Finding::Shorter:
        what = tr("The audit trail ends at entry %1, before the checkpoint of entry %2.")
                   .arg(finding.found)
                   .arg(finding.last.entry);
        break;
    case TrailGuard::Finding::Rewritten:
        what = tr("Entry %1 of the audit trail is not the one its checkpoint recorded.").arg(finding.last.entry);
        break;
    }
    const QString last = finding.last.entry > 0
                             ? tr("The last checkpoint known is entry %1 of %2.")
                                   .arg(finding.last.entry)
                                   .arg(finding.last.time)
                             : tr("No checkpoint of the trail is known.");
    return what + QLatin1Char('\n') + last + QLatin1Char('\n')
        + tr("This is recorded in the trail as \"trail missing\", and the trail goes on from there.");
}

bool MainWindow::openServerDatabase(const Database::Target &target)
{
    const QString server = target.serverName();
    if (!target.isValid()) {
        QMessageBox::warning(this, tr("Database error"),
                             tr("The database setting is not a usable PostgreSQL address:\n%1").arg(target.error),
                             QMessageBox::Ok);
        return false;
    }
    // libpq finds a password by itself (~/.pgpass, PGPASSWORD, certificates); only when it has
    // none and the server wants one is the user asked, and the answer stays in memory.
    QString password;
    for (;;) {
        db = Database::addConnection(target, QLatin1String(QSqlDatabase::defaultConnection), password);
        if (db.open()) {
            Database::prepareSession(db);
            break;
        }
        const Database::Failure failure = Database::classifyOpenError(db);
        const QString detail = db.lastError().databaseText().trimmed();
        if (failure == Database::Failure::PasswordNeeded && password.isEmpty()) {
            bool ok = false;
            password = QInputDialog::getText(this, tr("Database password"), tr("Password for %1:").arg(server),
                                             QLineEdit::Password, QString(), &ok);
            if (ok && !password.isEmpty()) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
                continue;
            }
        }
        QString message;
        switch (failure) {
        case Database::Failure::PasswordNeeded:
        case Database::Failure::Authentication:
            message = tr("The database server %1 refused the login.\n%2").arg(server, detail);
            break;
        case Database::Failure::NoDatabase:
            message = tr("The database %1 does not exist on its server.\n%2").arg(server, detail);
            break;
        default:
            message = tr("The database server %1 cannot be reached.\n%2").arg(server, detail);
            break;
        }
        QMessageBox::warning(this, tr("Database error"), message, QMessageBox::Ok);
        return false;
    }
    int version = 0;
    switch (Database::schemaState(db, &version)) {
    case Database::SchemaState::Current:
        serverWatch = new ConnectionWatch(QLatin1String(QSqlDatabase::defaultConnection), this);
        connect(serverWatch, &ConnectionWatch::lost, this, &MainWindow::serverConnectionLost);
        connect(serverWatch, &ConnectionWatch::restored, this, &MainWindow::serverConnectionRestored);
        return true;
    case Database::SchemaState::UnknownVersion:
        QMessageBox::warning(this, tr("Database error"),
                             tr("The database %1 holds a schema of version %2, which this program does not know.")
                                 .arg(server)
                                 .arg(version),
                             QMessageBox::Ok);
        return false;
    case Database::SchemaState::Empty:
    case Database::SchemaState::Missing:
        break;
    }
    // Nothing is created here: a server database is provisioned on purpose, never by a start.
    QMessageBox::warning(this, tr("Database error"),
                         tr("The database %1 holds no KORAVEX data.\nProvision it with: koravex --provision").arg(server),
                         QMessageBox::Ok);
    return false;
}

void MainWindow::serverConnectionLost()
{
    // Told once per outage and without stopping anything: a transfer or an edit may be under
    // way, and each of them reports its own failed write.
    if (connectionLostBox) {
        // Lost again before the user closed the box: it says so again.
        connectionLostBox->setInformativeText(QString());
        return;
    }
    const QString server = Database::target(dataDir).serverName();
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Database error"),
                                tr("The connection to the database server %1 was lost.\nThe program reconnects by "
                                   "itself when the server is back; nothing that could not be written is lost.")
                                    .arg(server),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    connectionLostBox = box;
    box->show();
}

void MainWindow::serverConnectionRestored()
{
    // A reconnection can follow within milliseconds: the box stays until the user has seen it
    // and says now that the server is back.
    if (connectionLostBox)
        connectionLostBox->setInformativeText(tr("Connected to the database server again."));
    statusBar()->showMessage(tr("Connected to the database server again."), 10000);
}

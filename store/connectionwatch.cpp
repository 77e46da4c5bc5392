/*
 * Polls the named connection once a second from the constructor's timer; check() reports a break
 * once through lost(), then reopens on each later tick until an open succeeds and restored()
 * follows.
 */
#include "connectionwatch.h"

#include "database.h"

ConnectionWatch::ConnectionWatch(const QString &connectionName, QObject *parent)
    : QObject(parent)
    , name(connectionName)
{
    timer.setInterval(intervalMs);
    connect(&timer, &QTimer::timeout, this, &ConnectionWatch::check);
    timer.start();
}

bool ConnectionWatch::check()
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid())
        return false;
    // The server driver reports the connection closed once libpq has seen it break.
    if (db.isOpen()) {
        if (lostNow) {
            lostNow = false;
            emit restored();
        }
        return true;
    }
    if (!lostNow) {
        lostNow = true;
        emit lost();
    }
    db.close();
    if (!db.open())
        return false;
    // A reopened server connection is a new session, so its session settings must be applied
    // again.
    Database::prepareSession(db);
    lostNow = false;
    emit restored();
    return true;
}

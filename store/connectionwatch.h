#pragma once
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

// Keeps a server connection alive across a server restart or a network drop. A broken
// connection shows only when a statement fails; the watch notices it at its next look, says so
// once (lost()), then opens the connection again each interval until the server answers
// (restored()). Statements that failed meanwhile are not repeated: whoever ran them kept what
// they could not write (an open synchronisation transaction is rolled back by the server and the
// meter is not cleared; a correction stays in the record table until it can be written).
class ConnectionWatch : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionWatch(const QString &connectionName, QObject *parent = nullptr);

    static constexpr int intervalMs = 1000;
    bool isLost() const { return lostNow; }

public slots:
    // One look, as the timer does it; true when the connection is usable afterwards.
    bool check();

signals:
    void lost();
    void restored();

private:
    QString name;
    QTimer timer;
    bool lostNow = false;
};

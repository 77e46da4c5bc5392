#pragma once
#include <QCoreApplication>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Takes the users and programs the meter sent with a synchronisation into this PC's tables, so
// that a fresh installation starts from the meter's test setup instead of wiping it with empty
// tables at the first download.
//
// The rows go in as the pages would write them: the names pass the same character rule and byte
// limits as a typed name, and each row is written through the pages' audited model, so every
// added user or program has its ordinary audit entry. Everything taken is one transaction.
//
// The upload carries no limits, so a program's limits are those of the newest stored record of
// the same program number with the same location and surface. A program without such a record
// is left out rather than given invented limits, which would pass or fail tests the meter was
// never set up for.
class MeterSetupImport
{
    Q_DECLARE_TR_FUNCTIONS(MeterSetupImport)
public:
    struct Renamed
    {
        QString meter;
        QString stored;
    };
    struct Outcome
    {
        bool written = false;
        int usersAdded = 0;
        int programsAdded = 0;
        // Already on this PC under the matched name (users) or with the same four key values
        // (programs); not added again.
        int alreadyHere = 0;
        QList<Renamed> renamed;
        // One line per text not taken, saying why.
        QStringList leftOut;
    };

    // The meter's name as the user and plan name rule keeps it.
    static QString matchedName(const QString &meterText);
    // The meter's location or surface as the program editor lets it be typed.
    static QString matchedPlace(const QString &meterText);

    // users: the meter's user names; programTexts: location and surface of each program, in turn.
    static Outcome take(QSqlDatabase db, const QStringList &users, const QStringList &programTexts);

    // What take() came to, for the box that tells the user.
    static QString describe(const Outcome &outcome);
};

// Records synchronisation and the download of users, programs and plans.
// NOT BUILT YET apart from loadTemplate(): the bodies below are empty placeholders that the
// synchronisation work fills in; until then the Synchronization button does nothing.
#include "comexchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlQuery>

void ComExchange::loadTemplate(const QString &language)
{
    QSqlQuery query(QStringLiteral("select * from template_") + language);
    templateLocations.clear();
    templateSurfaces.clear();
    while (query.next()) {
        templateLocations.append(query.value(0).toString());
        templateSurfaces.append(query.value(1).toString());
    }
    networkManager = new QNetworkAccessManager(this);
    connect(networkManager, &QNetworkAccessManager::finished, this, &ComExchange::replyFinished);
}

void ComExchange::syncData()
{
    // Not built yet: "Start".
}

void ComExchange::recordsReply(quint8 addition)
{
    // Not built yet: totals reply (addition 1) and records reply (addition 0).
    Q_UNUSED(addition);
}

void ComExchange::userUploadReply(quint8 addition)
{
    // Not built yet: user text reply.
    Q_UNUSED(addition);
}

void ComExchange::programUploadReply(quint8 addition)
{
    // Not built yet: program text reply.
    Q_UNUSED(addition);
}

int ComExchange::recordsStore()
{
    // Not built yet: "Storing records".
    return 0;
}

void ComExchange::downloadStart()
{
    // Not built yet: "Start".
}

void ComExchange::userDownloadReply(quint8 addition)
{
    // Not built yet: user acknowledgement.
    Q_UNUSED(addition);
}

void ComExchange::planDownloadReply(quint8 addition)
{
    // Not built yet: plan acknowledgement.
    Q_UNUSED(addition);
}

void ComExchange::programDownloadReply(quint8 addition)
{
    // Not built yet: program acknowledgement.
    Q_UNUSED(addition);
}

// Firmware upgrade and remote control commands.
// NOT BUILT YET: the bodies below are empty placeholders that the firmware and control work
// fills in; until then the two buttons do nothing.
#include "comexchange.h"

#include <QNetworkReply>

void ComExchange::getFirmwareData()
{
    // Not built yet: "Download" (the URL comes from AppSettings::firmwareUrl()).
}

void ComExchange::replyFinished(QNetworkReply *reply)
{
    // Not built yet: "Download finished".
    if (reply)
        reply->deleteLater();
}

void ComExchange::firmwareUpgrade()
{
    // Not built yet: "Announcement".
}

void ComExchange::firmwareReply(quint8 addition)
{
    // Not built yet: reply handler (0x35).
    Q_UNUSED(addition);
}

void ComExchange::ctrlCmdSend()
{
    // Not built yet: "Sending".
}

void ComExchange::controlReply(quint8 addition)
{
    // Not built yet: reply handler (0x40).
    Q_UNUSED(addition);
}

#include "comexchange.h"

ComExchange::ComExchange(QWidget *parent)
    : QWidget(parent)
{
}

bool ComExchange::comOpen()
{
    return false;
}

void ComExchange::comDisconnect()
{
}

void ComExchange::loadTemplate(const QString &language)
{
    Q_UNUSED(language);
}

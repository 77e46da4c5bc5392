#include "developmode.h"

DevelopMode::DevelopMode(QWidget *parent)
    : QTabWidget(parent)
{
}

void DevelopMode::comConnected(bool connect)
{
    Q_UNUSED(connect);
}

#include "transwizard.h"

TransWizard::TransWizard(QWidget *parent)
    : QWizard(parent)
{
}

#pragma once
#include <QTabWidget>

// Maintenance tools shown as an extra tab in development mode.
class DevelopMode : public QTabWidget
{
    Q_OBJECT
public:
    explicit DevelopMode(QWidget *parent = nullptr);

public slots:
    void comConnected(bool connect);
};

#pragma once
#include <QString>
#include <QWidget>

// The Exchange page, which is at the same time the protocol engine of the meter link.
class ComExchange : public QWidget
{
    Q_OBJECT
public:
    explicit ComExchange(QWidget *parent = nullptr);

    bool connected = false;

    bool comOpen();
    void comDisconnect();
    void loadTemplate(const QString &language);

signals:
    void comConnected(bool isTrue);
    void syncCompleted();
};

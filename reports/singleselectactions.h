#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVariant>

class QAction;

// Turns a set of checkable actions into one exclusive choice that reports its value.
class SingleSelectActions : public QObject
{
    Q_OBJECT
public:
    explicit SingleSelectActions(QObject *parent = nullptr);

    // Sets the current choice without touching the check marks and without a signal.
    void setValue(const QVariant &value);
    QVariant value() const { return current; }

    // The action becomes checkable and is checked exactly when its value is the current one.
    void addAction(QAction *action, const QVariant &value);
    QList<QAction *> actions() const;

signals:
    void valueChanged(QVariant value);

public slots:
    void triggeredItemChecked();

private:
    QList<QPair<QPointer<QAction>, QVariant>> items;
    QVariant current;
};

/*
 * Makes a set of checkable QActions act as one choice among values. Each added action carries a
 * value, and the action whose value equals the current one is checked. Triggering an action makes
 * its value current, rechecks every action and emits valueChanged.
 */
#include "singleselectactions.h"

#include <QAction>

SingleSelectActions::SingleSelectActions(QObject *parent)
    : QObject(parent)
{
}

// Only stores the value; actions already added keep their check marks until one is triggered.
void SingleSelectActions::setValue(const QVariant &value)
{
    current = value;
}

void SingleSelectActions::addAction(QAction *action, const QVariant &value)
{
    if (!action)
        return;
    items.append({action, value});
    action->setCheckable(true);
    // Checked against the value current at the time it is added, so setValue belongs before
    // addAction.
    action->setChecked(value == current);
    connect(action, &QAction::triggered, this, &SingleSelectActions::triggeredItemChecked);
}

QList<QAction *> SingleSelectActions::actions() const
{
    QList<QAction *> list;
    for (const auto &item : items) {
        if (item.first)
            list.append(item.first);
    }
    return list;
}

void SingleSelectActions::triggeredItemChecked()
{
    const QObject *from = sender();
    auto it = std::find_if(items.cbegin(), items.cend(), [from](const auto &item) { return item.first == from; });
    if (it == items.cend())
        return;
    current = it->second;
    // A checkable action unchecks itself when triggered again; the choice stays checked.
    for (const auto &item : std::as_const(items)) {
        if (item.first)
            item.first->setChecked(item.second == current);
    }
    emit valueChanged(current);
}

#pragma once
#include <QTabBar>
#include <QTabWidget>

// Tall tiles with a big icon above a short caption, for tabs on the west side.
class TabBar : public QTabBar
{
public:
    explicit TabBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize tabSizeHint(int index) const override;
};

class TabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit TabWidget(QWidget *parent = nullptr);
};

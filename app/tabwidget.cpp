/*
 * Draws the tabs as fixed 100 by 68 tiles: the style paints each tab's shape and selection, then
 * the bar writes the caption along the bottom and the icon above it. TabWidget puts this bar in
 * place of its own.
 */
#include "tabwidget.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

TabBar::TabBar(QWidget *parent)
    : QTabBar(parent)
{
    setIconSize(QSize(48, 48));
}

QSize TabBar::tabSizeHint(int) const
{
    return QSize(100, 68);
}

void TabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const QIcon icon = option.icon;
        const QString text = option.text;
        QRect rect = option.rect;

        // The style draws only the tab's shape and selection; caption and icon are ours.
        option.icon = QIcon();
        option.text.clear();
        painter.drawControl(QStyle::CE_TabBarTab, option);

        // Insets the rect 5 pixels top and bottom: a tab spanning y 0 to 67 becomes 5 to 62, and
        // the icon band then runs from 5 to 42, leaving the lowest 20 pixels for the caption.
        rect.adjust(0, 5, 0, -5);
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal, false));
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignBottom, text);

        const QRect iconBand(QPoint(0, rect.top()), QPoint(rect.width() - 1, rect.bottom() - 20));
        icon.paint(&painter, iconBand, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
}

TabWidget::TabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    setTabBar(new TabBar);
}

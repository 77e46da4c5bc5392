#include "app/tabwidget.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

// The tab tiles: fixed size, the style's shape without caption or icon, then our own black
// caption at the bottom and the icon centred in the band above it.
class TestAppTabBar : public QObject
{
    Q_OBJECT

private:
    static QIcon solidIcon(const QColor &color)
    {
        QPixmap pixmap(48, 48);
        pixmap.fill(color);
        return QIcon(pixmap);
    }

    // Rows (relative to the tab's top) that hold a pixel of the colour within the tab's rectangle.
    static QList<int> rowsWith(const QImage &image, const QRect &tab, const std::function<bool(QColor)> &match)
    {
        QList<int> rows;
        for (int y = tab.top(); y <= tab.bottom(); ++y) {
            for (int x = tab.left(); x <= tab.right(); ++x) {
                if (match(image.pixelColor(x, y))) {
                    rows << y - tab.top();
                    break;
                }
            }
        }
        return rows;
    }

private slots:
    void everyTabIsATileOf100By68()
    {
        TabWidget tabs;
        tabs.setTabPosition(QTabWidget::West);
        const QStringList names = {"Record", "User", "Program", "Plan", "Report", "Exchange",
                                   "A caption far too long to fit into a tile of this width"};
        for (const QString &n : names)
            tabs.addTab(new QLabel(n), solidIcon(Qt::red), n);
        QTabBar *bar = tabs.tabBar();
        QCOMPARE(bar->iconSize(), QSize(48, 48));
        for (int i = 0; i < bar->count(); ++i)
            QCOMPARE(bar->tabRect(i).size(), QSize(100, 68));
        tabs.resize(800, 700);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // Seven tiles of development mode stack to 476 pixels.
        QCOMPARE(bar->tabRect(6).bottom() - bar->tabRect(0).top() + 1, 476);
    }

    void paintsCaptionAtTheBottomAndIconAboveIt_data()
    {
        QTest::addColumn<bool>("withIcon");
        QTest::addColumn<bool>("selected");
        QTest::newRow("icon, selected") << true << true;
        QTest::newRow("icon, not selected") << true << false;
        QTest::newRow("no icon") << false << false;
    }

    void paintsCaptionAtTheBottomAndIconAboveIt()
    {
        QFETCH(bool, withIcon);
        QFETCH(bool, selected);

        TabWidget tabs;
        tabs.setTabPosition(QTabWidget::West);
        tabs.addTab(new QLabel, withIcon ? solidIcon(QColor(255, 0, 0)) : QIcon(), QStringLiteral("WWWW"));
        tabs.addTab(new QLabel, withIcon ? solidIcon(QColor(255, 0, 0)) : QIcon(), QStringLiteral("WWWW"));
        tabs.setCurrentIndex(selected ? 0 : 1);
        tabs.resize(400, 300);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));

        QTabBar *bar = tabs.tabBar();
        QImage image(bar->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        bar->render(&image);
        const QRect tab = bar->tabRect(0);

        const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        const auto isBlack = [](QColor c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; };

        const QList<int> captionRows = rowsWith(image, tab, isBlack);
        QVERIFY(!captionRows.isEmpty());
        // Inside the tile shrunk by 5 pixels, aligned to its bottom.
        QVERIFY2(captionRows.last() <= 68 - 5 - 1 && captionRows.last() >= 68 - 5 - 6,
                 qPrintable(QString::number(captionRows.last())));
        QVERIFY(captionRows.first() >= 68 - 5 - 20);

        const QList<int> iconRows = rowsWith(image, tab, isRed);
        if (!withIcon) {
            QVERIFY(iconRows.isEmpty());
            return;
        }
        // The band runs from y = 5 to 20 pixels above the shrunk bottom (y = 42): 38 pixels,
        // so the 48-pixel icon is scaled into it and centred.
        QVERIFY(!iconRows.isEmpty());
        QVERIFY2(iconRows.first() >= 5 && iconRows.last() <= 42,
                 qPrintable(QStringLiteral("%1..%2").arg(iconRows.first()).arg(iconRows.last())));
        QVERIFY(iconRows.last() < captionRows.first());
        int left = tab.right(), right = tab.left();
        const int midRow = tab.top() + (iconRows.first() + iconRows.last()) / 2;
        for (int x = tab.left(); x <= tab.right(); ++x) {
            if (isRed(image.pixelColor(x, midRow))) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
        QVERIFY2(qAbs((left + right) / 2 - 49) <= 2, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    }
};

QTEST_MAIN(TestAppTabBar)
#include "test_app_tabbar.moc"

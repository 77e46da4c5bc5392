// The record page's dates: the range moves on with the calendar day of a program left running
// past midnight, and the calendars start the week on the system locale's first day. The system
// locale is German here (week from Monday), unlike the page's English (United States) one.
#include "recordfixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

namespace {
const QDate Day0(2030, 6, 10);
}

class TestRecordsDates : public QObject
{
    Q_OBJECT
    RecordPageFixture fx;
    QDate clock;

    RecordManage *buildAt(const QDate &today, const QString &language = QStringLiteral("en"))
    {
        clock = today;
        fx.page = std::make_unique<RecordManage>();
        fx.page->currentDate = [this] { return clock; };
        fx.page->setLanguage(language);
        return fx.page.get();
    }

private slots:
    void init() { fx.open(); }
    void cleanup() { fx.close(); }

    void calendarsStartOnTheSystemsFirstDay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("cn") << "cn";
    }

    void calendarsStartOnTheSystemsFirstDay()
    {
        QFETCH(QString, language);
        QCOMPARE(QLocale::system().firstDayOfWeek(), Qt::Monday);
        QCOMPARE(QLocale(QLocale::English, QLocale::UnitedStates).firstDayOfWeek(), Qt::Sunday);
        RecordManage *page = buildAt(QDate::currentDate(), language);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        for (QDateEdit *edit : {page->startDateEdit, page->endDateEdit}) {
            QCOMPARE(edit->calendarWidget()->firstDayOfWeek(), Qt::Monday);
            QCOMPARE(edit->calendarWidget()->locale(), edit->locale());
        }
    }

    void rangeFollowsTheDay_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("endOffset"); // end date chosen before midnight, in days from Day0
        QTest::addColumn<int>("endAfter");  // end date expected after midnight
        QTest::addColumn<QList<int>>("listed");
        QTest::newRow("synchronised, end at today") << "synchronised" << 0 << 1 << QList<int>({1, 2});
        QTest::newRow("filter typed, end at today") << "filter typed" << 0 << 1 << QList<int>({1, 2});
        QTest::newRow("synchronised, earlier end kept") << "synchronised" << -1 << -1 << QList<int>({0});
        QTest::newRow("filter typed, earlier end kept") << "filter typed" << -1 << -1 << QList<int>({0});
    }

    void rangeFollowsTheDay()
    {
        QFETCH(QString, trigger);
        QFETCH(int, endOffset);
        QFETCH(int, endAfter);
        QFETCH(QList<int>, listed);
        insertRecord({0, "Alice", 1, 1, "Kitchen", "Top", 0, Day0.addDays(-1).toString(Qt::ISODate)});
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, Day0.toString(Qt::ISODate)});
        RecordManage *page = buildAt(Day0);
        page->show();
        QCOMPARE(page->endDateEdit->maximumDate(), Day0);
        page->endDateEdit->setDate(Day0.addDays(endOffset)); // a filter trigger as well
        QCOMPARE(sorted(listedSerials(page->model())), endOffset == 0 ? QList<int>({0, 1}) : QList<int>({0}));

        // Past midnight, the meter brings a record of the new day.
        clock = Day0.addDays(1);
        insertRecord({2, "Alice", 1, 1, "Kitchen", "Top", 0, clock.toString(Qt::ISODate)});
        if (trigger == QLatin1String("synchronised"))
            page->refresh();
        else
            QTest::keyClicks(page->locationFilter->lineEdit(), QStringLiteral("%"));

        for (QDateEdit *edit : {page->startDateEdit, page->endDateEdit}) {
            QCOMPARE(edit->maximumDate(), clock);
            QCOMPARE(edit->calendarWidget()->maximumDate(), clock);
        }
        QCOMPARE(page->endDateEdit->date(), Day0.addDays(endAfter));
        QList<int> expected = listed;
        if (endOffset == 0)
            expected.prepend(0);
        QCOMPARE(sorted(listedSerials(page->model())), sorted(expected));
    }
};

int main(int argc, char **argv)
{
    // Read by the system locale when it is first asked for, so before anything else.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TestRecordsDates test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_records_dates.moc"

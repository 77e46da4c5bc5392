/*
 * Drives TransWizard through its real widgets and its Next, Back, Finish and Cancel buttons across
 * pages 0 to 3: report type, file name, date range and the final page. init gives each test
 * function, and each data row, a fresh TestDataDir. DialogAnswerer is set up before any click
 * expected to raise a warning, and it records each message box's title and text. The tests cover
 * default names built from the report kind plus a timestamp, filename checks, the period kinds and
 * computed start dates of the date page, the calendar locale taken from the language setting, and
 * Finish copying page values into the wizard's fields. TransWizard::lastReportKind is static and
 * outlives a wizard, so tests that depend on it set it first.
 */
#include "reports/transwizard.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Parses yyyy-MM-dd. Malformed text yields an invalid QDate, which would make the comparison fail.
QDate d(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Clicks the button as a user would, so page validation and any warning dialog take part.
void clickNext(TransWizard &w)
{
    w.button(QWizard::NextButton)->click();
}

// The one warning text expected for every refused name in fileNames.
const QString badNameText = QStringLiteral(
    "The filename can't be used: it must not contain \"/\" or \"\\\" or control characters, must not be \".\" or "
    "\"..\", and must be at most 251 bytes long.");

} // namespace

class TestReportsWizard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void defaultNames();
    void defaultNameOfLaterWizard();
    void emptyNameRefusedEvenWhenNotSaving();
    void fileNames_data();
    void fileNames();
    void doNotSaveCanBeTakenBack();
    void initialTimeRange();
    void startDates_data();
    void startDates();
    void specificRange();
    void unlimitedResetsTheRange();
    void calendarLocale_data();
    void calendarLocale();
    void finishFillsTheFields();
    void cancelEmitsNothing();
    void typeWords();

private:
    // Held by pointer so init can destroy the previous folder before creating the next.
    std::unique_ptr<TestDataDir> data;
};

// Resetting before make_unique matters: plain assignment would build the new folder while the old
// one still exists, and the old destructor would then restore the environment over the new one.
void TestReportsWizard::init()
{
    // One data folder at a time: each restores the environment it found.
    data.reset();
    data = std::make_unique<TestDataDir>();
}

void TestReportsWizard::defaultNames()
{
    // Starting from kind 0 makes choosing User below a kind change, which generates a name.
    TransWizard::lastReportKind = 0;
    TransWizard w;
    w.show();
    QCOMPARE(w.currentId(), 0);
    QVERIFY(w.typePage->locationButton->isChecked());

    w.typePage->userButton->setChecked(true);
    // The stamp has one-second precision, so the window allows a second on each side of the click.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    clickNext(w);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
    QCOMPARE(w.currentId(), 1);
    const QString userName = w.introPage->nameEdit->text();
    // The default name is ATP_User_ followed by the yyyyMMddhhmmss stamp.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^ATP_User_(\\d{14})$")).match(userName);
    QVERIFY2(match.hasMatch(), qPrintable(userName));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddhhmmss"));
    QVERIFY(stamp >= before && stamp <= after);
    // The kind whose name was last generated is recorded in the static member.
    QCOMPARE(TransWizard::lastReportKind, 1);

    // Another kind replaces even a typed name.
    w.introPage->nameEdit->setText(QStringLiteral("typed by hand"));
    // back() returns to page 0 without validating the name page.
    w.back();
    w.typePage->planButton->setChecked(true);
    clickNext(w);
    QVERIFY2(w.introPage->nameEdit->text().startsWith(QLatin1String("ATP_Plan_")), qPrintable(w.introPage->nameEdit->text()));
    // "ATP_Plan_" has 9 characters and the stamp has 14, so the name has 23.
    QCOMPARE(w.introPage->nameEdit->text().size(), 9 + 14);
    QCOMPARE(TransWizard::lastReportKind, 2);

    // The same kind again leaves the typed name alone.
    w.introPage->nameEdit->setText(QStringLiteral("kept"));
    w.back();
    clickNext(w);
    QCOMPARE(w.introPage->nameEdit->text(), QStringLiteral("kept"));

    // Leaving the name page does not touch the name either.
    clickNext(w);
    QCOMPARE(w.currentId(), 2);
    QCOMPARE(w.introPage->fileName, QStringLiteral("kept"));
    QCOMPARE(w.introPage->nameEdit->text(), QStringLiteral("kept"));
}

void TestReportsWizard::defaultNameOfLaterWizard()
{
    // The stored kind already matches Plan, but a new wizard starts with an empty name field, so a
    // name is still generated.
    TransWizard::lastReportKind = 2;
    {
        // Same kind as the last generated name: the empty field still gets a fresh one.
        TransWizard w;
        w.show();
        w.typePage->planButton->setChecked(true);
        clickNext(w);
        QVERIFY(w.introPage->nameEdit->text().startsWith(QLatin1String("ATP_Plan_")));
    }
    {
        TransWizard w;
        w.show();
        clickNext(w);
        // The new wizard defaults to Location, kind 0, which also replaces the stored kind.
        QVERIFY(w.introPage->nameEdit->text().startsWith(QLatin1String("ATP_Location_")));
        QCOMPARE(TransWizard::lastReportKind, 0);
    }
}

void TestReportsWizard::emptyNameRefusedEvenWhenNotSaving()
{
    TransWizard w;
    w.show();
    clickNext(w);
    w.introPage->nameEdit->clear();
    // Checking "do not save" disables the name field, but the empty name is still refused on Next.
    w.introPage->noSaveButton->click();
    QVERIFY(w.introPage->noSaveButton->isChecked());
    QVERIFY(!w.introPage->nameEdit->isEnabled());

    // Set up before the click, because the warning appears while Next is being handled.
    DialogAnswerer answers;
    answers.pressMessageBox(QMessageBox::Ok);
    clickNext(w);
    QVERIFY(answers.waitDone());
    QCOMPARE(w.currentId(), 1);
    QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
    QCOMPARE(answers.seen().at(0).text, QStringLiteral("The filename shouldn't be empty."));
}

void TestReportsWizard::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("noSave");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "Cold room March" << false << true;
    // Multi-byte characters are accepted while the name stays within the byte limit.
    QTest::newRow("chinese") << "冷藏库三月" << false << true;
    QTest::newRow("slash") << "../../outside" << false << false;
    QTest::newRow("absolute") << "/tmp/report" << false << false;
    QTest::newRow("backslash") << "..\\outside" << false << false;
    QTest::newRow("dot dot") << ".." << false << false;
    QTest::newRow("dot") << "." << false << false;
    QTest::newRow("control character") << "a\tb" << false << false;
    // 300 ASCII characters is 300 bytes, which is more than the 251 allowed.
    QTest::newRow("too long") << QString(300, QLatin1Char('n')) << false << false;
    // An unsaved report does not use the name at all.
    QTest::newRow("slash, not saved") << "a/b" << true << true;
}

void TestReportsWizard::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, noSave);
    QFETCH(bool, accepted);
    TransWizard w;
    w.show();
    clickNext(w);
    w.introPage->nameEdit->setText(name);
    w.introPage->noSaveButton->setChecked(noSave);

    DialogAnswerer answers;
    if (!accepted)
        answers.pressMessageBox(QMessageBox::Ok);
    clickNext(w);
    if (accepted) {
        QCOMPARE(w.currentId(), 2);
        QCOMPARE(w.introPage->fileName, name);
        QCOMPARE(w.introPage->noSave, noSave);
    } else {
        QVERIFY(answers.waitDone());
        QCOMPARE(w.currentId(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(0).text, badNameText);
    }
    // Accepted names must raise no dialog at all, not merely a dismissed one.
    QCOMPARE(answers.seen().size(), accepted ? 0 : 1);
}

void TestReportsWizard::doNotSaveCanBeTakenBack()
{
    TransWizard w;
    w.show();
    clickNext(w);
    QVERIFY(w.introPage->nameEdit->isEnabled());
    // Clicking "do not save" twice unchecks it again, and the name field is enabled once more.
    w.introPage->noSaveButton->click();
    QVERIFY(!w.introPage->nameEdit->isEnabled());
    w.introPage->noSaveButton->click();
    QVERIFY(!w.introPage->noSaveButton->isChecked());
    QVERIFY(w.introPage->nameEdit->isEnabled());
}

// The widgets exist from construction, so the date page is inspected without showing the wizard.
void TestReportsWizard::initialTimeRange()
{
    TransWizard w;
    DatePage &p = *w.datePage;
    QCOMPARE(p.periodKindBox->count(), 6);
    const QStringList kinds = {"None(Unlimited)", "Specific date range", "Daily Report", "Weekly Report", "Month Report",
                               "Yearly Report"};
    for (int i = 0; i < kinds.size(); ++i)
        QCOMPARE(p.periodKindBox->itemText(i), kinds.at(i));
    QCOMPARE(p.periodKindBox->currentIndex(), 0);
    QCOMPARE(p.periodCountBox->count(), 1);
    QCOMPARE(p.periodCountBox->itemText(0), QStringLiteral("None"));
    QVERIFY(!p.periodCountBox->isEnabled());
    // The unlimited kind shows the range from 2001-01-01 to today with both edits disabled.
    // startDate and periodCount stay unset until validatePage runs.
    QCOMPARE(p.startEdit->date(), d("2001-01-01"));
    QCOMPARE(p.endEdit->date(), QDate::currentDate());
    QVERIFY(!p.startEdit->isEnabled());
    QVERIFY(!p.endEdit->isEnabled());
    QVERIFY(p.startDate.isNull());
    QCOMPARE(p.periodCount, 0);
    for (QDateEdit *edit : {p.startEdit, p.endEdit}) {
        QVERIFY(edit->calendarPopup());
        QCOMPARE(edit->maximumDate(), QDate::currentDate());
        QCalendarWidget *calendar = edit->calendarWidget();
        QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        QVERIFY(calendar->isGridVisible());
        QCOMPARE(calendar->selectionMode(), QCalendarWidget::SingleSelection);
        QCOMPARE(calendar->maximumDate(), QDate::currentDate());
    }
    // Each edit owns a separate calendar popup.
    QVERIFY(p.startEdit->calendarWidget() != p.endEdit->calendarWidget());

    // Index 3 is weekly. It offers 1 to 14 periods and defaults to index 1, which is 2 periods, so
    // the start is today minus 13 days, 14 days inclusive. Only the end date stays editable.
    p.periodKindBox->setCurrentIndex(3);
    QCOMPARE(p.periodCountBox->count(), 14);
    QCOMPARE(p.periodCountBox->itemText(0), QStringLiteral("1 Periods"));
    QCOMPARE(p.periodCountBox->itemText(13), QStringLiteral("14 Periods"));
    QCOMPARE(p.periodCountBox->currentIndex(), 1);
    QVERIFY(p.periodCountBox->isEnabled());
    QVERIFY(!p.startEdit->isEnabled());
    QVERIFY(p.endEdit->isEnabled());
    QCOMPARE(p.endEdit->date(), QDate::currentDate());
    QCOMPARE(p.startEdit->date(), QDate::currentDate().addDays(-13));
}

// kind is the index in the period list: 2 daily, 3 weekly, 4 monthly, 5 yearly. count is the
// period count, and startDates selects it at combo index count - 1.
void TestReportsWizard::startDates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QDate>("expected");
    // 3 weeks is 21 days inclusive: 2024-03-31 minus 20 days gives 2024-03-11.
    QTest::newRow("weekly 3 ending 31 March") << 3 << 3 << d("2024-03-31") << d("2024-03-11");
    // A single month ending on the 31st starts on the 1st of the same month.
    QTest::newRow("monthly 1 ending 31 March") << 4 << 1 << d("2024-03-31") << d("2024-03-01");
    // One year ending on 2024-02-29 starts on the following day one year earlier, 2023-03-01.
    QTest::newRow("yearly 1 ending 29 February") << 5 << 1 << d("2024-02-29") << d("2023-03-01");
    QTest::newRow("daily 14") << 2 << 14 << d("2024-03-31") << d("2024-03-18");
    QTest::newRow("daily 1") << 2 << 1 << d("2024-03-31") << d("2024-03-31");
    // 14 months ending in December 2024 cover November 2023 through December 2024.
    QTest::newRow("monthly 14") << 4 << 14 << d("2024-12-31") << d("2023-11-01");
}

void TestReportsWizard::startDates()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(QDate, end);
    QFETCH(QDate, expected);
    {
        // Count chosen first, then the end date.
        TransWizard w;
        DatePage &p = *w.datePage;
        p.periodKindBox->setCurrentIndex(kind);
        p.periodCountBox->setCurrentIndex(count - 1);
        p.endEdit->setDate(end);
        QCOMPARE(p.startEdit->date(), expected);
    }
    {
        // End date first, then the count.
        TransWizard w;
        DatePage &p = *w.datePage;
        p.periodKindBox->setCurrentIndex(kind);
        p.endEdit->setDate(end);
        // First picks a different index, so that the final setCurrentIndex is a real change that
        // recomputes the start. For count 1, index 0 would be no change, so index 13 is used
        // first.
        p.periodCountBox->setCurrentIndex(count == 1 ? 13 : 0);
        p.periodCountBox->setCurrentIndex(count - 1);
        QCOMPARE(p.startEdit->date(), expected);
        // validatePage copies the widget values into periodKind, periodCount, startDate and
        // endDate.
        QVERIFY(p.validatePage());
        QCOMPARE(p.periodKind, kind);
        QCOMPARE(p.periodCount, count);
        QCOMPARE(p.startDate, expected);
        QCOMPARE(p.endDate, end);
    }
}

void TestReportsWizard::specificRange()
{
    TransWizard w;
    w.show();
    clickNext(w);
    clickNext(w);
    QCOMPARE(w.currentId(), 2);
    DatePage &p = *w.datePage;
    // Index 1, a specific range, enables both edits, disables the count box and sets both dates to
    // today.
    p.periodKindBox->setCurrentIndex(1);
    QVERIFY(p.startEdit->isEnabled());
    QVERIFY(p.endEdit->isEnabled());
    QVERIFY(!p.periodCountBox->isEnabled());
    QCOMPARE(p.periodCountBox->count(), 1);
    QCOMPARE(p.startEdit->date(), QDate::currentDate());
    QCOMPARE(p.endEdit->date(), QDate::currentDate());

    p.startEdit->setDate(d("2024-03-10"));
    p.endEdit->setDate(d("2024-03-20"));
    QCOMPARE(p.startEdit->date(), d("2024-03-10"));
    // Moving the end before the start drags the start along.
    p.endEdit->setDate(d("2024-03-05"));
    QCOMPARE(p.startEdit->date(), d("2024-03-05"));

    // A start after the end is not dragged back. Next then raises a warning and the wizard stays
    // on page 2.
    p.startEdit->setDate(d("2024-03-25"));
    DialogAnswerer answers;
    answers.pressMessageBox(QMessageBox::Ok);
    clickNext(w);
    QVERIFY(answers.waitDone());
    QCOMPARE(w.currentId(), 2);
    QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
    QCOMPARE(answers.seen().at(0).text, QStringLiteral("The date of start greater than end!"));

    p.startEdit->setDate(d("2024-03-01"));
    clickNext(w);
    QCOMPARE(w.currentId(), 3);
    QCOMPARE(p.periodKind, 1);
    // A specific range is stored as a single period.
    QCOMPARE(p.periodCount, 1);
    QCOMPARE(p.startDate, d("2024-03-01"));
    QCOMPARE(p.endDate, d("2024-03-05"));
}

void TestReportsWizard::unlimitedResetsTheRange()
{
    TransWizard w;
    DatePage &p = *w.datePage;
    p.periodKindBox->setCurrentIndex(4);
    p.periodCountBox->setCurrentIndex(6);
    p.endEdit->setDate(d("2024-03-31"));
    // 7 months ending in March 2024 start on 2023-09-01.
    QCOMPARE(p.startEdit->date(), d("2023-09-01"));
    p.periodKindBox->setCurrentIndex(0);
    QCOMPARE(p.startEdit->date(), d("2001-01-01"));
    QCOMPARE(p.endEdit->date(), QDate::currentDate());
    QCOMPARE(p.periodCountBox->count(), 1);
    QCOMPARE(p.periodCountBox->itemText(0), QStringLiteral("None"));
    QVERIFY(!p.periodCountBox->isEnabled());
    QVERIFY(!p.startEdit->isEnabled());
    QVERIFY(!p.endEdit->isEnabled());
    QVERIFY(p.validatePage());
    QCOMPARE(p.periodKind, 0);
    // After validation the unlimited kind stores one period, unlike the 0 seen before any
    // validation.
    QCOMPARE(p.periodCount, 1);
    QCOMPARE(p.startDate, d("2001-01-01"));
    QCOMPARE(p.endDate, QDate::currentDate());
}

void TestReportsWizard::calendarLocale_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("english");
    QTest::newRow("en") << "en" << true;
    // Only the exact setting "en" selects English in the United States. Any other value, including
    // an empty one and "EN", selects Chinese in China.
    QTest::newRow("cn") << "cn" << false;
    QTest::newRow("missing") << "" << false;
    QTest::newRow("EN is not en") << "EN" << false;
}

void TestReportsWizard::calendarLocale()
{
    QFETCH(QString, language);
    QFETCH(bool, english);
    data->writeSettings(language);
    TransWizard w;
    const QLocale expected = english ? QLocale(QLocale::English, QLocale::UnitedStates)
                                     : QLocale(QLocale::Chinese, QLocale::China);
    for (QDateEdit *edit : {w.datePage->startEdit, w.datePage->endEdit}) {
        QCOMPARE(edit->locale(), expected);
        QCOMPARE(edit->calendarWidget()->locale(), expected);
        // The year is always shown in full.
        QVERIFY(edit->displayFormat().contains(QLatin1String("yyyy")));
    }
}

// Weekly index 2 is 3 periods ending 2024-03-31, so the start is 2024-03-11, the same as in
// startDates. finished fires only when Finish is clicked, not on reaching page 3.
void TestReportsWizard::finishFillsTheFields()
{
    TransWizard w;
    QSignalSpy finished(&w, &TransWizard::finished);
    w.show();
    w.typePage->planButton->setChecked(true);
    clickNext(w);
    w.introPage->nameEdit->setText(QStringLiteral("Trend"));
    clickNext(w);
    w.datePage->periodKindBox->setCurrentIndex(3);
    w.datePage->periodCountBox->setCurrentIndex(2);
    w.datePage->endEdit->setDate(d("2024-03-31"));
    clickNext(w);
    QCOMPARE(w.currentId(), 3);
    QCOMPARE(finished.count(), 0);
    w.button(QWizard::FinishButton)->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(w.reportKind, 2);
    QCOMPARE(w.fileName, QStringLiteral("Trend"));
    QCOMPARE(w.noSave, false);
    QCOMPARE(w.startDate, d("2024-03-11"));
    QCOMPARE(w.endDate, d("2024-03-31"));
    QCOMPARE(w.periodKind, 3);
    QCOMPARE(w.periodCount, 3);
}

// Cancel hides the wizard without emitting finished.
void TestReportsWizard::cancelEmitsNothing()
{
    TransWizard w;
    QSignalSpy finished(&w, &TransWizard::finished);
    w.show();
    clickNext(w);
    clickNext(w);
    w.button(QWizard::CancelButton)->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(finished.count(), 0);
}

void TestReportsWizard::typeWords()
{
    TransWizard w;
    // Kinds 0 to 2 map to the words used in the default names, and any other kind, such as 3 or
    // -1, maps to an empty string.
    const QList<QPair<int, QString>> words = {{0, "Location"}, {1, "User"}, {2, "Plan"}, {3, ""}, {-1, ""}};
    for (const auto &word : words) {
        w.typePage->reportKind = word.first;
        QCOMPARE(w.GetTypePageString(), word.second);
    }
}

QTEST_MAIN(TestReportsWizard)
#include "test_reports_wizard.moc"

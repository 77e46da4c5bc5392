/*
 * Builds the four-page wizard that collects the choices for a new report and turns them into a
 * statistics file. Pages 0 to 3 follow each other through fixed nextId values. Each page's
 * validatePage copies its widgets into the page's public fields as the user leaves it, and an
 * extra Next handler proposes a file name on the name page. Accepting the dialog copies every page
 * field into the wizard's own fields and emits finished(). buildReport reads only those copied
 * fields, so it reflects the user's choices only after finishIt has run.
 */
#include "transwizard.h"

#include "reports/reportanalysis.h"
#include "store/appsettings.h"
#include "store/paths.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

// Static, so it outlives each wizard: a later wizard in the same run compares the chosen kind with
// the kind of the last proposed name.
int TransWizard::lastReportKind = 0;

namespace {
// The start shown for an unlimited range; periodTypeChange puts startEdit back to it whenever
// Unlimited is chosen.
const QDate unlimitedStart(2001, 1, 1);
}

// ---------------------------------------------------------------------------------------------

TypePage::TypePage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(tr("Type"));
    auto *label = new QLabel(tr("Select the type to create.\n"));
    auto *box = new QGroupBox(tr("Created by"));
    locationButton = new QRadioButton(tr("Location"));
    planButton = new QRadioButton(tr("Plan"));
    userButton = new QRadioButton(tr("User"));
    // The three buttons share the group box and so are exclusive; with Location checked at start,
    // one is always checked.
    locationButton->setChecked(true);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(locationButton);
    boxLayout->addWidget(planButton);
    boxLayout->addWidget(userButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(box);
}

bool TypePage::validatePage()
{
    // The false branch keeps the user on this page if no button is checked.
    if (locationButton->isChecked())
        reportKind = ReportAnalysis::ByLocation;
    else if (userButton->isChecked())
        reportKind = ReportAnalysis::ByUser;
    else if (planButton->isChecked())
        reportKind = ReportAnalysis::ByPlan;
    else
        return false;
    return true;
}

int TypePage::nextId() const
{
    // The ids returned by the pages' nextId must match the ids given to setPage in the TransWizard
    // constructor.
    return 1;
}

// ---------------------------------------------------------------------------------------------

IntroPage::IntroPage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(tr("Filename"));
    auto *hint = new QLabel(tr("Set the filename."));
    auto *nameLabel = new QLabel(tr("Filename:"));
    nameEdit = new QLineEdit;
    noSaveButton = new QRadioButton(tr("Do not save the report."));
    // A lone radio button could never be unchecked again; let a second click take it back.
    noSaveButton->setAutoExclusive(false);
    // toggled(bool) feeds setDisabled, so checking the button greys out the name field and
    // unchecking it enables the field again.
    connect(noSaveButton, &QAbstractButton::toggled, nameEdit, &QWidget::setDisabled);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(nameLabel);
    layout->addWidget(nameEdit);
    layout->addWidget(noSaveButton);
}

bool IntroPage::validatePage()
{
    fileName = nameEdit->text();
    noSave = noSaveButton->isChecked();
    // An empty name is refused even when the report is not saved; only the form check below is
    // skipped for an unsaved report.
    if (fileName.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("The filename shouldn't be empty."), QMessageBox::Ok);
        return false;
    }
    // The name becomes a file of the report folder; one that would land elsewhere or that the
    // file system refuses would leave no report behind. An unsaved report does not use it.
    if (!noSave && !ReportAnalysis::isPlainFileName(fileName)) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("The filename can't be used: it must not contain \"/\" or \"\\\" or control "
                                "characters, must not be \".\" or \"..\", and must be at most 251 bytes long."),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

int IntroPage::nextId() const
{
    return 2;
}

// ---------------------------------------------------------------------------------------------

DatePage::DatePage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(tr("Time Range"));
    const bool english =
        AppSettings::value(Paths::dataFolder(), QString::fromLatin1(AppSettings::languageKey)).toString()
        == QLatin1String("en");
    // Only the setting "en" gives US English; any other value, a missing one included, gives the
    // Chinese locale.
    calendarLocale = english ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China);

    auto *kindLabel = new QLabel(tr("Time Period:"));
    periodKindBox = new QComboBox;
    periodKindBox->addItem(tr("None(Unlimited)"));
    periodKindBox->addItem(tr("Specific date range"));
    periodKindBox->addItem(tr("Daily Report"));
    periodKindBox->addItem(tr("Weekly Report"));
    periodKindBox->addItem(tr("Month Report"));
    periodKindBox->addItem(tr("Yearly Report"));

    auto *countLabel = new QLabel(tr("Count of Periods:"));
    periodCountBox = new QComboBox;
    periodCountBox->addItem(tr("None"));
    periodCountBox->setEnabled(false);

    // A two-digit year would be ambiguous over a range that reaches back to 2001.
    QString format = calendarLocale.dateFormat(QLocale::ShortFormat);
    // For example "M/d/yy" becomes "M/d/yyyy"; a format that already has "yyyy" is left alone.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QDate today = QDate::currentDate();
    // Each edit is capped at today, has its own calendar and starts disabled. This matches the
    // Unlimited kind at index 0 without calling periodTypeChange.
    auto makeEdit = [&](const QDate &date) {
        auto *edit = new QDateEdit;
        edit->setLocale(calendarLocale);
        edit->setDisplayFormat(format);
        edit->setCalendarPopup(true);
        edit->setCalendarWidget(makeCalendar());
        edit->setMaximumDate(today);
        edit->setDate(date);
        edit->setEnabled(false);
        return edit;
    };
    startEdit = makeEdit(unlimitedStart);
    endEdit = makeEdit(today);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(kindLabel);
    layout->addWidget(periodKindBox);
    layout->addWidget(countLabel);
    layout->addWidget(periodCountBox);
    auto *dates = new QGridLayout;
    dates->addWidget(new QLabel(tr("Start Date:")), 0, 0);
    dates->addWidget(new QLabel(tr("End Date:")), 0, 1);
    dates->addWidget(startEdit, 1, 0);
    dates->addWidget(endEdit, 1, 1);
    layout->addLayout(dates);

    // The signals are connected only after the boxes are filled, so the first addItem, which moves
    // each box to index 0, calls no slot here.
    connect(periodKindBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &DatePage::periodTypeChange);
    connect(periodCountBox, qOverload<int>(&QComboBox::currentIndexChanged), this, qOverload<int>(&DatePage::periodChange));
    // Only a change of the end date recomputes the start; editing the start directly does not.
    connect(endEdit, &QDateEdit::dateChanged, this, qOverload<QDate>(&DatePage::periodChange));
}

// The week starts on the system locale's first day while names follow calendarLocale; no day after
// today can be picked.
QCalendarWidget *DatePage::makeCalendar() const
{
    auto *calendar = new QCalendarWidget;
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar->setGridVisible(true);
    calendar->setFirstDayOfWeek(QLocale::system().firstDayOfWeek());
    calendar->setLocale(calendarLocale);
    calendar->setMaximumDate(QDate::currentDate());
    return calendar;
}

void DatePage::periodTypeChange(int index)
{
    // The combo items must stay in the order of ReportAnalysis's period kinds: item 0 is
    // Unlimited, item 1 SpecificRange, and the four period reports fall to default.
    switch (index) {
    case ReportAnalysis::Unlimited:
        // clear() moves the count box to index -1 and the addItem that follows moves it to 0; each
        // change calls periodChange(int), which is why that slot copes with a negative index.
        periodCountBox->clear();
        periodCountBox->addItem(tr("None"));
        periodCountBox->setEnabled(false);
        startEdit->setEnabled(false);
        startEdit->setDate(unlimitedStart);
        endEdit->setEnabled(false);
        endEdit->setDate(QDate::currentDate());
        break;
    case ReportAnalysis::SpecificRange:
        periodCountBox->clear();
        periodCountBox->addItem(tr("None"));
        periodCountBox->setEnabled(false);
        startEdit->setEnabled(true);
        // A specific range starts as the single day of today; both ends are then free to edit.
        startEdit->setDate(QDate::currentDate());
        endEdit->setEnabled(true);
        endEdit->setDate(QDate::currentDate());
        break;
    default:
        periodCountBox->clear();
        for (int n = 1; n <= 14; ++n)
            periodCountBox->addItem(QString::number(n) + tr(" Periods"));
        // Index 1 selects "2 Periods". The start date is recomputed from the end date at the
        // clear, at the first addItem and again here, so it ends up matching two periods.
        periodCountBox->setCurrentIndex(1);
        periodCountBox->setEnabled(true);
        // For period reports the start is never typed: it follows from the end date and the count.
        startEdit->setEnabled(false);
        endEdit->setEnabled(true);
        break;
    }
}

void DatePage::periodChange(int)
{
    // The index passed in is ignored; the count and the end date are read back from the widgets.
    periodChange(endEdit->date());
}

void DatePage::periodChange(QDate date)
{
    const int countIndex = periodCountBox->currentIndex();
    // While the count list is being refilled there is no count yet: keep the start unless the
    // end moved before it.
    const int kind = countIndex < 0 ? ReportAnalysis::Unlimited : periodKindBox->currentIndex();
    // countIndex + 1 is the number of periods, so index 1 gives 2. During a refill the index is
    // -1, which passes a count of 0 together with the Unlimited kind.
    startEdit->setDate(ReportAnalysis::periodStartDate(kind, countIndex + 1, date, startEdit->date()));
}

bool DatePage::validatePage()
{
    startDate = startEdit->date();
    endDate = endEdit->date();
    // Equal dates pass, giving a one-day range.
    if (startDate > endDate) {
        QMessageBox::warning(this, tr("Warning"), tr("The date of start greater than end!"), QMessageBox::Ok);
        return false;
    }
    periodKind = periodKindBox->currentIndex();
    // For Unlimited and a specific range the box holds only "None" at index 0, so periodCount is
    // 1.
    periodCount = periodCountBox->currentIndex() + 1;
    return true;
}

int DatePage::nextId() const
{
    return 3;
}

// ---------------------------------------------------------------------------------------------

ConclusionPage::ConclusionPage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(tr("Everything is ready."));
    label = new QLabel(tr("Click the 'Finish' button to confirm."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

bool ConclusionPage::validatePage()
{
    return true;
}

int ConclusionPage::nextId() const
{
    // -1 makes this the last page, so the wizard shows Finish instead of Next.
    return -1;
}

// ---------------------------------------------------------------------------------------------

TransWizard::TransWizard(QWidget *parent)
    : QWizard(parent)
{
    // The three pages are kept in fields because showNext and finishIt read their public fields;
    // the conclusion page holds nothing to read.
    typePage = new TypePage;
    introPage = new IntroPage;
    datePage = new DatePage;
    setPage(0, typePage);
    setPage(1, introPage);
    setPage(2, datePage);
    setPage(3, new ConclusionPage);
    setStartId(0);
    setWizardStyle(QWizard::ModernStyle);
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/icon_atp")));
    setWindowTitle(tr("Creat report Wizard"));
    // The wizard connects its own handler to the button first, so this runs on the new page.
    connect(button(QWizard::NextButton), &QAbstractButton::clicked, this, &TransWizard::showNext);
    // accepted fires only on Finish, so finishIt and finished() never run after Cancel.
    connect(this, &QDialog::accepted, this, &TransWizard::finishIt);
}

QString TransWizard::GetTypePageString() const
{
    switch (typePage->reportKind) {
    case ReportAnalysis::ByLocation:
        return tr("Location");
    case ReportAnalysis::ByUser:
        return tr("User");
    case ReportAnalysis::ByPlan:
        return tr("Plan");
    default:
        return QString();
    }
}

void TransWizard::showNext()
{
    // The handler runs on every Next click; only arriving on the name page (id 1) proposes a name.
    if (currentId() != 1)
        return;
    const QString text = introPage->nameEdit->text();
    const int kind = typePage->reportKind;
    // A changed kind replaces whatever name is in the field, even one typed by hand. With the same
    // kind, a name is proposed only when the field is empty. With the initial value 0, the first
    // visit for kind 0 therefore keeps a name the user has already typed.
    if (kind != lastReportKind)
        lastReportKind = kind;
    else if (!text.isEmpty())
        return;
    // The proposal is a fixed prefix, the kind's word and "_" followed by the 14 digits of the
    // current date and time.
    introPage->nameEdit->setText(tr("ATP_") + GetTypePageString()
                                 + QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMddhhmmss")));
}

void TransWizard::finishIt()
{
    // The page fields were filled by each page's validatePage, which ran when the user left that
    // page.
    reportKind = typePage->reportKind;
    fileName = introPage->fileName;
    noSave = introPage->noSave;
    startDate = datePage->startDate;
    endDate = datePage->endDate;
    periodKind = datePage->periodKind;
    periodCount = datePage->periodCount;
    emit finished();
}

// It works on a local ReportAnalysis filled only from the wizard's fields. It counts first, then
// reads the paper details, then writes the file at the path built from the name and the no-save
// flag.
QString TransWizard::buildReport(QWidget *messageParent, const QSqlDatabase &db, const QString &dataDir,
                                 const QString &reportDir, ReportAnalysis *made) const
{
    ReportAnalysis analysis;
    analysis.reportKind = reportKind;
    analysis.periodCount = periodCount;
    analysis.periodKind = periodKind;
    analysis.startDate = startDate;
    analysis.endDate = endDate;
    // Records that cannot be counted (unknown result, unreadable date) do not make a report.
    if (analysis.countFromDatabase(db) == 0) {
        // The texts are looked up in the "MainWindow" translation context, so their translations
        // come from there.
        QMessageBox::warning(messageParent, QCoreApplication::translate("MainWindow", "Waring"),
                             QCoreApplication::translate("MainWindow",
                                                         "There are no test results that match the report criteria."),
                             QMessageBox::Ok);
        return QString();
    }
    analysis.readPaperDetails(db);
    const QString path = ReportAnalysis::statisticsPath(dataDir, reportDir, fileName, noSave);
    // A file that cannot be written is not reported; the report page shows what is there.
    analysis.writeStatistics(path);
    // The copy is made after writing, so the caller gets the analysis with its counts and paper
    // details filled in.
    if (made)
        *made = analysis;
    return path;
}

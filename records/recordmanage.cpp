#include "recordmanage.h"

#include "historywindow.h"
#include "myitemdelegate.h"
#include "pageprogress.h"
#include "recordlistreport.h"
#include "store/auditlog.h"
#include "store/changereason.h"
#include "store/database.h"
#include "store/deletedrecords.h"
#include "store/mysqltablemodel.h"
#include "store/signatures.h"
#include "store/sqldialect.h"
#include "store/valuecolumns.h"
#include "store/valuesummary.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTimer>
#include <QDateTime>
#include <QSignalBlocker>
#include <QAbstractItemDelegate>
#include <QMetaObject>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

const QDate firstDay(2001, 1, 1);
constexpr int ColumnCount = 13;

// A user's text as an SQL literal: a quote stays a character to match, while % and _ keep
// their LIKE meaning because no escape clause is added. A zero character (pasted) would end the
// statement's text inside the literal, so it is left out.
QString literal(const QSqlDatabase &db, const QString &text)
{
    QSqlField field{QString(), QMetaType(QMetaType::QString)};
    field.setValue(QString(text).remove(QChar(0)));
    return db.driver()->formatValue(field);
}

// "column like 'text'". A text without wildcards matches the whole field ignoring the case of
// ASCII letters, which is exactly what an equality under the NOCASE collation says; adding that
// equality lets the filter indexes find the records in date order instead of the whole table
// being scanned. Plan numbers are stored as integers, so there the equality is on the number,
// and only for a text that is written as the number is (no sign, no leading zero). A text with
// wildcards that matches few records is looked up through the column's distinct values.
QString likeTerm(const QSqlDatabase &db, int kind, const QString &text, const QString &d1, const QString &d2,
                 bool throughDistinctValues, bool *hinted)
{
    const QString column = ValueSummary::columnOf(kind);
    const bool integerColumn = kind == ValueSummary::Plan;
    const QString like = integerColumn ? SqlDialect::integerLike(db, column, literal(db, text))
                                       : SqlDialect::caseInsensitiveLike(db, column, literal(db, text));
    if (*hinted)
        return like;
    if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'))) {
        if (!throughDistinctValues
            || ValueSummary::countMatching(db, kind, literal(db, text), literal(db, d1), literal(db, d2),
                                           ValueSummary::FewMatches)
                   >= ValueSummary::FewMatches)
            return like;
        *hinted = true;
        return QStringLiteral("(%1 and %2)").arg(like, ValueSummary::matchingValuesCondition(kind, literal(db, text)));
    }
    if (!integerColumn) {
        *hinted = true;
        return QStringLiteral("(%1 and %2)").arg(like, SqlDialect::caseInsensitiveEquals(db, column, literal(db, text)));
    }
    static const QRegularExpression canonical(
        QRegularExpression::anchoredPattern(QStringLiteral("0|[1-9][0-9]{0,17}")));
    if (!canonical.match(text).hasMatch())
        return like;
    *hinted = true;
    return QStringLiteral("(%1 and %2)").arg(like, SqlDialect::numberEquals(db, column, text.toLongLong()));
}

void setUpCalendar(QCalendarWidget *calendar, const QLocale &locale, const QDate &today)
{
    calendar->setLocale(locale);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar->setGridVisible(true);
    calendar->setFirstDayOfWeek(QLocale::system().firstDayOfWeek());
    calendar->setDateRange(firstDay, today);
}

void setUpDateEdit(QDateEdit *edit, QCalendarWidget *calendar, const QLocale &locale, const QDate &date,
                   const QDate &today)
{
    edit->setCalendarPopup(true);
    edit->setCalendarWidget(calendar);
    edit->setLocale(locale);
    // The locale's short format, but always with the full year.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    edit->setDisplayFormat(format);
    edit->setDateRange(firstDay, today);
    edit->setDate(date);
}

void setUpFilterBox(QComboBox *box)
{
    box->setEditable(true);
    box->setMinimumWidth(100);
    box->setInsertPolicy(QComboBox::InsertAfterCurrent);
    box->setDuplicatesEnabled(false);
    box->addItem(QString());
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
}

}

RecordManage::RecordManage(QWidget *parent)
    : QWidget(parent)
{
    recordModel = new MySqlTableModel(this, db);
    planModel = new QSqlTableModel(this, db);
    userModel = new QSqlTableModel(this, db);
    programModel = new QSqlTableModel(this, db);
}

void RecordManage::setLanguage(const QString &lang)
{
    language = lang;
    if (recordView)
        return; // the page is built once

    const QDate today = currentDate();
    const QLocale locale = language == QLatin1String("en") ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                           : QLocale(QLocale::Chinese, QLocale::China);

    startDateEdit = new QDateEdit;
    endDateEdit = new QDateEdit;
    auto *startCalendar = new QCalendarWidget;
    auto *endCalendar = new QCalendarWidget;
    setUpCalendar(startCalendar, locale, today);
    setUpCalendar(endCalendar, locale, today);
    setUpDateEdit(startDateEdit, startCalendar, locale, firstDay, today);
    setUpDateEdit(endDateEdit, endCalendar, locale, today, today);
    // Giving an edit its locale hands that locale on to its calendar, which then takes the
    // locale's first day of the week; the system locale's is the one wanted.
    for (QCalendarWidget *calendar : {startCalendar, endCalendar})
        calendar->setFirstDayOfWeek(QLocale::system().firstDayOfWeek());
    shownToday = today;

    locationFilter = new QComboBox;
    planFilter = new QComboBox;
    userFilter = new QComboBox;
    for (QComboBox *box : {locationFilter, planFilter, userFilter}) {
        setUpFilterBox(box);
        box->setToolTip(tr("Enter a filter"));
    }

    recordView = new QTableView;
    recordView->setSelectionBehavior(QAbstractItemView::SelectRows);
    recordView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    recordView->setContextMenuPolicy(Qt::CustomContextMenu);
    recordView->horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    recordView->horizontalHeader()->setStretchLastSection(true);
    recordView->setShowGrid(true);
    // Without an indicator the header asks for no ordering when sorting is switched on, so the
    // first listing keeps the table's own order.
    recordView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // A sort re-reads the table; a correction still being typed goes to the database first.
    recordModel->beforeSort = [this] { return saveCorrection(); };
    // Enter in a cell writes the correction at once, from inside the editor's commit; the
    // message and the new reading wait until that has ended.
    connect(recordModel, &MySqlTableModel::correctionRefused, this, [this] { dropCorrectionChangedElsewhere(); },
            Qt::QueuedConnection);
    recordView->setSortingEnabled(true);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(startDateEdit);
    filterRow->addWidget(new QLabel(tr("-")));
    filterRow->addWidget(endDateEdit);
    filterRow->addStretch();
    filterRow->addWidget(new QLabel(tr("Location filter:")));
    filterRow->addWidget(locationFilter);
    filterRow->addWidget(new QLabel(tr("Plan filter:")));
    filterRow->addWidget(planFilter);
    filterRow->addWidget(new QLabel(tr("User ID filter:")));
    filterRow->addWidget(userFilter);
    countLabel = new QLabel;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(recordView);
    layout->addWidget(countLabel);

    recordMenu = new QMenu(this);
    QAction *deleteAct = recordMenu->addAction(tr("Delete"));
    connect(deleteAct, &QAction::triggered, this, &RecordManage::deleteData);
    historyAction = new QAction(tr("Show history"), this);
    connect(historyAction, &QAction::triggered, this, &RecordManage::showHistory);
    recordMenu->addAction(historyAction);
    printAction = new QAction(QIcon(QStringLiteral(":print")), tr("Print..."), this);
    connect(printAction, &QAction::triggered, this, &RecordManage::printList);
    pdfAction = new QAction(tr("Export PDF..."), this);
    connect(pdfAction, &QAction::triggered, this, &RecordManage::exportPdf);
    signAction = new QAction(tr("Sign..."), this);
    connect(signAction, &QAction::triggered, this, &RecordManage::signPdf);
    recordMenu->addSeparator();
    recordMenu->addAction(printAction);
    recordMenu->addAction(pdfAction);
    outputMenu = new QMenu(this);
    outputMenu->addAction(printAction);
    outputMenu->addAction(pdfAction);
    selectionMenu = new QMenu(this);
    selectionMenu->addAction(historyAction);
    selectionMenu->addSeparator();
    selectionMenu->addAction(printAction);
    selectionMenu->addAction(pdfAction);

    // Every new listing (a filter, a sort, a deletion, a synchronisation) is counted once the
    // listing has settled: a filter typed in is listed anew at every keystroke, and the count
    // follows when the typing pauses, never holding up the rows' first paint.
    countTimer = new QTimer(this);
    countTimer->setSingleShot(true);
    countTimer->setInterval(150);
    connect(countTimer, &QTimer::timeout, this, &RecordManage::updateCounts);
    connect(recordModel, &QAbstractItemModel::modelReset, countTimer, qOverload<>(&QTimer::start));

    recordModel->setTable(QStringLiteral("value"));
    recordModel->select();
    setHeaderLabels();
    planModel->setTable(QStringLiteral("plan"));
    userModel->setTable(QStringLiteral("userid"));
    programModel->setTable(QStringLiteral("program"));
    delegate = new MyItemDelegate(this);
    refresh();
    recordView->setItemDelegate(delegate);
    recordView->setModel(recordModel);
    connect(recordView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RecordManage::showme);

    QHeaderView *header = recordView->horizontalHeader();
    for (int column = 0; column < recordModel->columnCount(); ++column) {
        auto *action = new QAction(recordModel->headerData(column, Qt::Horizontal).toString(), header);
        action->setCheckable(true);
        action->setChecked(!recordView->isColumnHidden(column));
        action->setData(column);
        connect(action, &QAction::toggled, this, &RecordManage::headerSectionSelect);
        header->addAction(action);
    }
    header->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Connected last: setting up the widgets must not count as a filter trigger, so the first
    // listing shows every record whatever its date.
    connect(recordView, &QWidget::customContextMenuRequested, this, &RecordManage::contextMenuPop);
    connect(startDateEdit, &QDateEdit::dateChanged, this, &RecordManage::dateChanged);
    connect(endDateEdit, &QDateEdit::dateChanged, this, &RecordManage::dateChanged);
    for (QComboBox *box : {locationFilter, planFilter, userFilter})
        connect(box, &QComboBox::currentIndexChanged, this, &RecordManage::onFilterChanged);
    connect(locationFilter, &QComboBox::editTextChanged, this, &RecordManage::onFilterEdited);
    connect(userFilter, &QComboBox::editTextChanged, this, &RecordManage::onFilterEdited);
    connect(planFilter->lineEdit(), &QLineEdit::textEdited, this, &RecordManage::onFilterEdited);

    dayTimer = new QTimer(this);
    dayTimer->setSingleShot(true);
    connect(dayTimer, &QTimer::timeout, this, [this] {
        // A listing read now would hold up the commits of the records stored aside; the
        // synchronisation's own refresh reads the table when it is over.
        if (synchronising) {
            dayTimer->start(60 * 1000);
            return;
        }
        if (followToday() && !recordModel->filter().isEmpty())
            runFilter();
        scheduleDayCheck();
    });
    scheduleDayCheck();
}

void RecordManage::scheduleDayCheck()
{
    // Just after the next midnight; a clock set back or a machine that slept is caught by the
    // check every filter run and every re-read makes as well.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0, 1));
    dayTimer->start(int(std::clamp<qint64>(now.msecsTo(midnight), 1000, 3600 * 1000)));
}

bool RecordManage::followToday()
{
    const QDate today = currentDate();
    if (!startDateEdit || !today.isValid() || today == shownToday)
        return false;
    const bool endWasToday = endDateEdit->date() == shownToday;
    shownToday = today;
    // The filter runs once, by the caller, after both edits are set.
    const QSignalBlocker blockStart(startDateEdit);
    const QSignalBlocker blockEnd(endDateEdit);
    for (QDateEdit *edit : {startDateEdit, endDateEdit}) {
        edit->calendarWidget()->setMaximumDate(today);
        edit->setMaximumDate(today);
    }
    if (endWasToday)
        endDateEdit->setDate(today);
    return endWasToday;
}

bool RecordManage::saveCorrection(bool closing)
{
    if (!recordView)
        return true;
    // An editor still open holds what was typed: the view writes it into the model as Return
    // would, the delegate's rules included.
    const QModelIndex current = recordView->currentIndex();
    if (QWidget *editor = current.isValid() ? recordView->indexWidget(current) : nullptr) {
        QMetaObject::invokeMethod(recordView, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(recordView, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    if (!recordModel->isDirty())
        return true;
    // After a successful write the model reads the row back; a row that no longer matches the
    // filter makes that fail, yet the correction is stored and nothing is pending any more.
    if (recordModel->submit() || !recordModel->isDirty())
        return true;
    // The person cancelled the question for the reason: what was typed stays on screen, unwritten.
    if (recordModel->lastRefusal() == MySqlTableModel::Refusal::NoReason) {
        recordModel->clearRefusal();
        if (!closing)
            return false;
    }
    if (dropCorrectionChangedElsewhere())
        return true;
    const QString error = recordModel->lastError().text();
    if (closing) {
        const auto answer = QMessageBox::warning(
            this, tr("Warning"),
            tr("The correction could not be saved, nothing was changed:\n%1\nClose the program without it?").arg(error),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
        recordModel->revertAll();
        return true;
    }
    QMessageBox::warning(this, tr("Warning"),
                         tr("The correction could not be saved, nothing was changed:\n%1").arg(error), QMessageBox::Ok);
    return false;
}

bool RecordManage::dropCorrectionChangedElsewhere()
{
    const MySqlTableModel::Refusal refusal = recordModel->lastRefusal();
    if (refusal == MySqlTableModel::Refusal::None || refusal == MySqlTableModel::Refusal::NoReason)
        return false;
    recordModel->clearRefusal();
    // Written over, the other change would be lost without a trace; the user sees the record as
    // it is stored now and decides again.
    recordModel->revertAll();
    QMessageBox::warning(
        this, tr("Warning"),
        refusal == MySqlTableModel::Refusal::RemovedElsewhere
            ? tr("This record was removed meanwhile (on another computer or by another program), so your "
                 "correction was not saved.\nThe page now shows the records as they are stored.")
            : tr("This record was changed meanwhile (on another computer or by another program), so your "
                 "correction was not saved.\nThe page now shows the record as it is stored; make your correction "
                 "again if it is still needed."),
        QMessageBox::Ok);
    recordModel->select();
    applyColumnVisibility();
    return true;
}

void RecordManage::setHeaderLabels()
{
    const QStringList labels = {tr("SerialMac"), tr("User"), tr("Plan"), tr("Program"), tr("Location"),
                                tr("Surface"), tr("Result"), tr("RLU"), tr("Lower"), tr("Upper"),
                                tr("Time"), tr("Date"), tr("Notes")};
    for (int column = 0; column < labels.size(); ++column)
        recordModel->setHeaderData(column, Qt::Horizontal, labels.at(column));
}

void RecordManage::synchronisationEnded()
{
    synchronising = false;
}

void RecordManage::releaseListing()
{
    synchronising = true;
    // The model's query shares its result with this copy: finishing one finishes both.
    QSqlQuery listing = recordModel->query();
    listing.finish();
}

void RecordManage::refresh()
{
    // A correction that cannot be written is kept on screen rather than read over; the lists
    // behind the editors are read all the same.
    if (saveCorrection()) {
        // Records synchronised after midnight are within the range again.
        if (followToday() && !recordModel->filter().isEmpty()) {
            applyFilter();
            setHeaderLabels();
        }
        recordModel->select();
    }
    planModel->select();
    userModel->select();
    programModel->select();

    locations.clear();
    surfaces.clear();
    planNames.clear();
    userNames.clear();
    for (int row = 0; row < programModel->rowCount(); ++row) {
        locations.append(programModel->index(row, 0).data().toString());
        surfaces.append(programModel->index(row, 1).data().toString());
    }
    for (int row = 0; row < planModel->rowCount(); ++row)
        planNames.append(planModel->index(row, 0).data().toString());
    for (int row = 0; row < userModel->rowCount(); ++row)
        userNames.append(userModel->index(row, 0).data().toString());
    locations.removeDuplicates();
    surfaces.removeDuplicates();
    planNames.removeDuplicates();
    userNames.removeDuplicates();

    delegate->locations = locations;
    delegate->surfaces = surfaces;
    delegate->planNames = planNames;
    delegate->userNames = userNames;
    applyColumnVisibility();
}

void RecordManage::applyFilter()
{
    followToday();
    const QString d1 = startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString d2 = endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString location = locationFilter->currentText();
    const QString plan = planFilter->currentText();
    const QString user = userFilter->currentText();

    recordModel->setTable(QStringLiteral("value"));

    const QSqlDatabase database = recordModel->database();
    // Only one column gets the index-friendly equality: given two, the planner may pick the less
    // selective index. Locations are the most varied, then plans, then users.
    bool hinted = false;
    // An exact text finds its records in date order through its index: it keeps the lead even
    // when a wildcard matches few records, so the page never needs a sorting step for it.
    const auto hasWildcard = [](const QString &text) {
        return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
    };
    bool exactText = false;
    for (const QString &text : {location, plan, user})
        exactText = exactText || (!text.isEmpty() && !hasWildcard(text));
    // The server's filters go through its lower(column) indexes instead.
    const bool throughDistinctValues = !exactText && !Database::isPostgresql(database) && ValueSummary::ready(database);
    QStringList terms;
    if (!location.isEmpty())
        terms << likeTerm(database, ValueSummary::Location, location, d1, d2, throughDistinctValues, &hinted);
    if (!plan.isEmpty())
        terms << likeTerm(database, ValueSummary::Plan, plan, d1, d2, throughDistinctValues, &hinted);
    if (!user.isEmpty())
        terms << likeTerm(database, ValueSummary::User, user, d1, d2, throughDistinctValues, &hinted);
    terms << QStringLiteral("TestDate between ") + literal(database, d1) + QStringLiteral(" and ")
            + literal(database, d2);
    recordModel->setFilter(terms.join(QStringLiteral(" and ")));
}

void RecordManage::updateCounts()
{
    if (!countLabel)
        return;
    QSqlDatabase database = recordModel->database();
    // Until the first filter change every record is listed, whatever the dates shown.
    const bool filtered = !recordModel->filter().isEmpty();
    const QString d1 = filtered ? startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const QString d2 = filtered ? endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    QList<QPair<int, QString>> texts;
    if (filtered) {
        for (const auto &[kind, box] : {std::pair{int(ValueSummary::Location), locationFilter},
                                        std::pair{int(ValueSummary::Plan), planFilter},
                                        std::pair{int(ValueSummary::User), userFilter}}) {
            if (!box->currentText().isEmpty())
                texts.append({kind, box->currentText()});
        }
    }
    // The per-day counts answer for one text filter at most; otherwise the records of the filter
    // are counted, through the same indexes the listing uses.
    std::optional<ValueSummary::ResultTotals> totals;
    if (texts.size() <= 1)
        totals = ValueSummary::resultTotals(database, texts.isEmpty() ? int(ValueSummary::Location) : texts.first().first,
                                            texts.isEmpty() ? QString() : texts.first().second, d1, d2);
    if (!totals) {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        QString sql = QStringLiteral("select count(*), sum(case when Result = 0 then 1 else 0 end), "
                                     "sum(case when Result = 1 then 1 else 0 end), "
                                     "sum(case when Result = 2 then 1 else 0 end) from value");
        if (filtered)
            sql += QStringLiteral(" where ") + recordModel->filter();
        if (q.exec(sql) && q.next()) {
            ValueSummary::ResultTotals counted;
            counted.pass = q.value(1).toLongLong();
            counted.caution = q.value(2).toLongLong();
            counted.fail = q.value(3).toLongLong();
            counted.other = q.value(0).toLongLong() - counted.pass - counted.caution - counted.fail;
            totals = counted;
        }
    }
    if (!totals) {
        countLabel->clear();
        return;
    }
    countLabel->setText(tr("%1 records listed: %2 pass, %3 caution, %4 fail")
                            .arg(QLocale().toString(totals->total()), QLocale().toString(totals->pass),
                                 QLocale().toString(totals->caution), QLocale().toString(totals->fail)));
}

void RecordManage::runFilter()
{
    if (!saveCorrection())
        return;
    applyFilter();
    recordModel->select();
    setHeaderLabels();
    applyColumnVisibility();
}

void RecordManage::applyColumnVisibility()
{
    // Re-binding the table rebuilds the header, which forgets hidden columns; the check marks
    // of the header's column list are what the user chose.
    if (!recordView)
        return;
    for (QAction *action : recordView->horizontalHeader()->actions())
        recordView->setColumnHidden(action->data().toInt(), !action->isChecked());
}

void RecordManage::dateChanged(const QDate &)
{
    if (endDateEdit->date() < startDateEdit->date()) {
        QMessageBox::warning(this, tr("Warning"), tr("The date of start greater than end!"), QMessageBox::Ok);
        startDateEdit->setDate(firstDay);
        endDateEdit->setDate(endDateEdit->maximumDate());
        return;
    }
    runFilter();
}

void RecordManage::showLocation(const QString &location, const QDate &first, const QDate &last)
{
    {
        // One listing for the whole change, not one per box.
        const QSignalBlocker a(startDateEdit);
        const QSignalBlocker b(endDateEdit);
        const QSignalBlocker c(locationFilter);
        const QSignalBlocker d(planFilter);
        const QSignalBlocker e(userFilter);
        // Within the dates the page allows; its end follows today.
        startDateEdit->setDate(std::clamp(first, startDateEdit->minimumDate(), startDateEdit->maximumDate()));
        endDateEdit->setDate(std::clamp(last, startDateEdit->date(), endDateEdit->maximumDate()));
        locationFilter->setEditText(location);
        planFilter->setEditText(QString());
        userFilter->setEditText(QString());
    }
    runFilter();
}

void RecordManage::onFilterChanged(int)
{
    runFilter();
}

void RecordManage::onFilterEdited(const QString &)
{
    runFilter();
}

void RecordManage::headerSectionSelect(bool select)
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    recordView->setColumnHidden(action->data().toInt(), !select);
}

void RecordManage::showme()
{
    saveCorrection();
}

void RecordManage::contextMenuPop(const QPoint &)
{
    // Delete needs the privilege and a selection, a record's history only a selection; printing
    // the list needs neither.
    for (QMenu *menu : {outputMenu, selectionMenu, recordMenu})
        Signing::offerIn(menu, signAction, pdfAction);
    if (recordView->selectionModel()->selectedRows(0).isEmpty()) {
        outputMenu->exec(QCursor::pos());
        return;
    }
    if (recordModel->privilege != 1) {
        selectionMenu->exec(QCursor::pos());
        return;
    }
    recordMenu->exec(QCursor::pos());
}

RecordListReport RecordManage::listReport()
{
    // A correction still being typed belongs on paper as it will be stored; one that cannot be
    // written has been reported, and the paper shows what is stored.
    saveCorrection();
    RecordListReport report;
    report.db = recordModel->database();
    report.statement = recordModel->listingStatement();
    report.filter = recordModel->filter();
    QHeaderView *header = recordView->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!recordView->isColumnHidden(column))
            report.columns.append({column, recordModel->headerData(column, Qt::Horizontal).toString()});
    }
    // Until the first filter change every record is listed, whatever the dates shown.
    if (report.filter.isEmpty()) {
        report.rangeText = tr("all dates");
    } else {
        report.rangeText = startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" - ")
            + endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
        QStringList filters;
        const QList<QPair<QString, QComboBox *>> boxes{{tr("Location filter:"), locationFilter},
                                                       {tr("Plan filter:"), planFilter},
                                                       {tr("User ID filter:"), userFilter}};
        for (const auto &[label, box] : boxes) {
            if (!box->currentText().isEmpty())
                filters << label + QLatin1Char(' ') + box->currentText();
        }
        report.filterText = filters.join(QStringLiteral(", "));
    }
    return report;
}

bool RecordManage::writePdf(const QString &path)
{
    RecordListReport report = listReport();
    return report.writePdf(path);
}


void RecordManage::printList()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    RecordListReport report = listReport();
    PageProgress progress(this, tr("Writing the pages..."));
    if (!report.render(&printer, std::ref(progress)))
        printer.abort();
}

void RecordManage::exportPdf()
{
    const QString proposed = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(tr("records") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    const QString name = QFileDialog::getSaveFileName(this, tr("Export PDF"), proposed, tr("PDF (*.pdf)"));
    if (name.isEmpty())
        return;
    RecordListReport report = listReport();
    PageProgress progress(this, tr("Writing the pages..."));
    // A cancelled export leaves no file behind (and an older file of that name untouched).
    if (!report.writePdf(name, std::ref(progress)) && !progress.cancelled())
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

Signing::Writer RecordManage::signedWriter()
{
    return [this](const QString &to, const PageFrame::Signature &signature, QString *range) {
        RecordListReport report = listReport();
        report.signature = signature;
        PageProgress progress(this, tr("Writing the pages..."));
        if (report.writePdf(to, std::ref(progress))) {
            *range = report.printedRange;
            return Signing::Written::Yes;
        }
        return progress.cancelled() ? Signing::Written::Cancelled : Signing::Written::No;
    };
}

Signing::Outcome RecordManage::signTo(const QString &path)
{
    return Signing::sign(this, recordModel->database(), path, Signatures::recordsPaper, signedWriter());
}

void RecordManage::signPdf()
{
    const QString proposed = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(tr("records") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    Signing::signToFile(this, recordModel->database(), proposed, Signatures::recordsPaper, signedWriter());
}

void RecordManage::deleteData()
{
    const QModelIndexList selected = recordView->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return;
    if (QMessageBox::warning(this, tr("Delete"), tr("Delet the selected items?"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QList<int> rows;
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    deleteRows(rows);
}

void RecordManage::showHistory()
{
    QModelIndex current = recordView->selectionModel()->currentIndex();
    const QModelIndexList selected = recordView->selectionModel()->selectedRows(0);
    if (!current.isValid() || !recordView->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
        if (selected.isEmpty())
            return;
        current = selected.first();
    }
    const QSqlRecord stored = recordModel->storedValues(current.row());
    const QVariant serial = stored.value(ValueColumn::SerialMac);
    const QVariant date = stored.value(ValueColumn::Date);
    const QVariant time = stored.value(ValueColumn::Time);
    auto *window = new HistoryWindow(this, recordModel->database());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSubject(AuditLog::recordSubject(serial, date, time),
                       tr("History of the record %1 of %2 %3").arg(serial.toString(), date.toString(), time.toString()));
    window->show();
}

int RecordManage::deleteRows(QList<int> rows)
{
    // A pending correction goes to the database first, so the rows are matched as stored.
    if (!saveCorrection())
        return 0;
    const std::optional<QString> reason = ChangeReason::obtain(ChangeReason::Kind::Deletion);
    if (!reason)
        return 0;
    const ChangeReason::Scope because(*reason);
    const int n = int(rows.size());
    auto *progress = new QProgressDialog(this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setWindowTitle(tr("Records Clear"));
    progress->setLabelText(tr("Deleting the selected items..."));
    progress->setRange(0, n);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->resize(500, 150);
    progress->setWindowFlags(progress->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    progress->show();

    // Each selected row removes one stored record matching all its columns, so a record that
    // happens to have an identical twin takes only one of them. Rows are deleted by their
    // content in one transaction and the table is read once at the end: re-reading after every
    // row would make a large selection take minutes.
    QSqlDatabase database = recordModel->database();
    const QSqlRecord columns = database.record(QStringLiteral("value"));
    QHash<quint32, QSqlQuery> statements;
    auto statementFor = [&](const QSqlRecord &values) -> QSqlQuery & {
        quint32 nullMask = 0;
        for (int c = 0; c < values.count(); ++c) {
            if (values.isNull(c))
                nullMask |= 1u << c;
        }
        auto it = statements.find(nullMask);
        if (it != statements.end())
            return it.value();
        QStringList terms;
        for (int c = 0; c < values.count(); ++c) {
            const QString name = database.driver()->escapeIdentifier(values.fieldName(c), QSqlDriver::FieldName);
            terms << name + ((nullMask & (1u << c)) ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?"));
        }
        QSqlQuery query(database);
        query.prepare(SqlDialect::deleteOneRecord(database, terms.join(QStringLiteral(" AND "))));
        return statements.insert(nullMask, query).value();
    };

    // A large selection touches pages all over the table and its indexes; with the driver's small
    // default page cache most of them would be read again for every few rows.
    // (The page cache is SQLite's; a server sizes its own.)
    const bool tuneCache = n > 100 && !Database::isPostgresql(database);
    QSqlQuery pragma(database);
    QVariant previousCacheSize;
    if (tuneCache) {
        pragma.exec(QStringLiteral("PRAGMA cache_size"));
        previousCacheSize = pragma.next() ? pragma.value(0) : QVariant();
        pragma.finish();
        pragma.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    }

    // The rows' values are taken before the first event is processed: a synchronisation finishing
    // while the dialog runs re-reads the model, and row numbers would then name other records.
    // Highest row first, as removing from the bottom would.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    QList<QSqlRecord> records;
    records.reserve(n);
    for (int row : std::as_const(rows))
        records.append(recordModel->storedValues(row));

    // Repainting the dialog for every row of a huge selection would cost more than deleting.
    const int step = std::max(1, n / 200);
    // The deletions and their audit entries, holding every value of each deleted record, are
    // committed together or not at all.
    AuditLog::Change change(database);
    AuditLog::Writer audit(database);
    // Remembered with the deletion, so the meter's copy is not stored again at the next
    // synchronisation.
    DeletedRecords::Recorder remembered(database);
    int done = 0;
    int deleted = 0;
    // A statement the database refuses (locked, read-only, disk full) ends the deletion: the
    // same would happen to every other row.
    QSqlError failure;
    if (!change.isOpen()) {
        failure = database.lastError().isValid() ? database.lastError()
                                                 : QSqlError(tr("The database cannot start a transaction."), QString(),
                                                             QSqlError::TransactionError);
        records.clear();
    }
    for (const QSqlRecord &values : std::as_const(records)) {
        if (progress->wasCanceled())
            break;
        if (values.count() == columns.count()) {
            QSqlQuery &query = statementFor(values);
            int position = 0;
            for (int c = 0; c < values.count(); ++c) {
                if (!values.isNull(c))
                    query.bindValue(position++, values.value(c));
            }
            if (!query.exec()) {
                failure = query.lastError();
                break;
            }
            if (query.numRowsAffected() > 0) {
                if (!audit.add({QString::fromLatin1(AuditLog::Event::recordDeleted),
                                AuditLog::recordSubject(values.value(ValueColumn::SerialMac),
                                                        values.value(ValueColumn::Date),
                                                        values.value(ValueColumn::Time)),
                                QJsonObject{{QStringLiteral("record"), AuditLog::recordValues(values)}}})) {
                    failure = audit.lastError().isValid() ? audit.lastError()
                                                          : QSqlError(tr("The history could not be written."), QString(),
                                                                       QSqlError::StatementError);
                    break;
                }
                if (!remembered.add(values.value(ValueColumn::SerialMac), values.value(ValueColumn::Date),
                                    values.value(ValueColumn::Time))) {
                    failure = remembered.lastError();
                    break;
                }
                ++deleted;
            }
        }
        ++done;
        if (done % step == 0 || done == n) {
            progress->setValue(done);
            // The dialog processes events by itself only once it has shown itself; Cancel must
            // work from the first row on.
            QCoreApplication::processEvents();
        }
    }
    // Records deleted before a Cancel stay deleted; after a failure nothing is deleted, and no
    // record goes without its audit entry.
    statements.clear();
    if (failure.isValid()) {
        change.rollback();
    } else if (!change.commit()) {
        failure = database.lastError();
        change.rollback();
    }
    if (tuneCache && previousCacheSize.isValid())
        pragma.exec(QStringLiteral("PRAGMA cache_size = %1").arg(previousCacheSize.toLongLong()));
    delete progress;
    if (failure.isValid()) {
        // The table is not read again, so the selection stays for another try.
        QMessageBox::warning(this, tr("Warning"),
                             tr("The records could not be deleted, nothing was changed:\n%1").arg(failure.text()),
                             QMessageBox::Ok);
        return 0;
    }
    recordModel->select();
    applyColumnVisibility();
    return deleted;
}

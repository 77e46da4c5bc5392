#include "recordmanage.h"

#include "myitemdelegate.h"
#include "store/database.h"
#include "store/mysqltablemodel.h"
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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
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
        const QString equals = SqlDialect::caseInsensitiveEquals(db, column, literal(db, text));
        // A server's ILIKE compares the lower-cased texts, so without a wildcard it says what the
        // equality says; kept beside it, the planner counts both and reads every match of a
        // common value before its first page.
        if (Database::isPostgresql(db))
            return equals;
        return QStringLiteral("(%1 and %2)").arg(like, equals);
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

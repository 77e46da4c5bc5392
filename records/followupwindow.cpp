/*
 * Shows and changes follow-ups. FollowupModel reads the followup rows through one SQL statement
 * and computes each cell's text and colour from the raw columns, with its own clock and overdue
 * hours. FollowupActionDialog collects an action, and FollowupOpenDialog lists earlier fails
 * without a follow-up for the user to tick. FollowupWindow ties the filters to refresh(), which
 * rereads the model and the open and overdue counts. Its buttons call the Followups operations
 * with the row's version, and explain() reports each outcome and rereads the list after every one.
 */
#include "followupwindow.h"

#include "records/followupreport.h"
#include "store/access.h"

#include <QBrush>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>
#include <iterator>

namespace {

// The earliest date the date edits accept, and the window's default start, so the list opens with
// every follow-up up to today.
const QDate firstDay(2001, 1, 1);

// The stored picks, translated where they are shown.
[[maybe_unused]] const char *const actionTexts[] = {
    QT_TRANSLATE_NOOP("FollowupModel", "Re-cleaned"),       QT_TRANSLATE_NOOP("FollowupModel", "Re-sanitized"),
    QT_TRANSLATE_NOOP("FollowupModel", "Equipment repaired"), QT_TRANSLATE_NOOP("FollowupModel", "Operator retrained"),
    QT_TRANSLATE_NOOP("FollowupModel", "Other"),
};
// An action added to Followups::actions without a mark here stops the build.
static_assert(std::size(actionTexts) == std::size(Followups::actions));

}  // namespace

FollowupModel::FollowupModel(QObject *parent)
    : QSqlQueryModel(parent)
{
}

int FollowupModel::columnCount(const QModelIndex &parent) const
{
    // The view gets only the display columns, whatever the statement selects; item() reads the
    // rest by position. Child indexes have no columns, as in any table model.
    return parent.isValid() ? 0 : ColumnCount;
}

// Builds the statement from itemColumns, the filter's where clause and the list order, binding the
// filter's values in the order of their placeholders.
bool FollowupModel::read(const QSqlDatabase &db, const Followups::Filter &filter)
{
    QVariantList values;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM followup").arg(Followups::itemColumns())
              + Followups::whereClause(filter, &values) + Followups::orderClause());
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec()) {
        // On failure the model is emptied, so the view shows no rows of an earlier filter.
        clear();
        return false;
    }
    // The model keeps the statement and reads on from it as the view scrolls.
    setQuery(std::move(q));
    return true;
}

Followups::Item FollowupModel::item(int row) const
{
    Followups::Item i;
    // An out-of-range row gives a default Item; callers pass currentRow() only after checking it
    // is not negative.
    if (row < 0 || row >= rowCount())
        return i;
    // Straight from the statement: record() would go through data() and its display texts.
    auto r = [&](int column) { return QSqlQueryModel::data(createIndex(row, column)); };
    // The positions follow the column order of Followups::itemColumns(), as read() selected them;
    // a change to that order must be made here too.
    i.id = r(0).toLongLong();
    i.vindex = r(1).toLongLong();
    i.date = r(2).toString();
    i.time = r(3).toString();
    i.user = r(4).toString();
    i.plan = r(5).toString();
    i.location = r(6).toString();
    i.surface = r(7).toString();
    i.result = r(8);
    i.rlu = r(9);
    i.lower = r(10);
    i.upper = r(11);
    i.openedAt = r(12).toString();
    i.openedBy = r(13).toString();
    i.previous = r(14).toLongLong();
    i.inARow = r(15).toInt();
    i.action = r(16).toString();
    i.actionText = r(17).toString();
    i.actionBy = r(18).toString();
    i.actionAt = r(19).toString();
    i.retestVindex = r(20);
    i.retestDate = r(21).toString();
    i.retestTime = r(22).toString();
    i.retestRlu = r(23);
    i.retestResult = r(24);
    i.status = r(25).toInt();
    i.closedBy = r(26).toString();
    i.closedAt = r(27).toString();
    i.version = r(28).toLongLong();
    return i;
}

QVariant FollowupModel::data(const QModelIndex &index, int role) const
{
    // Columns past ColumnCount and roles other than display, foreground and tooltip get nothing.
    // The tooltip gives the same text as the cell.
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole)
        return QVariant();
    // Only the columns this cell needs are read from the statement.
    auto raw = [&](int column) { return QSqlQueryModel::data(createIndex(index.row(), column)); };
    const int status = raw(25).toInt();
    const bool hasAction = !raw(16).toString().isEmpty();
    const QDateTime failedAt(QDate::fromString(raw(2).toString(), QStringLiteral("yyyy-MM-dd")),
                             QTime::fromString(raw(3).toString(), QStringLiteral("HH:mm:ss")));
    // Overdue is judged against the injected clock. With 24 hours, an unsettled fail at 08:00
    // without an action turns overdue at 08:00 the next day, since the comparison includes the
    // boundary.
    const QDateTime clock = now();
    const bool overdue = !Followups::settled(status) && !hasAction && failedAt.isValid()
                         && failedAt.addSecs(qint64(overdueHours) * 3600) <= clock;
    const bool investigate = raw(15).toInt() >= Followups::investigateAfter;
    // Red marks every cell of a row that reached investigateAfter fails in a row, but only the Age
    // and Status cells of an overdue row.
    if (role == Qt::ForegroundRole) {
        if (investigate || (overdue && (index.column() == Age || index.column() == Status)))
            return QBrush(Qt::red);
        return QVariant();
    }
    switch (index.column()) {
    case Failed:
        return raw(2).toString() + QLatin1Char(' ') + raw(3).toString();
    case Location:
        return raw(6);
    case Surface:
        return raw(7);
    case Rlu:
        return raw(9);
    case Limits:
        return raw(10).toString() + QStringLiteral(" - ") + raw(11).toString();
    case User:
        return raw(4);
    case Plan:
        return raw(5);
    case Age:
        // Settled follow-ups and rows whose date or time does not parse show no age.
        if (Followups::settled(status) || !failedAt.isValid())
            return QString();
        return ageText(failedAt.secsTo(clock));
    case Action: {
        if (!hasAction)
            return QString();
        QString text = actionText(raw(16).toString());
        if (!raw(17).toString().isEmpty())
            text += QStringLiteral(": ") + raw(17).toString();
        // The action, its details if any, and who recorded it when, in local time.
        return tr("%1 (%2, %3)").arg(text, raw(18).toString(), stampText(raw(19).toString()));
    }
    case Retest:
        // A row without a retest date shows an empty retest cell.
        if (raw(21).isNull())
            return QString();
        return tr("%1 %2, RLU %3, %4")
            .arg(raw(21).toString(), raw(22).toString(), raw(23).toString(), resultText(raw(24)));
    case Status: {
        QString text = statusText(status);
        if (status == Followups::Closed)
            text = tr("%1 (%2, %3)").arg(text, raw(26).toString(), stampText(raw(27).toString()));
        if (overdue)
            text = tr("%1, overdue").arg(text);
        return text;
    }
    case InARow:
        // The count carries "investigate" once it reaches investigateAfter.
        return investigate ? tr("%1: investigate").arg(raw(15).toInt()) : raw(15).toString();
    default:
        return QVariant();
    }
}

QVariant FollowupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles keep the base model's answer.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QSqlQueryModel::headerData(section, orientation, role);
    switch (section) {
    case Failed:
        return tr("Failed test");
    case Location:
        return tr("Location");
    case Surface:
        return tr("Surface");
    case Rlu:
        return tr("RLU");
    case Limits:
        return tr("Limits");
    case User:
        return tr("User");
    case Plan:
        return tr("Plan");
    case Age:
        return tr("Age");
    case Action:
        return tr("Action");
    case Retest:
        return tr("Retest");
    case Status:
        return tr("Status");
    case InARow:
        return tr("Fails in a row");
    default:
        return QVariant();
    }
}

QString FollowupModel::statusText(int status)
{
    switch (status) {
    case Followups::Open:
        return tr("open");
    case Followups::ActionRecorded:
        return tr("action recorded");
    case Followups::RetestPassed:
        return tr("retest passed");
    case Followups::RetestFailed:
        return tr("retest failed");
    case Followups::Closed:
        return tr("closed");
    default:
        // An unknown status shows as its number rather than as nothing.
        return QString::number(status);
    }
}

QString FollowupModel::actionText(const QString &stored)
{
    // A stored action from the known list is translated; any other text is shown as stored.
    for (const char *known : Followups::actions) {
        if (stored == QLatin1String(known))
            return tr(known);
    }
    return stored;
}

QString FollowupModel::resultText(const QVariant &result)
{
    bool ok = false;
    // toInt gives 0 for null or non-numeric values, so ok tells them apart from a stored 0: a null
    // result shows empty, a 0 shows "Pass". Values other than 0, 1 and 2 show as stored.
    switch (result.toInt(&ok)) {
    case 0:
        return ok ? tr("Pass") : QString();
    case 1:
        return tr("Caution");
    case 2:
        return tr("Fail");
    default:
        return result.toString();
    }
}

QString FollowupModel::ageText(qint64 seconds)
{
    // A failure time after the clock, as from a meter running ahead, counts as no age at all.
    if (seconds < 0)
        seconds = 0;
    // 93784 seconds gives 1 d 2 h, and 3599 seconds gives 59 min; minutes are shown only below an
    // hour.
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    if (days > 0)
        return tr("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0)
        return tr("%1 h").arg(hours);
    return tr("%1 min").arg(seconds / 60);
}

QString FollowupModel::stampText(const QString &stored)
{
    // An ISO time is shown in local time without seconds; text that does not parse is shown as
    // stored.
    const QDateTime at = QDateTime::fromString(stored, Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : stored;
}

FollowupActionDialog::FollowupActionDialog(QWidget *parent, const QString &person, bool personFixed,
                                           const QDateTime &now)
    : QDialog(parent)
{
    setWindowTitle(tr("Record action"));
    actionBox = new QComboBox;
    for (const char *stored : Followups::actions)
        actionBox->addItem(FollowupModel::actionText(QLatin1String(stored)), QLatin1String(stored));
    textEdit = new QLineEdit;
    textEdit->setMaxLength(500);
    personEdit = new QLineEdit(person);
    // When personFixed is set, the person comes from the caller and cannot be typed over.
    personEdit->setReadOnly(personFixed);
    atEdit = new QDateTimeEdit(now);
    atEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    atEdit->setCalendarPopup(true);
    // An action is recorded once it was taken, not ahead of time.
    atEdit->setMaximumDateTime(now);
    auto *form = new QFormLayout;
    form->addRow(tr("Action:"), actionBox);
    form->addRow(tr("Details:"), textEdit);
    form->addRow(tr("Done by:"), personEdit);
    form->addRow(tr("Done at:"), atEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    okButton = buttons->button(QDialogButtonBox::Ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(actionBox, &QComboBox::currentIndexChanged, this, &FollowupActionDialog::check);
    connect(textEdit, &QLineEdit::textChanged, this, &FollowupActionDialog::check);
    connect(personEdit, &QLineEdit::textChanged, this, &FollowupActionDialog::check);
    // Sets the OK button for the first action and the given person before the dialog is shown.
    check();
}

void FollowupActionDialog::check()
{
    // "Other" says nothing by itself: it needs the words of what was done.
    const bool other = action() == QLatin1String("Other");
    // Both texts are trimmed, so spaces alone count as empty. action() is the stored text, so the
    // check holds in any language.
    okButton->setEnabled(!person().isEmpty() && (!other || !text().isEmpty()));
}

QString FollowupActionDialog::action() const
{
    return actionBox->currentData().toString();
}

QString FollowupActionDialog::text() const
{
    return textEdit->text().trimmed();
}

QString FollowupActionDialog::person() const
{
    return personEdit->text().trimmed();
}

QDateTime FollowupActionDialog::at() const
{
    return atEdit->dateTime();
}

FollowupOpenDialog::FollowupOpenDialog(QWidget *parent, QSqlDatabase database, const Followups::Policy &p)
    : QDialog(parent)
    , db(database)
    , policy(p)
{
    setWindowTitle(tr("Open follow-ups for earlier fails"));
    const QDate today = QDate::currentDate();
    // The search starts a month back and ends today; nothing is listed until Find is pressed.
    firstEdit = new QDateEdit(today.addMonths(-1));
    lastEdit = new QDateEdit(today);
    for (QDateEdit *edit : {firstEdit, lastEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDateRange(firstDay, QDate(2099, 12, 31));
    }
    findButton = new QPushButton(tr("Find"));
    list = new QListWidget;
    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel(tr("Date:")));
    range->addWidget(firstEdit);
    range->addWidget(new QLabel(tr("-")));
    range->addWidget(lastEdit);
    range->addWidget(findButton);
    range->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Open follow-ups"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Fails without a follow-up (tick those to follow up):")));
    layout->addLayout(range);
    layout->addWidget(list);
    layout->addWidget(buttons);
    resize(700, 450);
    connect(findButton, &QPushButton::clicked, this, &FollowupOpenDialog::find);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void FollowupOpenDialog::find()
{
    // found and the list are filled in the same order, which chosen() relies on when it pairs list
    // rows with found entries by index.
    found = Followups::unfollowed(db, firstEdit->date(), lastEdit->date(), policy);
    list->clear();
    for (const Followups::Unfollowed &u : std::as_const(found)) {
        auto *item = new QListWidgetItem(tr("%1 %2  %3 / %4  RLU %5  %6  %7")
                                             .arg(u.date, u.time, u.location, u.surface, u.rlu.toString(),
                                                  FollowupModel::resultText(u.result), u.user));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        list->addItem(item);
    }
    if (found.isEmpty())
        list->addItem(tr("No fails without a follow-up in this range."));
}

QList<Followups::Unfollowed> FollowupOpenDialog::chosen() const
{
    QList<Followups::Unfollowed> ticked;
    // Bounded by both sizes, so a list holding only the notice gives nothing.
    for (int i = 0; i < found.size() && i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            ticked << found.at(i);
    }
    return ticked;
}

FollowupWindow::FollowupWindow(QWidget *parent, QSqlDatabase database)
    : QWidget(parent, Qt::Window)
    , db(database.isValid() ? database : QSqlDatabase::database())
{
    setWindowTitle(tr("Follow-ups"));
    statusFilter = new QComboBox;
    // -1 stands for every status, and statusUnsettled for the unsettled ones; the rest are the
    // statuses themselves.
    statusFilter->addItem(tr("All"), -1);
    statusFilter->addItem(tr("Not settled"), Followups::statusUnsettled);
    for (int s = 0; s < Followups::statusCount; ++s)
        statusFilter->addItem(FollowupModel::statusText(s), s);
    const QDate today = QDate::currentDate();
    firstEdit = new QDateEdit(firstDay);
    lastEdit = new QDateEdit(today);
    for (QDateEdit *edit : {firstEdit, lastEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // A meter's clock may run ahead of the PC's.
        edit->setDateRange(firstDay, QDate(2099, 12, 31));
    }
    locationFilter = new QComboBox;
    locationFilter->setMinimumWidth(140);
    actionButton = new QPushButton(tr("Record action..."));
    closeFollowupButton = new QPushButton(tr("Close follow-up"));
    openButton = new QPushButton(tr("Earlier fails..."));
    reportButton = new QPushButton(tr("Corrective action report..."));
    countLabel = new QLabel;

    view = new QTableView;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    model = new FollowupModel(this);
    view->setModel(model);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(tr("Status:")));
    filterRow->addWidget(statusFilter);
    filterRow->addWidget(new QLabel(tr("Date:")));
    filterRow->addWidget(firstEdit);
    filterRow->addWidget(new QLabel(tr("-")));
    filterRow->addWidget(lastEdit);
    filterRow->addWidget(new QLabel(tr("Location:")));
    filterRow->addWidget(locationFilter);
    filterRow->addStretch();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(actionButton);
    buttonRow->addWidget(closeFollowupButton);
    buttonRow->addWidget(openButton);
    buttonRow->addWidget(reportButton);
    buttonRow->addStretch();
    buttonRow->addWidget(countLabel);
    auto *closeButton = new QPushButton(tr("Close"));
    buttonRow->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(view);
    layout->addLayout(buttonRow);
    resize(1200, 600);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    // Locations and rows are read before the columns are sized, and the filter signals are
    // connected only afterwards, so setting up the widgets reads the list just once.
    fillLocations();
    refresh();
    // One line per follow-up, each column as wide as the first rows need and none wider than a
    // fifth of the window: wrapped, a date and time took two lines and a long action hid the rest.
    view->setWordWrap(false);
    view->horizontalHeader()->setMaximumSectionSize(240);
    // The rows of a screen: measuring every row read so far costs more than reading them.
    view->horizontalHeader()->setResizeContentsPrecision(25);
    view->resizeColumnsToContents();
    connect(statusFilter, &QComboBox::currentIndexChanged, this, &FollowupWindow::refresh);
    connect(locationFilter, &QComboBox::currentIndexChanged, this, &FollowupWindow::refresh);
    connect(firstEdit, &QDateEdit::dateChanged, this, &FollowupWindow::refresh);
    connect(lastEdit, &QDateEdit::dateChanged, this, &FollowupWindow::refresh);
    connect(actionButton, &QPushButton::clicked, this, &FollowupWindow::recordAction);
    connect(closeFollowupButton, &QPushButton::clicked, this, &FollowupWindow::closeFollowup);
    connect(openButton, &QPushButton::clicked, this, &FollowupWindow::openForEarlier);
    connect(reportButton, &QPushButton::clicked, this, &FollowupWindow::exportReport);
    connect(view, &QTableView::doubleClicked, this, &FollowupWindow::recordAction);
}

void FollowupWindow::setClock(std::function<QDateTime()> clock)
{
    // The window's clock and the model's are set together, so the counts, the cell texts and new
    // records all use the same time; refresh() then redraws the overdue marks.
    now = clock;
    model->setClock(std::move(clock));
    refresh();
}

void FollowupWindow::setPolicy(const Followups::Policy &p)
{
    policy = p;
    // The model gets the new overdue hours before refresh(), so the cells and the count label
    // agree.
    model->setOverdueHours(p.overdueHours);
    refresh();
}

Followups::Filter FollowupWindow::filter() const
{
    Followups::Filter f;
    f.status = statusFilter->currentData().toInt();
    f.first = firstEdit->date();
    f.last = lastEdit->date();
    // Index 0 is "All locations"; an empty location means every one.
    f.location = locationFilter->currentIndex() > 0 ? locationFilter->currentText() : QString();
    return f;
}

void FollowupWindow::fillLocations()
{
    const QString current = locationFilter->currentIndex() > 0 ? locationFilter->currentText() : QString();
    // Blocked so that clearing and refilling do not call refresh() for each change.
    QSignalBlocker quiet(locationFilter);
    locationFilter->clear();
    locationFilter->addItem(tr("All locations"));
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT DISTINCT Location FROM followup ORDER BY Location"))) {
        while (q.next())
            locationFilter->addItem(q.value(0).toString());
    }
    // The chosen location is kept by its text; if it is no longer in the table, the filter falls
    // back to all locations.
    const int at = current.isEmpty() ? 0 : locationFilter->findText(current);
    locationFilter->setCurrentIndex(at < 0 ? 0 : at);
}

void FollowupWindow::refresh()
{
    model->read(db, filter());
    // The label changes only when the counts could be read, and otherwise keeps its last text.
    if (const std::optional<Followups::Counts> c = Followups::counts(db, now(), policy.overdueHours))
        countLabel->setText(tr("Open: %1, overdue: %2").arg(c->open).arg(c->overdue));
}

int FollowupWindow::currentRow() const
{
    const QModelIndex index = view->currentIndex();
    // -1 when no row is current.
    return index.isValid() ? index.row() : -1;
}

void FollowupWindow::explain(Followups::Outcome outcome)
{
    switch (outcome) {
    case Followups::Outcome::Done:
        break;
    case Followups::Outcome::ChangedMeanwhile:
        QMessageBox::warning(this, tr("Follow-ups"),
                             tr("This follow-up was changed on another PC meanwhile; nothing was saved. The list "
                                "is read again: look at it and record again if still needed."));
        break;
    case Followups::Outcome::NotAllowed:
        QMessageBox::information(this, tr("Follow-ups"),
                                 tr("A follow-up closes once an action is recorded and its retest passed."));
        break;
    case Followups::Outcome::Failed:
        QMessageBox::critical(this, tr("Follow-ups"), tr("The follow-up could not be saved: %1")
                                                           .arg(db.lastError().text()));
        break;
    }
    // The list is read again after every outcome, so a change made on another PC shows at once;
    // changed() is emitted only when something was saved.
    refresh();
    if (outcome == Followups::Outcome::Done)
        emit changed();
}

void FollowupWindow::recordAction()
{
    const int row = currentRow();
    if (row < 0) {
        QMessageBox::information(this, tr("Follow-ups"), tr("Choose a follow-up first."));
        return;
    }
    // The row is read before the dialog opens; its version goes to recordAction, which answers
    // ChangedMeanwhile if the follow-up changed since.
    const Followups::Item item = model->item(row);
    if (item.status == Followups::Closed) {
        QMessageBox::information(this, tr("Follow-ups"), tr("This follow-up is closed."));
        return;
    }
    // With personal access the person is fixed to the current one.
    FollowupActionDialog dialog(this, Followups::currentPerson(), Access::personal(), now());
    if (dialog.exec() != QDialog::Accepted)
        return;
    explain(Followups::recordAction(db, item.id, item.version, dialog.action(), dialog.text(), dialog.person(),
                                    dialog.at(), now()));
}

void FollowupWindow::closeFollowup()
{
    const int row = currentRow();
    if (row < 0) {
        QMessageBox::information(this, tr("Follow-ups"), tr("Choose a follow-up first."));
        return;
    }
    // The supervisor check runs here; whether the follow-up may close yet is answered by
    // Followups::close as NotAllowed.
    if (!mayClose()) {
        QMessageBox::warning(this, tr("Follow-ups"), tr("Closing a follow-up needs a supervisor."));
        return;
    }
    const Followups::Item item = model->item(row);
    explain(Followups::close(db, item.id, item.version, Followups::currentPerson(), now()));
}

void FollowupWindow::openForEarlier()
{
    FollowupOpenDialog dialog(this, db, policy);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QList<Followups::Unfollowed> chosen = dialog.chosen();
    if (chosen.isEmpty())
        return;
    int opened = 0;
    if (!Followups::openFor(db, chosen, policy, Followups::currentPerson(), now(), &opened)) {
        QMessageBox::critical(this, tr("Follow-ups"), tr("The follow-ups could not be opened: %1")
                                                           .arg(db.lastError().text()));
        return;
    }
    // New follow-ups may bring locations not yet in the filter.
    fillLocations();
    refresh();
    emit changed();
}

void FollowupWindow::exportReport()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Corrective action report"),
                                                      QDir::homePath() + QStringLiteral("/followups.pdf"),
                                                      tr("PDF files (*.pdf)"));
    if (path.isEmpty())
        return;
    // The report takes the window's dates and location but not its status filter, and the window's
    // clock and overdue hours, so its overdue count matches the list.
    FollowupReport report;
    report.db = db;
    report.first = firstEdit->date();
    report.last = lastEdit->date();
    report.location = filter().location;
    report.overdueHours = policy.overdueHours;
    report.printedAt = now();
    if (!report.writePdf(path))
        QMessageBox::critical(this, tr("Corrective action report"), tr("Cannot write %1").arg(path));
}

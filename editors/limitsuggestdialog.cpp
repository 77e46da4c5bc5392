/*
 * Suggests lower and upper limits for each program on the program page from the records of a date
 * range, and writes the ones the operator ticks. recompute reads the tallies of the range from the
 * database, then refill works out a suggestion by each of the four methods for every program row,
 * shows the chosen method's suggestion and marks a row changeable only when that suggestion is new
 * and no other program of the same test point already has it. showProgram draws the selected
 * program's readings and limits in the chart. applyTicked confirms the ticked rows, writes each
 * through the page with the figures behind it, and then reads everything again.
 */
#include "limitsuggestdialog.h"

#include "editors/programedit.h"
#include "store/changereason.h"
#include "reports/limitchart.h"

#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QScreen>
#include <QVBoxLayout>

using namespace LimitSuggestion;

namespace {

QString countsText(const Counts &c)
{
    // Pass, caution and fail counts, e.g. "12 / 3 / 1".
    return QStringLiteral("%1 / %2 / %3").arg(c.pass).arg(c.caution).arg(c.fail);
}

const QList<Method> &methods()
{
    // The order matches methodBox's items and the four per-method columns from ByMeanSd onward;
    // refill indexes all three by position.
    static const QList<Method> all{Method::MeanSd, Method::LogMeanSd, Method::Percentile50, Method::Percentile75};
    return all;
}

// How the audit entry names a method and a baseline: fixed words, whatever the language.
QString methodKey(Method method)
{
    switch (method) {
    case Method::MeanSd:
        return QStringLiteral("mean / mean + 3 SD");
    case Method::LogMeanSd:
        return QStringLiteral("mean / mean + 3 SD of ln(RLU)");
    case Method::Percentile50:
        return QStringLiteral("50th / 99th percentile");
    case Method::Percentile75:
        return QStringLiteral("75th / 99th percentile");
    }
    // Reached only by a value outside the four methods.
    return {};
}

QTableWidgetItem *readOnlyItem(const QString &text, bool number)
{
    auto *item = new QTableWidgetItem(text);
    // Enabled and selectable but never editable; numbers are right-aligned.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}

LimitSuggestDialog::LimitSuggestDialog(ProgramEdit *page)
    : QDialog(page)
    , page(page)
{
    setWindowTitle(tr("Suggest limits"));

    const QDate today = QDate::currentDate();
    auto dateEdit = [this](const QDate &date) {
        auto *edit = new QDateEdit(date, this);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        return edit;
    };
    // The last 90 days, today included.
    fromDate = dateEdit(today.addDays(-89));
    toDate = dateEdit(today);
    baselineBox = new QComboBox(this);
    // refill turns this index straight into a Baseline value, so the items follow the order of
    // that enum.
    baselineBox->addItems({tr("All records"), tr("Pass records only")});
    methodBox = new QComboBox(this);
    methodBox->addItems({tr("Mean + 3 SD"), tr("Mean + 3 SD, log scale"), tr("Percentiles: 50th and 99th"),
                         tr("Percentiles: 75th and 99th")});
    status = new QLabel(this);

    programTable = new QTableWidget(0, ColumnCount, this);
    // The labels follow the column enum used by setItem, ColumnCount in all.
    programTable->setHorizontalHeaderLabels({
        tr("Change"),
        tr("Location"),
        tr("Surface"),
        tr("Records"),
        tr("Mean"),
        tr("SD"),
        tr("Lower"),
        tr("Upper"),
        tr("Suggested lower"),
        tr("Suggested upper"),
        tr("Pass / Caution / Fail"),
        tr("Under suggested limits"),
        tr("Mean + 3 SD"),
        tr("Log scale"),
        tr("50th / 99th"),
        tr("75th / 99th"),
        tr("Remark"),
    });
    programTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    programTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Nothing can be typed; only the check state of a Change item can be altered.
    programTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    programTable->verticalHeader()->setVisible(true);
    programTable->horizontalHeader()->setStretchLastSection(true);

    limitChart = new LimitChart(this);

    applyChanges = new QPushButton(tr("Apply..."), this);
    // Stays off until a tick is set; see tickChanged.
    applyChanges->setEnabled(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(applyChanges, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyChanges, &QPushButton::clicked, this, &LimitSuggestDialog::applyTicked);

    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel(tr("From"), this));
    range->addWidget(fromDate);
    range->addWidget(new QLabel(tr("To"), this));
    range->addWidget(toDate);
    range->addSpacing(20);
    range->addWidget(new QLabel(tr("Baseline"), this));
    range->addWidget(baselineBox);
    range->addWidget(new QLabel(tr("Method"), this));
    range->addWidget(methodBox);
    range->addStretch(1);
    // A line of its own: a long message would otherwise widen the dialog past a small screen.
    status->setWordWrap(true);

    split = new QSplitter(Qt::Vertical, this);
    split->addWidget(programTable);
    split->addWidget(limitChart);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addWidget(status);
    layout->addWidget(split, 1);
    layout->addWidget(buttons);
    // The table's own hint grows with its columns; it scrolls instead.
    programTable->setMinimumSize(200, 120);
    limitChart->setMinimumHeight(150);
    // Done before the first show, so the dialog opens at a size that fits the screen.
    fitInto(screen()->availableGeometry());

    // A new date re-reads the database; a change of baseline or method only recomputes from the
    // tallies already read.
    connect(fromDate, &QDateEdit::dateChanged, this, &LimitSuggestDialog::recompute);
    connect(toDate, &QDateEdit::dateChanged, this, &LimitSuggestDialog::recompute);
    connect(baselineBox, &QComboBox::currentIndexChanged, this, &LimitSuggestDialog::refill);
    connect(methodBox, &QComboBox::currentIndexChanged, this, &LimitSuggestDialog::refill);
    connect(programTable, &QTableWidget::itemSelectionChanged, this, &LimitSuggestDialog::showProgram);
    // Fires when a tick is set, but refill blocks the table's signals while it builds the items,
    // so filling the table does not call this.
    connect(programTable, &QTableWidget::itemChanged, this, &LimitSuggestDialog::tickChanged);

    // The table is filled before the dialog is first shown.
    recompute();
}

void LimitSuggestDialog::fitInto(const QRect &available)
{
    // Polished first so that minimumSizeHint reflects the style.
    ensurePolished();
    // The available area less the window frame: frameSide on each side and frameTop plus frameSide
    // vertically.
    const QSize room = available.size() - QSize(2 * frameSide, frameTop + frameSide);
    const QSize wanted(1150, 760);
    // For 1366 × 728 available and a frame of 16 × 39, room is 1350 × 689 and the dialog becomes
    // 1150 × 689, but never smaller than its minimum size hint.
    resize(wanted.boundedTo(room).expandedTo(minimumSizeHint()));
}

void LimitSuggestDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!shared) {
        // The table is what the window is for: the larger share goes to it, yet the chart keeps room
        // for its labels.
        shared = true;
        const int height = split->height();
        // A splitter 600 high becomes 330 for the table and 270 for the chart; integer division
        // gives the chart the rounding remainder.
        split->setSizes({height * 11 / 20, height - height * 11 / 20});
    }
    // Centred over the main window, the frame may still reach past the screen's edge or under
    // the task bar; it is moved back in, as far as it fits.
    const QRect available = screen()->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    // The left and top edges are checked last, so a frame larger than the screen keeps its top
    // left corner visible.
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    // move places a window by its frame, so the frame's corner is passed; the window is left where
    // it is when nothing had to move.
    if (frame.topLeft() != frameGeometry().topLeft())
        move(frame.topLeft());
}

void LimitSuggestDialog::recompute()
{
    ++reads;
    // Cleared so that a message from an earlier failed reading is not shown after a successful
    // one.
    readError.clear();
    // The single database reading for the range; refill works only from tallies and readOk.
    readOk = readTallies(QSqlDatabase::database(), fromDate->date(), toDate->date(), &tallies, &readError);
    refill();
}

void LimitSuggestDialog::refill()
{
    const QDate from = fromDate->date();
    const QDate to = toDate->date();
    const bool read = readOk;
    const QString &error = readError;
    // currentIndex is -1 for an empty combo box, so it is raised to 0; the method index is clamped
    // for the same reason.
    const auto baseline = Baseline(std::max(0, baselineBox->currentIndex()));
    const int chosen = std::clamp(methodBox->currentIndex(), 0, int(methods().size()) - 1);

    const QSqlTableModel *model = page->model();
    // Remembered so that the same row is selected again once the table has been rebuilt.
    const int selected = programTable->currentRow();
    rows.clear();
    rows.reserve(model->rowCount());
    for (int r = 0; r < model->rowCount(); ++r) {
        Row row;
        // The first four columns of the page model: location, surface, lower and upper, as stored
        // texts.
        for (int c = 0; c < 4; ++c)
            row.key.append(model->index(r, c).data(Qt::EditRole).toString());
        // Tallies are keyed by test point, so every program of one location and surface gets the
        // same data; a point without records gives an empty list.
        const QVector<Tally> point = tallies.value(TestPoint(row.key.at(0), row.key.at(1)));
        for (Method method : methods())
            row.byMethod.append(suggest(point, method, baseline));
        // The suggestion of the method chosen in methodBox, picked from the four already worked
        // out.
        row.suggestion = row.byMethod.at(chosen);
        rows.append(row);
    }

    // Signals stay blocked during the rebuild, so itemChanged and the selection signals do not
    // fire on a half-built table.
    QSignalBlocker blocker(programTable);
    programTable->clearContents();
    programTable->setRowCount(int(rows.size()));
    qint64 counted = 0;
    for (int r = 0; r < rows.size(); ++r) {
        Row &row = rows[r];
        const Suggestion &s = row.suggestion;
        // Summed per program row, so a test point with two programs adds its records twice.
        counted += s.records;
        const int lower = row.key.at(2).toInt();
        const int upper = row.key.at(3).toInt();
        QString remark;
        switch (s.verdict) {
        case Verdict::TooFewRecords:
            remark = tr("too few records (%1 of %2)").arg(s.records).arg(minimumRecords);
            break;
        case Verdict::UpperAboveRange:
            remark = s.method == Method::MeanSd
                ? tr("mean + 3 SD is above %1, the highest limit").arg(highestLimit)
                : tr("the suggested upper limit is above %1, the highest limit").arg(highestLimit);
            break;
        case Verdict::NoSpread:
            remark = tr("the readings vary too little for an upper limit above the lower one");
            break;
        case Verdict::Suggested:
            if (s.lower == lower && s.upper == upper) {
                remark = tr("the limits are already set so");
            } else {
                // Two programs of one test point differ only in their limits; both cannot take the same.
                bool twin = false;
                // Compared against the other rows' stored limits, not against their suggestions.
                for (int o = 0; o < rows.size(); ++o) {
                    if (o != r && rows[o].key.at(0) == row.key.at(0) && rows[o].key.at(1) == row.key.at(1)
                        && rows[o].key.at(2).toInt() == s.lower && rows[o].key.at(3).toInt() == s.upper)
                        twin = true;
                }
                if (twin) {
                    remark = tr("another program of this test point has these limits");
                } else {
                    // The only place a row becomes changeable, and so the only rows that get a
                    // tick box.
                    row.changeable = true;
                    // Readings that fail today would pass as caution: worth a second look.
                    if (s.upper > upper)
                        remark = tr("loosens the upper limit (%1 → %2)").arg(upper).arg(s.upper);
                }
            }
            break;
        }

        auto *tick = new QTableWidgetItem;
        if (row.changeable) {
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            tick->setCheckState(Qt::Unchecked);
        } else {
            // Not enabled, so the cell shows no tick box and cannot be checked.
            tick->setFlags(Qt::ItemIsSelectable);
        }
        programTable->setItem(r, Change, tick);
        programTable->setItem(r, Location, readOnlyItem(row.key.at(0), false));
        programTable->setItem(r, Surface, readOnlyItem(row.key.at(1), false));
        programTable->setItem(r, Records, readOnlyItem(QString::number(s.records), true));
        // The mean needs one record and the SD needs two.
        const bool any = s.records > 0;
        programTable->setItem(r, Mean, readOnlyItem(any ? QString::number(s.mean, 'f', 1) : QString(), true));
        programTable->setItem(r, Deviation,
                              readOnlyItem(s.records > 1 ? QString::number(s.deviation, 'f', 1) : QString(), true));
        programTable->setItem(r, Lower, readOnlyItem(row.key.at(2), true));
        programTable->setItem(r, Upper, readOnlyItem(row.key.at(3), true));
        const bool suggested = s.verdict == Verdict::Suggested;
        programTable->setItem(r, SuggestedLower, readOnlyItem(suggested ? QString::number(s.lower) : QString(), true));
        auto *suggestedUpper = readOnlyItem(suggested ? QString::number(s.upper) : QString(), true);
        // Bold orange marks a suggested upper limit above the stored one.
        if (row.changeable && s.upper > upper) {
            QFont font = suggestedUpper->font();
            font.setBold(true);
            suggestedUpper->setFont(font);
            suggestedUpper->setForeground(QColor(0xB0, 0x50, 0x00));
        }
        programTable->setItem(r, SuggestedUpper, suggestedUpper);
        programTable->setItem(r, StoredResults, readOnlyItem(any ? countsText(s.stored) : QString(), true));
        programTable->setItem(r, SuggestedResults, readOnlyItem(suggested ? countsText(s.suggested) : QString(), true));
        // One "lower - upper" cell per method, empty where that method gave no suggestion.
        for (int m = 0; m < row.byMethod.size(); ++m) {
            const Suggestion &by = row.byMethod.at(m);
            programTable->setItem(r, ByMeanSd + m,
                                  readOnlyItem(by.verdict == Verdict::Suggested
                                                   ? QStringLiteral("%1 - %2").arg(by.lower).arg(by.upper)
                                                   : QString(),
                                               true));
        }
        programTable->setItem(r, Remark, readOnlyItem(remark, false));
    }
    programTable->resizeColumnsToContents();
    // Every tick is new and unchecked after the rebuild.
    applyChanges->setEnabled(false);

    // A failed reading is reported ahead of a reversed range.
    if (!read)
        status->setText(tr("The records could not be read: %1").arg(error));
    else if (from > to)
        status->setText(tr("The range ends before it starts."));
    else
        status->setText(tr("%1 records of the programs' test points in the range").arg(counted));

    // Unblocked before reselecting, so the selection signal reaches showProgram again.
    blocker.unblock();
    if (selected >= 0 && selected < rows.size())
        programTable->selectRow(selected);
    // Called in any case, so the chart is cleared when no row is selected after the rebuild.
    showProgram();
}

void LimitSuggestDialog::showProgram()
{
    const int r = programTable->currentRow();
    // A current row alone is not enough: clearContents can leave one with nothing selected.
    const bool chosen = r >= 0 && r < rows.size() && !programTable->selectedItems().isEmpty();
    // The chart is reset fully first, so no reading or limit from the previous program remains.
    limitChart->readings.clear();
    limitChart->from = fromDate->date();
    limitChart->to = toDate->date();
    limitChart->title.clear();
    limitChart->currentLower = limitChart->currentUpper = 0;
    limitChart->suggestedLower = limitChart->suggestedUpper = 0;
    if (chosen) {
        const Row &row = rows.at(r);
        limitChart->title = row.key.at(0) + QStringLiteral(" / ") + row.key.at(1);
        limitChart->currentLower = row.key.at(2).toInt();
        limitChart->currentUpper = row.key.at(3).toInt();
        if (row.suggestion.verdict == Verdict::Suggested) {
            limitChart->suggestedLower = row.suggestion.lower;
            limitChart->suggestedUpper = row.suggestion.upper;
        }
        QSqlQuery query(QSqlDatabase::database());
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("select TestDate, TestTime, RLU, Result from value "
                                     "where Location = ? and Surface = ? and TestDate between ? and ? "
                                     "and RLU is not null"));
        query.addBindValue(row.key.at(0));
        query.addBindValue(row.key.at(1));
        // Dates are bound as yyyy-MM-dd text, whose text order is date order, so between selects
        // the range with both ends included.
        query.addBindValue(limitChart->from.toString(Qt::ISODate));
        query.addBindValue(limitChart->to.toString(Qt::ISODate));
        // A query that fails leaves the chart with the limits only and no readings.
        if (query.exec()) {
            while (query.next()) {
                const QDate date = QDate::fromString(query.value(0).toString(), Qt::ISODate);
                // A time that cannot be read is placed at midnight of its date.
                const QTime time = QTime::fromString(query.value(1).toString(), QStringLiteral("HH:mm:ss"));
                // Each reading carries its moment, its RLU and its stored result.
                limitChart->readings.append(
                    {QDateTime(date, time.isValid() ? time : QTime(0, 0)), query.value(2).toLongLong(),
                     query.value(3).toInt()});
            }
        }
    }
    // Only a repaint is asked for; the chart draws from the fields set above.
    limitChart->update();
}

void LimitSuggestDialog::tickChanged()
{
    bool any = false;
    // Every row is scanned, so Apply is enabled while at least one tick stays checked.
    for (int r = 0; r < programTable->rowCount(); ++r) {
        const QTableWidgetItem *tick = programTable->item(r, Change);
        if (tick && tick->checkState() == Qt::Checked)
            any = true;
    }
    applyChanges->setEnabled(any);
}

void LimitSuggestDialog::applyTicked()
{
    QList<int> ticked;
    for (int r = 0; r < programTable->rowCount() && r < rows.size(); ++r) {
        const QTableWidgetItem *tick = programTable->item(r, Change);
        // Rechecked against rows, so only rows refill marked changeable are applied.
        if (tick && tick->checkState() == Qt::Checked && rows.at(r).changeable)
            ticked.append(r);
    }
    if (ticked.isEmpty())
        return;
    QStringList changes;
    for (int r : std::as_const(ticked)) {
        const Row &row = rows.at(r);
        // E.g. "Kitchen / Sink: 50 - 300 → 40 - 350", with a note appended when the upper limit
        // rises.
        QString line = QStringLiteral("%1 / %2: %3 - %4 → %5 - %6")
                           .arg(row.key.at(0), row.key.at(1), row.key.at(2), row.key.at(3))
                           .arg(row.suggestion.lower)
                           .arg(row.suggestion.upper);
        if (row.suggestion.upper > row.key.at(3).toInt())
            line += QLatin1Char(' ') + tr("(upper limit loosened)");
        changes << line;
    }
    QMessageBox box(QMessageBox::Question, tr("Suggest limits"),
                    tr("Set the suggested limits for the ticked programs (%1)?").arg(ticked.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    // If listedChanges were 10 and 14 programs were ticked, the box would list 9 and add "... and
    // 5 more", with all 14 in the details.
    if (changes.size() > listedChanges) {
        // Every change stays within reach, in the details, without the box outgrowing the screen.
        box.setInformativeText(changes.mid(0, listedChanges - 1).join(QLatin1Char('\n')) + QLatin1Char('\n')
                               + tr("... and %1 more, listed in the details").arg(changes.size() - (listedChanges - 1)));
        box.setDetailedText(changes.join(QLatin1Char('\n')));
    } else {
        box.setInformativeText(changes.join(QLatin1Char('\n')));
    }
    // Anything but Yes leaves all ticks as they are.
    if (box.exec() != QMessageBox::Yes)
        return;

    QStringList refused;
    // One reason for all the ticked programs.
    ChangeReason::Batch oneReason;
    for (int r : std::as_const(ticked)) {
        const Row &row = rows.at(r);
        QString why;
        // What the limits came from, for whoever reads the trail later.
        const Suggestion &s = row.suggestion;
        // The dates come from the current edits; the baseline, method, count and figures come from
        // the suggestion being written.
        const QJsonObject basis{
            {QStringLiteral("from"), fromDate->date().toString(Qt::ISODate)},
            {QStringLiteral("to"), toDate->date().toString(Qt::ISODate)},
            {QStringLiteral("baseline"), s.baseline == Baseline::PassOnly ? QStringLiteral("Pass records only")
                                                                           : QStringLiteral("all records")},
            {QStringLiteral("method"), methodKey(s.method)},
            {QStringLiteral("n"), s.baselineRecords},
            {QStringLiteral("mean"), s.mean},
            {QStringLiteral("sd"), s.deviation},
            {QStringLiteral("lowerFigure"), s.lowerFigure},
            {QStringLiteral("upperFigure"), s.upperFigure},
        };
        // The row index r is also the page model's row, because refill built rows in model order.
        switch (page->setLimits(r, row.key, row.suggestion.lower, row.suggestion.upper, basis)) {
        case ProgramEdit::LimitChange::Written:
            continue;
        case ProgramEdit::LimitChange::RowChanged:
            why = tr("the program was changed meanwhile");
            break;
        case ProgramEdit::LimitChange::OutOfRange:
        case ProgramEdit::LimitChange::OutOfOrder:
            why = tr("The lower and upper are not valid.");
            break;
        case ProgramEdit::LimitChange::Duplicate:
            why = tr("The itme is already exist.");
            break;
        case ProgramEdit::LimitChange::WriteFailed:
            why = tr("the database did not take the change");
            break;
        case ProgramEdit::LimitChange::NoReason:
            // Cancelled: nothing was written, and the ticks stay as they were for another try.
            return;
        }
        // Each refusal is named by its test point and its reason.
        refused.append(QStringLiteral("%1 / %2: %3").arg(row.key.at(0), row.key.at(1), why));
    }
    // Re-read so that the written limits appear as the stored ones; the rebuilt table has no
    // ticks.
    recompute();
    if (!refused.isEmpty())
        QMessageBox::warning(this, tr("Suggest limits"),
                             tr("These programs were not changed:") + QLatin1Char('\n') + refused.join(QLatin1Char('\n')),
                             QMessageBox::Ok);
}

/*
 * Builds the corrective action report on paged devices. count() sums the follow-ups of the range
 * by status with one SQL statement and counts the overdue ones with a second. render() calls
 * count() first, then lays out landscape pages through the shared PageFrame and PagedList. It
 * draws the rows of a third statement over the same filter, in test order, one line per follow-up.
 * writePdf() hands render() to PageFrame's PDF writer, so count(), render() and writePdf() each
 * read the database afresh.
 */
#include "followupreport.h"

#include "records/followupwindow.h"
#include "reports/pageframe.h"
#include "store/followups.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSqlQuery>
#include <iterator>

namespace {

// Copies only the date range and location into a Filter; every other field, the status among them,
// keeps its default, and the totals, the overdue base and the rows all start from this filter.
Followups::Filter rangeFilter(const FollowupReport &report)
{
    Followups::Filter f;
    f.first = report.first;
    f.last = report.last;
    f.location = report.location;
    return f;
}

// Column widths as parts of the body width, one per title in render(). They add up to 1.0, so the
// columns fill the body: on a body 270 mm wide the first column is 33.75 mm.
const double shares[] = {0.125, 0.14, 0.095, 0.07, 0.13, 0.13, 0.195, 0.115};

}  // namespace

bool FollowupReport::count()
{
    // Reset so each call starts from zero; on a false return the fields may hold only part of the
    // sums.
    totals = {};
    QVariantList values;
    const Followups::Filter f = rangeFilter(*this);
    QSqlQuery q(db);
    // One result row per status: its count, how many have an action text, and how many reached
    // investigateAfter fails in a row. whereClause fills values in the order of its placeholders,
    // and they are bound in that order.
    q.prepare(QStringLiteral("SELECT Status, count(*), sum(CASE WHEN ActionTaken <> '' THEN 1 ELSE 0 END), "
                             "sum(CASE WHEN InARow >= %1 THEN 1 ELSE 0 END) FROM followup")
                  .arg(Followups::investigateAfter)
              + Followups::whereClause(f, &values) + QStringLiteral(" GROUP BY Status"));
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec())
        return false;
    while (q.next()) {
        const int status = q.value(0).toInt();
        const qint64 n = q.value(1).toLongLong();
        // A status outside 0..statusCount-1 still counts in all, withAction and investigate, but
        // in no byStatus slot.
        if (status >= 0 && status < Followups::statusCount)
            totals.byStatus[status] += n;
        totals.all += n;
        totals.withAction += q.value(2).toLongLong();
        totals.investigate += q.value(3).toLongLong();
    }
    // Overdue as of when the paper is made.
    Followups::Filter open = f;
    // Overdue here means unsettled, with no action, and failed at or before printedAt minus
    // overdueHours. Printed at 10:00 with 24 hours, a fail of the previous day at 10:00 counts and
    // one at 10:01 does not.
    open.status = Followups::statusUnsettled;
    values.clear();
    const QDateTime due = printedAt.addSecs(-qint64(overdueHours) * 3600);
    QSqlQuery o(db);
    QString where = Followups::whereClause(open, &values);
    o.prepare(QStringLiteral("SELECT count(*) FROM followup") + where
              + QStringLiteral(" AND ActionTaken = '' AND (TestDate < ? OR (TestDate = ? AND TestTime <= ?))"));
    for (const QVariant &v : std::as_const(values))
        o.addBindValue(v);
    // The due date is bound twice: once for earlier days, and once for the same day with its time
    // compared. As yyyy-MM-dd and HH:mm:ss texts, they compare in the same order as the dates and
    // times they hold.
    o.addBindValue(due.date().toString(QStringLiteral("yyyy-MM-dd")));
    o.addBindValue(due.date().toString(QStringLiteral("yyyy-MM-dd")));
    o.addBindValue(due.time().toString(QStringLiteral("HH:mm:ss")));
    if (!o.exec() || !o.next())
        return false;
    totals.overdue = o.value(0).toLongLong();
    return true;
}

bool FollowupReport::render(QPagedPaintDevice *device, const Progress &progress)
{
    // Totals come first: the summary lines and the page plan both need them.
    if (!count())
        return false;
    QPageLayout layout = device->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(12, 12, 12, 12));
    // Margins, units and orientation are set on the device before the painter begins, so the
    // painter and the frame work on the landscape page.
    layout.setOrientation(QPageLayout::Landscape);
    device->setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    PageFrame frame = PageFrame::forDatabase(db);
    frame.generatedAt = printedAt;
    frame.kind = tr("Corrective action report");
    frame.dateRange = PageFrame::rangeText(first, last);
    frame.grouping = location.isEmpty() ? QString() : tr("Location: %1").arg(location);
    frame.prepare(device, QRectF(QPointF(0, 0), QSizeF(painter.viewport().size())));
    const QFontMetricsF body(frame.bodyFont, device);

    const QStringList titles = {tr("Failed test"), tr("Test point"),   tr("RLU (limits)"), tr("User"),
                                tr("Action"),      tr("By, when"),     tr("Retest (result, RLU)"), tr("Status, closed by")};
    QList<double> widths;
    for (double share : shares)
        widths.append(frame.body().width() * share);

    using Followups::Closed;
    const QStringList intro = {
        tr("Follow-ups: %1; closed: %2; retest passed: %3; retest failed: %4; action recorded: %5; open: %6")
            .arg(totals.all)
            .arg(totals.byStatus[Closed])
            .arg(totals.byStatus[Followups::RetestPassed])
            .arg(totals.byStatus[Followups::RetestFailed])
            .arg(totals.byStatus[Followups::ActionRecorded])
            .arg(totals.byStatus[Followups::Open]),
        tr("With an action: %1; overdue without an action: %2; %3 or more fails in a row: %4")
            .arg(totals.withAction)
            .arg(totals.overdue)
            .arg(Followups::investigateAfter)
            .arg(totals.investigate)};
    PagedList list(painter, device, frame, titles, widths, intro);
    // The pages are planned from totals.all before any row is read; finish() gives the count
    // actually used, which replaces this one.
    pageCount = list.pagesFor(totals.all);
    list.begin(pageCount);

    QVariantList values;
    QSqlQuery q(db);
    // Each row is read once and in order, so forward-only spares the driver from keeping the rows
    // already read.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM followup").arg(Followups::itemColumns())
              + Followups::whereClause(rangeFilter(*this), &values)
              + QStringLiteral(" ORDER BY TestDate, TestTime, id"));
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec()) {
        painter.end();
        return false;
    }
    qint64 drawn = 0;
    while (q.next()) {
        const Followups::Item i = Followups::itemFrom(q);
        // A false from nextRow(), which is handed progress, ends the paper: the painter is closed
        // and false returned.
        if (!list.nextRow(progress)) {
            painter.end();
            return false;
        }
        QString action = i.hasAction() ? FollowupModel::actionText(i.action) : QString();
        if (!i.actionText.isEmpty())
            action += QStringLiteral(": ") + i.actionText;
        QString status = FollowupModel::statusText(i.status);
        // Only a closed follow-up names who closed it and when.
        if (i.status == Closed)
            status += QStringLiteral(", ") + i.closedBy + QStringLiteral(" ") + FollowupModel::stampText(i.closedAt);
        // Marks a follow-up that reached investigateAfter fails in a row, with its count.
        if (i.investigate())
            status += QStringLiteral(" (") + tr("%1 in a row").arg(i.inARow) + QLatin1Char(')');
        const QStringList cells = {
            i.date + QLatin1Char(' ') + i.time,
            i.location + QStringLiteral(" / ") + i.surface,
            tr("%1 (%2-%3)").arg(i.rlu.toString(), i.lower.toString(), i.upper.toString()),
            i.user,
            action,
            i.hasAction() ? i.actionBy + QLatin1Char(' ') + FollowupModel::stampText(i.actionAt) : QString(),
            i.retestDate.isEmpty() ? QString()
                                   : tr("%1 %2, %3, %4")
                                         .arg(i.retestDate, i.retestTime, FollowupModel::resultText(i.retestResult),
                                              i.retestRlu.toString()),
            status};
        for (int c = 0; c < int(std::size(shares)); ++c) {
            const QRectF cell = list.cell(c);
            // Each text is cut with an ellipsis to its cell width in the body font, so every row
            // stays one line.
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             body.elidedText(cells.at(c), Qt::ElideRight, cell.width()));
        }
        ++drawn;
    }
    // An empty range still gives a page, with a line saying so under the totals.
    if (drawn == 0)
        painter.drawText(list.line(), Qt::AlignLeft | Qt::AlignVCenter, tr("No follow-ups in this range."));
    pageCount = list.finish(progress);
    return painter.end();
}

bool FollowupReport::writePdf(const QString &path, const Progress &progress)
{
    // The lambda captures progress by reference; it is used only while writePdfFile runs.
    return PageFrame::writePdfFile(path, tr("Corrective action report"), [&](QPagedPaintDevice *device) { return render(device, progress); });
}

/*
 * Draws the frame that surrounds every printed page and lays out lists of rows inside it.
 * PageFrame holds the header and footer texts; prepare measures the fonts on the target device and
 * splits the page into header, body, signature box and footer, and paint draws that frame on each
 * page. PagedList works from a prepared frame. The caller counts the pages with pagesFor, calls
 * begin, then calls nextRow before each row and draws into cell or line, and finish returns the
 * final page count. writePdfFile runs a render function on an A4 PDF writer through a QSaveFile,
 * so the target file is replaced only on success.
 */
#include "pageframe.h"

#include "store/appsettings.h"
#include "store/database.h"
#include "store/paths.h"
#include "store/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSqlDriver>
#include <algorithm>
#include <cmath>

// Only the site name and the data source are filled here; the caller sets the range, the kind and
// the other header fields.
PageFrame PageFrame::forDatabase(const QSqlDatabase &db)
{
    PageFrame frame;
    frame.siteName = AppSettings::siteName(Paths::dataFolder());
    frame.dataSource = dataSourceText(db);
    return frame;
}

QString PageFrame::generatedByName()
{
    return Platform::accountName();
}

QString PageFrame::dataSourceText(const QSqlDatabase &db)
{
    // An invalid connection gives an empty data source.
    if (!db.isValid())
        return QString();
    if (Database::backendOf(db) == Database::Backend::Sqlite)
        return QDir::toNativeSeparators(QFileInfo(db.databaseName()).absoluteFilePath());
    // The server as the messages name it; the password the connection may hold is left out.
    QString name;
    if (!db.userName().isEmpty())
        name += db.userName() + QLatin1Char('@');
    // Example: user "qa", host "db1", port 5432 and database "lab" give "qa@db1:5432/lab". A port
    // of -1 means none was set, so it is left out.
    name += db.hostName().isEmpty() ? QStringLiteral("localhost") : db.hostName();
    if (db.port() != -1)
        name += QLatin1Char(':') + QString::number(db.port());
    return name + QLatin1Char('/') + db.databaseName();
}

QString PageFrame::rangeText(const QDate &first, const QDate &last)
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    if (first == last)
        return first.toString(format);
    return first.toString(format) + QStringLiteral(" - ") + last.toString(format);
}

void PageFrame::prepare(QPaintDevice *device, const QRectF &page)
{
    // The fonts are fixed rather than taken from the application, so the paper looks the same
    // whatever the screen settings are.
    bodyFont = QFont(QStringLiteral("Sans Serif"));
    bodyFont.setPointSizeF(8);
    // No ligatures: a word copied or searched in the PDF is spelt as typed ("fi", not one glyph).
    bodyFont.setStyleStrategy(QFont::PreferNoShaping);
    boldFont = bodyFont;
    boldFont.setBold(true);
    titleFont = boldFont;
    titleFont.setPointSizeF(12);

    pageRect = page;
    // The heights are measured on the device, so they are in device pixels. They are rounded up so
    // that rows sit on whole pixels.
    lineHeight = std::ceil(QFontMetricsF(bodyFont, device).height() * 1.35);
    titleHeight = std::ceil(QFontMetricsF(titleFont, device).height() * 1.3);
    // The header holds the title, the source and range line, the grouping line when there is one,
    // and half a line for the rule. This is the same order paint draws them in.
    const double header = titleHeight + (grouping.isEmpty() ? 1 : 2) * lineHeight + lineHeight / 2;
    const double footer = lineHeight * 1.5;
    // Two lines in a box, and a gap to the body above it.
    signatureHeight = signature.isSigned() ? lineHeight * 3 : 0;
    // Footer (1.5 lines) plus signature (3 lines) is 4.5 lines; paint puts the box top 3.75 lines
    // above the bottom, which leaves three quarters of a line as a gap below the body.
    bodyRect = QRectF(page.left(), page.top() + header, page.width(),
                      page.height() - header - footer - signatureHeight);
}

QString PageFrame::momentText(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    // The sign is taken from the offset before abs() is applied. Example: -12600 seconds gives 210
    // minutes and "-03:30", so a negative half-hour offset keeps its sign.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC")
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QStringList PageFrame::signatureLines() const
{
    if (!signature.isSigned())
        return {};
    // When the signature carries no range of its own, the frame's date range is used.
    return {tr("Electronically signed by %1 (%2): %3").arg(signature.person, signature.role, signature.meaning),
            tr("Signed on %1 for the date range %2")
                .arg(momentText(signature.at), signature.range.isEmpty() ? dateRange : signature.range)};
}

namespace {

// A line with a text at each end; the left one gives way when both do not fit.
void drawEnds(QPainter &painter, const QRectF &line, const QString &left, const QString &right, const QFont &font)
{
    painter.setFont(font);
    const QFontMetricsF fm(font, painter.device());
    // The right text gets at most half the line. The left text gets the rest minus three average
    // character widths of gap, and it is elided in the middle so that both ends stay readable.
    const double rightWidth = std::min(line.width() / 2, fm.horizontalAdvance(right));
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(right, Qt::ElideRight, rightWidth));
    const double room = line.width() - rightWidth - fm.averageCharWidth() * 3;
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(left, Qt::ElideMiddle, room));
}

}

void PageFrame::paint(QPainter &painter, int number, int count) const
{
    painter.save();
    // A pen width of 0 is cosmetic in Qt: the rules come out one device pixel wide at any
    // resolution.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    const QString site = siteName.isEmpty() ? tr("Site name not set") : siteName;
    double y = pageRect.top();
    drawEnds(painter, QRectF(pageRect.left(), y, pageRect.width(), titleHeight), site, kind, titleFont);
    y += titleHeight;
    drawEnds(painter, QRectF(pageRect.left(), y, pageRect.width(), lineHeight), tr("Data source: %1").arg(dataSource),
             tr("Date range: %1").arg(dateRange), bodyFont);
    y += lineHeight;
    if (!grouping.isEmpty()) {
        drawEnds(painter, QRectF(pageRect.left(), y, pageRect.width(), lineHeight), grouping, QString(), bodyFont);
        y += lineHeight;
    }
    // The rule sits a quarter line below the last header line, inside the half line that prepare
    // reserved for it.
    const double rule = y + lineHeight / 4;
    painter.drawLine(QPointF(pageRect.left(), rule), QPointF(pageRect.right(), rule));

    const QRectF foot(pageRect.left(), pageRect.bottom() - lineHeight, pageRect.width(), lineHeight);
    painter.drawLine(QPointF(pageRect.left(), foot.top() - lineHeight / 4),
                     QPointF(pageRect.right(), foot.top() - lineHeight / 4));
    if (signature.isSigned()) {
        const QStringList lines = signatureLines();
        // The box bottom is half a line above the footer text and the box is 2.25 lines tall; the
        // lines inside start an eighth of a line down.
        const QRectF box(pageRect.left(), foot.top() - lineHeight / 2 - 2 * lineHeight - lineHeight / 4,
                         pageRect.width(), 2 * lineHeight + lineHeight / 4);
        painter.drawRect(box);
        const QFontMetricsF fm(boldFont, painter.device());
        const double pad = fm.averageCharWidth();
        for (int i = 0; i < lines.size(); ++i) {
            painter.setFont(i == 0 ? boldFont : bodyFont);
            const QRectF line(box.left() + pad, box.top() + lineHeight / 8 + i * lineHeight, box.width() - 2 * pad,
                              lineHeight);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                             fm.elidedText(lines.at(i), Qt::ElideMiddle, line.width()));
        }
    }
    const QString made = tr("Printed: %1 by %2, %3 %4")
                             .arg(QLocale().toString(generatedAt, QStringLiteral("yyyy-MM-dd hh:mm")), generatedBy,
                                  QCoreApplication::applicationName(), version);
    // The page number is on the right, so it is the text that is kept whole when the line runs
    // short.
    drawEnds(painter, foot, made, tr("Page %1 of %2").arg(number).arg(count), bodyFont);
    // Restoring the state returns the pen, brush and font to the caller as they were before the
    // frame was drawn.
    painter.restore();
}

PagedList::PagedList(QPainter &painter, QPagedPaintDevice *device, const PageFrame &frame, const QStringList &titles,
                     const QList<double> &widths, const QStringList &intro)
    : painter(painter)
    , device(device)
    , frame(frame)
    , titles(titles)
    , widths(widths)
    , intro(intro)
{
    // The cell padding is one average character width of the body font.
    pad = QFontMetricsF(frame.bodyFont, device).averageCharWidth();
    rowH = frame.lineHeight;
    const QRectF body = frame.body();
    // One line of the body is kept for the column titles. Example: a 3000-pixel body with 50-pixel
    // rows gives 60 lines, of which 59 are rows.
    rowsPerPage = std::max(1, int(body.height() / rowH) - 1);
    const double introHeight = intro.isEmpty() ? 0 : intro.size() * rowH + rowH / 2;
    // The first page also loses the intro lines and a half-line gap, but it always keeps at least
    // one row.
    rowsFirstPage = std::max(1, int((body.height() - introHeight) / rowH) - 1);
}

int PagedList::pagesFor(qint64 rows) const
{
    if (rows <= rowsFirstPage)
        return 1;
    // Ceiling division of the rows left after page one. Example: 130 rows with 55 on the first
    // page and 59 per page after that gives 1 + ceil(75 / 59) = 3 pages.
    return 1 + int((rows - rowsFirstPage + rowsPerPage - 1) / rowsPerPage);
}

double PagedList::drawTitles(double top)
{
    const QRectF body = frame.body();
    const QFontMetricsF bold(frame.boldFont, device);
    painter.setFont(frame.boldFont);
    painter.fillRect(QRectF(body.left(), top, body.width(), rowH), QColor(225, 225, 225));
    double x = body.left();
    // The loop stops at the shorter of titles and widths, and each title is elided to its column
    // minus the padding on both sides.
    for (int i = 0; i < titles.size() && i < widths.size(); ++i) {
        const QRectF c(x + pad, top, widths.at(i) - 2 * pad, rowH);
        painter.drawText(c, Qt::AlignLeft | Qt::AlignVCenter, bold.elidedText(titles.at(i), Qt::ElideRight, c.width()));
        x += widths.at(i);
    }
    painter.drawLine(QPointF(body.left(), top + rowH), QPointF(body.right(), top + rowH));
    painter.setFont(frame.bodyFont);
    return top + rowH;
}

void PagedList::begin(int pageCount)
{
    // Page 1 gets the frame, the intro lines and the titles. y is left at the top of the first
    // row, and rowsOnPage 0 marks that no row is placed yet.
    pages = pageCount;
    page = 1;
    const QRectF body = frame.body();
    frame.paint(painter, page, pages);
    painter.setFont(frame.bodyFont);
    const QFontMetricsF fm(frame.bodyFont, device);
    double top = body.top();
    for (const QString &text : std::as_const(intro)) {
        painter.drawText(QRectF(body.left(), top, body.width(), rowH), Qt::AlignLeft | Qt::AlignVCenter,
                         fm.elidedText(text, Qt::ElideRight, body.width()));
        top += rowH;
    }
    if (!intro.isEmpty())
        top += rowH / 2;
    y = drawTitles(top);
    rowsOnPage = 0;
    rowTop = y;
}

bool PagedList::nextRow(const Progress &progress)
{
    const int room = page == 1 ? rowsFirstPage : rowsPerPage;
    // y moves down only after the first row on a page, so that first row sits directly under the
    // titles.
    if (rowsOnPage > 0)
        y += rowH;
    if (rowsOnPage == room) {
        // The progress callback is asked before a new page is started, so cancelling leaves no
        // empty page.
        if (progress && !progress(page, pages))
            return false;
        if (!device->newPage())
            return false;
        ++page;
        // More rows than counted: this page and the following ones count themselves.
        pages = std::max(pages, page);
        frame.paint(painter, page, pages);
        y = drawTitles(frame.body().top());
        rowsOnPage = 0;
    }
    ++rowsOnPage;
    rowTop = y;
    return true;
}

QRectF PagedList::cell(int column, double indent) const
{
    // The x position is the sum of the earlier columns' widths; an indent shifts the start to the
    // right and narrows the cell by the same amount.
    double x = frame.body().left();
    for (int i = 0; i < column; ++i)
        x += widths.at(i);
    return QRectF(x + pad + indent, rowTop, widths.at(column) - 2 * pad - indent, rowH);
}

QRectF PagedList::line() const
{
    // Before any row is placed, this is the line right under the titles; after that, it is the
    // line below the current row.
    return QRectF(frame.body().left(), rowsOnPage == 0 ? rowTop : rowTop + rowH, frame.body().width(), rowH);
}

int PagedList::finish(const Progress &progress)
{
    // The last page is reported to the progress callback, but its answer is ignored because
    // nothing is left to cancel.
    if (progress)
        progress(page, pages);
    return pages;
}

bool PageFrame::writePdfFile(const QString &path, const QString &title,
                             const std::function<bool(QPagedPaintDevice *)> &render)
{
    // QSaveFile writes to a temporary file; commit puts it in place of path, and cancelWriting
    // discards it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = false;
    {
        // The writer lives in its own scope, so it is destroyed, and its output has reached the
        // file, before the file is committed.
        QPdfWriter writer(&file);
        // At 300 dpi, the device pixels that prepare measures are 1/300 of an inch.
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(title);
        writer.setCreator(QCoreApplication::applicationName());
        ok = render(&writer);
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

#pragma once
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

// The header and footer of every page the program puts on paper (a report, the record list, the
// History), so that a single page handed to an auditor still says where it comes from: the site,
// the data source, the dates it covers, what kind of paper it is, when, by whom and with which
// version it was made, and which page of how many it is.
class PageFrame
{
    Q_DECLARE_TR_FUNCTIONS(PageFrame)

public:
    // The header.
    QString siteName;
    QString dataSource;
    QString dateRange;  // four-digit years
    QString kind;       // e.g. "Trend report", "Test records", "History"
    QString grouping;   // what the paper is grouped or filtered by; empty when nothing
    // The footer.
    QDateTime generatedAt = QDateTime::currentDateTime();
    QString generatedBy = generatedByName();
    QString version = QCoreApplication::applicationVersion();

    // An electronic signature, drawn above the footer of every page, so that each page says who
    // signed the whole and for what. Empty person: not signed.
    struct Signature
    {
        QString person;
        QString role;     // in the current language
        QString meaning;  // in the current language
        QDateTime at;
        QString range;    // the paper's date range
        bool isSigned() const { return !person.isEmpty(); }
    };
    Signature signature;
    // The signature block's lines, as drawn.
    QStringList signatureLines() const;
    // "2024-03-31 14:05:09 UTC+02:00": local time with its offset, so the moment is unambiguous.
    static QString momentText(const QDateTime &at);

    // A frame for paper made from db: the site name of the data folder, db as the data source.
    static PageFrame forDatabase(const QSqlDatabase &db);
    // Who the paper says made it: the account the program runs as.
    static QString generatedByName();
    // data.db's path, or user@host:port/database of a server; never a password.
    static QString dataSourceText(const QSqlDatabase &db);
    // "2024-03-18 - 2024-03-31", one date when both are the same day.
    static QString rangeText(const QDate &first, const QDate &last);
    // Writes an A4 PDF titled `title` to path through render, or leaves the file as it was when
    // render or the writing fails.
    static bool writePdfFile(const QString &path, const QString &title,
                             const std::function<bool(QPagedPaintDevice *)> &render);

    // Sizes the fonts and the header and footer for a device whose printable page is `page`
    // (in the painter's coordinates). Call before body() and paint().
    void prepare(QPaintDevice *device, const QRectF &page);
    // The part of the page between header and footer.
    QRectF body() const { return bodyRect; }
    // Draws header and footer of page `number` of `count`.
    void paint(QPainter &painter, int number, int count) const;

    QFont bodyFont;
    QFont boldFont;
    QFont titleFont;
    double lineHeight = 0;  // of a body line, in device pixels

private:
    QRectF pageRect;
    QRectF bodyRect;
    double titleHeight = 0;
    double signatureHeight = 0;
};

// A list of rows on paper under the page frame: the column titles on every page, some lines
// before the table on the first page. The number of pages is known before the first is drawn,
// so that every footer can say "page n of m". Rows are drawn as they come, one page at a time.
class PagedList
{
public:
    using Progress = std::function<bool(int, int)>;

    PagedList(QPainter &painter, QPagedPaintDevice *device, const PageFrame &frame, const QStringList &titles,
              const QList<double> &widths, const QStringList &intro);

    // Pages that `rows` rows take (at least one).
    int pagesFor(qint64 rows) const;
    // Draws the first page's frame, intro and column titles for a list of `pageCount` pages.
    void begin(int pageCount);
    // Makes room for one more row, starting a new page when this one is full; false when the
    // device fails or `progress` cancels.
    bool nextRow(const Progress &progress);
    // Where column i of the current row goes, inside its padding, after `indent`.
    QRectF cell(int column, double indent = 0) const;
    // The full line of the current row (a message instead of rows).
    QRectF line() const;
    double padding() const { return pad; }
    double rowHeight() const { return rowH; }
    // Ends the last page. Rows added after the count (records synchronised meanwhile) do not
    // renumber the pages already drawn; the last one then counts itself.
    int finish(const Progress &progress);
    int pageNumber() const { return page; }

private:
    double drawTitles(double y);

    QPainter &painter;
    QPagedPaintDevice *device;
    const PageFrame &frame;
    QStringList titles;
    QList<double> widths;
    QStringList intro;
    double pad = 0;
    double rowH = 0;
    double y = 0;
    double rowTop = 0;
    int rowsFirstPage = 1;
    int rowsPerPage = 1;
    int rowsOnPage = 0;
    int page = 1;
    int pages = 1;
};

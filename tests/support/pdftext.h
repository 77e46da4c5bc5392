#pragma once
// Reads a PDF back with poppler's command-line tools (pdftotext, pdfinfo), as a reader would.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace PdfText {

inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of pages first..last (1-based; 0 for all), laid out as on the page when `layout`.
inline QString text(const QString &pdf, int first = 0, int last = 0, bool layout = false)
{
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << QStringLiteral("-enc") << QStringLiteral("UTF-8") << pdf << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

// One field of pdfinfo's report ("Pages", "Page size", "Title"), trimmed; empty when missing.
inline QString info(const QString &pdf, const QString &field)
{
    const QStringList lines = run(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    }
    return QString();
}

inline int pageCount(const QString &pdf)
{
    return info(pdf, QStringLiteral("Pages")).toInt();
}

// Page width and height in points, as pdfinfo gives them.
inline QSizeF pageSize(const QString &pdf)
{
    const QStringList parts = info(pdf, QStringLiteral("Page size")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return QSizeF();
    return QSizeF(parts.at(0).toDouble(), parts.at(2).toDouble());
}

// Collapses runs of white space, so that text split over several text objects compares plainly.
inline QString simplified(const QString &text)
{
    return text.simplified();
}

}

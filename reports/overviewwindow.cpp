/*
 * Builds the Overview window and keeps its widgets in step with one OverviewFigures value, shown.
 * Any change of a date calls refresh, which reads the range's figures into shown, and fill then
 * copies them into the choice box, the two tables and the labels. The chart holds a pointer to
 * shown and draws from it directly, so after shown changes it only needs update(). Picking an
 * entry in the combo box calls shown.choose without reading the database again. Clicking a test
 * point emits testPointChosen with the range that was read, and the export writes the same figures
 * through OverviewPdf.
 */
#include "overviewwindow.h"

#include "overviewchart.h"
#include "overviewpdf.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlError>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One column per title, rows whole and singly selected, no editing; columns fit their contents and
// the last one takes whatever width is left.
QTableWidget *makeTable(const QStringList &titles)
{
    auto *table = new QTableWidget(0, int(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->hide();
    // Ten test points in view without scrolling.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Right-aligned so that the digits of a column line up.
QTableWidgetItem *numberItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The edit accepts only dates between 2001-01-01 and 2099-12-31 and shows them in ISO order.
QDateEdit *makeDateEdit(const QDate &date)
{
    auto *edit = new QDateEdit(date);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDateRange(QDate(2001, 1, 1), QDate(2099, 12, 31));
    return edit;
}

}

// Example: today 2024-03-18 gives 2024-03-01, and minus eleven months gives 2023-04-01, so April
// to March is twelve months.
QDate OverviewWindow::defaultFirstDay(const QDate &today)
{
    return QDate(today.year(), today.month(), 1).addMonths(-11);
}

OverviewWindow::OverviewWindow(QWidget *parent, const QSqlDatabase &database)
    : QWidget(parent, Qt::Window)
    , db(database)
{
    setWindowTitle(tr("Overview"));
    // The default range is taken from the replaceable today function, so a caller that sets it
    // controls which range opens first.
    const QDate now = today();
    fromEdit = makeDateEdit(defaultFirstDay(now));
    toEdit = makeDateEdit(now);
    choiceBox = new QComboBox;
    choiceBox->setMinimumContentsLength(20);
    choiceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pdfButton = new QPushButton(tr("Export PDF..."));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("From:")));
    top->addWidget(fromEdit);
    top->addWidget(new QLabel(tr("To:")));
    top->addWidget(toEdit);
    top->addSpacing(12);
    top->addWidget(new QLabel(tr("Beside the whole site:")));
    top->addWidget(choiceBox, 1);
    top->addStretch();
    top->addWidget(pdfButton);

    chart = new OverviewChart;
    // The chart keeps this pointer to the member, so it sees each change to shown once it is
    // repainted.
    chart->setFigures(&shown);
    auto *chartBox = new QGroupBox(tr("Pass rate per month"));
    (new QVBoxLayout(chartBox))->addWidget(chart);

    worstTable = makeTable({tr("Test point"), tr("n"), tr("Fails"), tr("Fail rate"), tr("Last fail")});
    worstTable->setToolTip(tr("Click a test point to see its records."));
    auto *worstBox = new QGroupBox(tr("Test points with the highest fail rate"));
    (new QVBoxLayout(worstBox))->addWidget(worstTable);

    syncTable = makeTable({tr("Meter"), tr("Time"), tr("Records stored"), tr("Records received")});
    auto *syncBox = new QGroupBox(tr("Last synchronisation of each meter"));
    (new QVBoxLayout(syncBox))->addWidget(syncTable);

    followUpLabel = new QLabel;
    followUpLabel->hide();
    sourceLabel = new QLabel;
    sourceLabel->setForegroundRole(QPalette::PlaceholderText);

    auto *tables = new QHBoxLayout;
    tables->addWidget(worstBox, 3);
    tables->addWidget(syncBox, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chartBox, 1);
    layout->addLayout(tables, 1);
    layout->addWidget(followUpLabel);
    layout->addWidget(sourceLabel);
    resize(1000, 720);

    connect(fromEdit, &QDateEdit::dateChanged, this, &OverviewWindow::refresh);
    connect(toEdit, &QDateEdit::dateChanged, this, &OverviewWindow::refresh);
    // Index 0 is "Nothing", which maps to an empty Choice; index i maps to choices[i - 1], and
    // value() yields an empty Choice if that is out of range.
    connect(choiceBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        shown.choose(index == 0 ? OverviewFigures::Choice{} : shown.choices.value(index - 1));
        chart->update();
    });
    // A click, or Return on the row with the keyboard.
    connect(worstTable, &QTableWidget::cellClicked, this, [this](int row, int) { openTestPoint(row); });
    // Both handlers go through openTestPoint, which ignores rows outside shown.worst.
    connect(worstTable, &QTableWidget::cellActivated, this, [this](int row, int) { openTestPoint(row); });
    connect(pdfButton, &QPushButton::clicked, this, &OverviewWindow::exportPdf);
    refresh();
}

void OverviewWindow::setRange(const QDate &first, const QDate &last)
{
    {
        // With both edits blocked, setting the two dates triggers one refresh for the full range
        // rather than two refreshes, one of which would read a half-set range.
        const QSignalBlocker a(fromEdit);
        const QSignalBlocker b(toEdit);
        fromEdit->setDate(first);
        toEdit->setDate(last);
    }
    refresh();
}

void OverviewWindow::refresh()
{
    // fill runs even after a failed read, and it runs before the error text is set, because fill
    // overwrites sourceLabel.
    const bool ok = shown.read(db, fromEdit->date(), toEdit->date());
    fill();
    if (!ok)
        sourceLabel->setText(tr("The figures could not be read: %1").arg(db.lastError().text()));
}

void OverviewWindow::fillChoices()
{
    // The choice is copied before the box is rebuilt. The blocker keeps clear() and
    // setCurrentIndex from reaching the handler that calls shown.choose.
    const OverviewFigures::Choice kept = shown.chosen;
    const QSignalBlocker blocker(choiceBox);
    choiceBox->clear();
    choiceBox->addItem(tr("Nothing"));
    int current = 0;
    for (int i = 0; i < shown.choices.size(); ++i) {
        choiceBox->addItem(OverviewFigures::choiceText(shown.choices.at(i)));
        // Example: a kept choice found at choices[2] becomes index 3 in the box, after the
        // "Nothing" entry.
        if (shown.choices.at(i) == kept)
            current = i + 1;
    }
    choiceBox->setCurrentIndex(current);
    // A plan or location without records in the new range is no longer offered.
    if (current == 0 && !kept.isEmpty())
        shown.choose({});
}

void OverviewWindow::fill()
{
    // The choice is settled first, so a choice dropped for the new range is already cleared when
    // the chart repaints.
    fillChoices();
    chart->update();
    const QLocale locale;
    // Sizing the table first lets setItem replace the items of the previous range row by row.
    worstTable->setRowCount(int(shown.worst.size()));
    for (int row = 0; row < shown.worst.size(); ++row) {
        const OverviewFigures::TestPoint &point = shown.worst.at(row);
        // The location is styled as a link because clicking the row opens its records.
        auto *name = new QTableWidgetItem(point.location);
        QFont link = name->font();
        link.setUnderline(true);
        name->setFont(link);
        name->setForeground(palette().link());
        worstTable->setItem(row, 0, name);
        worstTable->setItem(row, 1, numberItem(locale.toString(point.n)));
        worstTable->setItem(row, 2, numberItem(locale.toString(point.fails)));
        // The text comes from OverviewPdf, so the window and the paper show the same text for the
        // same rate.
        worstTable->setItem(row, 3, numberItem(OverviewPdf::percentText(point.rate())));
        worstTable->setItem(row, 4, new QTableWidgetItem(point.lastFail.toString(QStringLiteral("yyyy-MM-dd"))));
    }
    syncTable->setRowCount(int(shown.synchronisations.size()));
    for (int row = 0; row < shown.synchronisations.size(); ++row) {
        const SiteFigures::Synchronisation &sync = shown.synchronisations.at(row);
        // Meter numbers go through QString::number, which adds no digit grouping.
        syncTable->setItem(row, 0, numberItem(QString::number(sync.meter)));
        syncTable->setItem(row, 1, new QTableWidgetItem(OverviewPdf::syncTimeText(sync.time)));
        syncTable->setItem(row, 2, numberItem(locale.toString(sync.stored)));
        syncTable->setItem(row, 3, numberItem(locale.toString(sync.received)));
    }
    // The follow-ups line is shown only when the figures carry follow-ups.
    followUpLabel->setVisible(shown.followUps.has_value());
    if (shown.followUps)
        followUpLabel->setText(
            tr("Follow-ups: %1 open, %2 overdue")
                .arg(locale.toString(shown.followUps->open), locale.toString(shown.followUps->overdue)));
    sourceLabel->setText(shown.source == SiteFigures::Source::DailyCounts ? tr("Counted from the per-day totals.")
                                                                          : tr("Counted from the records."));
}

void OverviewWindow::openTestPoint(int row)
{
    if (row < 0 || row >= shown.worst.size())
        return;
    // The range sent is the one the figures were read for, held in shown, not whatever the date
    // edits show now.
    emit testPointChosen(shown.worst.at(row).location, shown.first, shown.last);
}

bool OverviewWindow::writePdf(const QString &path)
{
    // The paper is made from shown, which is the same data the window displays, including the
    // chosen comparison.
    OverviewPdf pdf(shown, db);
    return pdf.writePdf(path);
}

void OverviewWindow::exportPdf()
{
    // Example: exporting on 2024-03-18 proposes Overview_20240318.pdf in the Documents folder.
    const QString proposed
        = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
              .filePath(
                  QStringLiteral("Overview_%1.pdf").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    const QString name = QFileDialog::getSaveFileName(this, tr("Export PDF"), proposed, tr("PDF (*.pdf)"));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    if (!writePdf(name))
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

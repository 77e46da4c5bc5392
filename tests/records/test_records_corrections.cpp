// Record corrections typed into a cell are written before anything reads the table again, and a
// write or a deletion the database refuses is reported and changes nothing. Driven from the real
// main window; the database is checked through a connection of its own.
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "records/recordmanage.h"
#include "store/mysqltablemodel.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace EditorTest;

namespace {

const QString Probe = QStringLiteral("probe");

// A second connection to data.db, as another program would have.
QSqlDatabase probe(const TestDataDir &data)
{
    QSqlDatabase db = QSqlDatabase::contains(Probe) ? QSqlDatabase::database(Probe, false)
                                                    : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Probe);
    db.setDatabaseName(data.filePath(QStringLiteral("data.db")));
    if (!db.isOpen())
        db.open();
    return db;
}

void probeExec(const TestDataDir &data, const QString &sql)
{
    QSqlQuery q(probe(data));
    if (!q.exec(sql))
        qFatal("%s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

// Column `column` of the record with this serial, as stored.
QString storedCell(const TestDataDir &data, int serial, const QString &column)
{
    QSqlQuery q(probe(data));
    q.prepare(QStringLiteral("select ") + column + QStringLiteral(" from value where vindex = ?"));
    q.addBindValue(serial);
    if (!q.exec() || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
}

int storedCount(const TestDataDir &data)
{
    QSqlQuery q(probe(data));
    return q.exec(QStringLiteral("select count(*) from value")) && q.next() ? q.value(0).toInt() : -1;
}

// Presses OK on every message box that shows while it lives, however many there are (a path may
// try to write more than once, e.g. on leaving a tab and on coming back), and keeps their texts.
class AnswerEveryBox : public QObject
{
public:
    AnswerEveryBox()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last)
                return;
            last = box;
            titles << box->windowTitle();
            texts << box->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
        });
        timer.start();
    }
    QStringList titles;
    QStringList texts;

private:
    QTimer timer;
    QPointer<QMessageBox> last;
};

int rowOf(MySqlTableModel *model, int serial)
{
    while (model->canFetchMore())
        model->fetchMore();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toInt() == serial)
            return row;
    }
    return -1;
}

}

class TestRecordsCorrections : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;

    RecordManage *page() const { return window->recordPage; }

    void openWindow()
    {
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        window->resize(1400, 800);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(window->tabs->currentIndex(), 0);
    }

    // Opens the editor of the given column of record `serial` and types into it, without Return.
    void typeCorrection(int serial, int column, const QString &text)
    {
        QTableView *view = page()->recordView;
        const int row = rowOf(page()->model(), serial);
        QVERIFY(row >= 0);
        const QModelIndex cell = page()->model()->index(row, column);
        view->setCurrentIndex(cell);
        view->edit(cell);
        QWidget *editor = openEditor(view);
        QVERIFY(editor);
        editor->setFocus();
        type(editor, text);
        QCOMPARE(lineOf(editor)->text(), text);
    }

    void triggerPath(const QString &path)
    {
        if (path == QLatin1String("tab switch")) {
            window->tabs->setCurrentIndex(1);
            QCOMPARE(window->tabs->currentIndex(), 1);
            window->tabs->setCurrentIndex(0);
        } else if (path == QLatin1String("filter typed")) {
            QLineEdit *filter = page()->locationFilter->lineEdit();
            filter->setFocus();
            QTest::keyClicks(filter, QStringLiteral("%"));
        } else if (path == QLatin1String("date changed")) {
            page()->startDateEdit->setFocus();
            page()->startDateEdit->setDate(QDate(2020, 1, 1));
        } else if (path == QLatin1String("header clicked")) {
            QHeaderView *header = page()->recordView->horizontalHeader();
            const int column = 10;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                     header->height() / 2));
        } else if (path == QLatin1String("synchronised")) {
            emit window->exchangePage->syncCompleted();
        } else if (path == QLatin1String("window closed")) {
            QVERIFY(window->close());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown path ") + path));
        }
        QTest::qWait(20);
    }

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        for (int serial = 1; serial <= 3; ++serial)
            probeExec(*data, QStringLiteral("insert into value values (%1, 'Alice', 1, 1, 'Kitchen', 'Top', 0, 100, "
                                            "150, 300, '12:00:0%1', '%2', NULL)")
                                 .arg(serial)
                                 .arg(today));
    }

    void cleanup()
    {
        window.reset();
        QSqlDatabase::database(Probe, false).close();
        QSqlDatabase::removeDatabase(Probe);
        data.reset();
    }

    void writtenBeforeEveryReRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("field");
        const QStringList paths = {"tab switch",     "filter typed", "date changed",
                                   "header clicked", "synchronised", "window closed"};
        for (const QString &path : paths) {
            QTest::newRow(qPrintable(path + QStringLiteral(", notes"))) << path << 12 << "Notes";
            QTest::newRow(qPrintable(path + QStringLiteral(", location"))) << path << 4 << "Location";
        }
    }

    void writtenBeforeEveryReRead()
    {
        QFETCH(QString, path);
        QFETCH(int, column);
        QFETCH(QString, field);
        openWindow();
        // Locations can be corrected with the administrator privilege only.
        page()->model()->privilege = 1;
        typeCorrection(2, column, QStringLiteral("Corrected"));
        triggerPath(path);
        QCOMPARE(storedCell(*data, 2, field), QStringLiteral("Corrected"));
        if (path == QLatin1String("header clicked"))
            QCOMPARE(page()->model()->sortColumn, 10);
        // The neighbours keep their values.
        QCOMPARE(storedCell(*data, 1, field), column == 12 ? QStringLiteral("<null>") : QStringLiteral("Kitchen"));
        QCOMPARE(storedCell(*data, 3, field), column == 12 ? QStringLiteral("<null>") : QStringLiteral("Kitchen"));
        if (path != QLatin1String("window closed")) {
            const int row = rowOf(page()->model(), 2);
            QCOMPARE(page()->model()->index(row, column).data().toString(), QStringLiteral("Corrected"));
        }
    }

    void refusedWriteIsReportedAndKept_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("synchronised") << "synchronised";
        QTest::newRow("tab switch") << "tab switch";
        QTest::newRow("filter typed") << "filter typed";
        QTest::newRow("header clicked") << "header clicked";
    }

    void refusedWriteIsReportedAndKept()
    {
        QFETCH(QString, path);
        openWindow();
        // What a full disk or a database made read-only elsewhere looks like to the program.
        probeExec(*data, QStringLiteral("create trigger refuse before update on value "
                                        "begin select raise(abort, 'disk full'); end"));
        typeCorrection(2, 12, QStringLiteral("Kept"));

        AnswerEveryBox answers;
        triggerPath(path);
        QTRY_VERIFY(!answers.texts.isEmpty());
        QTest::qWait(100);
        for (int i = 0; i < answers.texts.size(); ++i) {
            QCOMPARE(answers.titles.at(i), QStringLiteral("Warning"));
            QVERIFY2(answers.texts.at(i).startsWith(
                         QStringLiteral("The correction could not be saved, nothing was changed:\n")),
                     qPrintable(answers.texts.at(i)));
            QVERIFY(answers.texts.at(i).contains(QStringLiteral("disk full")));
        }
        QCOMPARE(storedCell(*data, 2, QStringLiteral("Notes")), QStringLiteral("<null>"));

        // The typed text is still on screen, on the row that was being corrected.
        const int row = rowOf(page()->model(), 2);
        QCOMPARE(page()->model()->index(row, 12).data().toString(), QStringLiteral("Kept"));
        QCOMPARE(page()->recordView->currentIndex().row(), row);
        // Nothing was read over it, not even for a sort.
        QCOMPARE(page()->model()->sortColumn, -1);

        // Once the database takes writes again, the next re-read stores it.
        probeExec(*data, QStringLiteral("drop trigger refuse"));
        window->tabs->setCurrentIndex(0);
        page()->refresh();
        QCOMPARE(storedCell(*data, 2, QStringLiteral("Notes")), QStringLiteral("Kept"));
    }

    void refusedWriteOnClose()
    {
        openWindow();
        probeExec(*data, QStringLiteral("create trigger refuse before update on value "
                                        "begin select raise(abort, 'disk full'); end"));
        typeCorrection(1, 12, QStringLiteral("Kept"));
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::No);
            QVERIFY(!window->close());
            QVERIFY(answers.waitDone());
            QVERIFY(answers.seen().at(0).text.startsWith(
                QStringLiteral("The correction could not be saved, nothing was changed:\n")));
            QVERIFY(answers.seen().at(0).text.endsWith(QStringLiteral("\nClose the program without it?")));
            QVERIFY(window->isVisible());
            QCOMPARE(page()->model()->index(rowOf(page()->model(), 1), 12).data().toString(), QStringLiteral("Kept"));
        }
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Yes);
            QVERIFY(window->close());
            QVERIFY(answers.waitDone());
        }
        QCOMPARE(storedCell(*data, 1, QStringLiteral("Notes")), QStringLiteral("<null>"));
    }

    void refusedDeletionChangesNothing_data()
    {
        QTest::addColumn<QString>("blocker");
        // Another program writing: the deletion's statements cannot start.
        QTest::newRow("another writer") << "writer";
        // Another program reading: the deletion's statements run, its commit cannot.
        QTest::newRow("another reader") << "reader";
    }

    void refusedDeletionChangesNothing()
    {
        QFETCH(QString, blocker);
        openWindow();
        page()->model()->privilege = 1;
        QTableView *view = page()->recordView;
        QItemSelection chosen;
        for (int serial : {1, 3}) {
            const int row = rowOf(page()->model(), serial);
            chosen.select(page()->model()->index(row, 0), page()->model()->index(row, 12));
        }
        view->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        QSqlQuery reading(probe(*data));
        if (blocker == QLatin1String("writer")) {
            probeExec(*data, QStringLiteral("begin immediate"));
        } else {
            QSqlQuery mode(probe(*data));
            QVERIFY(mode.exec(QStringLiteral("pragma journal_mode")) && mode.next());
            if (mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
                QSKIP("readers do not hold up a commit in write-ahead-log mode");
            mode.finish();
            reading.setForwardOnly(true);
            QVERIFY(reading.exec(QStringLiteral("select * from value")));
            QVERIFY(reading.next()); // the statement stays open and holds its read lock
        }

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        page()->recordMenu->actions().first()->trigger();
        QVERIFY(answers.waitDone(20000));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Delet the selected items?"));
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Warning"));
        QVERIFY2(answers.seen().at(1).text.startsWith(
                     QStringLiteral("The records could not be deleted, nothing was changed:\n")),
                 qPrintable(answers.seen().at(1).text));

        if (blocker == QLatin1String("writer"))
            probeExec(*data, QStringLiteral("rollback"));
        reading.finish();
        QCOMPARE(storedCount(*data), 3);
        // The selection is still there for another try.
        QList<int> selected;
        for (const QModelIndex &index : view->selectionModel()->selectedRows(0))
            selected << index.data().toInt();
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, QList<int>({1, 3}));
        // And the database takes the deletion once it is free again.
        DialogAnswerer again;
        again.pressMessageBox(QMessageBox::Yes);
        page()->recordMenu->actions().first()->trigger();
        QVERIFY(again.waitDone());
        QCOMPARE(storedCount(*data), 1);
        QCOMPARE(storedCell(*data, 2, QStringLiteral("vindex")), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestRecordsCorrections)
#include "test_records_corrections.moc"

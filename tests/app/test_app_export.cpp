/*
 * Tests the CSV table export at four levels: single fields in CsvField, whole tables and plan
 * layouts written by TableExport from models built in the test, the server COPY row splitter in
 * PostgresqlDirect, and the main window's saveFile command on each tab. Each test gets a fresh
 * TestDataDir with English settings in init. Tests that need a window first fill the database
 * through exec and insertRecord, close the default database, then call openWindow. Save dialogs
 * are answered through a DialogAnswerer that types a path into the dialog. cleanup releases the
 * window first, then the default database, then the data folder.
 */
#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/tableexport.h"
#include "app/tabwidget.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/recordmanage.h"
#include "store/csvfield.h"
#include "store/gbk.h"
#include "store/mysqltablemodel.h"
#include "store/postgresqldirect.h"
#include "store/sqlitedirect.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QtTest>
#include <memory>

namespace {

// The columns of a value row that the tests vary; insertRecord supplies the others with fixed
// values: plan 1, program 2, surface Top, lower 150, upper 300 and time 08:30:00.
struct Record
{
    // Written as the first column, which the record export heads SerialMac and the table itself
    // names vindex.
    int serial = 0;
    QString user;
    QString location;
    // The result code; in English the window shows 0, 1 and 2 as Pass, Caution and Fail, and a
    // code such as 7 as an empty field.
    int result = 0;
    int rlu = 0;
    QString date;
    // A null QString, as the {} initializer gives, is stored as SQL NULL; an empty but non-null
    // string is stored as empty text.
    QString notes;
};

// Runs sql on the default connection with values bound by position. A failed prepare or exec fails
// the test with the driver's message, but QVERIFY returns only from this helper, so the caller
// keeps running after the failure.
void exec(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q;
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

void insertRecord(const Record &r)
{
    // Thirteen placeholders in the column order of table value, the same order recordHeader
    // labels.
    exec(QStringLiteral("insert into value values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {r.serial, r.user, 1, 2, r.location, QStringLiteral("Top"), r.result, r.rlu, 150, 300,
          QStringLiteral("08:30:00"), r.date, r.notes.isNull() ? QVariant() : QVariant(r.notes)});
}

// Answers the next save dialog with a path typed into its name field (the path need not exist,
// nor its folder) and records the caption, folder and filter it was opened with.
struct SaveDialogSeen
{
    QString caption;
    QString directory;
    QStringList filters;
};

// Queues a handler that ignores anything other than a QFileDialog with a line edit named
// fileNameEdit, returning false for it. When seen is given, the dialog's caption, folder and
// filters are captured before the answer is typed in.
void answerSaveDialog(DialogAnswerer &answers, const QString &path, SaveDialogSeen *seen = nullptr)
{
    answers.then([path, seen](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        if (seen) {
            seen->caption = dialog->windowTitle();
            seen->directory = dialog->directory().absolutePath();
            seen->filters = dialog->nameFilters();
        }
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(path);
        // Accepting after setting the name field makes the dialog return the typed path to the
        // window's save code.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        return true;
    });
}

// Returns the text "<missing>" when the file cannot be opened, so a comparison with the expected
// bytes shows a readable difference rather than an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Every line ends in CRLF, the last one too, as every export writes it; lines({"a", "b"}) gives
// "a\r\nb\r\n".
QByteArray lines(const QList<QByteArray> &list)
{
    QByteArray out;
    for (const QByteArray &l : list)
        out += l + "\r\n";
    return out;
}

// Reads a CSV file with Python's csv module, the way a spreadsheet or script would.
QList<QStringList> readWithCsvModule(const QString &path, const QString &encoding)
{
    // The script comes in through -c, and path and encoding reach it as sys.argv[1] and
    // sys.argv[2]. newline='' lets the csv module itself handle line breaks inside quoted fields.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path, encoding});
    // A missing interpreter, a timeout or a decoding error gives an empty list, which the caller's
    // row count check then fails on.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << "python3 failed:" << python.readAllStandardError();
        return {};
    }
    QList<QStringList> rows;
    // The script prints one JSON array of rows, each an array of strings, so every field comes
    // back as text.
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue &row : array) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

// The English header of the record export: thirteen labels, one for each column of value.
const QByteArray recordHeader = "SerialMac,User,Plan,Program,Location,Surface,Result,RLU,Lower,Upper,Time,Date,Notes";

}

// The table export: CSV fields, the four tables, the plan layout and the main window's command.
class TestAppExport : public QObject
{
    Q_OBJECT

private:
    // Made in init and dropped in cleanup, so each test starts from its own data folder.
    std::unique_ptr<TestDataDir> data;
    // Set only by openWindow; tests that never open a window leave it null.
    std::unique_ptr<MainWindow> window;
    // A single folder for the whole test case; files stay there between tests unless a test
    // removes them.
    QTemporaryDir out;

    // Callers close the default database before this, after filling it through exec.
    void openWindow()
    {
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
    }

    // Runs the export command on the current tab, answering the save dialog with path.
    QList<DialogAnswerer::Seen> exportTo(const QString &path, SaveDialogSeen *seen = nullptr,
                                         bool expectError = false)
    {
        // Answers are used in the order they are queued: first the save dialog, then, when an
        // error is expected, OK on one message box.
        DialogAnswerer answers;
        answerSaveDialog(answers, path, seen);
        if (expectError)
            answers.pressMessageBox(QMessageBox::Ok);
        window->saveFile();
        // QCOMPARE returns from its function on failure, which needs a void function, so the check
        // runs inside a lambda. It requires every queued answer to have been used.
        [&] { QCOMPARE(answers.pending(), 0); }();
        // The list of what was seen includes the file dialog itself, so a successful export gives
        // one entry and a failed write gives two.
        return answers.seen();
    }

private slots:
    // Runs once for the test case; out is created with the object and only checked here.
    void initTestCase()
    {
        Startup::configureApplication();
        QVERIFY(out.isValid());
    }

    void init()
    {
        data = std::make_unique<TestDataDir>();
        // English settings fix the captions, the message box texts and the result words that the
        // tests compare; recordsInGbkWithResultWordsInChinese writes empty settings over these.
        data->writeSettings(QStringLiteral("en"));
    }

    // Runs in reverse order of set-up: the window goes before the database it was using, and the
    // database is closed before its folder is deleted.
    void cleanup()
    {
        window.reset();
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // --- CSV fields ---

    void textFields_data()
    {
        // The rows show the rules. A comma, quote, LF or CR anywhere gets the field quoted, with
        // inner quotes doubled. A leading =, +, -, @, tab or CR gets an apostrophe prefix, unless
        // the whole field reads as a signed number such as -12 or +3.5e2.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Kitchen 2" << "Kitchen 2";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quotes doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "two\nlines" << "\"two\nlines\"";
        QTest::newRow("carriage return inside") << "a\rb" << "\"a\rb\"";
        QTest::newRow("formula =") << "=1+2" << "'=1+2";
        QTest::newRow("formula +") << "+cmd" << "'+cmd";
        QTest::newRow("formula -") << "-2+3" << "'-2+3";
        QTest::newRow("formula @") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("leading tab") << "\tx" << "'\tx";
        // Both rules apply here: the apostrophe goes in first, and the CR that remains inside then
        // makes the field quoted, giving "'\rx" in quotes.
        QTest::newRow("leading carriage return") << "\rx" << "\"'\rx\"";
        // The apostrophe goes inside the quotes, and the quotes of the formula itself are doubled.
        QTest::newRow("formula with comma") << "=HYPERLINK(\"x\",\"y\")" << "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"";
        QTest::newRow("negative number stays a number") << "-12" << "-12";
        QTest::newRow("signed decimal stays a number") << "+3.5e2" << "+3.5e2";
        // A sign with no digits after it is not a number, so it is guarded like a formula.
        QTest::newRow("sign only") << "-" << "'-";
        QTest::newRow("trigger not first") << "a=b" << "a=b";
        QTest::newRow("chinese") << "砧板" << "砧板";
    }

    // Checks both the string form and the appending byte form. The bytes must equal the GBK
    // encoding of the expected field, which shows that appendText encodes as it writes.
    void textFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(CsvField::text(text), field);
        QByteArray bytes;
        CsvField::appendText(bytes, text);
        QCOMPARE(bytes, Gbk::encode(field));
    }

    // The same rules for the model's cell values: numbers are written as they print, and null
    // becomes an empty field.
    void cellFields_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("integer") << QVariant(qlonglong(-5)) << "-5";
        QTest::newRow("int") << QVariant(42) << "42";
        QTest::newRow("double") << QVariant(2.5) << "2.5";
        QTest::newRow("null") << QVariant() << "";
        // A null value of string type is written empty, the same as a QVariant with no type.
        QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << "";
        QTest::newRow("text formula") << QVariant(QStringLiteral("=A1")) << "'=A1";
        QTest::newRow("text with comma") << QVariant(QStringLiteral("1,5")) << "\"1,5\"";
        // Text is never turned into a number, so the leading zeros of a limit survive.
        QTest::newRow("limit text with zeros") << QVariant(QStringLiteral("0150")) << "0150";
    }

    void cellFields()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, field);
        QCOMPARE(CsvField::cell(value), field);
        QByteArray bytes;
        CsvField::appendCell(bytes, value);
        QCOMPARE(bytes, Gbk::encode(field));
    }

    // --- Tables through the core, on models of our own ---

    void tableFromCleanAndDirtyModelsAlike()
    {
        // Rows are inserted out of serial order so that the output order can only come from the
        // model's sort.
        data->openDefaultDatabase();
        insertRecord({3, QStringLiteral("ann"), QStringLiteral("B"), 1, 30, QStringLiteral("2026-01-03"), {}});
        insertRecord({1, QStringLiteral("bob"), QStringLiteral("A"), 0, 10, QStringLiteral("2026-01-01"),
                      QStringLiteral("x,y")});
        insertRecord({2, QStringLiteral("cy"), QStringLiteral("B"), 2, 20, QStringLiteral("2026-01-02"), {}});
        {
            QSqlTableModel model;
            model.setTable(QStringLiteral("value"));
            model.setEditStrategy(QSqlTableModel::OnManualSubmit);
            // The filter keeps ann (RLU 30) and cy (RLU 20) and drops bob at A. Column 7 is RLU,
            // so sorting it descending puts serial 3 before serial 2.
            model.setFilter(QStringLiteral("Location = 'B'"));
            model.setSort(7, Qt::DescendingOrder);
            QVERIFY(model.select());

            QBuffer clean;
            clean.open(QIODevice::WriteOnly);
            QVERIFY(TableExport::writeTable(clean, &model));
            // Without labels of its own a model is headed by the column names, which a server
            // keeps in lower case.
            const QByteArray header = "vindex,UserID,PlanName,Prog,Location,Surface,Result,RLU,Lower_ID,Upper_ID,TestTime,"
                                      "TestDate,Notes";
            // The Notes of both rows are NULL, so each line ends with an empty field after the
            // date.
            const QByteArray expected = lines(
                {TestDataDir::onServer() ? header.toLower() : header,
                 "3,ann,1,2,B,Top,1,30,150,300,08:30:00,2026-01-03,",
                 "2,cy,1,2,B,Top,2,20,150,300,08:30:00,2026-01-02,"});
            QCOMPARE(clean.data(), expected);

            // A pending edit lives only in the model, so the export must read the model.
            QVERIFY(model.setData(model.index(0, 12), QStringLiteral("=edited")));
            QVERIFY(model.isDirty());
            QBuffer dirty;
            dirty.open(QIODevice::WriteOnly);
            QVERIFY(TableExport::writeTable(dirty, &model));
            QByteArray edited = expected;
            edited.replace("2026-01-03,\r\n", "2026-01-03,'=edited\r\n");
            QCOMPARE(dirty.data(), edited);
        }
    }

    // The rows read again from the database are written exactly as the model shows them, for
    // every kind of value SQLite can hold.
    void rereadRowsMatchTheModel()
    {
        // The test builds its own table, so SQLite's column typing lets one column hold values of
        // different storage classes.
        if (TestDataDir::onServer())
            QSKIP("the storage classes are SQLite's; a server table has one type per column");
        data->openDefaultDatabase();
        // Columns of integer, real, text and blob affinity, and n with no declared type, which
        // keeps whatever class it is given.
        exec(QStringLiteral("create table mixed (i integer, r real, t text, b blob, n)"));
        exec(QStringLiteral("insert into mixed values (1, 2.5, 'abc', x'414243', null), "
                            "(-7, 1e20, '=x', x'', 'a,b'), (9223372036854775807, -0.1, '温度', null, '\tq'), "
                            "(0, 3.0, 'a\rb', x'2d31', '-5'), (null, null, '', null, 12)"));
        {
            QSqlTableModel model;
            model.setTable(QStringLiteral("mixed"));
            QVERIFY(model.select());
            QCOMPARE(model.rowCount(), 5);
            QByteArray expected = "i,r,t,b,n\r\n";
            // The expected bytes are built from the model's own cell data through appendCell. The
            // check is therefore that writeTable writes exactly what the model shows, cell by
            // cell.
            for (int row = 0; row < model.rowCount(); ++row) {
                for (int column = 0; column < model.columnCount(); ++column) {
                    if (column > 0)
                        expected += ',';
                    CsvField::appendCell(expected, model.index(row, column).data());
                }
                expected += "\r\n";
            }
            // Makes sure the data really reaches the formula, CR and comma rules, so the
            // comparison cannot pass on values that need no handling.
            QVERIFY(expected.contains("'=x") && expected.contains("\"a\rb\"") && expected.contains("\"a,b\""));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(TableExport::writeTable(buffer, &model));
            QCOMPARE(buffer.data(), expected);
        }
    }

    // A row of the server's COPY text form read in place: the fields where they stand, a wrong
    // number of them refused, and each value as the copying reader of whole rows gives it.
    void copyRowFieldsInPlace_data()
    {
        // Rows are in COPY text form: a tab separates fields, \N alone is a null, and a backslash
        // starts an escape. count is the number of fields the caller expects.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fits");
        QTest::newRow("plain") << QByteArray("12\tSink\t2026-01-02") << 3 << true;
        QTest::newRow("null, empty, escapes") << QByteArray("\\N\t\ttab\\there \\\\ back\\r\t\\\\N") << 4 << true;
        // An empty row is one empty field, not zero fields.
        QTest::newRow("one empty field") << QByteArray() << 1 << true;
        QTest::newRow("trailing empty field") << QByteArray("a\t") << 2 << true;
        QTest::newRow("octal and hex") << QByteArray("\\101\\x42\\tC") << 1 << true;
        QTest::newRow("too few") << QByteArray("a\tb") << 3 << false;
        QTest::newRow("too many") << QByteArray("a\tb\tc") << 2 << false;
        // The tab after a makes two fields, so a caller expecting one is refused.
        QTest::newRow("too many, last empty") << QByteArray("a\t") << 1 << false;
    }

    void copyRowFieldsInPlace()
    {
        QFETCH(QByteArray, row);
        QFETCH(int, count);
        QFETCH(bool, fits);
        // Exactly count views; splitFields returns false when the row has another number of
        // fields.
        QVector<PostgresqlDirect::FieldView> views(count);
        QCOMPARE(PostgresqlDirect::splitFields(row.constData(), row.size(), views.data(), count), fits);
        if (!fits)
            return;
        const QList<QByteArray> whole = PostgresqlDirect::fields(row.constData(), row.size());
        QCOMPARE(whole.size(), count);
        for (int i = 0; i < count; ++i) {
            // Each in-place value must equal the field from the whole-row reader, including the
            // difference between a null and an empty value.
            const QByteArray value = PostgresqlDirect::fieldValue(views.at(i));
            QCOMPARE(value, whole.at(i));
            QCOMPARE(value.isNull(), whole.at(i).isNull());
            QCOMPARE(views.at(i).null, whole.at(i).isNull());
            // Unescaped fields are the row's own bytes.
            if (!views.at(i).escaped)
                QCOMPARE(QByteArray(views.at(i).data, views.at(i).size), value);
        }
        // An escaped backslash followed by N is the text \N, not a null, unlike the unescaped \N
        // in the first field.
        if (QByteArray(QTest::currentDataTag()) == "null, empty, escapes") {
            QVERIFY(whole.at(0).isNull());
            QVERIFY(!whole.at(1).isNull() && whole.at(1).isEmpty());
            QCOMPARE(whole.at(2), QByteArray("tab\there \\ back\r"));
            QCOMPARE(whole.at(3), QByteArray("\\N"));
        }
        // The octal and hex escapes must decode to the bytes the expected value shows, followed by
        // the escaped tab and C.
        if (QByteArray(QTest::currentDataTag()) == "octal and hex")
            QCOMPARE(whole.at(0), QByteArray("AB\tC"));
    }

    // Whether the rows come straight from SQLite or through a Qt query (the path taken when Qt's
    // driver carries its own SQLite), the file is the same, byte for byte.
    void bothRowReadersWriteTheSameFile_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<bool>("resultWords");
        // A sortColumn of -1 leaves the model unsorted, so rows come in table order.
        QTest::newRow("all rows, table order") << QString() << -1 << false;
        QTest::newRow("filtered, by RLU descending, result words") << QStringLiteral("Location like '%a%'") << 7
                                                                    << true;
        // No row matches, so the file holds only the header line and the CRLF count below is 1.
        QTest::newRow("nothing matches") << QStringLiteral("Location = 'none'") << 0 << true;
    }

    void bothRowReadersWriteTheSameFile()
    {
        QFETCH(QString, filter);
        QFETCH(int, sortColumn);
        QFETCH(bool, resultWords);
        const bool server = TestDataDir::onServer();
        QSqlDatabase db = data->openDefaultDatabase();
        // Debian's Qt runs on the SQLite library linked here, and on libpq for a server, so the
        // direct path is the one taken.
        if (server) {
            // A trivial copy on the server, or a raw handle from SQLite, confirms that the direct
            // reader can run on this connection. The comparison with the query reader then
            // compares two different paths.
            bool ok = true;
            QVERIFY(PostgresqlDirect::copyRows(
                db, QStringLiteral("select 1"), [](const QList<unsigned> &) { return true; },
                [](const char *, qsizetype) { return true; }, &ok));
            QVERIFY(ok);
        } else {
            QVERIFY(SqliteDirect::handle(db));
        }
        // One transaction around the 3000 inserts.
        QVERIFY(db.transaction());
        const QStringList places = {QStringLiteral("Sink"), QStringLiteral("冷藏库 \"A\""), QStringLiteral("=1+2"),
                                    QStringLiteral("a,b"), QStringLiteral("-7"), QStringLiteral("line\nbreak")};
        // Each record its own serial: a server stores an identity once.
        for (int i = 0; i < 3000; ++i)
            insertRecord({i, QStringLiteral("u%1").arg(i % 13), places.at(i % places.size()), i % 4,
                          (i * 7919) % 100000, QStringLiteral("2026-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                          i % 5 == 0 ? QString() : QStringLiteral("note %1").arg(i)});
        if (server) {
            // What the server's copy escapes: tabs, line ends, backslashes; a number column's null
            // and negative numbers.
            exec(QStringLiteral("update value set Surface = E'tab\\there \\\\ back\\r' where vindex % 97 = 0"));
            exec(QStringLiteral("update value set Notes = E'\\\\N', Result = null where vindex % 89 = 0"));
            exec(QStringLiteral("update value set RLU = -RLU, UserID = '' where vindex % 83 = 0"));
        } else {
            // SQLite only: a real value in RLU and a blob in Surface, classes that the direct
            // reader has to write the way the query reader does.
            exec(QStringLiteral("update value set RLU = 2.5 where rowid % 97 = 0"));
            exec(QStringLiteral("update value set Surface = x'00ff41' where rowid % 89 = 0"));
        }
        QVERIFY(db.commit());

        QSqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("value"));
        model.setFilter(filter);
        if (sortColumn >= 0)
            model.setSort(sortColumn, Qt::DescendingOrder);
        QVERIFY(model.select());
        // With resultWords, column 6 (Result) is written as R followed by the value; this tests
        // the ColumnText path in both readers.
        TableExport::ColumnText words;
        if (resultWords)
            words = {6, [](const QVariant &value) { return QStringLiteral("R") + value.toString(); }};

        const QString direct = out.filePath(QStringLiteral("direct.csv"));
        const QString query = out.filePath(QStringLiteral("query.csv"));
        // The same model is written once with each RowReader, to two files compared byte for byte.
        for (const auto &[path, reader] : {std::pair{direct, TableExport::RowReader::Sqlite},
                                           std::pair{query, TableExport::RowReader::Query}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(TableExport::writeTable(file, &model, words, reader));
        }
        const QByteArray written = readFile(direct);
        QCOMPARE(written, readFile(query));
        QSqlQuery count(db);
        QVERIFY(count.exec(QStringLiteral("select count(*) from value")
                           + (filter.isEmpty() ? QString() : QStringLiteral(" where ") + filter))
                && count.next());
        // The data's own line breaks are a lone LF or a lone CR, never CRLF, so the CRLF count is
        // the matching rows plus the header.
        QCOMPARE(written.count("\r\n"), count.value(0).toInt() + 1);
        if (filter.isEmpty() && server) {
            QVERIFY(written.contains("\"tab\there \\ back\r\""));
            // The text \N in Notes, the last column, is written as plain text rather than read as
            // a null.
            QVERIFY(written.contains(",\\N\r\n"));
        }
        if (filter.isEmpty()) {
            QVERIFY(written.contains("'=1+2"));
            QVERIFY(written.contains(Gbk::encode(QStringLiteral("\"冷藏库 \"\"A\"\"\""))));
        }
    }

    void planLayout_data()
    {
        // Each entry is a plan name and its program list separated by |. In the program list, a
        // number picks a row of the program table, counting from 1.
        QTest::addColumn<QStringList>("plans");     // name|programs
        QTest::addColumn<QByteArray>("expected");
        const QByteArray header = "Plan Name,Program,Location,Surface,Lower,Upper,Notes\r\n";
        // The plan name is written only on its first program's line; later programs start with an
        // empty field, and a line holding only a comma closes the plan.
        QTest::newRow("programs 1 and 3")
            << QStringList{"Morning|1,3"}
            << header + "Morning,1,Sink,Tap,0010,0150,n1\r\n,3,Floor,Drain,0030,0300,\r\n,\r\n";
        // A plan with no programs is just its name and an empty field, with no closing line.
        QTest::newRow("no programs") << QStringList{"Empty|"} << header + "Empty,\r\n";
        // Empty pieces of the list are skipped, and the quoted Surface keeps its comma.
        QTest::newRow("empty parts dropped") << QStringList{"P|,2,,"}
                                             << header + "P,2,Desk,\"Top, left\",0020,0200,n2\r\n,\r\n";
        // A number with no matching program row keeps its number and leaves the program's five
        // fields empty.
        QTest::newRow("number without a row")
            << QStringList{"P|9"} << header + "P,9,,,,,\r\n,\r\n";
        // The plan name =B gets the formula apostrophe.
        QTest::newRow("two plans") << QStringList{"A|2", "=B|"}
                                   << header + "A,2,Desk,\"Top, left\",0020,0200,n2\r\n,\r\n'=B,\r\n";
    }

    void planLayout()
    {
        QFETCH(QStringList, plans);
        QFETCH(QByteArray, expected);
        data->openDefaultDatabase();
        exec(QStringLiteral("insert into program values ('Sink', 'Tap', '0010', '0150', 'n1'), "
                            "('Desk', 'Top, left', '0020', '0200', 'n2'), ('Floor', 'Drain', '0030', '0300', null)"));
        for (const QString &plan : plans)
            exec(QStringLiteral("insert into plan values (?, ?)"), {plan.section('|', 0, 0), plan.section('|', 1)});
        {
            QSqlTableModel planModel;
            planModel.setTable(QStringLiteral("plan"));
            // The select results go unchecked; a failure would show up as wrong rows in the
            // comparison.
            planModel.select();
            QSqlTableModel programModel;
            programModel.setTable(QStringLiteral("program"));
            programModel.select();
            // The program columns are labelled through the model's header data, while the plan's
            // two labels are passed to writePlans.
            const QStringList headers = {"Location", "Surface", "Lower", "Upper", "Notes"};
            for (int c = 0; c < headers.size(); ++c)
                programModel.setHeaderData(c, Qt::Horizontal, headers.at(c));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(TableExport::writePlans(buffer, &planModel, &programModel, QStringLiteral("Plan Name"),
                                            QStringLiteral("Program")));
            QCOMPARE(buffer.data(), expected);
        }
    }

    // --- The main window's command ---

    void recordsFilteredSortedWithHiddenColumns()
    {
        data->openDefaultDatabase();
        insertRecord({1, QStringLiteral("ann"), QStringLiteral("Sink"), 0, 10, QStringLiteral("2026-01-01"), {}});
        insertRecord({2, QStringLiteral("bob"), QStringLiteral("Floor"), 1, 40, QStringLiteral("2026-01-02"),
                      QStringLiteral("wet")});
        insertRecord({3, QStringLiteral("cy"), QStringLiteral("Floor"), 2, 20, QStringLiteral("2026-01-03"), {}});
        insertRecord({4, QStringLiteral("dee"), QStringLiteral("Floor"), 7, 30, QStringLiteral("2026-01-04"), {}});
        TestDataDir::closeDefaultDatabase();
        openWindow();
        RecordManage *page = window->recordPage;
        // The Floor filter leaves bob, cy and dee, three rows.
        page->locationFilter->setEditText(QStringLiteral("Floor"));
        // Sorting by RLU descending orders them 40, 30, 20: bob, dee, cy.
        page->recordView->sortByColumn(7, Qt::DescendingOrder);
        // Hide the Notes column through the header's own column list.
        for (QAction *action : page->recordView->horizontalHeader()->actions()) {
            if (action->data().toInt() == 12)
                action->setChecked(false);
        }
        QVERIFY(page->recordView->isColumnHidden(12));
        QCOMPARE(page->model()->rowCount(), 3);

        // The file keeps the view's filter and sort, but the expected lines show that the hidden
        // Notes column is still written.
        const QString path = out.filePath(QStringLiteral("records.csv"));
        SaveDialogSeen seen;
        const auto boxes = exportTo(path, &seen);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(seen.caption, QStringLiteral("Save the test records to disk..."));
        // The dialog opens in the window's report folder.
        QCOMPARE(seen.directory, QDir(window->reportDir).absolutePath());
        QCOMPARE(seen.filters, QStringList{QStringLiteral("file (*.csv)")});
        // Result 7 is no result code: an empty field.
        QCOMPARE(readFile(path), lines({recordHeader, "2,bob,1,2,Floor,Top,Caution,40,150,300,08:30:00,2026-01-02,wet",
                                        "4,dee,1,2,Floor,Top,,30,150,300,08:30:00,2026-01-04,",
                                        "3,cy,1,2,Floor,Top,Fail,20,150,300,08:30:00,2026-01-03,"}));
    }

    void recordsInGbkWithResultWordsInChinese()
    {
        // Empty settings give the default language, so the result words are not the English ones,
        // as checked below.
        data->writeSettings(QString());
        data->openDefaultDatabase();
        insertRecord({1, QStringLiteral("张三"), QStringLiteral("砧板"), 0, 10, QStringLiteral("2026-01-01"),
                      QStringLiteral("备注")});
        TestDataDir::closeDefaultDatabase();
        openWindow();
        const QString path = out.filePath(QStringLiteral("records-cn.csv"));
        exportTo(path);
        const QByteArray bytes = readFile(path);
        // Splitting on LF gives the header, the one record and an empty piece after the final line
        // end, three in all; each line piece keeps its CR.
        const QList<QByteArray> fileLines = bytes.split('\n');
        QCOMPARE(fileLines.size(), 3);
        QVERIFY(bytes.endsWith("\r\n"));
        // Expected text is built with the window's own result word, so the check holds whatever
        // that word is.
        QCOMPARE(fileLines.at(1),
                 Gbk::encode(QStringLiteral("1,张三,1,2,砧板,Top,%1,10,150,300,08:30:00,2026-01-01,备注\r")
                                 .arg(MainWindow::resultText(0))));
        QVERIFY(MainWindow::resultText(0) != QStringLiteral("Pass"));
        const QAbstractItemModel *model = window->recordPage->model();
        QStringList headers;
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        // The header is the record model's own column labels, in the same GBK encoding.
        QCOMPARE(fileLines.at(0), Gbk::encode(headers.join(',') + QStringLiteral("\r")));
    }

    void usersProgramsAndPlansTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QByteArray>("expected");
        // Tab indices: 1 users, 2 programs, 3 plans.
        QTest::newRow("users") << 1 << "Save the users to disk..."
                               << lines({"Name,Notes", "ann,\"first, best\"", "bob,"});
        QTest::newRow("programs") << 2 << "Save the programs to disk..."
                                  << lines({"Location,Surface,Lower,Upper,Notes", "Sink,Tap,0010,0150,n1",
                                            "Floor,Drain,0030,0300,"});
        // Morning lists programs 1 and 2, so they are Sink and Floor followed by the closing comma
        // line. Idle's empty list gives just its name and an empty field.
        QTest::newRow("plans") << 3 << "Save the plans to disk..."
                               << lines({"Plan Name,Program,Location,Surface,Lower,Upper,Notes",
                                         "Morning,1,Sink,Tap,0010,0150,n1", ",2,Floor,Drain,0030,0300,", ",",
                                         "Idle,"});
    }

    void usersProgramsAndPlansTabs()
    {
        QFETCH(int, tab);
        QFETCH(QString, caption);
        QFETCH(QByteArray, expected);
        data->openDefaultDatabase();
        exec(QStringLiteral("insert into userid values ('ann', 'first, best'), ('bob', null)"));
        exec(QStringLiteral("insert into program values ('Sink', 'Tap', '0010', '0150', 'n1'), "
                            "('Floor', 'Drain', '0030', '0300', null)"));
        exec(QStringLiteral("insert into plan values ('Morning', '1,2'), ('Idle', '')"));
        TestDataDir::closeDefaultDatabase();
        openWindow();
        window->tabs->setCurrentIndex(tab);
        QCOMPARE(window->tabs->currentIndex(), tab);
        // Export is enabled on these tabs, unlike the ones tested last.
        QVERIFY(window->exportAct->isEnabled());
        const QString path = out.filePath(QStringLiteral("tab%1.csv").arg(tab));
        SaveDialogSeen seen;
        exportTo(path, &seen);
        QCOMPARE(seen.caption, caption);
        QCOMPARE(readFile(path), expected);
    }

    // A name typed without an extension is still a CSV file for whoever opens the folder later.
    void nameWithoutExtensionGetsCsv_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // The extension is added only when there is none; any other extension, even an upper-case
        // CSV, is kept as typed.
        QTest::newRow("no extension") << "users" << "users.csv";
        QTest::newRow("csv") << "users.csv" << "users.csv";
        QTest::newRow("other extension kept") << "users.txt" << "users.txt";
        QTest::newRow("upper-case CSV kept") << "users.CSV" << "users.CSV";
    }

    void nameWithoutExtensionGetsCsv()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        data->openDefaultDatabase();
        exec(QStringLiteral("insert into userid values ('ann', '')"));
        TestDataDir::closeDefaultDatabase();
        openWindow();
        window->tabs->setCurrentIndex(1);
        exportTo(out.filePath(typed));
        QCOMPARE(readFile(out.filePath(written)), lines({"Name,Notes", "ann,"}));
        // Only the suffixed file is created, not one under the name as typed.
        if (typed != written)
            QVERIFY(!QFileInfo::exists(out.filePath(typed)));
        // out is shared across the test case, so the file is removed for the next data row, which
        // writes the same name.
        QVERIFY(QFile::remove(out.filePath(written)));
    }

    void quotingAndFormulasReadBackByCsvReader()
    {
        // Each note with what a reader must get back.
        const QList<QPair<QString, QString>> notes = {
            {"one, two", "one, two"},
            {"say \"hi\"", "say \"hi\""},
            {"line1\nline2", "line1\nline2"},
            {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
            {"@SUM(1+1)", "'@SUM(1+1)"},
            {"-2+3", "'-2+3"},
            {"+x", "'+x"},
            {"\tindent", "'\tindent"},
            {"\rreturn", "'\rreturn"},
            {"-12", "-12"},
            {"+1", "+1"},
            {"温度, 高", "温度, 高"},
        };
        data->openDefaultDatabase();
        for (int i = 0; i < notes.size(); ++i)
            insertRecord({i + 1, QStringLiteral("u,%1").arg(i), QStringLiteral("L"), i % 3, i,
                          QStringLiteral("2026-02-01"), notes.at(i).first});
        TestDataDir::closeDefaultDatabase();
        openWindow();
        const QString path = out.filePath(QStringLiteral("quoted.csv"));
        exportTo(path);

        // The file is read as GBK, the encoding the export writes.
        const QList<QStringList> rows = readWithCsvModule(path, QStringLiteral("gbk"));
        QCOMPARE(rows.size(), notes.size() + 1);
        QCOMPARE(rows.at(0), QString::fromUtf8(recordHeader).split(','));
        const QStringList words = {"Pass", "Caution", "Fail"};
        for (int i = 0; i < notes.size(); ++i) {
            const QStringList &row = rows.at(i + 1);
            QCOMPARE(row.size(), 13);
            QCOMPARE(row.at(0), QString::number(i + 1));
            QCOMPARE(row.at(1), QStringLiteral("u,%1").arg(i));
            QCOMPARE(row.at(6), words.at(i % 3));
            QCOMPARE(row.at(12), notes.at(i).second);
        }
    }

    void unwritableFileAndCancel()
    {
        openWindow();
        // The folder does not exist, so the file dialog accepts the path but the write fails.
        const QString path = out.filePath(QStringLiteral("no-such-folder/records.csv"));
        const auto boxes = exportTo(path, nullptr, true);
        // First the file dialog, then the error box that the queued OK closes.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).title, QStringLiteral("Error"));
        QCOMPARE(boxes.at(1).text, QStringLiteral("Can't save to the disk."));
        QCOMPARE(boxes.at(1).icon, QMessageBox::Critical);
        QVERIFY(!QFile::exists(path));

        DialogAnswerer cancel;
        // Closing the dialog without a file cancels the export.
        cancel.closeDialog(false);
        cancel.pressMessageBox(QMessageBox::Ok);   // must stay unused: a cancel shows nothing
        window->saveFile();
        // The OK answer is still queued and only the file dialog was seen, so no message box
        // appeared after the cancel.
        QCOMPARE(cancel.pending(), 1);
        QCOMPARE(cancel.seen().size(), 1);
        QCOMPARE(cancel.seen().at(0).className, QStringLiteral("QFileDialog"));
    }

    void nothingOnReportExchangeOrDevelopTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("report") << 4;
        QTest::newRow("exchange") << 5;
        QTest::newRow("develop") << 6;
    }

    void nothingOnReportExchangeOrDevelopTabs()
    {
        QFETCH(int, tab);
        openWindow();
        // The develop tab exists only after develop mode is entered through its input dialog,
        // which makes the tab count 7.
        if (tab == 6) {
            DialogAnswerer enter;
            enter.answerInputDialog(QStringLiteral("47103962"));
            window->developModeFunc();
            QCOMPARE(window->tabs->count(), 7);
        }
        window->tabs->setCurrentIndex(tab);
        QCOMPARE(window->tabs->currentIndex(), tab);
        // The command is disabled on these tabs.
        QVERIFY(!window->exportAct->isEnabled());
        // Even when called directly (e.g. by its shortcut), no dialog appears and nothing is written.
        DialogAnswerer answers;
        answers.closeDialog(true);
        window->saveFile();
        // Gives any dialog that saveFile might queue time to open before the checks. The close
        // answer must still be pending and nothing must have been seen.
        QTest::qWait(100);
        QCOMPARE(answers.pending(), 1);
        QVERIFY(answers.seen().isEmpty());
    }
};

QTEST_MAIN(TestAppExport)
#include "test_app_export.moc"

/*
 * Exercises DevelopMode, the development page, both on its own and inside a MainWindow whose ports
 * PortFactory routes to a SimulatedMeter. init gives each test a fresh data folder with English
 * settings and a new meter; cleanup closes the port, destroys the window and restores the real
 * meter, in that order. openConnectedDevelopMode opens the port, waits for the link, then enters
 * development mode with its input dialog answered. Standalone pages check entry parsing and CSV
 * export without a link, while file fetches and raw frames go through the engine and the meter's
 * request log.
 */
#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/developmode.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"
#include "store/csvfield.h"
#include "store/gbk.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Queues an answer for the next dialog: if it is a QFileDialog with a line edit named
// fileNameEdit, as Qt's own widget-based dialog has, it records the caption and filters where
// asked, types the path and accepts; otherwise it returns false without touching it. The pointers
// are captured by value, so the strings they point to must outlive the export call.
void answerSaveDialog(DialogAnswerer &answers, const QString &path, QString *caption = nullptr,
                      QStringList *filters = nullptr)
{
    answers.then([=](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        if (caption)
            *caption = dialog->windowTitle();
        if (filters)
            *filters = dialog->nameFilters();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(path);
        // QFileDialog declares done() protected; calling it through QDialog reaches it, and
        // virtual dispatch still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        return true;
    });
}

// Turns hex digits into bytes, e.g. "0a0b" into 0x0a, 0x0b.
QByteArray hexBytes(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// "00 ff 08 ..." for a connect request written as a 65-byte report.
QString connectRequestText()
{
    // The nine bytes of the frame followed by "00" items up to 65, joined by single blanks, which
    // is how the log prints a sent report.
    QStringList items = {"00", "ff", "08", "30", "00", "00", "00", "38", "fe"};
    while (items.size() < 65)
        items << QStringLiteral("00");
    return items.join(QLatin1Char(' '));
}

// The log's lines without empty ones, so a trailing newline adds no item.
QStringList logLines(const DevelopMode *page)
{
    return page->packetLog->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}

// The development tools: the test frame entry, raw test mode, the packet log, file fetching
// and the CSV export of a fetched file.
class TestDeviceDevelop : public QObject
{
    Q_OBJECT

private:
    // Created in init and destroyed in cleanup, so each test starts from a fresh data folder.
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;
    // Shared with PortFactory, which hands it to the ports the window opens.
    std::shared_ptr<SimulatedMeter> meter;
    // Holds the exported CSV files for the whole test case; initTestCase checks that it was
    // created.
    QTemporaryDir out;

    // The main window connected to the simulated meter, in development mode.
    DevelopMode *openConnectedDevelopMode()
    {
        // Returns null on any failure, so callers' QVERIFY(page) stops the test instead of using a
        // half-built window.
        window = std::make_unique<MainWindow>();
        if (!window->startOk)
            return nullptr;
        window->show();
        if (!window->exchangePage->comOpen())
            return nullptr;
        if (!QTest::qWaitFor([this] { return window->exchangePage->connected; }, 5000))
            return nullptr;
        DialogAnswerer answers;
        // Queued before developModeFunc, which asks for this answer in an input dialog.
        answers.answerInputDialog(QStringLiteral("47103962"));
        window->developModeFunc();
        return window->developPage;
    }

private slots:
    void initTestCase()
    {
        Startup::configureApplication();
        QVERIFY(out.isValid());
    }

    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        meter = std::make_shared<SimulatedMeter>();
        PortFactory::useSimulatedMeter(meter);
    }

    void cleanup()
    {
        // The port is closed while the window still exists; the window, the real meter route, then
        // meter and folder follow.
        if (window && window->exchangePage && window->exchangePage->isPortOpen())
            window->exchangePage->comClose();
        window.reset();
        PortFactory::useRealMeter();
        meter.reset();
        data.reset();
    }

    // A page with no link starts with Get File and Send off, and comConnected(true) turns them on.
    // Menu actions read as text=fileIndex and separators as |, and the log prefixes Send: or
    // Receive: and keeps the text as given, trailing blank included.
    void pagesAndInitialState()
    {
        DevelopMode page;
        QCOMPARE(page.count(), 2);
        QCOMPARE(page.tabText(0), QStringLiteral("Download"));
        QCOMPARE(page.tabText(1), QStringLiteral("Test Communication"));
        QCOMPARE(page.getFileButton->text(), QStringLiteral("Get File"));
        QCOMPARE(page.getFileButton->toolTip(), QStringLiteral("Get file from machine"));
        QVERIFY(!page.getFileButton->isEnabled());
        QVERIFY(!page.sendButton->isEnabled());
        QCOMPARE(page.exportButton->text(), QStringLiteral("Export to CSV"));
        QVERIFY(page.fileView->isReadOnly());
        QVERIFY(page.packetLog->isReadOnly());
        QStringList menu;
        for (QAction *a : page.getFileButton->menu()->actions())
            menu << (a->isSeparator() ? QStringLiteral("|")
                                      : a->text() + QLatin1Char('=') + a->property("fileIndex").toString());
        QCOMPARE(menu, QStringList({"Burn-in Test Data=1", "|", "Test Record=2", "|", "AD Real Time Record=3", "|",
                                    "Reserve=4"}));
        QCOMPARE(page.typeEdit->text(), QStringLiteral("30"));
        QCOMPARE(page.additionEdit->text(), QStringLiteral("00"));
        QCOMPARE(page.dataEdit->text(), QStringLiteral("00 00"));
        QCOMPARE(page.typeEdit->maximumWidth(), 100);

        page.comConnected(true);
        QVERIFY(page.getFileButton->isEnabled());
        QVERIFY(page.sendButton->isEnabled());
        page.getPkgString(true, 0x30, 0, QStringLiteral("a"));
        page.getPkgString(false, 0x30, 0, QStringLiteral("b "));
        QCOMPARE(logLines(&page), QStringList({"Send:a", "Receive:b "}));
        page.clearButton->click();
        QVERIFY(page.packetLog->toPlainText().isEmpty());
    }

    // The rows show the entry rules: type, addition and items are hex, and only the low byte of
    // each is sent, so 1FF gives ff while 100 gives 0 and fails as zero; addition and items stop
    // at 16 bits; 2 to 58 items are allowed, blanks around them are trimmed and two blanks in a
    // row make an empty item; the type is checked before the rest.
    void testFrameEntry_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("addition");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("sentType");
        QTest::addColumn<int>("sentAddition");
        QTest::addColumn<QByteArray>("sentData");
        const QString range = QStringLiteral("Data must be in the range of 2~58.");
        QStringList items58, items59;
        for (int i = 0; i < 59; ++i)
            (i < 58 ? items58 : items59) << QString::number(i, 16);
        // 59 items: the 58 above plus "ff".
        items59 = items58 + QStringList{QStringLiteral("ff")};
        QByteArray bytes58;
        for (int i = 0; i < 58; ++i)
            bytes58.append(char(i));

        // The page's default entries, the connect frame.
        QTest::newRow("connect frame") << "30" << "00" << "00 00" << "" << 0x30 << 0 << hexBytes("0000");
        QTest::newRow("two blanks") << "30" << "00" << "00  00" << "Data error." << 0 << 0 << QByteArray();
        QTest::newRow("items above a byte") << "30" << "00" << "1FF 02" << "" << 0x30 << 0 << hexBytes("ff02");
        QTest::newRow("type 100") << "100" << "00" << "00 00" << "Type can not be zero." << 0 << 0 << QByteArray();
        QTest::newRow("type 0") << "0" << "00" << "00 00" << "Type can not be zero." << 0 << 0 << QByteArray();
        QTest::newRow("type 1FF") << "1FF" << "00" << "00 00" << "" << 0xff << 0 << hexBytes("0000");
        QTest::newRow("type not hex") << "3g" << "00" << "00 00" << "Type input error." << 0 << 0 << QByteArray();
        QTest::newRow("type empty") << "" << "00" << "00 00" << "Type input error." << 0 << 0 << QByteArray();
        QTest::newRow("addition not hex") << "30" << "x" << "00 00" << "Addition input error." << 0 << 0
                                          << QByteArray();
        QTest::newRow("addition above 16 bits") << "30" << "10000" << "00 00" << "Addition input error." << 0 << 0
                                                << QByteArray();
        QTest::newRow("addition low byte") << "42" << "1FF" << "00 00" << "" << 0x42 << 0xff << hexBytes("0000");
        QTest::newRow("one item") << "30" << "00" << "00" << range << 0 << 0 << QByteArray();
        QTest::newRow("empty data") << "30" << "00" << "   " << range << 0 << 0 << QByteArray();
        QTest::newRow("58 items") << "31" << "01" << items58.join(' ') << "" << 0x31 << 1 << bytes58;
        QTest::newRow("59 items") << "31" << "01" << items59.join(' ') << range << 0 << 0 << QByteArray();
        QTest::newRow("item not hex") << "30" << "00" << "00 zz" << "Data error." << 0 << 0 << QByteArray();
        QTest::newRow("item above 16 bits") << "30" << "00" << "10000 00" << "Data error." << 0 << 0 << QByteArray();
        QTest::newRow("blanks around trimmed") << "30" << "00" << "  0a 0B  " << "" << 0x30 << 0 << hexBytes("0a0b");
        QTest::newRow("type error first") << "zz" << "zz" << "0" << "Type input error." << 0 << 0 << QByteArray();
    }

    void testFrameEntry()
    {
        QFETCH(QString, type);
        QFETCH(QString, addition);
        QFETCH(QString, items);
        QFETCH(QString, error);
        QFETCH(int, sentType);
        QFETCH(int, sentAddition);
        QFETCH(QByteArray, sentData);
        DevelopMode page;
        page.show();
        page.typeEdit->setText(type);
        page.additionEdit->setText(addition);
        page.dataEdit->setText(items);
        QSignalSpy sent(&page, &DevelopMode::sendTestCmd);
        DialogAnswerer answers;
        if (!error.isEmpty())
            answers.pressMessageBox(QMessageBox::Ok);
        // Called directly; on error one warning appears and sendTestCmd is not emitted. A
        // pending() of 0 means each queued answer was used, and none was queued on success.
        page.buttonSend_clicked();
        QCOMPARE(answers.pending(), 0);
        if (!error.isEmpty()) {
            QCOMPARE(sent.count(), 0);
            QCOMPARE(answers.seen().size(), 1);
            QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(answers.seen().at(0).text, error);
            QCOMPARE(answers.seen().at(0).icon, QMessageBox::Warning);
            return;
        }
        QCOMPARE(sent.count(), 1);
        // The signal carries type, addition and data bytes, in that order.
        QCOMPARE(sent.at(0).at(0).value<quint8>(), quint8(sentType));
        QCOMPARE(sent.at(0).at(1).value<quint8>(), quint8(sentAddition));
        QCOMPARE(sent.at(0).at(2).toByteArray(), sentData);
    }

    // "30"/"00"/"00 00" in raw test mode: the connect frame goes out, the meter's reply is only
    // logged, and the link state stays as it was.
    void rawConnectFrameIsOnlyLogged()
    {
        DevelopMode *page = openConnectedDevelopMode();
        QVERIFY(page);
        ComExchange *exchange = window->exchangePage;
        // Tab 1 is Test Communication, where frames are sent raw.
        page->tabBar()->setCurrentIndex(1);
        QSignalSpy connectedSpy(exchange, &ComExchange::comConnected);
        QSignalSpy received(exchange, &ComExchange::comReceived);
        meter->clearRequests();
        page->packetLog->clear();

        page->sendButton->click();
        QTRY_COMPARE(meter->requestCount(0x30), 1);
        QTRY_VERIFY(logLines(page).size() >= 2);
        const QStringList lines = logLines(page);
        QCOMPARE(lines.at(0), QStringLiteral("Send:") + connectRequestText());
        // The reply is logged as it came, each byte followed by a blank: nine items in all.
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("Receive:ff 09 30 00 ")), qPrintable(lines.at(1)));
        QVERIFY(lines.at(1).endsWith(QLatin1Char(' ')));
        QCOMPARE(lines.at(1).split(' ', Qt::SkipEmptyParts).size(), 9);

        // The engine is in test mode with both timers stopped, and the reply emits neither
        // comConnected nor comReceived.
        QCOMPARE(exchange->property("test").toBool(), true);
        QVERIFY(!exchange->replyTimer->isActive());
        QVERIFY(!exchange->pingTimer->isActive());
        QCOMPARE(connectedSpy.count(), 0);
        QCOMPARE(received.count(), 0);
        QVERIFY(exchange->connected);
        // No time-out follows a raw frame, and no ping goes out.
        meter->clearRequests();
        // 0xEF is the type of the ping frames that everyFrameIsLogged shows; none of them in 3.5 s
        // means the ping timer stays off.
        QTest::qWait(3500);
        QCOMPARE(meter->requestCount(0xEF), 0);
        QVERIFY(exchange->connected);
        QCOMPARE(connectedSpy.count(), 0);
    }

    // The log shows every frame on the link, not only the test frames: here the pings.
    void everyFrameIsLogged()
    {
        DevelopMode *page = openConnectedDevelopMode();
        QVERIFY(page);
        page->packetLog->clear();
        // Pings keep the link busy, so a sent line and a received line appear within 5 s of the
        // clear.
        QTRY_VERIFY_WITH_TIMEOUT(logLines(page).size() >= 2, 5000);
        const QStringList lines = logLines(page);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Send:00 ff 08 ef 00 00 00 f7 fe 00")), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Receive:ff 08 ef 00 00 00 f7 fe "));
    }

    // Files come in pieces of 50 bytes and the fetch ends at the first shorter piece, so requests
    // are size / 50 + 1 with integer division: 120 gives 3, 100 gives 2 + 1 with an empty third,
    // 49 gives 1 and 0 gives 1.
    void fileInPieces_data()
    {
        QTest::addColumn<int>("fileIndex");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("requests");
        QTest::newRow("120 bytes: 50+50+20") << 1 << 120 << 3;
        QTest::newRow("exactly 100 bytes: a third, empty piece") << 2 << 100 << 3;
        QTest::newRow("49 bytes") << 3 << 49 << 1;
        QTest::newRow("exactly 50 bytes") << 4 << 50 << 2;
        QTest::newRow("empty file") << 4 << 0 << 1;
    }

    void fileInPieces()
    {
        QFETCH(int, fileIndex);
        QFETCH(int, size);
        QFETCH(int, requests);
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content.append(i % 10 == 9 ? '\n' : char('a' + i % 26));
        // The meter's files are counted from 0, the page's actions and their fileIndex from 1.
        meter->setFile(fileIndex - 1, content);
        DevelopMode *page = openConnectedDevelopMode();
        QVERIFY(page);
        page->fileView->setPlainText(QStringLiteral("old text"));
        meter->clearRequests();
        QSignalSpy ended(window->exchangePage, &ComExchange::fileEnd);

        page->fileActions.at(fileIndex - 1)->trigger();
        // Get File stays off from the trigger until fileEnd.
        QVERIFY(!page->getFileButton->isEnabled());
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(page->fileView->toPlainText(), QString::fromLatin1(content));
        QVERIFY(page->getFileButton->isEnabled());
        QCOMPARE(meter->requestCount(0x42), requests);
        // All the requests asked for this one file.
        QCOMPARE(meter->requestCount(0x42, fileIndex - 1), requests);
        QVERIFY(window->exchangePage->pingTimer->isActive());
        QVERIFY(window->exchangePage->connected);
    }

    // A "\r\n" cut by the 50-byte boundary stays one line break, in the view and in the CSV.
    void lineBreakCutBetweenPieces()
    {
        // 49 bytes and "\r\n" put the carriage return last in the first 50-byte piece and the
        // newline first in the second; the 107 bytes need 107 / 50 + 1 = 3 requests.
        const QByteArray first(49, 'a');
        meter->setFile(0, first + "\r\n" + "b 1\r\n" + first + "\r\n");
        DevelopMode *page = openConnectedDevelopMode();
        QVERIFY(page);
        QSignalSpy ended(window->exchangePage, &ComExchange::fileEnd);
        page->fileActions.at(0)->trigger();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(meter->requestCount(0x42, 0), 3);
        QCOMPARE(page->fileView->toPlainText(), QString::fromLatin1(first + "\nb 1\n" + first + "\n"));

        const QString path = out.filePath(QStringLiteral("cut.csv"));
        DialogAnswerer answers;
        answerSaveDialog(answers, path);
        page->buttonExport_clicked();
        QCOMPARE(answers.pending(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // In the CSV the line's blank turns into a comma, and the lines end in "\n".
        QCOMPARE(file.readAll(), first + "\nb,1\n" + first + "\n");
    }

    void fileInGbk()
    {
        const QString text = QStringLiteral("温度 25\n湿度 60\n");
        // The meter's file holds GBK bytes; the view must decode them back to the same text.
        meter->setFile(0, Gbk::encode(text));
        DevelopMode *page = openConnectedDevelopMode();
        QVERIFY(page);
        QSignalSpy ended(window->exchangePage, &ComExchange::fileEnd);
        page->fileActions.at(0)->trigger();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(page->fileView->toPlainText(), text);
    }

    void linkLostMidFileKeepsGetFileOffUntilReconnected()
    {
        QByteArray content(200, 'x');
        meter->setFile(1, content);
        DevelopMode *page = openConnectedDevelopMode();
        QVERIFY(page);
        // File requests (type 0x42) go unanswered while the fetch is under way, so the engine
        // times out and drops the link.
        meter->setFault(SimulatedMeter::Fault::NoReply, 0x42, 2);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);   // the engine's time-out message
        page->fileActions.at(1)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window->exchangePage->connected, 5000);
        QVERIFY(answers.waitDone());
        // Both buttons stay off after the lost link; only a new connection turns Get File on
        // again.
        QVERIFY(!page->getFileButton->isEnabled());
        QVERIFY(!page->sendButton->isEnabled());
        meter->clearFault();
        QVERIFY(window->exchangePage->comOpen());
        QTRY_VERIFY(window->exchangePage->connected);
        QVERIFY(page->getFileButton->isEnabled());
    }

    // The rows show the conversion: runs of blanks and tabs split items, lines are trimmed, "\r"
    // inside an item is dropped, empty lines stay inside but go at the ends, items with commas or
    // quotes are quoted with quotes doubled, items starting with =, @, + or - get a leading
    // apostrophe unless they read as numbers, output is GBK, and an empty text still gives one
    // "\n".
    void csvExport_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("viaView");   // the view turns a lone carriage return into a line break
        QTest::newRow("blanks and tab") << "12  34\t56" << QByteArray("12,34,56\n") << true;
        QTest::newRow("lines trimmed") << "  a b \r\n c  e\r\n" << QByteArray("a,b\nc,e\n") << true;
        QTest::newRow("carriage return inside dropped") << "c\rd  e" << QByteArray("cd,e\n") << false;
        QTest::newRow("empty line kept inside, dropped at the ends")
            << "\n\n1 2\n\n3\n\n" << QByteArray("1,2\n\n3\n") << true;
        QTest::newRow("comma in an item quoted") << "a,b c" << QByteArray("\"a,b\",c\n") << true;
        QTest::newRow("quote in an item") << "say\"x\" y" << QByteArray("\"say\"\"x\"\"\",y\n") << true;
        QTest::newRow("formula neutralised") << "=1+2 @x +y -z" << QByteArray("'=1+2,'@x,'+y,'-z\n") << true;
        QTest::newRow("negative readings stay numbers") << "-12 +3 -0.5" << QByteArray("-12,+3,-0.5\n") << true;
        QTest::newRow("gbk") << "温度 25" << Gbk::encode(QStringLiteral("温度,25\n")) << true;
        QTest::newRow("empty view") << "" << QByteArray("\n") << true;
    }

    void csvExport()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QFETCH(bool, viaView);
        // The conversion is checked on its own first, then through the page's export and save
        // dialog.
        QCOMPARE(CsvField::fromPlainText(text), expected);
        if (!viaView)
            return;
        DevelopMode page;
        page.show();
        page.fileView->setPlainText(text);
        // The file is named after the data row, with blanks as underscores, e.g.
        // blanks_and_tab.csv.
        const QString path = out.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()).replace(' ', '_'));
        QString caption;
        QStringList filters;
        DialogAnswerer answers;
        answerSaveDialog(answers, path, &caption, &filters);
        page.exportButton->click();
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(caption, QStringLiteral("Save record file"));
        QCOMPARE(filters, QStringList{QStringLiteral("CSV file(*.csv)")});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }

    // Export into a folder that doesn't exist fails to open the file, warns with
    // QFileDevice::OpenError's number and creates no file.
    void csvExportFailures()
    {
        DevelopMode page;
        page.show();
        page.fileView->setPlainText(QStringLiteral("1 2"));
        const QString path = out.filePath(QStringLiteral("missing-folder/file.csv"));
        DialogAnswerer answers;
        answerSaveDialog(answers, path);
        answers.pressMessageBox(QMessageBox::Ok);
        page.buttonExport_clicked();
        QCOMPARE(answers.pending(), 0);
        // Index 1: the save dialog was the first answer seen, the warning the second.
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("File open error: %1").arg(int(QFileDevice::OpenError)));
        QVERIFY(!QFile::exists(path));

        // A cancel writes nothing and says nothing.
        DialogAnswerer cancel;
        // Rejects the save dialog; the Ok press queued after it must stay unused.
        cancel.closeDialog(false);
        cancel.pressMessageBox(QMessageBox::Ok);
        page.buttonExport_clicked();
        QCOMPARE(cancel.pending(), 1);
    }
};

QTEST_MAIN(TestDeviceDevelop)
#include "test_device_develop.moc"

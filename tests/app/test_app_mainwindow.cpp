/*
 * Qt Test suite that builds a fresh MainWindow over a temporary data directory for each test and
 * checks the window frame. It covers tab order and icons, menu and toolbar layout, shortcuts and
 * status tips, how the export action follows the current tab, how an invalid user or program page
 * holds its tab and refuses closing, result-code words, the site-name and open dialogs, and the
 * connection texts. init writes English settings before building the window, and cleanup destroys
 * the window before the directory, so every test starts from the same state. Dialog tests queue
 * their answers on a DialogAnswerer before triggering the action that opens the dialog, then wait
 * for those answers to be used.
 */
#include "app/gettingstarted.h"
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/recordmanage.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"
#include "store/appsettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

// The frame around the pages: tabs, actions, menus, tab-change rules and close rules.
class TestAppMainWindow : public QObject
{
    Q_OBJECT

private:
    // Temporary data directory for one test. Settings are written into it before the window is
    // built, and site-name checks read back from its path.
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;

    // Flattens actions into their texts, with "|" for each separator, so that a whole menu layout
    // compares as one list. For example, New, a separator and Exit give {"&New...", "|", "E&xit"}.
    // Texts keep their ampersand mnemonics.
    static QStringList actionTexts(const QList<QAction *> &actions)
    {
        QStringList texts;
        for (QAction *a : actions)
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return texts;
    }

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        // Built only after the settings exist, so the window starts in English. A window reporting
        // startOk false stops the test at once.
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
    }

    void cleanup()
    {
        // Reverse of creation order, so the window never outlives the data directory it was built
        // over.
        window.reset();
        data.reset();
    }

    // Expects six tabs on the west side, each with an icon. Record is first and current, Exchange
    // is last, and there is no development page at start.
    void pagesAsTabsInOrder()
    {
        TabWidget *tabs = window->tabs;
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabPosition(), QTabWidget::West);
        const QStringList texts = {"Record", "User", "Program", "Plan", "Report", "Exchange"};
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(tabs->tabText(i), texts.at(i));
            // The failure message names the tab whose icon is missing.
            QVERIFY2(!tabs->tabIcon(i).isNull(), qPrintable(texts.at(i)));
        }
        QCOMPARE(tabs->widget(0), static_cast<QWidget *>(window->recordPage));
        QCOMPARE(tabs->widget(5), static_cast<QWidget *>(window->exchangePage));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window->developPage, nullptr);
    }

    // Help > "Getting started" opens one page, in the window's language, that walks through the
    // first day and names the menus and buttons as the window shows them.
    void gettingStartedPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("English") << "en" << "Getting started"
                                 << QStringList{"Option > Connect...", "Connected.", "Synchronization",
                                                "Clear all data on the device?", "Take the meter's users and programs",
                                                "File > New...", "File > Back up...", "File > Restore..."};
        QTest::newRow("Chinese") << "cn" << "入门指南"
                                 << QStringList{"选项 > 连接...", "已连接。", "数据同步", "是否清除设备上的所有数据？",
                                                "导入仪器中的用户和程序", "文件 > 新建...", "文件 > 备份...",
                                                "文件 > 恢复..."};
    }

    void gettingStartedPage()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QStringList, named);
        // The window from init was built in English. It is destroyed and rebuilt after the row's
        // language is written, so the new window starts in that language.
        window.reset();
        data->writeSettings(language);
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        // QList::value returns null past the end instead of asserting, so an empty Help menu fails
        // cleanly at the next check.
        QAction *action = window->helpMenu->actions().value(0);
        QVERIFY(action);
        QCOMPARE(action, window->gettingStartedAct);
        QCOMPARE(action->text(), title);
        action->trigger();
        QVERIFY(window->gettingStarted);
        QVERIFY(window->gettingStarted->isVisible());
        QVERIFY(!window->gettingStarted->isModal());
        QCOMPARE(window->gettingStarted->windowTitle(), title);
        const QString text = window->gettingStarted->browser->toPlainText();
        for (const QString &name : named)
            QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" not in: ") + text));
        // Untranslated paragraphs would show up as English in the Chinese page.
        if (language == QLatin1String("cn"))
            QVERIFY2(!text.contains(QStringLiteral("the meter")), qPrintable(text));
        // Asked again, the same window comes to the front rather than a second one.
        QPointer<GettingStarted> first = window->gettingStarted;
        // A QPointer turns null if its object is deleted, so equality proves that the first page
        // survived and was reused.
        action->trigger();
        QCOMPARE(window->gettingStarted, first);
    }

    void actionsMenusAndToolBars()
    {
        MainWindow &w = *window;
        QCOMPARE(actionTexts(w.menuBar()->actions()), QStringList({"&File", "&Option", "&Help"}));
        // Separators split the File menu into four groups: file operations, print and PDF, backup
        // and restore, and exit.
        QCOMPARE(actionTexts(w.fileMenu->actions()), QStringList({"&New...", "&Open...", "&Export...", "|", "Print...", "Export PDF...", "|", "Back up...", "Restore...", "|", "E&xit"}));
        QCOMPARE(actionTexts(w.optionMenu->actions()), QStringList({"Login...", "|", "Connect...", "|", "History...", "Overview...", "Follow-ups...", "Site name..."}));
        QCOMPARE(actionTexts(w.helpMenu->actions()), QStringList({"Getting started", "About", "|", "Development mode"}));
        QCOMPARE(w.fileToolBar->windowTitle(), QStringLiteral("&File"));
        QCOMPARE(actionTexts(w.fileToolBar->actions()), QStringList({"&New...", "&Open...", "&Export..."}));
        QCOMPARE(w.othersToolBar->windowTitle(), QStringLiteral("&Others"));
        QCOMPARE(actionTexts(w.othersToolBar->actions()), QStringList({"Connect...", "Overview..."}));

        QCOMPARE(w.newAct->shortcut(), QKeySequence(QKeySequence::New));
        QCOMPARE(w.openAct->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(w.exportAct->shortcut(), QKeySequence(QKeySequence::Save));
        // Exit uses the literal Ctrl+X rather than a standard key sequence, unlike New, Open and
        // Export.
        QCOMPARE(w.exitAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
        QCOMPARE(w.newAct->statusTip(), QStringLiteral("Create a new KORAVEX statistics file"));
        QCOMPARE(w.openAct->statusTip(), QStringLiteral("Open an existing KORAVEX file"));
        // Status tips are compared as literal strings, so any change to the window's wording must
        // be mirrored here.
        QCOMPARE(w.exportAct->statusTip(), QStringLiteral("Save the tabel to disk"));
        QCOMPARE(w.exitAct->statusTip(), QStringLiteral("Exit the application"));
        QCOMPARE(w.loginAct->statusTip(), QStringLiteral("Change the permission."));
        QCOMPARE(w.connectAct->statusTip(), QStringLiteral("Connect to the device."));
        QCOMPARE(w.developAct->statusTip(), QStringLiteral("Development mode"));
        QVERIFY(w.aboutAct->statusTip().isEmpty());
        QVERIFY(w.exportAct->isEnabled());
        QVERIFY(w.statusLabel && w.statusLabel->text().isEmpty());
    }

    // Export is expected on the four data pages and off on Report and Exchange.
    void exportFollowsTheTab_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("exportEnabled");
        QTest::newRow("Record") << 0 << true;
        QTest::newRow("User") << 1 << true;
        QTest::newRow("Program") << 2 << true;
        QTest::newRow("Plan") << 3 << true;
        QTest::newRow("Report") << 4 << false;
        QTest::newRow("Exchange") << 5 << false;
    }

    void exportFollowsTheTab()
    {
        QFETCH(int, index);
        QFETCH(bool, exportEnabled);
        // Start from the opposite state so that the switch itself must set it.
        window->tabs->setCurrentIndex(exportEnabled ? 4 : 3);
        QCOMPARE(window->exportAct->isEnabled(), !exportEnabled);
        window->tabs->setCurrentIndex(index);
        QCOMPARE(window->tabs->currentIndex(), index);
        QCOMPARE(window->exportAct->isEnabled(), exportEnabled);
    }

    void incompleteRowHoldsItsTab_data()
    {
        QTest::addColumn<int>("incompletePage");  // 1 user, 2 program
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("exportEnabled");
        QTest::newRow("user row, to Record") << 1 << 0 << 1 << true;
        QTest::newRow("user row, to Report") << 1 << 4 << 1 << true;
        QTest::newRow("program row, to Plan") << 2 << 3 << 2 << true;
        QTest::newRow("program row, to Exchange") << 2 << 5 << 2 << true;
    }

    // A page marked invalid refuses to be left. The index stays on that page, and export stays
    // enabled even when the target is Report or Exchange, because no switch took place.
    void incompleteRowHoldsItsTab()
    {
        QFETCH(int, incompletePage);
        QFETCH(int, target);
        QFETCH(int, expected);
        QFETCH(bool, exportEnabled);
        // The switch onto the page happens while it is still valid, so it is accepted.
        window->tabs->setCurrentIndex(incompletePage);
        if (incompletePage == 1)
            window->userPage->valid = false;
        else
            window->programPage->valid = false;
        window->tabs->setCurrentIndex(target);
        QCOMPARE(window->tabs->currentIndex(), expected);
        QCOMPARE(window->exportAct->isEnabled(), exportEnabled);
        // Once both pages are valid again, the same switch must succeed. This shows the flag alone
        // held the tab.
        window->userPage->valid = true;
        window->programPage->valid = true;
        window->tabs->setCurrentIndex(target);
        QCOMPARE(window->tabs->currentIndex(), target);
    }

    void closeRefusedWhileARowIsIncomplete_data()
    {
        QTest::addColumn<bool>("userValid");
        QTest::addColumn<bool>("programValid");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("both complete") << true << true << true;
        QTest::newRow("user incomplete") << false << true << false;
        QTest::newRow("program incomplete") << true << false << false;
    }

    // Sends a close event straight to the window. The close is accepted only when both pages are
    // valid.
    void closeRefusedWhileARowIsIncomplete()
    {
        QFETCH(bool, userValid);
        QFETCH(bool, programValid);
        QFETCH(bool, accepted);
        window->userPage->valid = userValid;
        window->programPage->valid = programValid;
        // A freshly constructed QCloseEvent is already accepted, so a refusal shows only if the
        // window ignores it.
        QCloseEvent event;
        QCoreApplication::sendEvent(window.get(), &event);
        QCOMPARE(event.isAccepted(), accepted);
        // Validity is restored so that the later destruction in cleanup sees complete pages.
        window->userPage->valid = true;
        window->programPage->valid = true;
    }

    // Codes 0, 1 and 2 map to words. Every other code, including negative values and 255, must
    // give an empty string.
    void resultWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("word");
        QTest::newRow("pass") << 0 << "Pass";
        QTest::newRow("caution") << 1 << "Caution";
        QTest::newRow("fail") << 2 << "Fail";
        QTest::newRow("3") << 3 << "";
        QTest::newRow("-1") << -1 << "";
        QTest::newRow("255") << 255 << "";
    }

    void resultWords()
    {
        QFETCH(int, code);
        QFETCH(QString, word);
        QCOMPARE(MainWindow::resultText(code), word);
    }

    void siteNameFromTheOptionMenu()
    {
        QCOMPARE(window->siteNameAct->text(), QStringLiteral("Site name..."));
        QVERIFY(window->optionMenu->actions().contains(window->siteNameAct));
        QString shown;
        // Builds one dialog handler. It declines any widget that is not an input dialog with a
        // line edit. Otherwise it records the prefilled text in shown, selects all, types the
        // replacement and presses the given key. shown is captured by reference, while typed and
        // key are captured by value because the inner lambda outlives this call.
        auto answer = [&](const QString &typed, int key) {
            return [&shown, typed, key](QWidget *w) {
                auto *dialog = qobject_cast<QInputDialog *>(w);
                auto *edit = dialog ? dialog->findChild<QLineEdit *>() : nullptr;
                if (!edit)
                    return false;
                shown = edit->text();
                edit->selectAll();
                QTest::keyClicks(edit, typed);
                QTest::keyClick(edit, Qt::Key(key));
                return true;
            };
        };
        {
            DialogAnswerer answers;
            answers.then(answer(QStringLiteral("Plant 3 North"), Qt::Key_Return));
            window->siteNameAct->trigger();
            QVERIFY(answers.waitDone());
            // seen() keeps each answered dialog, so the first entry's title identifies which
            // dialog the action opened.
            QCOMPARE(answers.seen().at(0).title, QStringLiteral("Site name"));
        }
        // No name was stored yet, so the dialog opened empty.
        QCOMPARE(shown, QString());
        // Return accepted the typed text, and the name is now read back from the settings in the
        // test directory.
        QCOMPARE(AppSettings::siteName(data->path()), QStringLiteral("Plant 3 North"));
        // Escape keeps the name; the dialog offered the one stored.
        {
            DialogAnswerer answers;
            answers.then(answer(QStringLiteral("Other"), Qt::Key_Escape));
            window->siteNameAct->trigger();
            QVERIFY(answers.waitDone());
        }
        // The second dialog was prefilled with the stored name. Escape cancelled it, so the typed
        // "Other" was discarded.
        QCOMPARE(shown, QStringLiteral("Plant 3 North"));
        QCOMPARE(AppSettings::siteName(data->path()), QStringLiteral("Plant 3 North"));
    }

    void openCancelledChangesNothing()
    {
        DialogAnswerer answers;
        // Rejecting the file dialog plays the user pressing Cancel.
        answers.then([](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            dialog->reject();
            return true;
        });
        // The non-native dialog is what a headless run can answer.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // Called directly rather than through the action. After the cancel, the window must still
        // be on the Record tab.
        window->openFile();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Open a statistics file"));
        QCOMPARE(window->tabs->currentIndex(), 0);
    }

    // comConnected switches the status message and the connect action's text and tip. Passing
    // false restores the texts that actionsMenusAndToolBars expects at start.
    void connectionTexts()
    {
        MainWindow &w = *window;
        w.comConnected(true);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Connected."));
        QCOMPARE(w.connectAct->text(), QStringLiteral("Disconnect..."));
        QCOMPARE(w.connectAct->statusTip(), QStringLiteral("Disconnect the connection from device."));
        w.comConnected(false);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Disconnected."));
        QCOMPARE(w.connectAct->text(), QStringLiteral("Connect..."));
        QCOMPARE(w.connectAct->statusTip(), QStringLiteral("Connect to the device."));
    }
};

// QTEST_MAIN creates the application object that widgets need and runs each private slot as a
// test. init and cleanup run around every test, and each _data function supplies its test's rows.
QTEST_MAIN(TestAppMainWindow)
#include "test_app_mainwindow.moc"

// Deleting a sub-folder from the report list takes what the list showed in it, the statistics
// files, and nothing else; a folder still holding other files stays, and the user is told.
#include "reports/reportedit.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>
#include <QtTest>

namespace {

void writeFile(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[General]\nvbox=0\n");
}

// Every file and folder under dir, relative to it, sorted.
QStringList contents(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

}

class TestReportsFolders : public QObject
{
    Q_OBJECT

private slots:
    void deletingAFolder_data()
    {
        QTest::addColumn<QStringList>("files");   // under the folder "older" of the report folder
        QTest::addColumn<QStringList>("left");    // what the report folder holds afterwards
        QTest::addColumn<bool>("told");

        QTest::newRow("statistics files only")
            << QStringList({"older/A.sta", "older/B.sta", "older/2023/C.sta"}) << QStringList({"keep.sta"}) << false;
        QTest::newRow("empty folder") << QStringList() << QStringList({"keep.sta"}) << false;
        QTest::newRow("other files kept")
            << QStringList({"older/A.sta", "older/notes.txt", "older/2023/C.sta", "older/2024/D.sta",
                            "older/2024/photo.png"})
            << QStringList({"keep.sta", "older", "older/2024", "older/2024/photo.png", "older/notes.txt"}) << true;
        QTest::newRow("hidden files are not shown, so not deleted")
            << QStringList({"older/A.sta", "older/.draft.sta", "older/.cache/E.sta"})
            << QStringList({"keep.sta", "older", "older/.cache", "older/.cache/E.sta", "older/.draft.sta"}) << true;
        QTest::newRow("other spelling of the extension")
            << QStringList({"older/A.sta", "older/B.STA"}) << QStringList({"keep.sta", "older", "older/B.STA"})
            << true;
    }

    void deletingAFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, left);
        QFETCH(bool, told);
        TestDataDir data;
        const QString dir = data.filePath(QStringLiteral("report/"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("older")));
        writeFile(dir + QStringLiteral("keep.sta"));
        for (const QString &file : files)
            writeFile(dir + file);

        ReportEdit page;
        page.setReportDir(dir);
        QModelIndex older;
        QTRY_VERIFY((older = page.model->index(dir + QStringLiteral("older"))).isValid());
        page.view->setCurrentIndex(older);

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        if (told)
            answers.pressMessageBox(QMessageBox::Ok);
        page.removeReport();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), told ? 2 : 1);
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Delete the selected items?"));
        if (told) {
            QCOMPARE(answers.seen().at(1).title, QStringLiteral("Delete"));
            QCOMPARE(answers.seen().at(1).text,
                     QStringLiteral("The folder %1 was kept because it holds other files.")
                         .arg(QDir::toNativeSeparators(dir + QStringLiteral("older"))));
        }
        QCOMPARE(contents(dir), left);
    }

    void aLinkedFolderIsNotFollowed()
    {
        TestDataDir data;
        const QString dir = data.filePath(QStringLiteral("report/"));
        const QString elsewhere = data.filePath(QStringLiteral("elsewhere/"));
        writeFile(elsewhere + QStringLiteral("F.sta"));
        writeFile(dir + QStringLiteral("older/A.sta"));
        QVERIFY(QFile::link(elsewhere, dir + QStringLiteral("older/linked")));

        ReportEdit page;
        page.setReportDir(dir);
        QModelIndex older;
        QTRY_VERIFY((older = page.model->index(dir + QStringLiteral("older"))).isValid());
        page.view->setCurrentIndex(older);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        page.removeReport();
        QVERIFY(answers.waitDone());
        QVERIFY(QFile::exists(elsewhere + QStringLiteral("F.sta")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("older/A.sta")));
        QVERIFY(QFileInfo(dir + QStringLiteral("older/linked")).isSymLink());
    }
};

QTEST_MAIN(TestReportsFolders)
#include "test_reports_folders.moc"

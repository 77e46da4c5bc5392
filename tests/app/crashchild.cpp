// The program the crash tests kill: the main window with the real engine, pages and database,
// driven through one long change that prints "started" when it begins and "done" when it ended.
//   koravex_crashchild sync <records> <seed>   synchronise with a simulated meter, answer yes
//                                              to the clearing question
//   koravex_crashchild delete <rows>           delete the first rows of the record page
//   koravex_crashchild programs <rows>         remove the first programs (the plans follow)
// The data folder is the one KORAVEX_DATA_DIR names.
#include "crashchild.h"

#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/framecodec.h"
#include "device/portfactory.h"
#include "editors/celltableview.h"
#include "editors/programedit.h"
#include "records/recordmanage.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QString dataFile(const char *name)
{
    return QDir(qEnvironmentVariable("KORAVEX_DATA_DIR")).filePath(QString::fromLatin1(name));
}

// How many of records a second connection finds committed in data.db: what a crash right now
// would leave.
int committedOf(const QList<MeterRecord> &records, quint32 meterIndex)
{
    sqlite3 *db = nullptr;
    const QByteArray path = dataFile("data.db").toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *find = nullptr;
    sqlite3_prepare_v2(db, "select 1 from value where vindex = ?1 and TestDate = ?2 and TestTime = ?3", -1, &find,
                       nullptr);
    int found = 0;
    for (const MeterRecord &r : records) {
        const QByteArray date = r.time.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        const QByteArray time = r.time.time().toString(QStringLiteral("hh:mm:ss")).toLatin1();
        sqlite3_bind_int64(find, 1, meterIndex);
        sqlite3_bind_text(find, 2, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(find, 3, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(find) == SQLITE_ROW)
            ++found;
        sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    sqlite3_close(db);
    return found;
}

// The port to the simulated meter, watching for the command that clears it: before the meter
// sees it, the state file records how many of its records were durable.
class WatchingPort : public HidPort
{
public:
    WatchingPort(std::shared_ptr<SimulatedMeter> meter, QList<MeterRecord> held)
        : meter(meter), inner(std::make_unique<SimulatedPort>(meter)), held(std::move(held))
    {
    }
    bool open() override { return inner->open(); }
    int read(unsigned char *buffer, std::size_t length, int timeoutMs) override
    {
        return inner->read(buffer, length, timeoutMs);
    }
    int write(const unsigned char *data, std::size_t length) override
    {
        const QByteArray report(reinterpret_cast<const char *>(data), qsizetype(length));
        const FrameCodec::Parsed frame = FrameCodec::parse(report.mid(1));
        if (frame.valid && frame.type == FrameCodec::UserDownload && frame.addition == 1) {
            const QByteArray line = "clear " + QByteArray::number(committedOf(held, meter->indexNumber())) + ' '
                + QByteArray::number(held.size()) + '\n';
            QFile state(dataFile(CrashChild::meterStateFile));
            if (state.open(QIODevice::Append)) {
                state.write(line);
                state.flush();
                ::fsync(state.handle());
            }
            held.clear();
        }
        return inner->write(data, length);
    }
    void close() override { inner->close(); }

private:
    std::shared_ptr<SimulatedMeter> meter;
    std::unique_ptr<HidPort> inner;
    QList<MeterRecord> held;
};

int synchronise(int count, quint32 seed)
{
    auto meter = std::make_shared<SimulatedMeter>();
    // About the pace of the USB link (3 records per round trip of a few milliseconds), so that
    // the upload lasts long enough to be killed anywhere in it.
    meter->setLatency(1);
    QList<MeterRecord> records = CrashChild::meterRecords(count, seed);
    if (QFile::exists(dataFile(CrashChild::meterStateFile)))
        records.clear();
    meter->setRecords(records);
    PortFactory::setFactory([meter, records] { return std::make_unique<WatchingPort>(meter, records); });

    MainWindow window;
    if (!window.startOk)
        return 3;
    window.show();
    window.connectAct->trigger();
    ComExchange *engine = window.exchangePage;
    if (!QTest::qWaitFor([engine] { return engine->connected; }, 10000))
        return 4;
    DialogAnswerer answers;
    answers.confirmingSetupReplacement();
    answers.pressMessageBox(QMessageBox::Yes);
    say("started");
    // Returns once the synchronisation, the clearing question and the download have ended.
    engine->syncButton->click();
    if (answers.pending() != 0 || engine->progress)
        return 5;
    say("done");
    return 0;
}

int deleteRecords(int rows)
{
    MainWindow window;
    if (!window.startOk)
        return 3;
    window.show();
    RecordManage *page = window.recordPage;
    page->recordModel->privilege = 1;
    while (page->recordModel->canFetchMore())
        page->recordModel->fetchMore();
    if (page->recordModel->rowCount() < rows)
        return 4;
    page->recordView->selectionModel()->select(
        QItemSelection(page->recordModel->index(0, 0), page->recordModel->index(rows - 1, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    DialogAnswerer answers;
    answers.confirmingSetupReplacement();
    answers.pressMessageBox(QMessageBox::Yes);
    say("started");
    page->deleteData();
    if (answers.pending() != 0)
        return 5;
    say("done");
    return 0;
}

int removePrograms(int rows)
{
    MainWindow window;
    if (!window.startOk)
        return 3;
    window.show();
    window.tabs->setCurrentIndex(2);
    ProgramEdit *page = window.programPage;
    QAbstractItemModel *model = page->view()->model();
    if (model->rowCount() < rows)
        return 4;
    page->view()->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(rows - 1, 0)),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    DialogAnswerer answers;
    answers.confirmingSetupReplacement();
    answers.pressMessageBox(QMessageBox::Yes);
    say("started");
    page->removeButton()->click();
    if (answers.pending() != 0)
        return 5;
    say("done");
    return 0;
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Startup::configureApplication();
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("sync") && args.size() == 4)
        return synchronise(args.at(2).toInt(), args.at(3).toUInt());
    if (mode == QLatin1String("delete") && args.size() == 3)
        return deleteRecords(args.at(2).toInt());
    if (mode == QLatin1String("programs") && args.size() == 3)
        return removePrograms(args.at(2).toInt());
    std::fprintf(stderr, "usage: koravex_crashchild sync <records> <seed> | delete <rows> | programs <rows>\n");
    return 2;
}

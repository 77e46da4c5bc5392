// Any bytes as a run of 64-byte input reports reaching the protocol engine over an open link, in
// the middle of a synchronisation or with none running: whatever the meter sends, the engine
// must neither crash nor store a record it did not decode from a whole, valid frame. Boxes the
// engine shows are answered as an operator would, with No; nothing is written back to a meter.
#include "device/comexchange.h"
#include "device/framecodec.h"
#include "device/portfactory.h"
#include "fuzzcheck.h"
#include "store/installation.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// A link on which nothing arrives and every write goes through.
class SilentPort : public HidPort
{
public:
    bool open() override { return true; }
    int read(unsigned char *, std::size_t, int timeoutMs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin(timeoutMs, 50)));
        return 0;
    }
    int write(const unsigned char *, std::size_t length) override { return int(length); }
    void close() override {}
};

ComExchange *engine = nullptr;
// Prepared once: compiling a statement on the record table (with the triggers that keep its
// per-day counts) cost more than everything the engine does with an input.
QSqlQuery *countRecords = nullptr;
QSqlQuery *clearRecords = nullptr;

int storedRecords()
{
    if (!countRecords->exec() || !countRecords->next())
        return -1;
    const int n = countRecords->value(0).toInt();
    countRecords->finish();
    return n;
}

}

static QApplication *application = nullptr;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the SQL and font statics it would touch are gone by then.
    application = new QApplication(*argc, *argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    FUZZ_CHECK(db.open());
    for (const QString &statement : Installation::schemaStatements())
        FUZZ_CHECK(QSqlQuery(db).exec(statement));
    countRecords = new QSqlQuery(db);
    FUZZ_CHECK(countRecords->prepare(QStringLiteral("select count(*) from value")));
    clearRecords = new QSqlQuery(db);
    FUZZ_CHECK(clearRecords->prepare(QStringLiteral("delete from value")));
    PortFactory::setFactory([] { return std::make_unique<SilentPort>(); });
    engine = new ComExchange;
    engine->loadTemplate(QStringLiteral("en"));
    FUZZ_CHECK(engine->comOpen());

    // Any box the engine opens is closed as soon as its own event loop runs.
    auto *answer = new QTimer(engine);
    answer->setInterval(0);
    QObject::connect(answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(QMessageBox::No);
    });
    answer->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: whether a synchronisation is running (its dialog is there, not run), and
    // what the engine last asked for.
    const quint8 mode = bytes[0];
    const QByteArray input(reinterpret_cast<const char *>(bytes + 1), qsizetype(size - 1));
    // A disconnect frame of the previous input closed the link.
    if (!engine->isPortOpen())
        FUZZ_CHECK(engine->comOpen());
    FUZZ_CHECK(clearRecords->exec());
    engine->rxData.clear();
    engine->cmdType = quint8(0x30 + (mode >> 4) % 0x13);
    if (mode & 1) {
        if (!engine->progress)
            engine->progress = new QProgressDialog(engine);
        engine->progress->setMaximum(1000);
    } else {
        delete engine->progress;
        engine->progress = nullptr;
    }

    // Records that could come from the reports: whole 18-byte records of valid record frames.
    int decodable = 0;
    for (qsizetype at = 0; at < input.size(); at += FrameCodec::reportSize) {
        const QByteArray report = input.mid(at, FrameCodec::reportSize);
        const FrameCodec::Parsed frame = FrameCodec::parse(report);
        if (frame.valid && frame.type == FrameCodec::Records && frame.addition == 0)
            decodable += int(frame.data.size());
        engine->serialThreadData(report);
    }
    const int stored = storedRecords();
    FUZZ_CHECK(stored >= 0);
    // Bytes of record data can combine across frames only into as many records as they hold.
    FUZZ_CHECK(stored * 18 <= decodable);
    engine->replyTimer->stop();
    return 0;
}

// Any texts typed into the record page's three filter boxes: the filter the page builds must be
// one read-only condition that parses, changes no table, and finds a record holding exactly the
// typed texts. Checked on an in-memory database of the installation's schema with SQLite's
// authorizer watching every action of the statement.
#include "fuzzcheck.h"
#include "records/recordmanage.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdint>
#include <memory>
#include <sqlite3.h>

namespace {

sqlite3 *check = nullptr;
sqlite3_stmt *insert = nullptr;
// Prepared once: compiling a deletion on the record table (and its triggers) for every input
// cost more than the page's own work.
sqlite3_stmt *clearRecords = nullptr;
RecordManage *page = nullptr;
bool forbiddenAction = false;
// The authorizer stays installed (installing one expires every prepared statement of the
// connection); it judges only while the filter's statement is prepared.
bool watching = false;

int onlyReading(void *, int action, const char *, const char *, const char *, const char *)
{
    if (watching && action != SQLITE_SELECT && action != SQLITE_READ && action != SQLITE_FUNCTION) {
        forbiddenAction = true;
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

void createSchema(sqlite3 *db)
{
    for (const QString &statement : Installation::schemaStatements()) {
        const QByteArray sql = statement.toUtf8();
        FUZZ_CHECK(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK);
    }
}

// The input split at its first two zero bytes into location, plan and user, as UTF-8.
QStringList texts(const QByteArray &input)
{
    QStringList parts;
    qsizetype from = 0;
    for (int i = 0; i < 2; ++i) {
        const qsizetype zero = input.indexOf('\0', from);
        if (zero < 0)
            break;
        parts << QString::fromUtf8(input.mid(from, zero - from));
        from = zero + 1;
    }
    parts << QString::fromUtf8(input.mid(from));
    while (parts.size() < 3)
        parts << QString();
    return parts;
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
    page = new RecordManage;
    page->setLanguage(QStringLiteral("en"));
    page->startDateEdit->setDate(QDate(2020, 1, 1));
    page->endDateEdit->setDate(QDate(2030, 12, 31));

    FUZZ_CHECK(sqlite3_open_v2(":memory:", &check, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK);
    createSchema(check);
    FUZZ_CHECK(sqlite3_prepare_v2(check,
                                  "insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                  "Lower_ID, Upper_ID, TestTime, TestDate) "
                                  "values (1, ?1, ?2, 1, ?3, 's', 0, 1, 0, 0, '08:00:00', '2025-06-01')",
                                  -1, &insert, nullptr)
               == SQLITE_OK);
    FUZZ_CHECK(sqlite3_prepare_v2(check, "delete from value", -1, &clearRecords, nullptr) == SQLITE_OK);
    sqlite3_set_authorizer(check, onlyReading, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QStringList typed = texts(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size)));
    QComboBox *boxes[] = {page->locationFilter, page->planFilter, page->userFilter};
    for (int i = 0; i < 3; ++i) {
        const QSignalBlocker quiet(boxes[i]);
        boxes[i]->setEditText(typed.at(i));
    }
    page->onFilterEdited(typed.at(0));
    // The model ran the statement on the page's own connection.
    FUZZ_CHECK(!page->recordModel->lastError().isValid());

    const QString filter = page->recordModel->filter();
    FUZZ_CHECK(!filter.isEmpty());
    // Exactly the texts the boxes hold (a box may refuse part of what was typed).
    const QString location = page->locationFilter->currentText();
    const QString plan = page->planFilter->currentText();
    const QString user = page->userFilter->currentText();

    FUZZ_CHECK(sqlite3_step(clearRecords) == SQLITE_DONE);
    sqlite3_reset(clearRecords);
    const QByteArray u = user.toUtf8();
    const QByteArray p = plan.toUtf8();
    const QByteArray l = location.toUtf8();
    sqlite3_bind_text(insert, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, p.constData(), int(p.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, l.constData(), int(l.size()), SQLITE_TRANSIENT);
    FUZZ_CHECK(sqlite3_step(insert) == SQLITE_DONE);
    sqlite3_reset(insert);

    const QByteArray sql = QStringLiteral("select count(*) from value where ").toUtf8() + filter.toUtf8();
    watching = true;
    forbiddenAction = false;
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int prepared = sqlite3_prepare_v2(check, sql.constData(), int(sql.size()), &statement, &tail);
    if (prepared != SQLITE_OK)
        std::fprintf(stderr, "filter does not parse: %s\n%s\n", sqlite3_errmsg(check), sql.constData());
    FUZZ_CHECK(prepared == SQLITE_OK && statement);
    // One statement, nothing after it.
    FUZZ_CHECK(QByteArray(tail).trimmed().isEmpty());
    FUZZ_CHECK(sqlite3_stmt_readonly(statement));
    FUZZ_CHECK(sqlite3_step(statement) == SQLITE_ROW);
    const int found = sqlite3_column_int(statement, 0);
    FUZZ_CHECK(sqlite3_step(statement) == SQLITE_DONE);
    sqlite3_finalize(statement);
    watching = false;
    FUZZ_CHECK(!forbiddenAction);
    // A quote, a backslash or a wildcard typed is a character of the text: the record holding
    // the very texts is found (unless the plan column's integer affinity turned the text into
    // another number, " 7" into 7, which no record from the meter holds anyway).
    sqlite3_stmt *stored = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(check, "select cast(PlanName as text) = ?1 from value", -1, &stored, nullptr)
               == SQLITE_OK);
    sqlite3_bind_text(stored, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
    FUZZ_CHECK(sqlite3_step(stored) == SQLITE_ROW);
    const bool planKept = sqlite3_column_int(stored, 0) == 1;
    sqlite3_finalize(stored);
    // A zero character cannot be part of a statement's text, so the filter leaves it out; no
    // record the meter sends holds one (its texts end there).
    const bool zeroTyped = location.contains(QChar(0)) || plan.contains(QChar(0)) || user.contains(QChar(0));
    if (planKept && !zeroTyped)
        FUZZ_CHECK(found == 1);
    return 0;
}

#include "sqlitedirect.h"

#include "platform.h"

#include <QMetaObject>
#include <QSqlDriver>
#include <QVariant>


namespace SqliteDirect {

bool runsOnLinkedLibrary(const QMetaObject *driverClass)
{
    // The class's meta-object is data of the shared object that holds the driver's code. Looking
    // the symbol up from that object finds what its own calls bind to: the shared SQLite library
    // it depends on, or a copy of its own, or nothing when such a copy is hidden. Without a way to
    // tell, the handle is never shared.
    return driverClass
        && Platform::objectBindsSymbolTo(driverClass, "sqlite3_prepare_v2",
                                         reinterpret_cast<const void *>(&sqlite3_prepare_v2));
}

QString sharedFile(const QSqlDatabase &db)
{
    const QString file = db.databaseName();
    if (file.isEmpty() || file == QLatin1String(":memory:") || file.startsWith(QLatin1String("file:"))
        || !handle(db))
        return QString();
    return file;
}

sqlite3 *handle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    if (!runsOnLinkedLibrary(db.driver()->metaObject()))
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

}

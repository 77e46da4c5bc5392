#include "sqlitedirect.h"

#include <QMetaObject>
#include <QSqlDriver>
#include <QVariant>

#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
#include <dlfcn.h>
#endif

namespace SqliteDirect {

bool runsOnLinkedLibrary(const QMetaObject *driverClass)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    if (!driverClass)
        return false;
    // The class's meta-object is data of the shared object that holds the driver's code. Looking
    // the symbol up from that object finds what its own calls bind to: the shared SQLite library
    // it depends on, or a copy of its own, or nothing when such a copy is hidden.
    Dl_info info{};
    if (!dladdr(driverClass, &info) || !info.dli_fname || !*info.dli_fname)
        return false;
    void *object = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!object)
        return false;
    void *theirs = dlsym(object, "sqlite3_prepare_v2");
    dlclose(object);
    return theirs && theirs == reinterpret_cast<void *>(&sqlite3_prepare_v2);
#else
    // Without a way to tell, the handle is never shared.
    Q_UNUSED(driverClass);
    return false;
#endif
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

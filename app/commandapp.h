#pragma once
#include "store/appsettings.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

// What a command-line command without a window runs in: the application object and the data
// folder's language, so its messages read as the window's would.
class CommandApp
{
public:
    CommandApp(int &argc, char **argv)
        : app(argc, argv)
    {
        QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
        dataDir = Paths::dataFolder();
        if (AppSettings::language(dataDir) == QLatin1String("cn") && translator.load(QStringLiteral(":zh_CN.qm")))
            QCoreApplication::installTranslator(&translator);
    }

    QString dataDir;

private:
    QCoreApplication app;
    QTranslator translator;
};

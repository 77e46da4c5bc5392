#include "startup.h"

#include "store/installation.h"
#include "store/paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>

namespace Startup {

void configureApplication()
{
    // Plug-ins beside the installed program only, never from the current directory.
    QCoreApplication::addLibraryPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../plugins")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon_atp")));
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.13"));
}

int runCommandLineMode(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--provision") == 0) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
            const QString dir = Paths::dataFolder();
            QString error;
            if (!Installation::provision(dir, &error)) {
                std::fprintf(stderr, "koravex: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("%s\n", qPrintable(QDir::toNativeSeparators(dir)));
            return 0;
        }
    }
    return -1;
}

}

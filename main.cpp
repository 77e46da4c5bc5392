#include "app/mainwindow.h"
#include "app/startup.h"
#include "device/portfactory.h"
#include "device/simulatedmeter.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    const int modeResult = Startup::runCommandLineMode(argc, argv);
    if (modeResult >= 0)
        return modeResult;

    QApplication app(argc, argv);
    Startup::configureApplication();
    // The meter is chosen once, before any window talks to it.
    if (QCoreApplication::arguments().contains(QStringLiteral("--simulated-meter")))
        PortFactory::useSimulatedMeter(std::make_shared<SimulatedMeter>());

    int result = 0;
    {
        MainWindow window;
        if (window.startOk) {
            // Without a window manager (a bare X server) maximising is only a hint; start at the
            // screen's size so the window fills it either way.
            if (const QScreen *screen = window.screen())
                window.setGeometry(screen->availableGeometry());
            window.showMaximized();
            result = app.exec();
        }
    }
    return result;
}

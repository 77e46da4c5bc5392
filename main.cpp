#include "app/mainwindow.h"
#include "app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const int modeResult = Startup::runCommandLineMode(argc, argv);
    if (modeResult >= 0)
        return modeResult;

    QApplication app(argc, argv);
    Startup::configureApplication();

    int result = 0;
    {
        MainWindow window;
        if (window.startOk) {
            window.showMaximized();
            result = app.exec();
        }
    }
    return result;
}

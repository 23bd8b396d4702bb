// The desktop program: owns the process, the application object and the main
// window, and forwards the files that the desktop asks it to open.

#include "app_delegate.h"
#include "file_open_events.h"
#include "main_window.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "single_instance.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QApplication>
#include <QIcon>
#include <optional>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    saku::prepareApplication(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/jp.sakumoru.manager-256.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("jp.sakumoru.manager"));

    saku::host::AppDelegate delegate;
    saku::host::FileOpenEvents fileOpenEvents(delegate);
    app.installEventFilter(&fileOpenEvents);

    // A second start for the same data directory gives its files to the
    // running program and ends.
    const QStringList arguments = QCoreApplication::arguments();
    saku::host::SingleInstance instance(saku::host::SingleInstance::serverName(saku::Store::chooseDataDirectory()));
    if (instance.handOver(arguments.mid(1))) return 0;
    // Without the socket the program still runs; the data directory's lock
    // keeps a second writer away.
    instance.listen();

    saku::host::MainWindow window(delegate, saku::fileChannel());
    QObject::connect(&instance, &saku::host::SingleInstance::filesReceived, &window,
                     [&delegate, &window](const QStringList& paths) {
                         if (!paths.isEmpty()) delegate.openFiles(paths);
                         window.bringToFront();
                     });
    // More files than one import takes: refused, and said so in the window
    // (once it exists).
    std::optional<qsizetype> refusedBeforeStart;
    const auto refuse = [&window](qsizetype count) {
        window.view().app()->shell().snack(saku::tooManyFilesMessage(count));
        window.bringToFront();
    };
    QObject::connect(&instance, &saku::host::SingleInstance::tooManyFiles, &window,
                     [&window, &refusedBeforeStart, refuse](qsizetype count) {
                         if (window.view().app())
                             refuse(count);
                         else
                             refusedBeforeStart = count;
                     });
    if (!window.view().start(arguments)) return 1;
    window.restoreWindowState();
    window.show();
    window.view().afterShown();
    if (refusedBeforeStart) refuse(*refusedBeforeStart);
    return app.exec();
}

#pragma once

// Entry of the application library and the application's top-level window.

#include <QStringList>
#include <QWidget>

namespace saku {

class MethodChannel;
class Shell;
class Store;

// Starts the application: fonts, theme, the store, the main window and the
// event loop. Returns the process exit code.
int runApplication(int argc, char** argv);

// Report packages named on the command line: the arguments whose lower-case
// form ends with ".saku", in their order (the program name excluded).
QStringList startupFiles(const QStringList& arguments);

// Folder of the bundled assets: next to the program, one or two levels up,
// else the folder of the source tree. Empty when none holds the fonts.
QString findAssetsDir(const QString& applicationDir);

// Registers the bundled Noto Sans JP fonts and makes them the application
// font. False when they could not be loaded (the default font stays).
bool installBundledFonts();

// The application window: title, colours, and the main window frame.
class App : public QWidget {
    Q_OBJECT
public:
    App(Store& store, QStringList startupFiles, MethodChannel& channel,
        QWidget* parent = nullptr);

    Shell& shell() { return *shell_; }

private:
    Shell* shell_;
};

}  // namespace saku

#pragma once

// Entry of the application library and the application's top-level window.

#include <QStringList>
#include <QWidget>
#include <memory>

class QApplication;
#include <functional>

namespace saku {

class MethodChannel;
class Shell;
class Store;

// Process-wide set-up of the application object: its name, the bundled
// fonts and the theme. Call once, before any window exists.
void prepareApplication(QApplication& app);

// Loads the store from `root` (the chosen data directory when empty), from
// the database server the data directory is pointed at when it is (see
// chosenDatabase). When the lock names another computer, `askTakeOver` gets
// the message and says whether to take the lock over; with yes the lock is
// removed and loading tried once more. When the database server cannot be
// reached, `askRetry` gets the message and says whether to try again (the
// choice of the server is read anew each time); without it, or with no,
// the DatabaseUnavailableError is thrown. Throws what Store::load throws.
// With `progress` the data file is read on a worker thread that reports its
// progress, and the automatic backup is left to the caller
// (Store::backupIfDue).
void loadStore(Store& store, const QString& root, const std::function<bool(const QString& message)>& askTakeOver,
               const std::function<void(int64_t done, int64_t total)>& progress = {},
               const std::function<bool(const QString& message)>& askRetry = {});

// Report packages named on the command line: the arguments whose lower-case
// form ends with ".saku", in their order (the program name excluded).
QStringList startupFiles(const QStringList& arguments);

// Registers the bundled Noto Sans JP fonts and makes them the application
// font. False when they could not be loaded (the default font stays).
bool installBundledFonts();

// Loads Qt's own Japanese texts (standard buttons, file dialogs) from the
// system's Qt translations. False when they are not installed.
bool installJapaneseTranslations();

// The application window: title, colours, and the main window frame.
class App : public QWidget {
    Q_OBJECT
public:
    App(Store& store, QStringList startupFiles, MethodChannel& channel, QWidget* parent = nullptr);

    Shell& shell() { return *shell_; }

private:
    Shell* shell_;
};

// The application's area inside the host's main window. Starting it runs the
// application's entry: the store is loaded, and only then is the main window
// frame built inside it.
class ApplicationView : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationView(MethodChannel& channel, QWidget* parent = nullptr);
    ~ApplicationView() override;

    // Loads the store and builds the main window frame; report packages named
    // in `arguments` (the program name first) are imported after the first
    // frame. A failure is shown in a message box and gives false: the program
    // cannot start. When the database server cannot be reached, a message
    // box offers "再試行" and "終了"; "終了" gives false.
    bool start(const QStringList& arguments);

    // Messages of the start that belong in the shown window (a failed
    // automatic backup). Call once the window is visible.
    void afterShown();

    // Null before a successful start.
    App* app() const { return app_; }
    Store& store() { return *store_; }

private:
    MethodChannel& channel_;
    std::unique_ptr<Store> store_;
    App* app_ = nullptr;
};

}  // namespace saku

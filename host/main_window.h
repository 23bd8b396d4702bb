#pragma once

// The program's main window: its content is the application's view, and its
// size, position and maximised state are kept between starts.

#include <QMainWindow>
#include <QSettings>

namespace saku {
class ApplicationView;
class MethodChannel;
}  // namespace saku

namespace saku::host {

class AppDelegate;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates the application's view as the window's content and gives the
    // file-open channel to the delegate.
    MainWindow(AppDelegate& delegate, saku::MethodChannel& channel, QWidget* parent = nullptr);
    ~MainWindow() override;

    saku::ApplicationView& view() { return *view_; }

    // Size and position of the last run, else 1200 × 800 on the screen;
    // either within the screen's free area.
    void restoreWindowState();
    void saveWindowState();

    // Shows the window in front of the others (after a second start).
    void bringToFront();

    // Where the window state is kept.
    static QSettings settings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fitToScreen();

    saku::ApplicationView* view_;
};

}  // namespace saku::host

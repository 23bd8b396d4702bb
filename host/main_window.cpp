#include "main_window.h"

#include "app_delegate.h"
#include "screens/application.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace saku::host {

namespace {

const QString kGeometryKey = QStringLiteral("mainWindow/geometry");

}  // namespace

MainWindow::MainWindow(AppDelegate& delegate, saku::MethodChannel& channel, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("サクモル！ PC管理"));
    setMinimumSize(640, 480);
    view_ = new saku::ApplicationView(channel, this);
    setCentralWidget(view_);
    // Drops and file dialogs are the frame's own; the channel is the host's.
    delegate.configureFileChannel(channel);
}

MainWindow::~MainWindow() = default;

QSettings MainWindow::settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("jp.sakumoru.manager"),
                     QStringLiteral("SakumoruManager"));
}

void MainWindow::restoreWindowState() {
    QSettings s = settings();
    const QByteArray geometry = s.value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(1200, 800);
    fitToScreen();
}

void MainWindow::fitToScreen() {
    // A first start on a small screen, or a size kept from a larger one: the
    // window never opens larger than the screen's free area, nor outside it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect free = s->availableGeometry();
    const QSize fitted = size().boundedTo(free.size()).expandedTo(minimumSize().boundedTo(free.size()));
    if (fitted != size()) resize(fitted);
    if (!free.contains(QRect(pos(), fitted))) move(free.topLeft());
}

void MainWindow::saveWindowState() {
    QSettings s = settings();
    s.setValue(kGeometryKey, saveGeometry());
    s.sync();
}

void MainWindow::bringToFront() {
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveWindowState();
    QMainWindow::closeEvent(event);
}

}  // namespace saku::host

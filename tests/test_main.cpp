#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#ifdef SAKU_TEST_WIDGETS
#include "screens/application.h"
#include "screens/widgets/theme.h"

#include <QApplication>
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// Tests run in Japan's time zone unless a test changes it, and widget tests on
// the offscreen platform with the program's fonts and theme.
int main(int argc, char** argv) {
    if (!std::getenv("TZ")) setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName("tarvo_saku_manager_tests");
    // Settings the tests write (kept folders, window sizes) go to a folder of
    // their own, never into the user's.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
#ifdef SAKU_TEST_WIDGETS
    QApplication app(argc, argv);
    saku::installBundledFonts();
    saku::theme::apply(app);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}

#pragma once

// The window side that the benchmarks of screens share: the offscreen
// platform unless one is named, the program's fonts and theme, "now" fixed,
// and a store over a temporary data directory.

#include "core/clock.h"
#include "core/datetime.h"
#include "screens/application.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

namespace saku::bench {

class ScreenBench {
public:
    ScreenBench(int& argc, char** argv, const DateTime& now) : platform_(offscreenUnlessNamed()), app_(argc, argv) {
        installBundledFonts();
        theme::apply(app_);
        clock::setFixed(now);
        store.load(tmp_.filePath(QStringLiteral("data")));
    }

private:
    static bool offscreenUnlessNamed() {
        if (std::getenv("QT_QPA_PLATFORM")) return false;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }

    // Declared in the order they are made: the platform before the
    // application, the application before the store.
    [[maybe_unused]] bool platform_;
    QApplication app_;
    QTemporaryDir tmp_;

public:
    Store store;
};

}  // namespace saku::bench

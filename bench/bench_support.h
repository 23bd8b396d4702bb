#pragma once

// Timing of one piece of work in the benchmarks: the best and the median
// wall time of some rounds, and the median processor time of this thread
// (what a busy machine does not inflate), printed against a budget.

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace saku::bench {

struct Figures {
    double best = 0;
    double median = 0;
    double cpuMedian = 0;
};

inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Times `once`; `after` (closing what it opened) and the events it left run
// between the rounds, untimed, as the event loop would run them.
inline Figures measure(int rounds, const std::function<void()>& once, const std::function<void()>& after = {}) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        once();
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (after) after();
        if (QCoreApplication::instance()) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall.front(), wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// One line: the wall times, the processor time and, with a budget, the
// median's share of it.
inline void print(const char* what, const Figures& f, double budgetMs = 0) {
    std::printf("%-52s best %8.2f ms  median %8.2f ms  cpu median %8.2f ms", what, f.best, f.median, f.cpuMedian);
    if (budgetMs > 0) std::printf("  (%.2f × %.0f ms)", f.median / budgetMs, budgetMs);
    std::printf("\n");
}

// The value after "--name" among the "--name value" pairs of the command
// line, or nullptr.
inline const char* option(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; i += 2)
        if (name == argv[i]) return argv[i + 1];
    return nullptr;
}
inline int intOption(int argc, char** argv, std::string_view name, int fallback) {
    const char* value = option(argc, argv, name);
    return value ? std::atoi(value) : fallback;
}

// A new identifier in the form the packages use.
inline QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Random bytes standing in for photos (they do not compress), and the same
// as Base64 text as the packages and originals hold them.
inline QByteArray noise(std::mt19937_64& rng, qsizetype bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(raw.data() + i, &v, size_t(std::min<qsizetype>(8, raw.size() - i)));
    }
    return raw;
}
inline std::string base64Noise(std::mt19937_64& rng, size_t bytes) {
    return noise(rng, qsizetype(bytes)).toBase64().toStdString();
}

}  // namespace saku::bench

/*
 * Keeps one replaceable time source for the whole process behind a mutex and falls back to the
 * system clock while none is set.
 */
#include "core/clock.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace saku::clock {

namespace {

std::mutex sourceMutex;
std::function<DateTime()> source;  // empty: the system clock

DateTime systemNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return DateTime::fromMicros(std::chrono::duration_cast<std::chrono::microseconds>(since).count(), false);
}

}  // namespace

DateTime now() {
    std::function<DateTime()> current;
    {
        // The lock covers only the copy; the source runs after its release, so it may itself call
        // set or now.
        const std::lock_guard lock(sourceMutex);
        current = source;
    }
    return current ? current() : systemNow();
}

void set(std::function<DateTime()> replacement) {
    const std::lock_guard lock(sourceMutex);
    source = std::move(replacement);
}

void setFixed(const DateTime& value) {
    set([value] { return value; });
}

}  // namespace saku::clock

#pragma once

#include "core/datetime.h"

#include <functional>

namespace saku::clock {

// The current local time. Every part of the program asks here, so tests can
// set "now".
DateTime now();

// Replaces the time source (tests); an empty function restores the system clock.
void set(std::function<DateTime()> source);

// Sets a fixed "now" (tests).
void setFixed(const DateTime& value);

}  // namespace saku::clock

#pragma once

// Numbers read where a text is expected ("text form").

#include "json.h"

#include <string>

namespace saku {

// A number value as plain decimal digits: never with an exponent (1e16 gives
// "10000000000000000", 1e-5 gives "0.00001"). Numbers kept as written with
// an exponent beyond ±4000 stay as written. Empty for values that are not
// numbers.
std::string numberText(const Json& v);

}  // namespace saku

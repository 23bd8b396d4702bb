#pragma once

// Numbers read where a text is expected ("text form").

#include "json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace saku {

// A number value as plain decimal digits: never with an exponent (1e16 gives
// "10000000000000000", 1e-5 gives "0.00001"). Numbers kept as written with
// an exponent beyond ±4000 stay as written. Empty for values that are not
// numbers.
std::string numberText(const Json& v);

// A yen amount as office staff type it: half- or full-width digits, an
// optional sign, thousands separators in their places ("18,000", "１８，０００")
// and an optional "円" at the end, blanks around. A blank text is no amount
// (`amount` becomes nullopt); true unless the text is something else, in which
// case `amount` is left as it was.
bool readYenText(const QString& text, std::optional<int64_t>& amount);

}  // namespace saku

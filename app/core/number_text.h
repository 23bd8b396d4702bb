#pragma once

// Numbers read where a text is expected ("text form").

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace saku {

// A yen amount as office staff type it: half- or full-width digits, an
// optional sign, thousands separators in their places ("18,000", "１８，０００")
// and an optional "円" at the end, blanks around. A blank text is no amount
// (`amount` becomes nullopt); true unless the text is something else, in which
// case `amount` is left as it was.
bool readYenText(const QString& text, std::optional<int64_t>& amount);

}  // namespace saku

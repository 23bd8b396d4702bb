#pragma once

// Failure details from the system and the libraries in the words of the
// program: the common ones (missing file, no permission, disk full, not a
// ZIP, damaged archive) in Japanese, anything else as the original text.

#include <QString>

struct zip_error;

namespace saku {

// The text of a system error number (errno).
QString systemErrorText(int errorNumber);

// The text of a ZIP library failure.
QString zipErrorText(zip_error* error);
// The same from the library's error code (no system error behind it).
QString zipErrorText(int zipError);

}  // namespace saku

#pragma once

// Reading the data file with memory close to its size: the top level and
// each report are read as documents of their own, and every report's
// original is kept as its text (see JsonText) instead of as a tree.

#include "core/models.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

namespace saku {

// Called now and then with the bytes read so far and the total.
using ReadProgress = std::function<void(int64_t done, int64_t total)>;

// Reads a data file. Throws JsonParseError when it is not valid JSON,
// DataFormatError when it is not a data set, Error when it cannot be read.
Data readDataFile(const QString& path, const ReadProgress& progress = {});
// The same for a data file's text held in memory.
Data readDataText(std::string_view text, const ReadProgress& progress = {});

}  // namespace saku

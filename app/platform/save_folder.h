#pragma once

#include <QString>

namespace saku {

// The folder that save and open dialogs start in: the user's documents
// folder when it exists, else the home folder (never a path relative to the
// working directory).
QString defaultSaveFolder();

}  // namespace saku

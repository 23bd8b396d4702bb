#include "cli.h"

namespace saku::cli {

// Commands: csv, photo-zip, pdf and bundle.
std::vector<Command> outputCommands() { return {}; }

}  // namespace saku::cli

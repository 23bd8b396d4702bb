#include "cli.h"

namespace saku::cli {

// Commands: import.
std::vector<Command> importCommands() { return {}; }

}  // namespace saku::cli

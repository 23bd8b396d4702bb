#include "cli.h"

namespace saku::cli {

// Commands: holidays.
std::vector<Command> calendarCommands() { return {}; }

}  // namespace saku::cli

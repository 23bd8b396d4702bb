#include "cli.h"

namespace saku::cli {

// Commands: backup, backups and restore.
std::vector<Command> backupCommands() { return {}; }

}  // namespace saku::cli

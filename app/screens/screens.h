#pragma once

namespace saku {

class Shell;

// Installs every destination's screen, the import flow and the start-up
// review steps into the main window.
void installScreens(Shell& shell);

}  // namespace saku

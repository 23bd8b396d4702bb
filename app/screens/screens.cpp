#include "screens/screens.h"

#include "screens/shell.h"

namespace saku {

void installScreens(Shell& shell) {
    // Each feature adds its own line here.
    (void)shell;
}

}  // namespace saku

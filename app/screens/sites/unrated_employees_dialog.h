#pragma once

// "社員単価の未設定実績": the persons that the site detail counts as employees
// without rate, each with the action that settles it (link the name, set a
// rate, fill the current rate into the past records).

#include "core/labor.h"

#include <functional>
#include <vector>

namespace saku {

class ShellContext;

// Lists unratedEmployees over the pairs that `pairs` gives (asked again after
// every action, so a settled person leaves the list) and returns when the
// dialog is closed.
void showUnratedEmployees(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs);

}  // namespace saku

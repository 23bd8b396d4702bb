#pragma once

// Start-up review steps: screens opened after "ready" when the review
// variables of the environment ask for them, one after another.

#include <functional>
#include <vector>

namespace saku {

class Shell;
class ShellContext;

// One step: runs to its end (a dialog it opens has closed) before the next.
using ReviewStep = std::function<void(ShellContext&)>;

// The steps in their order of the start-up sequence.
std::vector<ReviewStep> reviewSteps();

// Runs the steps in order, skipping the rest once the window is gone. A step
// that fails ends the sequence with the failure's message in a snack bar.
void runReviewSteps(ShellContext& ctx, const std::vector<ReviewStep>& steps);

// "SAKU_MANAGER_REVIEW_REPORT_DETAIL" = "1": the report whose id starts with
// "SAKU_MANAGER_REVIEW_REPORT_ID" (else the first one), its PDF written first
// to "SAKU_MANAGER_REVIEW_PDF_PATH" when that is set, then its detail dialog.
void reviewReportDetail(ShellContext& ctx);

// Runs reviewSteps() after the host's answer to "ready".
void installReviewSteps(Shell& shell);

}  // namespace saku

/*
 * Once the shell reports that it is ready, runs a fixed sequence of steps on its context, each
 * guarded, and stops at the first one that fails. The report step defined here is controlled by
 * environment variables and can write a PDF before it opens the detail screen.
 */
#include "screens/import/review_steps.h"

#include "formats/pdf_service.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/people/support_screens.h"
#include "screens/reports/report_screens.h"
#include "screens/sites/site_detail.h"
#include "screens/widgets/guarded_action.h"
#include "storage/store.h"

#include <QPointer>

namespace saku {

std::vector<ReviewStep> reviewSteps() {
    return {
        // Each step of the sequence adds its line here, in the sequence's order.
        reviewSiteDetail,
        reviewReportDetail,
        reviewSupportCompany,
        reviewSupportDetail,
    };
}

void runReviewSteps(ShellContext& ctx, const std::vector<ReviewStep>& steps) {
    for (const ReviewStep& step : steps) {
        if (!runGuarded(
                ctx, [&] { step(ctx); }, QString()))
            return;
    }
}

void reviewReportDetail(ShellContext& ctx) {
    // An unset variable reads as an empty string, so the step is skipped unless the value is
    // exactly 1.
    if (qEnvironmentVariable("SAKU_MANAGER_REVIEW_REPORT_DETAIL") != QLatin1String("1")) return;
    const std::vector<Report>& reports = ctx.store().data.reports;
    if (reports.empty()) return;
    // The first report stays chosen when no id starts with the given prefix.
    const Report* chosen = &reports.front();
    if (qEnvironmentVariableIsSet("SAKU_MANAGER_REVIEW_REPORT_ID")) {
        const QString prefix = qEnvironmentVariable("SAKU_MANAGER_REVIEW_REPORT_ID");
        for (const Report& r : reports) {
            if (r.id.startsWith(prefix)) {
                chosen = &r;
                break;
            }
        }
    }
    const QString id = chosen->id;
    const QString pdfPath = qEnvironmentVariable("SAKU_MANAGER_REVIEW_PDF_PATH");
    // Written before the screen opens, so an exception here leaves the screen unopened.
    if (!pdfPath.isEmpty()) ReportPdfService::write(pdfPath, ctx.store(), *chosen);
    showReportDetail(ctx, id);
}

void installReviewSteps(Shell& shell) {
    // Becomes null when the shell is destroyed, which turns a late callback into a no-op.
    QPointer<Shell> target(&shell);
    shell.setAfterReady([target] {
        if (target) runReviewSteps(target->context(), reviewSteps());
    });
}

}  // namespace saku

#pragma once

// The site detail dialog: period figures, status, work table and photos of
// one site, with the per-employee report list and the dialog of support
// entries whose rate is missing.

#include "core/datetime.h"
#include "core/labor.h"

#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace saku {

class ShellContext;

// Content size of the detail dialog for a window: width − 80 within
// 620 … 900, height − 160 within 360 … 540.
QSize siteDetailContentSize(const QSize& window);

// Column spacing and width of the "作業内容" box of the work table for the
// width the table may use: 22 and 250 from 760 on, else 12 and 160.
struct WorkTableMetrics {
    int spacing;
    int contentWidth;
    static WorkTableMetrics forWidth(int available);
};

// One figure cell of the summary box: the label small, the value below it
// (17 when emphasised, else 15; error colour when a warning) and, only with
// an action, a third line `actionLabel` in the primary colour. The whole cell
// reacts to a click (and to Enter or Space) when it has an action.
struct SummaryCellOptions {
    bool emphasized = false;
    bool warning = false;
    std::function<void()> onTap;
    QString actionLabel = QStringLiteral("単価を設定する ›");
};
QWidget* siteSummaryCell(const QString& label, const QString& value, const SummaryCellOptions& options = {},
                         QWidget* parent = nullptr);

// The detail dialog of the site, built but not shown (the caller owns it);
// nullptr when no site has that id.
QDialog* buildSiteDetail(ShellContext& ctx, const QString& siteId, QWidget* parent);
// Opens the detail dialog of the site and returns when it closes (does
// nothing when no site has that id).
void showSiteDetail(ShellContext& ctx, const QString& siteId);

// The reports of one employee at the site, any date.
void showSiteReports(ShellContext& ctx, const QString& siteId, const QString& employeeId);

// "応援単価の未適用実績" over the pairs that `pairs` gives (asked again on
// every rebuild); `afterBackfill` runs after a successful back-fill.
void showMissingSupportRates(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs,
                             std::function<void()> afterBackfill);

// "SAKU_MANAGER_REVIEW_SITE_DETAIL" = "1": the detail of the first site.
void reviewSiteDetail(ShellContext& ctx);

}  // namespace saku

#pragma once

// The question asked whenever a person's rate is about to be set while past
// records of the person carry no rate, and what the callers do with the
// answer. Written once for the person edit dialogs and the site detail.

#include "core/rate_backfill.h"
#include "core/shown_records.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace saku {

class ShellContext;
class Store;

// The lines of the dialog's content, in order (gaps and the divider left out):
// the person line, the count, the period, the man-days, the rate, the cost
// after the fill, the note about stored rates.
QStringList rateBackfillLines(const RateBackfillPlan& plan, int64_t rate);

class RateBackfillPrompts {
public:
    virtual ~RateBackfillPrompts();
    // "過去の単価未設定実績" for `plan` at `rate`. Closing it without a
    // button is cancel. Changes no data.
    virtual RateBackfillDecision chooseRateBackfill(const RateBackfillPlan& plan, int64_t rate) = 0;
};

// The real dialog over a window.
class WidgetRateBackfillPrompts : public RateBackfillPrompts {
public:
    explicit WidgetRateBackfillPrompts(QWidget* window);
    RateBackfillDecision chooseRateBackfill(const RateBackfillPlan& plan, int64_t rate) override;

private:
    QPointer<QWidget> window_;
};

// The back-fill dialog of a main window, found in its dialog registry (the
// real one is registered on first use).
RateBackfillPrompts& rateBackfillPrompts(ShellContext& ctx);

// The answer for an edit that sets `newRate` on the person of `plan`: the
// question is asked only when `newRate` is present and the plan is not
// empty; otherwise the answer is futureOnly.
RateBackfillDecision askRateBackfill(RateBackfillPrompts& prompts, const RateBackfillPlan& plan,
                                     std::optional<int64_t> newRate);

// A person edit that may set a rate. Build `plan` for the person before
// changing anything. The question is asked only when `newRate` is present and
// the plan is not empty (otherwise the answer is futureOnly). On cancel
// nothing is called, logged or saved and the result is cancel. Otherwise
// `applyEdit` changes the record, logs its own history entry and returns the
// person's name after the edit; for apply the plan is then filled with the
// new rate and "過去未設定単価適用" is logged for that name; the data set is
// saved once at the end (a failing save throws). The edit is refused with
// DataConflictError, before anything changes, when a record of `shown` (what
// the screen showed, see shown_records.h) is no longer as shown.
RateBackfillDecision editWithRateBackfill(Store& store, RateBackfillPrompts& prompts, RateBackfillPlan& plan,
                                          std::optional<int64_t> newRate, const std::function<QString()>& applyEdit,
                                          const ShownRecords& shown = {});

// The back-fill of a person's current rate: asks, and only for apply fills
// the plan, logs "過去未設定単価適用" for `workerName` and saves. Returns the
// decision. `shown` holds the person as the screen showed it with its rate:
// when it is no longer as shown, DataConflictError is thrown before the
// question (nothing to ask about) or after it, and nothing changes.
RateBackfillDecision backfillCurrentRate(Store& store, RateBackfillPrompts& prompts, RateBackfillPlan& plan,
                                         int64_t rate, const QString& workerName, const ShownRecords& shown = {});

}  // namespace saku

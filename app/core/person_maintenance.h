#pragma once

// Changes to one person, employee or external support worker: the edit of
// name, affiliation, rate and status (with the fill of the new rate into
// unrated past records when the user chose it), retiring a person who has
// records, deleting one who has none, and merging two records of the same
// person. Each change writes its history entries and saves; the dialogs
// only ask.
//
// `shown` is what the dialog showed of the records the change acts on (see
// shown_records.h): when one of them is no longer as shown, the change is
// refused with DataConflictError before anything is changed (and before a
// backup). Callers that read and change at once show nothing and pass none.

#include "core/data_set.h"
#include "core/models.h"
#include "core/rate_backfill.h"
#include "core/shown_records.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace saku {

class DataSet;

// "未設定", or "1人工 ¥" and the rate with thousands separators.
QString rateLabel(std::optional<int64_t> rate);

// The highest rate a man-day may have, in yen.
inline constexpr int64_t kMaxRate = 10'000'000;

// The rate a rate field's text gives (see readYenText; a blank text is no
// rate). Throws Error("単価「…」を金額として読み取れません。…") for anything
// else, so that a typo never drops a person's rate, and
// Error("単価「…」は使えません。…") for a rate below 0 or above kMaxRate.
std::optional<int64_t> readEditedRate(const QString& text);

// ---- the rate and its back-fill ----

// An edit that may set a rate, once the back-fill question (asked for `plan`,
// built before anything changed) has its answer `decision`. On cancel nothing
// is called, logged or saved and the result is false. Otherwise `applyEdit`
// changes the record, logs its own history entry and returns the person's
// name after the edit; for apply the plan is then filled with `newRate` and
// "過去未設定単価適用" is logged for that name; the data set is saved once at
// the end (a failing save throws and leaves the change in memory).
bool commitRateEdit(DataSet& store, RateBackfillPlan& plan, std::optional<int64_t> newRate,
                    RateBackfillDecision decision, const std::function<QString()>& applyEdit,
                    const ShownRecords& shown = {});

// The fill of a person's current rate into the plan's records: fills,
// logs "過去未設定単価適用" for `personName` and saves. Returns how many
// records were filled.
int backfillRate(DataSet& store, RateBackfillPlan& plan, int64_t rate, const QString& personName,
                 const ShownRecords& shown = {});

// ---- edit ----

// What the edit dialog sets. The name and the affiliation are trimmed.
struct EmployeeEdit {
    QString name;
    std::optional<int64_t> rate;
    EmployeeStatus status = EmployeeStatus::active;
};

struct SupportEdit {
    QString name;
    QString affiliation;
    std::optional<int64_t> rate;
    ExternalSupportStatus status = ExternalSupportStatus::active;
};

// Sets the employee's name, rate and status through commitRateEdit (with
// `plan` and `decision` as there). Logs "社員状態変更" when the status
// changed, else "社員情報変更", for the new name with the note
// "old name/old status/old rate → new status" (or "→ new rate" when the
// status stayed). False, with nothing changed, for cancel or an unknown
// employee.
bool changeEmployee(DataSet& store, const QString& employeeId, const EmployeeEdit& edit, RateBackfillPlan& plan,
                    RateBackfillDecision decision, const ShownRecords& shown = {});

// The same for a support worker, who also takes the affiliation and the
// company of that name (registered when new; none for a blank affiliation).
// Logs "外部応援情報変更" with the note
// "old name/old affiliation/old status/old rate → new affiliation/new rate".
bool changeSupport(DataSet& store, const QString& supportId, const SupportEdit& edit, RateBackfillPlan& plan,
                   RateBackfillDecision decision, const ShownRecords& shown = {});

// ---- retire and delete ----

// Sets the employee to "対象外" (the support worker to "利用終了"), logs
// "社員対象外化" ("外部応援利用終了") with the note "過去実績を保持" and
// saves. Nothing happens for an unknown person.
void retireEmployee(DataSet& store, const QString& employeeId, const ShownRecords& shown = {});
void retireSupport(DataSet& store, const QString& supportId, const ShownRecords& shown = {});

// Makes a backup (reporting its photos to `progress`, which may stop it by
// throwing), then removes the person when still unused, logs "社員削除"
// ("外部応援削除") with the note "未使用マスターを完全削除" and saves.
// Returns false, with nothing deleted, logged or saved (the backup stays),
// when the person is in use by then; false without a backup for an unknown
// person. The shown records are checked before the backup and again after
// it (another computer may save while it is written).
bool removeUnusedEmployee(DataSet& store, const QString& employeeId, const BackupProgress& progress = {},
                          const ShownRecords& shown = {});
bool removeUnusedSupport(DataSet& store, const QString& supportId, const BackupProgress& progress = {},
                         const ShownRecords& shown = {});

// ---- merge ----

enum class MergeSide { target, source };

// Whose current values the merged person keeps.
struct MergeChoices {
    MergeSide rate = MergeSide::target;
    MergeSide affiliation = MergeSide::target;  // external support workers only
};

// Merges the source into the target (see PersonMerge): makes a backup
// (reporting its photos to `progress`, which may stop it by throwing), then
// moves the links, gives the target the chosen rate, logs "人物統合" (target
// the source's name, note "統合先: … / 現在単価: … / 移行識別情報: …") and
// saves. Refused with Error("統合できない人物です"), before the backup, for
// unknown records, the same record twice and a record merged away already;
// the shown records are checked with these refusals, before the backup and
// again after it. When the change or its save fails, the data set is put
// back as it was after the backup and the failure passes on.
void mergeEmployeeRecords(DataSet& store, const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                          const BackupProgress& progress = {}, const ShownRecords& shown = {});
// The same for support workers; the target also takes the chosen
// affiliation with its company, and the note gains " / 現在所属: …"
// before the identities.
void mergeSupportRecords(DataSet& store, const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                         const BackupProgress& progress = {}, const ShownRecords& shown = {});

}  // namespace saku

/*
 * Carries out changes to employees and external support workers: editing with an optional rate
 * back-fill, retiring, deleting when unused, and merging. Unless the user cancelled, the records
 * that were shown are first compared with the store through ensureUnchanged, so a change made
 * meanwhile is noticed before anything is altered. Edits pass through commitRateEdit, which runs
 * the edit, the back-fill and one save. Deleting and merging take a safety backup and then repeat
 * their checks, because the backup itself saves. Unreadable rates and impossible merges are
 * reported by throwing.
 */
#include "core/person_maintenance.h"

#include "core/data_set.h"
#include "core/format.h"
#include "core/lookup.h"
#include "core/master_maintenance.h"
#include "core/number_text.h"
#include "core/person_merge.h"
#include "platform/error.h"

namespace saku {

namespace {

// Plain digits for the log, such as 18000, where rateLabel gives the formatted amount.
QString rateNote(std::optional<int64_t> rate) { return rate ? QString::number(*rate) : QStringLiteral("単価未設定"); }

// Refuses before the backup what the merge itself would refuse after it.
template <typename Record>
void refuseUnlessMergeable(const Record* source, const Record* target) {
    // The null tests come first, since the later ones read through both pointers. A person cannot
    // be merged into itself, nor can either side be a record already merged away.
    if (!source || !target || source->id == target->id || source->mergedIntoPersonId || target->mergedIntoPersonId)
        throw Error(QStringLiteral("統合できない人物です"));
}

// The backup, then `change` (which changes the data set and logs) saved as
// one transaction.
void mergeAfterBackup(DataSet& store, const std::function<void()>& refuse, const BackupProgress& progress,
                      const std::function<void()>& change) {
    refuse();
    store.safetyBackup(QLatin1String(kBeforeMergePrefix), progress);
    // On failure the memory is put back to what the data file holds: the
    // state after the backup.
    store.transaction([&] {
        // Checked again on the records as they are after the backup. `change` follows its
        // looked-up pointers without a null test and relies on this call to throw when one is
        // gone.
        refuse();
        change();
    });
}

QString mergeNote(const QString& targetName, std::optional<int64_t> rate) {
    return QStringLiteral("統合先: ") + targetName + QStringLiteral(" / 現在単価: ") + rateLabel(rate);
}

QString movedNote(const QStringList& moved) {
    return QStringLiteral(" / 移行識別情報: ") + moved.join(QStringLiteral("、"));
}

}  // namespace

QString rateLabel(std::optional<int64_t> rate) {
    if (!rate) return QStringLiteral("未設定");
    return QStringLiteral("1人工 ") + formatYen(*rate);
}

std::optional<int64_t> readEditedRate(const QString& text) {
    // Blank text leaves this empty, which is a valid edit. "18,000円" gives 18000 and 0 is
    // accepted, while "1,80" fails as text and "-1" fails the range check.
    std::optional<int64_t> rate;
    if (!readYenText(text, rate))
        throw Error(
            QStringLiteral(
                "単価「%1」を金額として読み取れません。数字で入力してください（例: 18,000）。変更は保存していません。")
                .arg(text.trimmed()));
    // A negative rate or one beyond any man-day's pay is a slip of the
    // keyboard (or a script's), and would be filled into past records.
    if (rate && (*rate < 0 || *rate > kMaxRate))
        throw Error(QStringLiteral("単価「%1」は使えません。0円から10,000,000円までの金額で入力してください。"
                                   "変更は保存していません。")
                        .arg(text.trimmed()));
    return rate;
}

// ---- the rate and its back-fill ----

bool commitRateEdit(DataSet& store, RateBackfillPlan& plan, std::optional<int64_t> newRate,
                    RateBackfillDecision decision, const std::function<QString()>& applyEdit,
                    const ShownRecords& shown) {
    // Tested before the conflict check, so cancelling ends quietly even when the records have
    // changed.
    if (decision == RateBackfillDecision::cancel) return false;
    shown.ensureUnchanged(store.data);
    // The edit runs first because it returns the name now stored, which the back-fill is given.
    const QString name = applyEdit();
    // Clearing the rate never back-fills: without a new rate there is nothing to write into past
    // entries.
    if (decision == RateBackfillDecision::apply && newRate) applyRateBackfill(store, plan, *newRate, name);
    store.save();
    return true;
}

int backfillRate(DataSet& store, RateBackfillPlan& plan, int64_t rate, const QString& personName,
                 const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    const int filled = applyRateBackfill(store, plan, rate, personName);
    store.save();
    return filled;
}

// ---- edit ----

bool changeEmployee(DataSet& store, const QString& employeeId, const EmployeeEdit& edit, RateBackfillPlan& plan,
                    RateBackfillDecision decision, const ShownRecords& shown) {
    if (decision == RateBackfillDecision::cancel) return false;
    // A person removed since the dialog opened is a conflict, not an unknown id.
    shown.ensureUnchanged(store.data);
    // The edit below dereferences its lookup without a test; this check is what makes that valid.
    if (!findEmployee(store.data, employeeId)) return false;
    return commitRateEdit(store, plan, edit.rate, decision, [&] {
        Employee& e = *findEmployee(store.data, employeeId);
        // Copies, because `e` refers to the stored record, which is overwritten next while the log
        // still needs the old values.
        const QString oldName = e.name;
        const EmployeeStatus oldStatus = e.status;
        const std::optional<int64_t> oldRate = e.rate;
        e.name = edit.name.trimmed();
        e.rate = edit.rate;
        e.status = edit.status;
        const bool statusChanged = edit.status != oldStatus;
        // After the arrow stands the new status when that changed, else the new rate. Raising
        // 15000 to 18000 with the status kept ends in "15000 → 18000"; if the status changes as
        // well, the arrow leads to the new status label instead.
        store.log(statusChanged ? QStringLiteral("社員状態変更") : QStringLiteral("社員情報変更"), e.name,
                  oldName + QLatin1Char('/') + label(oldStatus) + QLatin1Char('/') + rateNote(oldRate) +
                      QStringLiteral(" → ") + (statusChanged ? label(edit.status) : rateNote(edit.rate)));
        return e.name;
    });
}

bool changeSupport(DataSet& store, const QString& supportId, const SupportEdit& edit, RateBackfillPlan& plan,
                   RateBackfillDecision decision, const ShownRecords& shown) {
    if (decision == RateBackfillDecision::cancel) return false;
    shown.ensureUnchanged(store.data);
    if (!findExternalSupport(store.data, supportId)) return false;
    return commitRateEdit(store, plan, edit.rate, decision, [&] {
        QString affiliation = edit.affiliation.trimmed();
        // The company changes only when the field was changed: a worker whose
        // company is known keeps it (and the affiliation text the report
        // gave) when only the rate or the name changes.
        const bool companyKept =
            affiliation == supportCompanyText(store.data, *findExternalSupport(store.data, supportId)).trimmed();
        std::optional<QString> companyId;
        if (!companyKept) {
            // The company list may grow here; the worker is looked up after it.
            const ExternalSupportCompany* company = ensureSupportCompany(store.data, affiliation);
            // The id is copied at once, and a null company clears the link.
            companyId = company ? std::optional<QString>(company->id) : std::nullopt;
        }
        ExternalSupport& s = *findExternalSupport(store.data, supportId);
        const QString oldName = s.name;
        const QString oldAffiliation = s.affiliation;
        const ExternalSupportStatus oldStatus = s.status;
        const std::optional<int64_t> oldRate = s.rate;
        s.name = edit.name.trimmed();
        s.rate = edit.rate;
        s.status = edit.status;
        if (companyKept) {
            // The edited field held the company's text, which may differ from the worker's own
            // affiliation text. The log gets the stored text, which stays as it was.
            affiliation = s.affiliation;
        } else {
            s.affiliation = affiliation;
            s.companyId = companyId;
        }
        store.log(QStringLiteral("外部応援情報変更"), s.name,
                  oldName + QLatin1Char('/') + oldAffiliation + QLatin1Char('/') + label(oldStatus) + QLatin1Char('/') +
                      rateNote(oldRate) + QStringLiteral(" → ") + affiliation + QLatin1Char('/') + rateNote(edit.rate));
        return s.name;
    });
}

// ---- retire and delete ----

void retireEmployee(DataSet& store, const QString& employeeId, const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    Employee* e = findEmployee(store.data, employeeId);
    if (!e) return;
    // Only the status changes; the record stays, so past reports can still refer to it.
    e->status = EmployeeStatus::excluded;
    store.log(QStringLiteral("社員対象外化"), e->name, QStringLiteral("過去実績を保持"));
    store.save();
}

void retireSupport(DataSet& store, const QString& supportId, const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    ExternalSupport* s = findExternalSupport(store.data, supportId);
    if (!s) return;
    // As with employees, the record is kept and only its status changes.
    s->status = ExternalSupportStatus::inactive;
    store.log(QStringLiteral("外部応援利用終了"), s->name, QStringLiteral("過去実績を保持"));
    store.save();
}

bool removeUnusedEmployee(DataSet& store, const QString& employeeId, const BackupProgress& progress,
                          const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    if (!findEmployee(store.data, employeeId)) return false;
    // The backup comes before the usage test, so one may have been made even when the function
    // then returns false.
    store.safetyBackup(QLatin1String(kBeforeDeletePrefix), progress);
    // The backup saves; the record and its usage are checked again on what
    // is there now.
    shown.ensureUnchanged(store.data);
    const Employee* found = findEmployee(store.data, employeeId);
    if (!found) return false;
    // A copy, as `found` points at the record that the next call deletes.
    const QString name = found->name;
    // When the deletion is declined, there is nothing to log or save.
    if (!MasterMaintenance::deleteEmployeeIfUnused(store.data, employeeId)) return false;
    store.log(QStringLiteral("社員削除"), name, QStringLiteral("未使用マスターを完全削除"));
    store.save();
    return true;
}

// Keeps the order of removeUnusedEmployee: check, back up, check again, delete, log, save.
// Pointers found before the backup are not used after it.
bool removeUnusedSupport(DataSet& store, const QString& supportId, const BackupProgress& progress,
                         const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    if (!findExternalSupport(store.data, supportId)) return false;
    store.safetyBackup(QLatin1String(kBeforeDeletePrefix), progress);
    shown.ensureUnchanged(store.data);
    const ExternalSupport* found = findExternalSupport(store.data, supportId);
    if (!found) return false;
    const QString name = found->name;
    if (!MasterMaintenance::deleteExternalSupportIfUnused(store.data, supportId)) return false;
    store.log(QStringLiteral("外部応援削除"), name, QStringLiteral("未使用マスターを完全削除"));
    store.save();
    return true;
}

// ---- merge ----

void mergeEmployeeRecords(DataSet& store, const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                          const BackupProgress& progress, const ShownRecords& shown) {
    // Looks both records up by id on each call, since it runs before and after the backup and must
    // judge what is stored at that moment.
    const auto refuse = [&] {
        shown.ensureUnchanged(store.data);
        refuseUnlessMergeable(findEmployee(store.data, sourceId), findEmployee(store.data, targetId));
    };
    mergeAfterBackup(store, refuse, progress, [&] {
        // Valid without a null test, because refuse() has just passed inside the same transaction.
        Employee& source = *findEmployee(store.data, sourceId);
        Employee& target = *findEmployee(store.data, targetId);
        // Taken as a value before the merge gets both records by reference, so the log states the
        // rate that was chosen.
        const std::optional<int64_t> rate = (choices.rate == MergeSide::source ? source : target).rate;
        const QStringList moved = PersonMerge::mergeEmployees(store.data, source, target, rate);
        // The source's name is still read here, so the merge has to leave both records in place.
        store.log(QStringLiteral("人物統合"), source.name, mergeNote(target.name, rate) + movedNote(moved));
    });
}

void mergeSupportRecords(DataSet& store, const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                         const BackupProgress& progress, const ShownRecords& shown) {
    const auto refuse = [&] {
        shown.ensureUnchanged(store.data);
        refuseUnlessMergeable(findExternalSupport(store.data, sourceId), findExternalSupport(store.data, targetId));
    };
    mergeAfterBackup(store, refuse, progress, [&] {
        ExternalSupport& source = *findExternalSupport(store.data, sourceId);
        ExternalSupport& target = *findExternalSupport(store.data, targetId);
        const std::optional<int64_t> rate = (choices.rate == MergeSide::source ? source : target).rate;
        // Affiliation text and company id come from the same side, so they stay a matching pair.
        // The rate is chosen apart from them: it can come from the source while the affiliation
        // comes from the target.
        const ExternalSupport& from = choices.affiliation == MergeSide::source ? source : target;
        // Copied for the same reason as the rate: `from` is one of the two records handed to the
        // merge.
        const QString affiliation = from.affiliation;
        const std::optional<QString> companyId = from.companyId;
        const QStringList moved = PersonMerge::mergeSupports(store.data, source, target, affiliation, companyId, rate);
        store.log(QStringLiteral("人物統合"), source.name,
                  mergeNote(target.name, rate) + QStringLiteral(" / 現在所属: ") +
                      (affiliation.isEmpty() ? QStringLiteral("未設定") : affiliation) + movedNote(moved));
    });
}

}  // namespace saku

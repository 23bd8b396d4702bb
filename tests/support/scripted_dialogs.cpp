#include "scripted_dialogs.h"

namespace saku {

// The hook gets the caller's own text variable, so one that takes it by reference can change the
// text as typing would. The label reaches the hook but is not recorded.
std::optional<bool> ScriptedPrompts::input(const QString& title, const QString& label, QString& text) {
    inputTitles.append(title);
    return onInput ? onInput(title, label, text) : std::nullopt;
}

std::optional<int> ScriptedPrompts::choose(const QString& title, const QString&, const QStringList& options,
                                           int current) {
    chooseTitles.append(title);
    choices.append(options);
    return onChoose ? onChoose(title, options, current) : std::nullopt;
}

// Without a hook the answer is no, so a test has to agree to a permanent delete explicitly.
bool ScriptedPrompts::confirmPermanentDelete(const QString& message) {
    deleteMessages.append(message);
    return onConfirmPermanentDelete ? onConfirmPermanentDelete(message) : false;
}

bool ScriptedPrompts::confirm(const QString& title, const QString& message, const QString&) {
    confirmMessages.append(message);
    return onConfirm ? onConfirm(title, message) : false;
}

QStringList ScriptedPrompts::pickSakuFiles() { return onPickSakuFiles ? onPickSakuFiles() : QStringList(); }

void ScriptedPrompts::snack(const QString& message) { snacks.append(message); }

// The focus is only recorded; the hook decides from the title and the options.
std::optional<int> ScriptedImportPrompts::choose(const QString& title, const QStringList& options, int focus) {
    questions.append({title, options, focus});
    return onChoose ? onChoose(title, options) : std::nullopt;
}

// The hook takes no arguments; one that must tell reports apart can read the last entry of
// replacedReports, which is already this one.
bool ScriptedImportPrompts::confirmReplace(const QString& report) {
    ++replaceQuestions;
    replacedReports.append(report);
    return onConfirmReplace ? onConfirmReplace() : false;
}

void ScriptedImportPrompts::showSummary(const QList<SummaryLine>& lines) { summaries.append(lines); }

// Turns an option's text into the index a choose hook returns. The whole text must match, and the
// first of equal options wins: "B" in {"A", "B", "B"} gives 1. Absent text gives no value, not -1.
std::optional<int> ScriptedImportPrompts::optionNamed(const QStringList& options, const QString& text) {
    const qsizetype i = options.indexOf(text);
    return i < 0 ? std::nullopt : std::optional<int>(int(i));
}

QString ScriptedOutputPrompts::saveFile(const QString& title, const QString& proposedName, const QString& suffix) {
    saveQuestions.push_back({title, proposedName, suffix});
    return onSaveFile ? onSaveFile(saveQuestions.back()) : QString();
}

QString ScriptedOutputPrompts::chooseFolder(const QString& title) {
    folderQuestions.append(title);
    return onChooseFolder ? onChooseFolder(title) : QString();
}

// The range is recorded but not enforced: a date outside first to last is returned as the hook
// gave it.
std::optional<DateTime> ScriptedOutputPrompts::pickDate(const DateTime& first, const DateTime& last,
                                                        const DateTime& initial) {
    dateQuestions.push_back({first, last, initial});
    return onPickDate ? onPickDate(dateQuestions.back()) : std::nullopt;
}

// Passing this object lets the hook call saveFile, chooseFolder or pickDate from inside the
// dialog, and those calls are recorded as usual.
bool ScriptedOutputPrompts::bundleDialog(const QString& title, BundlePeriod& period) {
    bundleTitles.append(title);
    return onBundleDialog ? onBundleDialog(title, period, *this) : false;
}

std::optional<QString> ScriptedBackupPrompts::chooseBackup(const QList<BackupChoice>& choices) {
    shownChoices.append(choices);
    return onChoose ? onChoose(choices) : std::nullopt;
}

bool ScriptedBackupPrompts::confirmRestore(const QString& question) {
    ++confirmations;
    restoreQuestions.append(question);
    return onConfirm ? onConfirm() : false;
}

void ScriptedBackupPrompts::showRestoreError(const QString& message) { errors.append(message); }

void ScriptedBackupPrompts::beginProgress(const QString& title) {
    progressTitles.append(title);
    progressOpen = true;
}

void ScriptedBackupPrompts::updateProgress(const QString& stage, int done, int total) {
    progressSteps.emplace_back(stage, done, total);
    if (onProgress) onProgress(stage, done, total);
}

void ScriptedBackupPrompts::endProgress() { progressOpen = false; }

// Clearing cancelled keeps a cancel in one run from stopping the next. canCancel is only recorded,
// so update can still set the flag when it is false.
void ScriptedProgressPrompts::begin(const QString& title, bool canCancel) {
    titles.append(title);
    cancellable.push_back(canCancel);
    open = true;
    cancelled = false;
}

// A cancel sticks: if the hook returns true at step 3 of 10 and false afterwards, cancelRequested
// stays true until the next begin.
void ScriptedProgressPrompts::update(const QString& text, int done, int total) {
    texts.append(text);
    if (onUpdate && onUpdate(text, done, total)) cancelled = true;
}

bool ScriptedProgressPrompts::cancelRequested() { return cancelled; }

void ScriptedProgressPrompts::end() { open = false; }

void ScriptedCalendarDialogs::showDay(ShellContext& ctx, const DateTime& day) {
    days.append(day);
    if (onShowDay) onShowDay(ctx, day);
}

void ScriptedCalendarDialogs::showReport(ShellContext&, const Report& report) { reportIds.append(report.id); }

std::optional<DateTime> ScriptedCalendarDialogs::pickMonth(ShellContext&, const DateTime& month) {
    pickedFrom.append(month);
    return onPickMonth ? onPickMonth(month) : std::nullopt;
}

// The lines are worked out when the question is asked, so the record keeps the text for this plan
// and rate, not the plan itself.
RateBackfillDecision ScriptedRateBackfillPrompts::chooseRateBackfill(const RateBackfillPlan& plan, int64_t rate) {
    questions.push_back({plan.personName(), rate, rateBackfillLines(plan, rate)});
    return onChoose ? onChoose(plan, rate) : RateBackfillDecision::cancel;
}

// The form is copied before the hook runs, so forms holds the values the dialog opened with, not
// the edits.
PersonEditAnswer ScriptedPersonPrompts::editPerson(PersonEditForm& form) {
    forms.push_back(form);
    return onEdit ? onEdit(form) : PersonEditAnswer::cancel;
}

std::optional<PersonMenuChoice> ScriptedPersonPrompts::personMenu(const QString& title) {
    menuTitles.append(title);
    return onMenu ? onMenu(title) : std::nullopt;
}

bool ScriptedPersonPrompts::confirmRetire(const QString& message, const QString& actionLabel) {
    retireMessages.append(message);
    return onRetire ? onRetire(message, actionLabel) : false;
}

std::optional<int> ScriptedPersonPrompts::chooseMergeTarget(const QString& title, const QStringList& options) {
    pickers.emplace_back(title, options);
    return onPick ? onPick(title, options) : std::nullopt;
}

std::optional<MergeChoices> ScriptedPersonPrompts::confirmMerge(const MergeConfirmation& content) {
    confirmations.push_back(content);
    return onConfirmMerge ? onConfirmMerge(content) : std::nullopt;
}

std::optional<PeoplePrompts::NewSupport> ScriptedPeoplePrompts::addExternalSupport() {
    ++addQuestions;
    return onAddExternalSupport ? onAddExternalSupport() : std::nullopt;
}

// The hook sees labels only. They keep the order of the options, so its index fits both lists:
// picking the third label returns 2.
std::optional<int> ScriptedPeoplePrompts::choose(const QString& title, const std::vector<Option>& options) {
    QStringList labels;
    for (const Option& o : options) labels.append(o.label);
    chooseTitles.append(title);
    chooseLabels.push_back(labels);
    return onChoose ? onChoose(title, labels) : std::nullopt;
}

std::optional<SitePrompts::Details> ScriptedSitePrompts::editDetails(const QString& siteName, const Details& current) {
    detailQuestions.emplace_back(siteName, current);
    return onEditDetails ? onEditDetails(siteName, current) : std::nullopt;
}

std::optional<int> ScriptedSitePrompts::chooseMergeTarget(const QString& title, const QStringList& options) {
    pickers.emplace_back(title, options);
    return onPick ? onPick(title, options) : std::nullopt;
}

}  // namespace saku

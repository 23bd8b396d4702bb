#pragma once

// Scripted stand-ins for the dialog interfaces of the screens. Tests and
// benchmarks register them on a window's dialog registry in front of the
// real dialogs; each answers from functions set by the caller and records
// what it was asked.

#include "screens/backup/backup_screen.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/import/import_prompts.h"
#include "screens/people/people_prompts.h"
#include "screens/people/person_dialogs.h"
#include "screens/people/rate_backfill_dialog.h"
#include "screens/reports/output_actions.h"
#include "screens/sites/site_maintenance_dialogs.h"
#include "screens/widgets/progress_dialog.h"
#include "screens/widgets/prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace saku {

// Answers from functions set by the caller (tests); without one, every
// question is answered as if the user closed the dialog. Messages and
// questions are recorded.
class ScriptedPrompts : public Prompts {
public:
    std::function<std::optional<bool>(const QString& title, const QString& label, QString& text)> onInput;
    // Answers a drop-down question; its options are recorded in `choices`.
    std::function<std::optional<int>(const QString& title, const QStringList& options, int current)> onChoose;
    std::function<bool(const QString& message)> onConfirmPermanentDelete;
    std::function<bool(const QString& title, const QString& message)> onConfirm;
    std::function<QStringList()> onPickSakuFiles;

    QStringList inputTitles;
    QStringList chooseTitles;
    QList<QStringList> choices;
    QStringList deleteMessages;
    QStringList confirmMessages;
    QStringList snacks;

    std::optional<bool> input(const QString& title, const QString& label, QString& text) override;
    std::optional<int> choose(const QString& title, const QString& label, const QStringList& options,
                              int current) override;
    bool confirmPermanentDelete(const QString& message) override;
    bool confirm(const QString& title, const QString& message, const QString& action) override;
    QStringList pickSakuFiles() override;
    void snack(const QString& message) override;
};

// Answers from functions set by the caller (tests). Without one, a choice is
// closed without answer and the replacement is declined. Every question and
// summary is recorded.
class ScriptedImportPrompts : public ImportPrompts {
public:
    struct Question {
        QString title;
        QStringList options;
        int focus = 0;  // the option focused first
    };
    std::function<std::optional<int>(const QString& title, const QStringList& options)> onChoose;
    std::function<bool()> onConfirmReplace;

    QList<Question> questions;
    int replaceQuestions = 0;
    QStringList replacedReports;
    QList<QList<SummaryLine>> summaries;

    std::optional<int> choose(const QString& title, const QStringList& options, int focus) override;
    bool confirmReplace(const QString& report) override;
    void showSummary(const QList<SummaryLine>& lines) override;

    // An answer function that picks the option with this exact text (nullopt
    // when there is none).
    static std::optional<int> optionNamed(const QStringList& options, const QString& text);
};

// Answers from functions set by the caller (tests); without one every dialog
// is cancelled. Every question is recorded.
class ScriptedOutputPrompts : public OutputPrompts {
public:
    struct SaveQuestion {
        QString title, proposedName, suffix;
    };
    struct DateQuestion {
        DateTime first, last, initial;
    };
    std::function<QString(const SaveQuestion&)> onSaveFile;
    std::function<QString(const QString& title)> onChooseFolder;
    std::function<std::optional<DateTime>(const DateQuestion&)> onPickDate;
    // Acts on the open dialog (may call period.pickStart/pickEnd) and answers.
    std::function<bool(const QString& title, BundlePeriod& period, OutputPrompts& self)> onBundleDialog;

    std::vector<SaveQuestion> saveQuestions;
    QStringList folderQuestions;
    std::vector<DateQuestion> dateQuestions;
    QStringList bundleTitles;

    QString saveFile(const QString& title, const QString& proposedName, const QString& suffix) override;
    QString chooseFolder(const QString& title) override;
    std::optional<DateTime> pickDate(const DateTime& first, const DateTime& last, const DateTime& initial) override;
    bool bundleDialog(const QString& title, BundlePeriod& period) override;
};

// Answers from functions set by the caller; without one the dialogs are
// closed without a choice. Everything shown is recorded.
class ScriptedBackupPrompts : public BackupPrompts {
public:
    std::function<std::optional<QString>(const QList<BackupChoice>&)> onChoose;
    std::function<bool()> onConfirm;
    // Runs at each progress step, after it is recorded.
    std::function<void(const QString& stage, int done, int total)> onProgress;

    QList<QList<BackupChoice>> shownChoices;
    int confirmations = 0;
    QStringList restoreQuestions;  // the text of every restore question
    QStringList errors;
    QStringList progressTitles;
    std::vector<std::tuple<QString, int, int>> progressSteps;
    bool progressOpen = false;

    std::optional<QString> chooseBackup(const QList<BackupChoice>& choices) override;
    bool confirmRestore(const QString& question) override;
    void showRestoreError(const QString& message) override;
    void beginProgress(const QString& title) override;
    void updateProgress(const QString& stage, int done, int total) override;
    void endProgress() override;
};

// Records what the progress dialog shows; `onUpdate` sees each step and
// presses "キャンセル" by returning true.
class ScriptedProgressPrompts : public ProgressPrompts {
public:
    std::function<bool(const QString& text, int done, int total)> onUpdate;

    QStringList titles;
    std::vector<bool> cancellable;  // per title
    QStringList texts;              // every step shown
    bool open = false;
    bool cancelled = false;

    void begin(const QString& title, bool cancellable) override;
    void update(const QString& text, int done, int total) override;
    bool cancelRequested() override;
    void end() override;
};

// Records what would open (tests); optional hooks run in its place.
class ScriptedCalendarDialogs : public CalendarDialogs {
public:
    std::function<void(ShellContext&, const DateTime&)> onShowDay;
    std::function<std::optional<DateTime>(const DateTime&)> onPickMonth;
    QList<DateTime> days;
    QStringList reportIds;
    QList<DateTime> pickedFrom;

    void showDay(ShellContext& ctx, const DateTime& day) override;
    void showReport(ShellContext& ctx, const Report& report) override;
    std::optional<DateTime> pickMonth(ShellContext& ctx, const DateTime& month) override;
};

// Answers from a function set by the caller (tests); without one, every
// question is cancelled. Every question is recorded with the lines shown.
class ScriptedRateBackfillPrompts : public RateBackfillPrompts {
public:
    struct Question {
        QString personName;
        int64_t rate;
        QStringList lines;
    };
    std::function<RateBackfillDecision(const RateBackfillPlan&, int64_t rate)> onChoose;
    std::vector<Question> questions;

    RateBackfillDecision chooseRateBackfill(const RateBackfillPlan& plan, int64_t rate) override;
};

// Answers from functions set by the caller (tests). Without one, every
// dialog is closed without an answer. Every question is recorded.
class ScriptedPersonPrompts : public PersonPrompts {
public:
    std::function<PersonEditAnswer(PersonEditForm&)> onEdit;
    std::function<std::optional<PersonMenuChoice>(const QString& title)> onMenu;
    std::function<bool(const QString& message, const QString& actionLabel)> onRetire;
    std::function<std::optional<int>(const QString& title, const QStringList& options)> onPick;
    std::function<std::optional<MergeChoices>(const MergeConfirmation&)> onConfirmMerge;

    std::vector<PersonEditForm> forms;  // as the dialog opened
    QStringList menuTitles;
    QStringList retireMessages;
    std::vector<std::pair<QString, QStringList>> pickers;
    std::vector<MergeConfirmation> confirmations;

    PersonEditAnswer editPerson(PersonEditForm& form) override;
    std::optional<PersonMenuChoice> personMenu(const QString& title) override;
    bool confirmRetire(const QString& message, const QString& actionLabel) override;
    std::optional<int> chooseMergeTarget(const QString& title, const QStringList& options) override;
    std::optional<MergeChoices> confirmMerge(const MergeConfirmation& content) override;
};

// Answers from functions set by the caller (tests); without one every dialog
// is dismissed. Every question is recorded.
class ScriptedPeoplePrompts : public PeoplePrompts {
public:
    std::function<std::optional<NewSupport>()> onAddExternalSupport;
    std::function<std::optional<int>(const QString& title, const QStringList& labels)> onChoose;

    int addQuestions = 0;
    QStringList chooseTitles;
    std::vector<QStringList> chooseLabels;

    std::optional<NewSupport> addExternalSupport() override;
    std::optional<int> choose(const QString& title, const std::vector<Option>& options) override;
};

// Answers from functions set by the caller (tests); without one every dialog
// is closed without an answer. Every question is recorded.
class ScriptedSitePrompts : public SitePrompts {
public:
    std::function<std::optional<Details>(const QString& siteName, const Details& current)> onEditDetails;
    std::function<std::optional<int>(const QString& title, const QStringList& options)> onPick;

    std::vector<std::pair<QString, Details>> detailQuestions;
    std::vector<std::pair<QString, QStringList>> pickers;

    std::optional<Details> editDetails(const QString& siteName, const Details& current) override;
    std::optional<int> chooseMergeTarget(const QString& title, const QStringList& options) override;
};

}  // namespace saku

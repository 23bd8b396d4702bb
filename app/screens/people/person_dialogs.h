#pragma once

// The dialogs that maintain one person, employee or external support worker:
// the edit dialog (name, affiliation, rate, status), the management menu, the
// delete flow (remove an unused record or retire a used one) and the merge
// flow (join two records of the same person). Both kinds run the same flows;
// only texts, statuses and the data operations differ.

#include "core/person_maintenance.h"
#include "core/person_merge.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace saku {

class ShellContext;

// ---- entry points ----
// Each opens its flow for the record with the id over the main window of
// `ctx`; a record that no longer exists opens nothing. The flows ask; the
// changes are made, logged and saved by person_maintenance.h. Each dialog
// remembers the persons it shows, and the change is refused when another
// computer changed one of them while it was open (see shown_records.h). A
// failure (a backup or save that fails, such a refusal) is shown as a message
// and never escapes; the dialog is closed and the window shows the newest
// data.

void editEmployee(ShellContext& ctx, const QString& employeeId);
void editSupport(ShellContext& ctx, const QString& supportId);
void manageEmployee(ShellContext& ctx, const QString& employeeId);
void manageSupport(ShellContext& ctx, const QString& supportId);
void deleteEmployee(ShellContext& ctx, const QString& employeeId);
void deleteSupport(ShellContext& ctx, const QString& supportId);
void mergeEmployee(ShellContext& ctx, const QString& employeeId);
void mergeSupport(ShellContext& ctx, const QString& supportId);

// ---- shared texts ----

// A rate field's text as a rate: an optional sign and decimal digits, white
// space around them ignored. Anything else, the empty text included, is no rate.
std::optional<int64_t> parseRate(const QString& text);

// The lines of a person's preview card below its heading: name and id, the
// affiliation (only when not empty), the current rate, the counts, and the
// man-days with the labour cost.
QStringList mergePreviewLines(const Data& data, const QString& name, const QString& id, const QString& affiliation,
                              std::optional<int64_t> rate, const PersonMergeStats& stats);

// ---- the questions the flows ask ----

enum class PersonKind { employee, externalSupport };

// The edit dialog's content; the dialog writes the fields back.
struct PersonEditForm {
    PersonKind kind = PersonKind::employee;
    QString title;
    QString name;
    QString affiliation;  // external support workers only
    QString rateText;     // plain digits, empty without a rate
    QStringList statusLabels;
    int status = 0;  // index into statusLabels
    QString note;
};

enum class PersonEditAnswer {
    cancel,  // "キャンセル" or closed otherwise: nothing changes
    manage,  // "管理": leave without saving and open the management menu
    save,    // "保存"
};

enum class PersonMenuChoice { edit, merge, remove };

struct MergePreviewCard {
    QString heading;
    QStringList lines;  // see mergePreviewLines
};

// The content of "人物統合の確認".
struct MergeConfirmation {
    PersonKind kind = PersonKind::employee;
    QString intro;
    MergePreviewCard source;
    MergePreviewCard target;
    QString rateHeading;
    QString rateTargetLabel;
    QString rateSourceLabel;
    bool asksAffiliation = false;  // external support workers only
    QString affiliationTargetLabel;
    QString affiliationSourceLabel;
    QString closingNote;
};

class PersonPrompts {
public:
    virtual ~PersonPrompts();

    // The edit dialog; the fields of `form` hold what the user left in them.
    virtual PersonEditAnswer editPerson(PersonEditForm& form) = 0;
    // The management menu titled `title`; nullopt when dismissed.
    virtual std::optional<PersonMenuChoice> personMenu(const QString& title) = 0;
    // "完全削除できません" with `message`, "キャンセル" and the filled
    // `actionLabel`; true only for the action.
    virtual bool confirmRetire(const QString& message, const QString& actionLabel) = 0;
    // The merge target picker: the index of the chosen option, or nullopt.
    virtual std::optional<int> chooseMergeTarget(const QString& title, const QStringList& options) = 0;
    // "人物統合の確認": the choices when "統合する" was pressed, else nullopt.
    virtual std::optional<MergeChoices> confirmMerge(const MergeConfirmation& content) = 0;
};

// The real dialogs over a window.
class WidgetPersonPrompts : public PersonPrompts {
public:
    explicit WidgetPersonPrompts(QWidget* window);
    PersonEditAnswer editPerson(PersonEditForm& form) override;
    std::optional<PersonMenuChoice> personMenu(const QString& title) override;
    bool confirmRetire(const QString& message, const QString& actionLabel) override;
    std::optional<int> chooseMergeTarget(const QString& title, const QStringList& options) override;
    std::optional<MergeChoices> confirmMerge(const MergeConfirmation& content) override;

private:
    QWidget* window_;
};

// The person dialogs of a main window, found in its dialog registry (the real
// ones are registered on first use).
PersonPrompts& personPrompts(ShellContext& ctx);

}  // namespace saku

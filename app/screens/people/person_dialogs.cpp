/*
 * Runs the edit, manage, merge and remove flows for employees and external support workers, and
 * supplies the Qt dialogs they ask through. The entry points go through runFlow(), which runs one
 * step of a Flows object inside the shared error handling; Kind<Record> supplies what differs
 * between the two record types. A flow that writes takes a ShownRecords before the question that
 * decides on the data and passes it along to the writing call, so that a decision made on old data
 * can be refused. Since the data may change while a dialog is open, the flows carry ids across it
 * and look the records up again.
 */
#include "screens/people/person_dialogs.h"
#include "screens/widgets/screen_fit.h"

#include "core/data_set.h"
#include "core/format.h"
#include "core/labor.h"
#include "core/lookup.h"
#include "core/master_maintenance.h"
#include "core/number_text.h"
#include "core/rate_backfill.h"
#include "core/shown_records.h"
#include "core/texts.h"
#include "screens/frame/shell.h"
#include "screens/people/rate_backfill_dialog.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/progress_dialog.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace saku {

namespace {

// ---- what differs between the two kinds ----

struct KindTexts {
    // The texts are plain char pointers, which lets each Kind hold them as a constexpr; tr8()
    // makes a QString of one when it is used.
    PersonKind kind;
    const char* editTitle;
    const char* editNote;
    const char* pickerTitle;
    const char* rateHeading;
    const char* closingNote;
    const char* inUseMessage;
    const char* retireLabel;
};

// Declared without a body, so Flows for a third record type fails to compile until a
// specialization supplies the members it uses.
template <typename Record>
struct Kind;

template <>
struct Kind<Employee> {
    using Status = EmployeeStatus;
    // Filled by position: the order has to follow the fields of KindTexts, since swapped strings
    // would compile without a word.
    static constexpr KindTexts texts{
        PersonKind::employee,
        "社員情報を編集",
        "単価変更は今後取り込む日報に適用され、過去日報の適用単価は変わりません。",
        "統合先の社員を選択",
        "統合後の現在単価を選択",
        "過去実績の適用単価は変更されません。",
        "この社員には過去の実績があります。\n過去の日報・人工集計を保持するため、完全削除できません。",
        "対象外にする",
    };

    static std::vector<Employee>& list(Data& d) { return d.employees; }
    static const std::vector<Status>& statuses() { return allEmployeeStatuses(); }
    // The empty text makes mergePreviewLines() leave out the company line for an employee.
    static QString affiliation(const Employee&) { return {}; }
    static QString companyField(const Data&, const Employee&) { return {}; }
    static bool isUsed(const Data& d, const QString& id) { return MasterMaintenance::employeeIsUsed(d, id); }
    static void remember(ShownRecords& shown, const Data& d, const QString& id) { shown.employee(d, id); }
    static void retire(Store& s, const QString& id, const ShownRecords& shown) { retireEmployee(s, id, shown); }
    static bool removeUnused(Store& s, const QString& id, const BackupProgress& progress, const ShownRecords& shown) {
        return removeUnusedEmployee(s, id, progress, shown);
    }
    static void merge(Store& s, const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                      const BackupProgress& progress, const ShownRecords& shown) {
        mergeEmployeeRecords(s, sourceId, targetId, choices, progress, shown);
    }
    static PersonMergeStats stats(const Data& d, const QString& id) { return PersonMerge::employeeStats(d, id); }
    static RateBackfillPlan plan(Data& d, const Employee& e) { return RateBackfillPlan::forEmployee(d, e); }
    static void change(Store& s, const QString& id, const PersonEditForm& form, std::optional<int64_t> rate,
                       Status status, RateBackfillPlan& plan, RateBackfillDecision decision,
                       const ShownRecords& shown) {
        changeEmployee(s, id, EmployeeEdit{form.name, rate, status}, plan, decision, shown);
    }
    static QString pickerOption(const Employee& e) { return e.name; }
};

template <>
struct Kind<ExternalSupport> {
    using Status = ExternalSupportStatus;
    static constexpr KindTexts texts{
        PersonKind::externalSupport,
        "外部応援情報を編集",
        "単価変更は今後の紐付けに適用され、過去日報の適用単価は変わりません。",
        "統合先の外部応援者を選択",
        "統合後の現在単価",
        "過去の適用単価と所属スナップショットは変更されません。",
        "この外部応援者には過去の実績があります。\n過去の人工・人工代・単価スナップショットを保持するため、完全削除でき"
        "ません。",
        "利用終了にする",
    };

    static std::vector<ExternalSupport>& list(Data& d) { return d.externalSupports; }
    static const std::vector<Status>& statuses() { return allExternalSupportStatuses(); }
    static QString affiliation(const ExternalSupport& s) { return s.affiliation; }
    // The company field shows the worker's company as it is.
    static QString companyField(const Data& d, const ExternalSupport& s) { return supportCompanyText(d, s); }
    static bool isUsed(const Data& d, const QString& id) { return MasterMaintenance::externalSupportIsUsed(d, id); }
    static void remember(ShownRecords& shown, const Data& d, const QString& id) { shown.externalSupport(d, id); }
    static void retire(Store& s, const QString& id, const ShownRecords& shown) { retireSupport(s, id, shown); }
    static bool removeUnused(Store& s, const QString& id, const BackupProgress& progress, const ShownRecords& shown) {
        return removeUnusedSupport(s, id, progress, shown);
    }
    static void merge(Store& s, const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                      const BackupProgress& progress, const ShownRecords& shown) {
        mergeSupportRecords(s, sourceId, targetId, choices, progress, shown);
    }
    static PersonMergeStats stats(const Data& d, const QString& id) { return PersonMerge::supportStats(d, id); }
    static RateBackfillPlan plan(Data& d, const ExternalSupport& s) {
        return RateBackfillPlan::forExternalSupport(d, s);
    }
    static void change(Store& s, const QString& id, const PersonEditForm& form, std::optional<int64_t> rate,
                       Status status, RateBackfillPlan& plan, RateBackfillDecision decision,
                       const ShownRecords& shown) {
        changeSupport(s, id, SupportEdit{form.name, form.affiliation, rate, status}, plan, decision, shown);
    }
    // The company stands behind the name so that workers of the same name can be told apart in the
    // picker; an unset one gets a text of its own.
    static QString pickerOption(const ExternalSupport& s) {
        return s.name + kWideSpace + affiliationOrUnset(s.affiliation);
    }
    static QString affiliationOrUnset(const QString& a) { return a.isEmpty() ? QStringLiteral("所属未設定") : a; }
};

QString tr8(const char* text) { return QString::fromUtf8(text); }

// Gives null for an id that is not there, and each flow then ends or refuses. A result is used
// only until the next dialog, after which the flows call this again.
template <typename Record>
Record* find(Store& store, const QString& id) {
    if constexpr (std::is_same_v<Record, Employee>)
        return findEmployee(store.data, id);
    else
        return findExternalSupport(store.data, id);
}

// The index doubles as the id of the radio button, and change() turns it back into a status
// through the same list. A status missing from the list falls back to the first entry.
template <typename Status>
int statusIndex(const std::vector<Status>& all, Status s) {
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == s) return int(i);
    return 0;
}

// ---- the flows, written once for both kinds ----

template <typename Record>
class Flows {
public:
    using K = Kind<Record>;
    using Status = typename K::Status;

    explicit Flows(ShellContext& ctx) : ctx_(ctx), store_(ctx.store()) {}

    // Shows the form until it is cancelled, left for the management menu or saved. The form object
    // lives outside the loop, so after a server failure the next round starts from what was typed.
    void edit(const QString& id) {
        Record* person = find<Record>(store_, id);
        if (!person) return;
        const auto& statuses = K::statuses();
        PersonEditForm form;
        form.kind = K::texts.kind;
        form.title = tr8(K::texts.editTitle);
        form.name = person->name;
        form.affiliation = K::companyField(store_.data, *person);
        // A missing rate becomes an empty field; a set one is written as bare digits, so a rate of
        // 25000 gives "25000".
        form.rateText = person->rate ? QString::number(*person->rate) : QString();
        for (Status s : statuses) form.statusLabels.append(label(s));
        form.status = statusIndex(statuses, person->status);
        form.note = tr8(K::texts.editNote);
        // The person as the dialog shows it: what is saved was typed over it.
        ShownRecords shown;
        K::remember(shown, store_.data, id);

        for (;;) {
            switch (personPrompts(ctx_).editPerson(form)) {
            case PersonEditAnswer::cancel: return;
            case PersonEditAnswer::manage: {
                // The lambda runs when this Flows object is gone, so it takes the context's
                // address and the id and builds a Flows of its own. It also needs its own
                // runGuarded(), as the one around edit() has ended by then. Returning first keeps
                // edit and manage from piling up on the stack when the user goes back and forth.
                ShellContext* ctx = &ctx_;
                ctx_.afterThisEvent([ctx, id] {
                    runGuarded(
                        *ctx, [&] { Flows(*ctx).manage(id); }, QString());
                });
                return;
            }
            case PersonEditAnswer::save: break;
            }
            try {
                // Other failures than a lost server are not caught here: they leave the loop and
                // end the flow in runGuarded(), with the dialog closed.
                change(id, form, shown);
                return;
            } catch (const ServerUnavailableError& e) {
                // Nothing was saved: the strip above the page says so until
                // it is closed, and the dialog comes back with what was
                // typed, to save again once the server is back (or cancel).
                ctx_.reportServerFailure(e.headline(), e.reason());
                // The person may be gone by now; there would be nothing left to save to.
                if (!find<Record>(store_, id)) return;
            }
        }
    }

    void manage(const QString& id) {
        const Record* person = find<Record>(store_, id);
        if (!person) return;
        const std::optional<PersonMenuChoice> choice =
            personPrompts(ctx_).personMenu(person->name + QStringLiteral("さんの管理"));
        if (!choice) return;
        switch (*choice) {
        case PersonMenuChoice::edit: edit(id); break;
        case PersonMenuChoice::merge: merge(id); break;
        case PersonMenuChoice::remove: remove(id); break;
        }
    }

    // Two ways out: a person with records can only be retired, an unused one is deleted for good
    // after a question and a backup. Which one applies is decided on the data before any question.
    void remove(const QString& id) {
        const Record* person = find<Record>(store_, id);
        if (!person) return;
        const QString name = person->name;
        // Taken before the question, so that retiring or deleting can compare with what the user
        // saw when answering.
        ShownRecords shown;
        K::remember(shown, store_.data, id);
        if (K::isUsed(store_.data, id)) {
            if (!personPrompts(ctx_).confirmRetire(tr8(K::texts.inUseMessage), tr8(K::texts.retireLabel))) return;
            K::retire(store_, id, shown);
            return;
        }
        if (!ctx_.prompts().confirmPermanentDelete(name +
                                                   QStringLiteral("さんを削除しますか？\nこの操作は元に戻せません。")))
            return;
        // The usage is checked again after the backup: the record may have
        // become used meanwhile. A refusal comes before the backup's progress.
        shown.ensureUnchanged(store_.data);
        withProgress(progressPrompts(ctx_), QStringLiteral("削除前の安全バックアップ"), true,
                     [&](const ProgressSession& session) { K::removeUnused(store_, id, session.photoSteps(), shown); });
    }

    void merge(const QString& sourceId) {
        // Ids, not records: the list may change while the picker is open.
        QStringList candidates;
        // Runs parallel to candidates: the position in the picker is the position in both lists.
        // With A, B and C, where B is the source and C was merged before, both hold just A, so a
        // pick of 0 means A.
        QStringList options;
        {
            const Record* source = find<Record>(store_, sourceId);
            if (!source) return;
            for (const Record& r : K::list(store_.data)) {
                // Nobody can be merged into themselves, and someone already merged into another
                // person is not offered as a target.
                if (r.id == sourceId || r.mergedIntoPersonId) continue;
                candidates.append(r.id);
                options.append(K::pickerOption(r));
            }
        }
        const std::optional<int> picked = personPrompts(ctx_).chooseMergeTarget(tr8(K::texts.pickerTitle), options);
        if (!picked || *picked < 0 || *picked >= int(candidates.size())) return;
        const QString targetId = candidates[*picked];
        // The window may have gone while the picker was open; there is then no place for the
        // confirmation.
        if (!ctx_.window()) return;

        const Record* source = find<Record>(store_, sourceId);
        const Record* target = find<Record>(store_, targetId);
        // Both were in the picker: only another computer takes them away.
        if (!source || !target) throw DataConflictError();
        // Both as the confirmation shows them.
        ShownRecords shown;
        K::remember(shown, store_.data, sourceId);
        K::remember(shown, store_.data, targetId);
        const MergeConfirmation content = confirmation(*source, *target);
        const std::optional<MergeChoices> choices = personPrompts(ctx_).confirmMerge(content);
        if (!choices) return;
        runMerge(sourceId, targetId, *choices, shown);
    }

private:
    // Second half of edit(): turns the form into values, asks the back-fill question and stores.
    // Exceptions pass through to the loop in edit(), which reopens the form for a lost server.
    void change(const QString& id, const PersonEditForm& form, const ShownRecords& shown) {
        // Refused before the back-fill question when the person changed
        // while the dialog was open; the change checks again after it.
        shown.ensureUnchanged(store_.data);
        const Record* person = find<Record>(store_, id);
        if (!person) return;
        // A rate that cannot be read is refused, and the old one stays: saving
        // it as "no rate" would drop the person's rate without a word.
        const std::optional<int64_t> newRate = readEditedRate(form.rateText);
        const auto& statuses = K::statuses();
        // Read before the back-fill question, while person is still valid. An index outside the
        // list, such as -1 or the list's own size, keeps the status the person has.
        const Status newStatus =
            form.status >= 0 && size_t(form.status) < statuses.size() ? statuses[size_t(form.status)] : person->status;
        // Made while the record still holds the old rate; K::change() later gets the same plan
        // along with the answer to it.
        RateBackfillPlan plan = K::plan(store_.data, *person);
        const RateBackfillDecision decision = askRateBackfill(rateBackfillPrompts(ctx_), plan, newRate);
        K::change(store_, id, form, newRate, newStatus, plan, decision, shown);
    }

    MergeConfirmation confirmation(const Record& source, const Record& target) const {
        MergeConfirmation c;
        c.kind = K::texts.kind;
        c.intro = QStringLiteral("「") + source.name + QStringLiteral("」を「") + target.name +
                  QStringLiteral("」へ統合します。");
        c.source = {QStringLiteral("統合元"), preview(source)};
        c.target = {QStringLiteral("統合先（残す人物）"), preview(target)};
        c.rateHeading = tr8(K::texts.rateHeading);
        c.rateTargetLabel = target.name + QStringLiteral(": ") + rateLabel(target.rate);
        c.rateSourceLabel = source.name + QStringLiteral(": ") + rateLabel(source.rate);
        // Only workers have a company to choose. The constexpr test also keeps these lines from
        // being compiled for Employee, whose Kind has no affiliationOrUnset().
        if constexpr (std::is_same_v<Record, ExternalSupport>) {
            c.asksAffiliation = true;
            c.affiliationTargetLabel = K::affiliationOrUnset(target.affiliation);
            c.affiliationSourceLabel = K::affiliationOrUnset(source.affiliation);
        }
        c.closingNote = tr8(K::texts.closingNote);
        return c;
    }

    QStringList preview(const Record& r) const {
        return mergePreviewLines(store_.data, r.name, r.id, K::affiliation(r), r.rate, K::stats(store_.data, r.id));
    }

    void runMerge(const QString& sourceId, const QString& targetId, const MergeChoices& choices,
                  const ShownRecords& shown) {
        // The confirmation may have stood open for long: a change in the meantime is refused here,
        // before the backup starts. K::merge() gets the same snapshot too.
        shown.ensureUnchanged(store_.data);
        withProgress(progressPrompts(ctx_), QStringLiteral("統合前の安全バックアップ"), true,
                     [&](const ProgressSession& session) {
                         K::merge(store_, sourceId, targetId, choices, session.photoSteps(), shown);
                     });
    }

    ShellContext& ctx_;
    Store& store_;
};

// Runs a step of the person flows; a failure is shown by its message alone.
template <typename Record, typename Step>
void runFlow(ShellContext& ctx, Step step) {
    // Lives on the stack for one step, so work put off to a later event must not hold on to it;
    // edit() shows how.
    Flows<Record> flows(ctx);
    runGuarded(
        ctx, [&] { step(flows); }, QString());
}

}  // namespace

// ---- entry points ----

void editEmployee(ShellContext& ctx, const QString& id) {
    runFlow<Employee>(ctx, [&](auto& f) { f.edit(id); });
}
void editSupport(ShellContext& ctx, const QString& id) {
    runFlow<ExternalSupport>(ctx, [&](auto& f) { f.edit(id); });
}
void manageEmployee(ShellContext& ctx, const QString& id) {
    runFlow<Employee>(ctx, [&](auto& f) { f.manage(id); });
}
void manageSupport(ShellContext& ctx, const QString& id) {
    runFlow<ExternalSupport>(ctx, [&](auto& f) { f.manage(id); });
}
void deleteEmployee(ShellContext& ctx, const QString& id) {
    // The person may also stay: with records on file, the flow offers retiring instead.
    runFlow<Employee>(ctx, [&](auto& f) { f.remove(id); });
}
void deleteSupport(ShellContext& ctx, const QString& id) {
    runFlow<ExternalSupport>(ctx, [&](auto& f) { f.remove(id); });
}
void mergeEmployee(ShellContext& ctx, const QString& id) {
    // The id is the person who is merged away; the one who stays is chosen in the picker.
    runFlow<Employee>(ctx, [&](auto& f) { f.merge(id); });
}
void mergeSupport(ShellContext& ctx, const QString& id) {
    runFlow<ExternalSupport>(ctx, [&](auto& f) { f.merge(id); });
}

// ---- shared texts ----

std::optional<int64_t> parseRate(const QString& text) {
    // Starts out empty and is returned as readYenText() leaves it. change() calls readEditedRate()
    // instead, since a rate that cannot be read has to be refused there.
    std::optional<int64_t> rate;
    readYenText(text, rate);
    return rate;
}

QStringList mergePreviewLines(const Data& data, const QString& name, const QString& id, const QString& affiliation,
                              std::optional<int64_t> rate, const PersonMergeStats& stats) {
    QStringList lines;
    lines << name + kWideSpace + QStringLiteral("ID: ") + id;
    if (!affiliation.isEmpty()) lines << QStringLiteral("所属: ") + affiliation;
    lines << QStringLiteral("現在単価: ") + rateLabel(rate);
    // With 12 reports and 3 companion entries this reads "日報 12件 / 同行実績 3件".
    lines << QStringLiteral("日報 %1件 / 同行実績 %2件").arg(stats.reportCount).arg(stats.companionCount);
    // As soon as some work has no rate, the text says so in place of the amount, because a sum
    // shown alone could pass for the full cost.
    lines << manDayText(stats.workedMinutes, data) + QStringLiteral(" / ") +
                 (stats.hasUnrated ? QStringLiteral("人工代に単価未設定あり")
                                   : QStringLiteral("人工代 ") + formatYen(stats.laborCost));
    return lines;
}

// ---- prompts ----

PersonPrompts::~PersonPrompts() = default;

// The registry hands back the prompts it already holds and uses the factory only when it has none,
// so an implementation put there earlier takes the place of the real dialogs. The factory keeps
// just the window pointer.
PersonPrompts& personPrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    return ctx.registry().findOrInstall<PersonPrompts>(
        [window] { return std::make_unique<WidgetPersonPrompts>(window); });
}

// ---- real dialogs ----

namespace {

QLineEdit* field(const QString& caption, const QString& text, const QString& objectName, QDialog& dialog,
                 QVBoxLayout* into) {
    const theme::Colors& c = theme::colors();
    auto* label = new QLabel(caption, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(12));
    label->setStyleSheet(theme::textColorStyle(c.primary));
    auto* edit = new QLineEdit(text, &dialog);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(40);
    edit->setStyleSheet(theme::textFieldStyle());
    label->setBuddy(edit);
    into->addWidget(label);
    into->addWidget(edit);
    into->addSpacing(6);
    return edit;
}

QPushButton* optionButton(const QString& text, std::optional<icons::Glyph> glyph, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* button = new QPushButton(asButtonText(text), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    // Push buttons in a QDialog are autoDefault from the start, so Enter could set off an option
    // nobody chose; without it a choice needs a click or Space.
    button->setAutoDefault(false);
    if (glyph) {
        button->setIcon(icons::icon(*glyph, c.onSurfaceVariant, 22));
        button->setIconSize(QSize(22, 22));
    }
    button->setStyleSheet(theme::flatButtonStyle(6, c.onSurface, QStringLiteral("text-align: left; padding: 0 12px;")));
    return button;
}

QRadioButton* radio(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(32);
    return button;
}

QWidget* previewCard(const MergePreviewCard& card, QWidget* parent) {
    QFrame* frame = surface(parent);
    frame->setObjectName(QStringLiteral("mergePreview"));
    // The style is built from the object name, so the name has to be set first; the style that
    // surface() gave the frame is kept in front.
    frame->setStyleSheet(frame->styleSheet() + theme::outlinedFrameStyle(frame->objectName()));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    auto* heading = new QLabel(card.heading, frame);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("previewHeading"));
    heading->setFont(theme::font(14, true));
    layout->addWidget(heading);
    for (const QString& line : card.lines) {
        auto* label = new QLabel(line, frame);
        // Names come from the data; as plain text, characters that look like tags are shown and
        // not read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("previewLine"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The two cards stand side by side at one height, so the stretch keeps the lines of the
    // shorter one at the top.
    layout->addStretch(1);
    return frame;
}

QLabel* sectionHeading(const QString& text, QWidget* parent) { return textLabel(text, 15, parent, QColor(), true); }

}  // namespace

WidgetPersonPrompts::WidgetPersonPrompts(QWidget* window) : window_(window) {}

// The form goes both ways: it fills the dialog and gets back what was typed, whatever the answer.
// Since accept() ends the dialog for each button, the local variable carries the answer, not the
// result of exec().
PersonEditAnswer WidgetPersonPrompts::editPerson(PersonEditForm& form) {
    const theme::Colors& c = theme::colors();
    DialogFrame frame(window_, form.title, QStringLiteral("personEditDialog"));
    frame.dialog.setMinimumWidth(460);
    // Stays like this when the dialog is closed with Esc or by its frame.
    PersonEditAnswer answer = PersonEditAnswer::cancel;
    auto finish = [&](PersonEditAnswer a) {
        answer = a;
        frame.dialog.accept();
    };

    if (form.kind == PersonKind::employee) {
        // The title row gets the management icon at its right.
        auto* layout = static_cast<QVBoxLayout*>(frame.dialog.layout());
        auto* heading = frame.dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"));
        // Taken out of the column first, then put back at the top as part of a row; a widget
        // belongs in one layout at a time.
        layout->removeWidget(heading);
        auto* row = new QHBoxLayout;
        row->addWidget(heading, 1);
        auto* icon = new QToolButton(&frame.dialog);
        icon->setObjectName(QStringLiteral("manageIcon"));
        icon->setIcon(icons::icon(icons::Glyph::manage, c.onSurfaceVariant, 24));
        icon->setIconSize(QSize(24, 24));
        icon->setToolTip(QStringLiteral("管理"));
        icon->setAccessibleName(QStringLiteral("管理"));
        icon->setAutoRaise(true);
        icon->setCursor(Qt::PointingHandCursor);
        QObject::connect(icon, &QToolButton::clicked, &frame.dialog, [&] { finish(PersonEditAnswer::manage); });
        row->addWidget(icon);
        layout->insertLayout(0, row);
    }

    QLineEdit* name =
        field(QStringLiteral("氏名"), form.name, QStringLiteral("nameField"), frame.dialog, frame.content);
    // Stays null for an employee; form.affiliation then keeps the value it came with.
    QLineEdit* affiliation = nullptr;
    if (form.kind == PersonKind::externalSupport)
        affiliation = field(QStringLiteral("所属／会社名"), form.affiliation, QStringLiteral("affiliationField"),
                            frame.dialog, frame.content);
    QLineEdit* rate =
        field(QStringLiteral("1人工単価"), form.rateText, QStringLiteral("rateField"), frame.dialog, frame.content);
    // Only a hint to on-screen keyboards and input methods: other characters can still be typed,
    // so change() has to check the text.
    rate->setInputMethodHints(Qt::ImhDigitsOnly);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(16);
    auto* statuses = new QButtonGroup(&frame.dialog);
    for (int i = 0; i < form.statusLabels.size(); ++i) {
        QRadioButton* b = radio(form.statusLabels[i], QStringLiteral("statusButton"), &frame.dialog);
        b->setChecked(i == form.status);
        // The index is the id, so checkedId() below is directly the new form.status. The group
        // also lets just one status be checked.
        statuses->addButton(b, i);
        statusRow->addWidget(b);
    }
    statusRow->addStretch(1);
    frame.content->addLayout(statusRow);
    frame.content->addSpacing(8);
    auto* note = new QLabel(form.note, &frame.dialog);
    note->setTextFormat(Qt::PlainText);
    note->setObjectName(QStringLiteral("editNote"));
    note->setWordWrap(true);
    note->setStyleSheet(theme::textColorStyle(c.onSurfaceVariant));
    frame.content->addWidget(note);

    QPushButton* manage = outlinedButton(QStringLiteral("管理"), &frame.dialog, icons::Glyph::manage);
    manage->setObjectName(QStringLiteral("manageButton"));
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save = filledButton(QStringLiteral("保存"), std::nullopt, &frame.dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    frame.buttons->addWidget(manage);
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(save);
    QObject::connect(manage, &QPushButton::clicked, &frame.dialog, [&] { finish(PersonEditAnswer::manage); });
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, [&] { finish(PersonEditAnswer::cancel); });
    QObject::connect(save, &QPushButton::clicked, &frame.dialog, [&] { finish(PersonEditAnswer::save); });

    name->setFocus();
    frame.dialog.exec();
    form.name = name->text();
    if (affiliation) form.affiliation = affiliation->text();
    form.rateText = rate->text();
    // checkedId() is -1 when no button is checked, for instance with a status index that fits no
    // button; the old index then stays.
    form.status = statuses->checkedId() >= 0 ? statuses->checkedId() : form.status;
    return answer;
}

std::optional<PersonMenuChoice> WidgetPersonPrompts::personMenu(const QString& title) {
    DialogFrame frame(window_, title, QStringLiteral("personMenuDialog"));
    // Stays empty unless an option is clicked, so closing the menu counts as no choice.
    std::optional<PersonMenuChoice> choice;
    const struct {
        const char* text;
        icons::Glyph glyph;
        PersonMenuChoice value;
        const char* objectName;
    } options[] = {
        {"編集・状態変更", icons::Glyph::pencil, PersonMenuChoice::edit, "menuEdit"},
        {"人物を統合", icons::Glyph::merge, PersonMenuChoice::merge, "menuMerge"},
        {"削除", icons::Glyph::bin, PersonMenuChoice::remove, "menuDelete"},
    };
    for (const auto& o : options) {
        QPushButton* b = optionButton(QString::fromUtf8(o.text), o.glyph, &frame.dialog);
        b->setObjectName(QString::fromLatin1(o.objectName));
        // Copied into the slot, while frame and choice are taken by reference: both live until
        // exec() has returned.
        const PersonMenuChoice value = o.value;
        QObject::connect(b, &QPushButton::clicked, &frame.dialog, [&frame, &choice, value] {
            choice = value;
            frame.dialog.accept();
        });
        frame.content->addWidget(b);
    }
    frame.dialog.exec();
    return choice;
}

bool WidgetPersonPrompts::confirmRetire(const QString& message, const QString& actionLabel) {
    return confirmDialog(window_, QStringLiteral("完全削除できません"), QStringLiteral("retireDialog"), message,
                         actionLabel, QStringLiteral("retireButton"), QColor(), true);
}

// Gives back the position in options, or nothing when the picker is closed; merge() turns the
// position into an id.
std::optional<int> WidgetPersonPrompts::chooseMergeTarget(const QString& title, const QStringList& options) {
    DialogFrame frame(window_, title, QStringLiteral("mergePickerDialog"));
    // A list, so the arrow keys move through the candidates and Enter picks
    // one; item texts are plain text.
    auto* list = new QListWidget(&frame.dialog);
    list->setObjectName(QStringLiteral("mergeCandidates"));
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(theme::font(15));
    list->setStyleSheet(theme::choiceListStyle());
    for (int i = 0; i < options.size(); ++i) {
        auto* item = new QListWidgetItem(options[i], list);
        item->setData(Qt::UserRole, i);
    }
    if (list->count() > 0) list->setCurrentRow(0);
    // 44 per candidate plus 8, held down to 360 and to the room on the screen: 3 candidates give
    // 140, 8 give 360, and 20 would give 888 but stop at 360.
    list->setMinimumHeight(std::min({int(options.size()) * 44 + 8, 360, screenRoom(list, {0, 170}).height()}));
    std::optional<int> chosen;
    const auto choose = [&frame, &chosen](QListWidgetItem* item) {
        if (!item) return;
        chosen = item->data(Qt::UserRole).toInt();
        frame.dialog.accept();
    };
    QObject::connect(list, &QListWidget::itemClicked, &frame.dialog, choose);
    // Enter arrives here; on systems where one click activates an item, both signals can come for
    // that click, and both set the same index.
    QObject::connect(list, &QListWidget::itemActivated, &frame.dialog, choose);
    frame.content->addWidget(list);
    list->setFocus();
    frame.dialog.exec();
    return chosen;
}

std::optional<MergeChoices> WidgetPersonPrompts::confirmMerge(const MergeConfirmation& content) {
    DialogFrame frame(window_, QStringLiteral("人物統合の確認"), QStringLiteral("mergeConfirmDialog"));
    // 680 wide where the window allows it; the content scrolls when the
    // window is low.
    const QSize room = window_ ? window_->window()->size() : QSize(1400, 900);
    // With a window 1400 wide the minimum is 728, with 700 it is 676, and with 430 the lower bound
    // of 420 wins over 406.
    frame.dialog.setMinimumWidth(std::min(680 + 48, std::max(420, room.width() - 24)));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    auto* intro = new QLabel(content.intro, body);
    intro->setTextFormat(Qt::PlainText);
    intro->setObjectName(QStringLiteral("mergeIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    if (content.kind == PersonKind::employee) column->addSpacing(12);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(previewCard(content.source, body), 1);
    cards->addWidget(previewCard(content.target, body), 1);
    column->addLayout(cards);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(theme::textColorStyle(theme::colors().outlineVariant));
    column->addWidget(divider);

    // Has to be declared before the dialog runs and outlive it, as the radio buttons write
    // straight into its fields.
    MergeChoices choices;
    auto sideChoice = [&](const QString& heading, const QString& targetLabel, const QString& sourceLabel,
                          const QString& name, MergeSide& into) {
        column->addWidget(sectionHeading(heading, body));
        // Radio buttons with one parent exclude each other by default; a group for each question
        // keeps the rate and the company apart.
        auto* group = new QButtonGroup(body);
        QRadioButton* target = radio(targetLabel, name + QStringLiteral("Target"), body);
        QRadioButton* source = radio(sourceLabel, name + QStringLiteral("Source"), body);
        target->setChecked(true);
        group->addButton(target, int(MergeSide::target));
        group->addButton(source, int(MergeSide::source));
        column->addWidget(target);
        column->addWidget(source);
        // idClicked comes with a click, not with setChecked(). An untouched question leaves the
        // initial value of MergeChoices, so that has to match the target button checked above. The
        // reference into leads to a field of choices, not to a local of this lambda, and stays
        // valid while the dialog runs.
        QObject::connect(group, &QButtonGroup::idClicked, body, [&into](int id) { into = MergeSide(id); });
    };
    sideChoice(content.rateHeading, content.rateTargetLabel, content.rateSourceLabel, QStringLiteral("rate"),
               choices.rate);
    if (content.asksAffiliation)
        sideChoice(QStringLiteral("統合後の現在所属"), content.affiliationTargetLabel, content.affiliationSourceLabel,
                   QStringLiteral("affiliation"), choices.affiliation);
    auto* closing = new QLabel(content.closingNote, body);
    closing->setTextFormat(Qt::PlainText);
    closing->setObjectName(QStringLiteral("mergeClosingNote"));
    closing->setWordWrap(true);
    closing->setStyleSheet(theme::textColorStyle(theme::colors().onSurfaceVariant));
    column->addWidget(closing);
    column->addStretch(1);
    scroll->setWidget(body);
    // As high as the content, but at most the window's height less 200, with that limit never
    // below 160: in a window 900 high, content of 520 gives 520, and content of 1000 gives 700 and
    // can scroll.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), std::max(160, room.height() - 200)));
    frame.content->addWidget(scroll, 1);

    if (!askToConfirm(frame, QStringLiteral("統合する"), QStringLiteral("mergeButton"), QColor(), true))
        return std::nullopt;
    return choices;
}

}  // namespace saku

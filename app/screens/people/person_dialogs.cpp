#include "screens/screen_fit.h"
#include "screens/people/person_dialogs.h"

#include "error.h"
#include "format.h"
#include "labor.h"
#include "lookup.h"
#include "master_maintenance.h"
#include "number_text.h"
#include "rate_backfill.h"
#include "screens/frame/shell.h"
#include "screens/guarded_action.h"
#include "screens/pieces.h"
#include "screens/progress_dialog.h"
#include "screens/prompts.h"
#include "screens/rate_backfill_dialog.h"
#include "screens/theme.h"
#include "store.h"
#include "texts.h"

#include <algorithm>
#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace saku {

namespace {

// ---- what differs between the two kinds ----

struct KindTexts {
    PersonKind kind;
    const char* editTitle;
    const char* editNote;
    const char* pickerTitle;
    const char* rateHeading;
    const char* closingNote;
    const char* inUseMessage;
    const char* retireLabel;
    const char* retireAction;
    const char* deleteAction;
};

template <typename Record>
struct Kind;

template <>
struct Kind<Employee> {
    using Status = EmployeeStatus;
    static constexpr KindTexts texts{
        PersonKind::employee,
        "社員情報を編集",
        "単価変更は今後取り込む日報に適用され、過去日報の適用単価は変わりません。",
        "統合先の社員を選択",
        "統合後の現在単価を選択",
        "過去実績の適用単価は変更されません。",
        "この社員には過去の実績があります。\n過去の日報・人工集計を保持するため、完全削除できません。",
        "対象外にする",
        "社員対象外化",
        "社員削除",
    };
    static constexpr Status retired = EmployeeStatus::excluded;

    static std::vector<Employee>& list(Data& d) { return d.employees; }
    static const std::vector<Status>& statuses() { return allEmployeeStatuses(); }
    static QString affiliation(const Employee&) { return {}; }
    static bool isUsed(const Data& d, const QString& id) {
        return MasterMaintenance::employeeIsUsed(d, id);
    }
    static bool deleteIfUnused(Data& d, const QString& id) {
        return MasterMaintenance::deleteEmployeeIfUnused(d, id);
    }
    static PersonMergeStats stats(const Data& d, const QString& id) {
        return PersonMerge::employeeStats(d, id);
    }
    static RateBackfillPlan plan(Data& d, const Employee& e) {
        return RateBackfillPlan::forEmployee(d, e);
    }
    static QString pickerOption(const Employee& e) {
        return e.name + kWideSpace + QStringLiteral("ID: ") + e.id;
    }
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
        "この外部応援者には過去の実績があります。\n過去の人工・人工代・単価スナップショットを保持するため、完全削除できません。",
        "利用終了にする",
        "外部応援利用終了",
        "外部応援削除",
    };
    static constexpr Status retired = ExternalSupportStatus::inactive;

    static std::vector<ExternalSupport>& list(Data& d) { return d.externalSupports; }
    static const std::vector<Status>& statuses() { return allExternalSupportStatuses(); }
    static QString affiliation(const ExternalSupport& s) { return s.affiliation; }
    static bool isUsed(const Data& d, const QString& id) {
        return MasterMaintenance::externalSupportIsUsed(d, id);
    }
    static bool deleteIfUnused(Data& d, const QString& id) {
        return MasterMaintenance::deleteExternalSupportIfUnused(d, id);
    }
    static PersonMergeStats stats(const Data& d, const QString& id) {
        return PersonMerge::supportStats(d, id);
    }
    static RateBackfillPlan plan(Data& d, const ExternalSupport& s) {
        return RateBackfillPlan::forExternalSupport(d, s);
    }
    static QString pickerOption(const ExternalSupport& s) {
        return s.name + kWideSpace + affiliationOrUnset(s.affiliation);
    }
    static QString affiliationOrUnset(const QString& a) {
        return a.isEmpty() ? QStringLiteral("所属未設定") : a;
    }
};

QString tr8(const char* text) { return QString::fromUtf8(text); }

template <typename Record>
Record* find(Store& store, const QString& id) {
    if constexpr (std::is_same_v<Record, Employee>)
        return findEmployee(store.data, id);
    else
        return findExternalSupport(store.data, id);
}

QString rateNote(std::optional<int64_t> rate) {
    return rate ? QString::number(*rate) : QStringLiteral("単価未設定");
}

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

    void edit(const QString& id) {
        Record* person = find<Record>(store_, id);
        if (!person) return;
        const auto& statuses = K::statuses();
        PersonEditForm form;
        form.kind = K::texts.kind;
        form.title = tr8(K::texts.editTitle);
        form.name = person->name;
        form.affiliation = K::affiliation(*person);
        form.rateText = person->rate ? QString::number(*person->rate) : QString();
        for (Status s : statuses) form.statusLabels.append(label(s));
        form.status = statusIndex(statuses, person->status);
        form.note = tr8(K::texts.editNote);

        switch (personPrompts(ctx_).editPerson(form)) {
        case PersonEditAnswer::cancel: return;
        case PersonEditAnswer::manage: {
            ShellContext* ctx = &ctx_;
            ctx_.afterDialogClosed([ctx, id] {
                runGuarded(*ctx, [&] { Flows(*ctx).manage(id); }, QString());
            });
            return;
        }
        case PersonEditAnswer::save: break;
        }
        save(id, form);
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

    void remove(const QString& id) {
        const Record* person = find<Record>(store_, id);
        if (!person) return;
        const QString name = person->name;
        if (K::isUsed(store_.data, id)) {
            if (!personPrompts(ctx_).confirmRetire(tr8(K::texts.inUseMessage),
                                                   tr8(K::texts.retireLabel)))
                return;
            Record* current = find<Record>(store_, id);
            if (!current) return;
            current->status = K::retired;
            store_.log(tr8(K::texts.retireAction), name, QStringLiteral("過去実績を保持"));
            store_.save();
            return;
        }
        if (!ctx_.prompts().confirmPermanentDelete(
                name + QStringLiteral("さんを削除しますか？\nこの操作は元に戻せません。")))
            return;
        if (!safetyBackup(ctx_, QStringLiteral("削除前の安全バックアップ"))) return;
        // The usage is checked again: the record may have become used meanwhile.
        if (!K::deleteIfUnused(store_.data, id)) return;
        store_.log(tr8(K::texts.deleteAction), name, QStringLiteral("未使用マスターを完全削除"));
        store_.save();
    }

    void merge(const QString& sourceId) {
        // Ids, not records: the list may change while the picker is open.
        QStringList candidates;
        QStringList options;
        {
            const Record* source = find<Record>(store_, sourceId);
            if (!source) return;
            for (const Record& r : K::list(store_.data)) {
                if (r.id == sourceId || r.mergedIntoPersonId) continue;
                candidates.append(r.id);
                options.append(K::pickerOption(r));
            }
        }
        const std::optional<int> picked =
            personPrompts(ctx_).chooseMergeTarget(tr8(K::texts.pickerTitle), options);
        if (!picked || *picked < 0 || *picked >= int(candidates.size())) return;
        const QString targetId = candidates[*picked];
        if (!ctx_.window()) return;

        const Record* source = find<Record>(store_, sourceId);
        const Record* target = find<Record>(store_, targetId);
        if (!source || !target) return;
        const MergeConfirmation content = confirmation(*source, *target);
        const std::optional<MergeChoices> choices = personPrompts(ctx_).confirmMerge(content);
        if (!choices) return;
        runMerge(sourceId, targetId, *choices);
    }

private:
    void save(const QString& id, const PersonEditForm& form) {
        Record* person = find<Record>(store_, id);
        if (!person) return;
        // A rate that cannot be read is refused, and the old one stays: saving
        // it as "no rate" would drop the person's rate without a word.
        std::optional<int64_t> newRate;
        if (!readYenText(form.rateText, newRate))
            throw Error(QStringLiteral("単価「%1」を金額として読み取れません。数字で入力してください（例: 18,000）。変更は保存していません。")
                            .arg(form.rateText.trimmed()));
        const auto& statuses = K::statuses();
        const Status newStatus = form.status >= 0 && size_t(form.status) < statuses.size()
                                     ? statuses[size_t(form.status)]
                                     : person->status;
        RateBackfillPlan plan = K::plan(store_.data, *person);
        editWithRateBackfill(store_, rateBackfillPrompts(ctx_), plan, newRate, [&]() -> QString {
            Record* p = find<Record>(store_, id);
            const QString oldName = p->name;
            const QString oldAffiliation = K::affiliation(*p);
            const Status oldStatus = p->status;
            const std::optional<int64_t> oldRate = p->rate;

            p->name = form.name.trimmed();
            p->rate = newRate;
            p->status = newStatus;
            QString note;
            QString action;
            if constexpr (std::is_same_v<Record, ExternalSupport>) {
                const QString affiliation = form.affiliation.trimmed();
                p->affiliation = affiliation;
                // The company list may grow here; `p` points into another list.
                const ExternalSupportCompany* company = ensureSupportCompany(store_.data, affiliation);
                p->companyId = company ? std::optional<QString>(company->id) : std::nullopt;
                action = QStringLiteral("外部応援情報変更");
                note = oldName + QLatin1Char('/') + oldAffiliation + QLatin1Char('/') + label(oldStatus) +
                       QLatin1Char('/') + rateNote(oldRate) + QStringLiteral(" → ") + affiliation +
                       QLatin1Char('/') + rateNote(newRate);
            } else {
                const bool statusChanged = newStatus != oldStatus;
                action = statusChanged ? QStringLiteral("社員状態変更") : QStringLiteral("社員情報変更");
                note = oldName + QLatin1Char('/') + label(oldStatus) + QLatin1Char('/') +
                       rateNote(oldRate) + QStringLiteral(" → ") +
                       (statusChanged ? label(newStatus) : rateNote(newRate));
            }
            store_.log(action, p->name, note);
            return p->name;
        });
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
        if constexpr (std::is_same_v<Record, ExternalSupport>) {
            c.asksAffiliation = true;
            c.affiliationTargetLabel = K::affiliationOrUnset(target.affiliation);
            c.affiliationSourceLabel = K::affiliationOrUnset(source.affiliation);
        }
        c.closingNote = tr8(K::texts.closingNote);
        return c;
    }

    QStringList preview(const Record& r) const {
        return mergePreviewLines(store_.data, r.name, r.id, K::affiliation(r), r.rate,
                                 K::stats(store_.data, r.id));
    }

    void runMerge(const QString& sourceId, const QString& targetId, const MergeChoices& choices) {
        if (!safetyBackup(ctx_, QStringLiteral("統合前の安全バックアップ"))) return;
        // A copy of the records to put back on failure. Their texts and the
        // reports' originals are shared until changed, so it is cheap even
        // for a large data set (writing and re-reading the data file's form
        // took half a second there, with the window frozen).
        Data kept = store_.data;
        try {
            Record* source = find<Record>(store_, sourceId);
            Record* target = find<Record>(store_, targetId);
            if (!source || !target) throw Error(QStringLiteral("統合できない人物です"));
            const Record& rateFrom = choices.rate == MergeSide::source ? *source : *target;
            const std::optional<int64_t> rate = rateFrom.rate;
            QStringList moved;
            QString note = QStringLiteral("統合先: ") + target->name + QStringLiteral(" / 現在単価: ") +
                           rateLabel(rate);
            if constexpr (std::is_same_v<Record, ExternalSupport>) {
                const Record& from = choices.affiliation == MergeSide::source ? *source : *target;
                const QString affiliation = from.affiliation;
                const std::optional<QString> companyId = from.companyId;
                moved = PersonMerge::mergeSupports(store_.data, *source, *target, affiliation,
                                                   companyId, rate);
                note += QStringLiteral(" / 現在所属: ") +
                        (affiliation.isEmpty() ? QStringLiteral("未設定") : affiliation);
            } else {
                moved = PersonMerge::mergeEmployees(store_.data, *source, *target, rate);
            }
            note += QStringLiteral(" / 移行識別情報: ") + moved.join(QStringLiteral("、"));
            store_.log(QStringLiteral("人物統合"), source->name, note);
            store_.save();
        } catch (...) {
            store_.data = std::move(kept);
            try {
                store_.save();
            } catch (...) {
                // The data set in memory is back as it was; the original
                // failure is what the caller learns about.
            }
            throw;
        }
    }

    ShellContext& ctx_;
    Store& store_;
};

// Runs a step of the person flows; a failure is shown by its message alone.
template <typename Record, typename Step>
void runFlow(ShellContext& ctx, Step step) {
    Flows<Record> flows(ctx);
    runGuarded(ctx, [&] { step(flows); }, QString());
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
    runFlow<Employee>(ctx, [&](auto& f) { f.remove(id); });
}
void deleteSupport(ShellContext& ctx, const QString& id) {
    runFlow<ExternalSupport>(ctx, [&](auto& f) { f.remove(id); });
}
void mergeEmployee(ShellContext& ctx, const QString& id) {
    runFlow<Employee>(ctx, [&](auto& f) { f.merge(id); });
}
void mergeSupport(ShellContext& ctx, const QString& id) {
    runFlow<ExternalSupport>(ctx, [&](auto& f) { f.merge(id); });
}

// ---- shared texts ----

std::optional<int64_t> parseRate(const QString& text) {
    std::optional<int64_t> rate;
    readYenText(text, rate);
    return rate;
}

QString rateLabel(std::optional<int64_t> rate) {
    if (!rate) return QStringLiteral("未設定");
    return QStringLiteral("1人工 ") + formatYen(*rate);
}

QStringList mergePreviewLines(const Data& data, const QString& name, const QString& id,
                              const QString& affiliation, std::optional<int64_t> rate,
                              const PersonMergeStats& stats) {
    QStringList lines;
    lines << name + kWideSpace + QStringLiteral("ID: ") + id;
    if (!affiliation.isEmpty()) lines << QStringLiteral("所属: ") + affiliation;
    lines << QStringLiteral("現在単価: ") + rateLabel(rate);
    lines << QStringLiteral("日報 %1件 / 同行実績 %2件").arg(stats.reportCount).arg(stats.companionCount);
    lines << manDayText(stats.workedMinutes, data) + QStringLiteral(" / ") +
                 (stats.hasUnrated ? QStringLiteral("人工代に単価未設定あり")
                                   : QStringLiteral("人工代 ") + formatYen(stats.laborCost));
    return lines;
}

// ---- prompts ----

PersonPrompts::~PersonPrompts() = default;

PersonPrompts& personPrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    return ctx.registry().findOrInstall<PersonPrompts>([window] { return std::make_unique<WidgetPersonPrompts>(window); });
}

// ---- real dialogs ----

namespace {

QLineEdit* field(const QString& caption, const QString& text, const QString& objectName,
                 QDialog& dialog, QVBoxLayout* into) {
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
    button->setAutoDefault(false);
    if (glyph) {
        button->setIcon(icons::icon(*glyph, c.onSurfaceVariant, 22));
        button->setIconSize(QSize(22, 22));
    }
    button->setStyleSheet(
        theme::flatButtonStyle(6, QStringLiteral("text-align: left; color: %1; padding: 0 12px;").arg(c.onSurface.name())));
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
    frame->setStyleSheet(frame->styleSheet() +
                         QStringLiteral("QFrame#mergePreview { border: 1px solid %1; }")
                             .arg(theme::colors().outlineVariant.name()));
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
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("previewLine"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return frame;
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    return textLabel(text, 15, parent, QColor(), true);
}

}  // namespace

WidgetPersonPrompts::WidgetPersonPrompts(QWidget* window) : window_(window) {}

PersonEditAnswer WidgetPersonPrompts::editPerson(PersonEditForm& form) {
    const theme::Colors& c = theme::colors();
    DialogFrame frame(window_, form.title, QStringLiteral("personEditDialog"));
    frame.dialog.setMinimumWidth(460);
    PersonEditAnswer answer = PersonEditAnswer::cancel;
    auto finish = [&](PersonEditAnswer a) {
        answer = a;
        frame.dialog.accept();
    };

    if (form.kind == PersonKind::employee) {
        // The title row gets the management icon at its right.
        auto* layout = static_cast<QVBoxLayout*>(frame.dialog.layout());
        auto* heading = frame.dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"));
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
        QObject::connect(icon, &QToolButton::clicked, &frame.dialog,
                         [&] { finish(PersonEditAnswer::manage); });
        row->addWidget(icon);
        layout->insertLayout(0, row);
    }

    QLineEdit* name = field(QStringLiteral("氏名"), form.name, QStringLiteral("nameField"),
                            frame.dialog, frame.content);
    QLineEdit* affiliation = nullptr;
    if (form.kind == PersonKind::externalSupport)
        affiliation = field(QStringLiteral("所属／会社名"), form.affiliation,
                            QStringLiteral("affiliationField"), frame.dialog, frame.content);
    QLineEdit* rate = field(QStringLiteral("1人工単価"), form.rateText, QStringLiteral("rateField"),
                            frame.dialog, frame.content);
    rate->setInputMethodHints(Qt::ImhDigitsOnly);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(16);
    auto* statuses = new QButtonGroup(&frame.dialog);
    for (int i = 0; i < form.statusLabels.size(); ++i) {
        QRadioButton* b = radio(form.statusLabels[i], QStringLiteral("statusButton"), &frame.dialog);
        b->setChecked(i == form.status);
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
    form.status = statuses->checkedId() >= 0 ? statuses->checkedId() : form.status;
    return answer;
}

std::optional<PersonMenuChoice> WidgetPersonPrompts::personMenu(const QString& title) {
    DialogFrame frame(window_, title, QStringLiteral("personMenuDialog"));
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

std::optional<int> WidgetPersonPrompts::chooseMergeTarget(const QString& title,
                                                          const QStringList& options) {
    DialogFrame frame(window_, title, QStringLiteral("mergePickerDialog"));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::optional<int> chosen;
    for (int i = 0; i < options.size(); ++i) {
        QPushButton* b = optionButton(options[i], std::nullopt, list);
        b->setObjectName(QStringLiteral("mergeCandidate"));
        QObject::connect(b, &QPushButton::clicked, &frame.dialog, [&frame, &chosen, i] {
            chosen = i;
            frame.dialog.accept();
        });
        layout->addWidget(b);
    }
    layout->addStretch(1);
    scroll->setWidget(list);
    scroll->setMinimumHeight(std::min({int(options.size()) * 44 + 8, 360, screenRoom(scroll, {0, 170}).height()}));
    frame.content->addWidget(scroll);
    frame.dialog.exec();
    return chosen;
}

std::optional<MergeChoices> WidgetPersonPrompts::confirmMerge(const MergeConfirmation& content) {
    DialogFrame frame(window_, QStringLiteral("人物統合の確認"), QStringLiteral("mergeConfirmDialog"));
    // 680 wide where the window allows it; the content scrolls when the
    // window is low.
    const QSize room = window_ ? window_->window()->size() : QSize(1400, 900);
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

    MergeChoices choices;
    auto sideChoice = [&](const QString& heading, const QString& targetLabel, const QString& sourceLabel,
                          const QString& name, MergeSide& into) {
        column->addWidget(sectionHeading(heading, body));
        auto* group = new QButtonGroup(body);
        QRadioButton* target = radio(targetLabel, name + QStringLiteral("Target"), body);
        QRadioButton* source = radio(sourceLabel, name + QStringLiteral("Source"), body);
        target->setChecked(true);
        group->addButton(target, int(MergeSide::target));
        group->addButton(source, int(MergeSide::source));
        column->addWidget(target);
        column->addWidget(source);
        QObject::connect(group, &QButtonGroup::idClicked, body,
                         [&into](int id) { into = MergeSide(id); });
    };
    sideChoice(content.rateHeading, content.rateTargetLabel, content.rateSourceLabel,
               QStringLiteral("rate"), choices.rate);
    if (content.asksAffiliation)
        sideChoice(QStringLiteral("統合後の現在所属"), content.affiliationTargetLabel,
                   content.affiliationSourceLabel, QStringLiteral("affiliation"), choices.affiliation);
    auto* closing = new QLabel(content.closingNote, body);
    closing->setTextFormat(Qt::PlainText);
    closing->setObjectName(QStringLiteral("mergeClosingNote"));
    closing->setWordWrap(true);
    closing->setStyleSheet(theme::textColorStyle(theme::colors().onSurfaceVariant));
    column->addWidget(closing);
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), std::max(160, room.height() - 200)));
    frame.content->addWidget(scroll, 1);

    if (!askToConfirm(frame, QStringLiteral("統合する"), QStringLiteral("mergeButton"), QColor(), true))
        return std::nullopt;
    return choices;
}

}  // namespace saku

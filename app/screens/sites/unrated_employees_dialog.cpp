#include "screens/sites/unrated_employees_dialog.h"

#include "core/linking.h"
#include "core/lookup.h"
#include "core/rate_backfill.h"
#include "core/shown_records.h"
#include "core/sites.h"
#include "screens/frame/shell.h"
#include "screens/import/import_prompts.h"
#include "screens/people/person_dialogs.h"
#include "screens/people/rate_backfill_dialog.h"
#include "screens/widgets/action_cards.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace saku {

namespace {

// What a row's button acts on, by id: the list is built again after every
// answer, so nothing of the data set is held across a question. `shown` is
// what the row showed of the entry or the employee it acts on.
struct Settle {
    UnratedEmployee::Action action;
    QString reportId;
    int work;
    int detail;
    std::optional<QString> employeeId;
    ShownRecords shown;
};

// The record a row's action works on, as the row shows it.
ShownRecords shownBy(const Data& data, const UnratedEmployee& row) {
    ShownRecords shown;
    switch (row.action) {
    case UnratedEmployee::Action::linkWorker: shown.report(data, row.reportId); break;
    case UnratedEmployee::Action::linkCompanion: shown.companion(data, row.reportId, row.work, row.detail); break;
    case UnratedEmployee::Action::fillPast:
        if (row.employeeId) shown.employee(data, *row.employeeId);
        break;
    // The edit dialog remembers the employee itself.
    case UnratedEmployee::Action::setRate:
    case UnratedEmployee::Action::none: break;
    }
    return shown;
}

class UnratedEmployeesDialog {
public:
    UnratedEmployeesDialog(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs)
        : ctx_(ctx),
          pairs_(std::move(pairs)),
          dialog_(
              ctx.window(),
              {QStringLiteral("社員単価の未設定実績"), QStringLiteral("unratedEmployeesDialog"),
               QStringLiteral("この期間に単価未設定の社員実績はありません。"), QStringLiteral("noUnratedEmployees")},
              [this] { return cards(); }) {}

    void exec() { dialog_.exec(); }

private:
    std::vector<ActionCard> cards() {
        const Data& data = ctx_.store().data;
        std::vector<ActionCard> cards;
        for (const UnratedEmployee& p : unratedEmployees(data, pairs_())) {
            ActionCard card;
            card.title = p.name;
            card.titleName = QStringLiteral("personName");
            card.lines = {{p.detailLine(data.laborMinutesPerDay), QStringLiteral("personDetail"), true}};
            if (p.action == UnratedEmployee::Action::none) {
                card.note = p.actionNote();
                card.noteName = QStringLiteral("personNote");
            } else {
                card.buttonText = p.actionLabel();
                card.buttonName = QStringLiteral("settleButton");
                const Settle settle{p.action, p.reportId, p.work, p.detail, p.employeeId, shownBy(data, p)};
                card.action = [this, settle] { run(settle); };
            }
            cards.push_back(std::move(card));
        }
        return cards;
    }

    // Each action saves through a guarded step of its own and shows its
    // failure; the dialog builds the list again whatever the outcome.
    void run(const Settle& s) {
        const Data& data = ctx_.store().data;
        switch (s.action) {
        case UnratedEmployee::Action::linkWorker:
            askLinkGuarded(ctx_, workerQuestion(data, s.reportId), s.shown);
            break;
        case UnratedEmployee::Action::linkCompanion:
            askLinkGuarded(ctx_, companionQuestion(data, s.reportId, s.work, s.detail), s.shown);
            break;
        case UnratedEmployee::Action::setRate:
            if (s.employeeId) editEmployee(ctx_, *s.employeeId);
            break;
        case UnratedEmployee::Action::fillPast:
            if (s.employeeId) fillPast(*s.employeeId, s.shown);
            break;
        case UnratedEmployee::Action::none: break;
        }
    }

    // The employee's current rate into the past records without rate (after
    // the back-fill question).
    void fillPast(const QString& employeeId, const ShownRecords& shown) {
        Store& store = ctx_.store();
        runGuarded(
            ctx_,
            [&] {
                // Refused when another computer changed the employee (its
                // rate above all) since the row was built.
                shown.ensureUnchanged(store.data);
                const Employee* found = findEmployee(store.data, employeeId);
                if (!found || !found->rate) return;
                const Employee employee = *found;
                RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, employee);
                if (plan.isEmpty()) return;
                backfillCurrentRate(store, rateBackfillPrompts(ctx_), plan, *employee.rate, employee.name, shown);
            },
            QString());
    }

    ShellContext& ctx_;
    std::function<std::vector<LaborEntry>()> pairs_;
    ActionCardDialog dialog_;
};

}  // namespace

void showUnratedEmployees(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs) {
    UnratedEmployeesDialog dialog(ctx, std::move(pairs));
    dialog.exec();
}

}  // namespace saku

#include "screens/sites/unrated_employees_dialog.h"

#include "linking.h"
#include "lookup.h"
#include "rate_backfill.h"
#include "screens/frame/shell.h"
#include "screens/guarded_action.h"
#include "screens/import/import_prompts.h"
#include "screens/people/person_dialogs.h"
#include "screens/pieces.h"
#include "screens/rate_backfill_dialog.h"
#include "screens/theme.h"
#include "sites.h"
#include "store.h"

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
// answer, so nothing of the data set is held across a question.
struct Settle {
    UnratedEmployee::Action action;
    QString reportId;
    int work;
    int detail;
    std::optional<QString> employeeId;
};

class UnratedEmployeesDialog {
public:
    UnratedEmployeesDialog(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs)
        : ctx_(ctx), pairs_(std::move(pairs)),
          frame_(ctx.window(), QStringLiteral("社員単価の未設定実績"), QStringLiteral("unratedEmployeesDialog")) {
        frame_.dialog.setFixedWidth(620);
        host_ = new QWidget(&frame_.dialog);
        hostLayout_ = new QVBoxLayout(host_);
        hostLayout_->setContentsMargins(0, 0, 0, 0);
        frame_.content->addWidget(host_);
        QPushButton* close = textButton(QStringLiteral("閉じる"), &frame_.dialog);
        close->setObjectName(QStringLiteral("closeButton"));
        frame_.buttons->addWidget(close);
        QObject::connect(close, &QPushButton::clicked, &frame_.dialog, &QDialog::accept);
        rebuild();
    }

    void exec() { frame_.dialog.exec(); }

private:
    void rebuild() {
        while (QLayoutItem* item = hostLayout_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        const theme::Colors& c = theme::colors();
        const Data& data = ctx_.store().data;
        const std::vector<UnratedEmployee> persons = unratedEmployees(data, pairs_());
        if (persons.empty()) {
            QLabel* none = textLabel(QStringLiteral("この期間に単価未設定の社員実績はありません。"), 14, host_);
            none->setObjectName(QStringLiteral("noUnratedEmployees"));
            hostLayout_->addWidget(none);
            return;
        }
        auto* scroll = new QScrollArea(host_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget;
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(8);
        for (const UnratedEmployee& p : persons) {
            QFrame* card = surface(list);
            card->setObjectName(QStringLiteral("card"));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(14, 10, 14, 10);
            auto* column = new QVBoxLayout;
            column->setSpacing(2);
            QLabel* name = textLabel(p.name, 15, card, QColor(), true);
            name->setObjectName(QStringLiteral("personName"));
            QLabel* detail = textLabel(p.detailLine(data.laborMinutesPerDay), 13, card, c.onSurfaceVariant);
            detail->setObjectName(QStringLiteral("personDetail"));
            detail->setWordWrap(true);
            column->addWidget(name);
            column->addWidget(detail);
            row->addLayout(column, 1);
            if (p.action == UnratedEmployee::Action::none) {
                QLabel* note = textLabel(p.actionNote(), 13, card, c.error);
                note->setObjectName(QStringLiteral("personNote"));
                row->addWidget(note, 0, Qt::AlignVCenter);
            } else {
                QPushButton* button = filledButton(asButtonText(p.actionLabel()), std::nullopt, card);
                button->setObjectName(QStringLiteral("settleButton"));
                button->setAutoDefault(false);
                const Settle settle{p.action, p.reportId, p.work, p.detail, p.employeeId};
                QObject::connect(button, &QPushButton::clicked, &frame_.dialog, [this, settle] {
                    // From the event loop: the rebuild deletes the button.
                    QTimer::singleShot(0, &frame_.dialog, [this, settle] { run(settle); });
                });
                row->addWidget(button, 0, Qt::AlignVCenter);
            }
            listLayout->addWidget(card);
        }
        listLayout->addStretch(1);
        scroll->setWidget(list);
        scroll->setMinimumHeight(std::min(420, list->sizeHint().height() + 4));
        hostLayout_->addWidget(scroll);
    }

    // Each action saves through a guarded step of its own and shows its
    // failure; the list is built again whatever the outcome.
    void run(const Settle& s) {
        const Data& data = ctx_.store().data;
        switch (s.action) {
        case UnratedEmployee::Action::linkWorker:
            askLinkGuarded(ctx_, workerQuestion(data, s.reportId));
            break;
        case UnratedEmployee::Action::linkCompanion:
            askLinkGuarded(ctx_, companionQuestion(data, s.reportId, s.work, s.detail));
            break;
        case UnratedEmployee::Action::setRate:
            if (s.employeeId) editEmployee(ctx_, *s.employeeId);
            break;
        case UnratedEmployee::Action::fillPast:
            if (s.employeeId) fillPast(*s.employeeId);
            break;
        case UnratedEmployee::Action::none:
            break;
        }
        rebuild();
    }

    // The employee's current rate into the past records without rate (after
    // the back-fill question).
    void fillPast(const QString& employeeId) {
        Store& store = ctx_.store();
        const Employee* found = findEmployee(store.data, employeeId);
        if (!found || !found->rate) return;
        const Employee employee = *found;
        RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, employee);
        if (plan.isEmpty()) return;
        runGuarded(
            ctx_,
            [&] { backfillCurrentRate(store, rateBackfillPrompts(ctx_), plan, *employee.rate, employee.name); },
            QString());
    }

    ShellContext& ctx_;
    std::function<std::vector<LaborEntry>()> pairs_;
    DialogFrame frame_;
    QWidget* host_ = nullptr;
    QVBoxLayout* hostLayout_ = nullptr;
};

}  // namespace

void showUnratedEmployees(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs) {
    UnratedEmployeesDialog dialog(ctx, std::move(pairs));
    dialog.exec();
}

}  // namespace saku

/*
 * Takes package files from inspection to stored and linked reports, asking the user through a
 * replaceable set of prompts. A batch is inspected as a whole; then each fresh report is committed
 * and linked, each update is committed after a yes, and a closing save precedes the summary. The
 * linking steps work on the store's data directly: they find the report by id, copy what the
 * question needs, ask, and find the report again, because the store may change while a dialog is
 * open. Then they set the link, log it, drop the issues it settles and save. Linking an employee
 * or a site falls back to a new entry when nothing is chosen, while a companion may stay unlinked.
 */
#include "screens/import_flow.h"

#include "clock.h"
#include "error.h"
#include "importer.h"
#include "screens/pieces.h"
#include "screens/shell.h"
#include "screens/theme.h"
#include "store.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace saku {

namespace {

// The code recognises these fixed options by position, not by text: the ones that register
// something new stand at index 0, kLater is appended last.
const QString kNewEmployee = QStringLiteral("＋ 新しい社員として登録");
const QString kNewSite = QStringLiteral("＋ 新しい現場として登録");
const QString kNewSupport = QStringLiteral("＋ 新しい外部応援として登録");
const QString kLater = QStringLiteral("後で確認する");
const QString kNoAffiliation = QStringLiteral("所属未設定");
const QString kWideSpace = QStringLiteral("　");

// ---- dialog pieces ----

using Frame = DialogFrame;

// A check mark or an error sign in a circle.
QPixmap resultGlyph(bool error, int size = 22) {
    const theme::Colors& c = theme::colors();
    // Twice the pixels at a device pixel ratio of 2: size 22 gives a 44 by 44 pixmap that is still
    // laid out as 22 by 22. The painter works in those 22 logical units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of one unit keeps the smoothed edge of the circle from being cut off at the border
    // of the pixmap.
    const QRectF box(1, 1, size - 2, size - 2);
    const QColor color = error ? c.error : c.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(box);
    QPen pen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double s = size;
    if (error) {
        p.drawLine(QPointF(s / 2, s * 0.27), QPointF(s / 2, s * 0.58));
        // The round cap of the pen turns this single point into a dot, the lower part of the
        // exclamation mark.
        p.drawPoint(QPointF(s / 2, s * 0.74));
    } else {
        // The corners are fractions of the size, so the tick scales with the circle; for 22 they
        // lie near (6.2, 11.4), (9.7, 15.0) and (16.1, 7.9).
        const QPointF tick[] = {{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.73, s * 0.36}};
        p.drawPolyline(tick, 3);
    }
    return pixmap;
}

// Gives -1 for an id that is not in the list. linkEmployee then registers a new employee,
// linkCompanion gives up.
int indexOf(const std::vector<Employee>& list, const QString& id) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return int(i);
    return -1;
}

}  // namespace

// ---- prompts ----

ImportPrompts::~ImportPrompts() = default;

WidgetImportPrompts::WidgetImportPrompts(QWidget* window) : window_(window) {}

// Blocks in exec() until the dialog closes. Only a click on an option fills the answer, so closing
// the dialog in another way returns nullopt.
std::optional<int> WidgetImportPrompts::choose(const QString& title, const QStringList& options) {
    Frame frame(window_, title, QStringLiteral("choiceDialog"));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::optional<int> answer;
    const theme::Colors& c = theme::colors();
    for (int i = 0; i < options.size(); ++i) {
        auto* option = new QPushButton(options[i], list);
        option->setObjectName(QStringLiteral("option"));
        option->setProperty("optionIndex", i);
        option->setCursor(Qt::PointingHandCursor);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
        // pick an option.
        option->setAutoDefault(false);
        option->setMinimumHeight(40);
        option->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent;"
                                             " border: none; padding: 0 12px; color: %1; }"
                                             "QPushButton:hover, QPushButton:focus { background: %2; }")
                                  .arg(c.onSurface.name(), c.background.name()));
        // The references to answer and frame hold because exec() runs before this function
        // returns. The index is captured by value, since the loop goes on changing it.
        QObject::connect(option, &QPushButton::clicked, &frame.dialog, [&answer, &frame, i] {
            answer = i;
            frame.dialog.accept();
        });
        column->addWidget(option);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // 40 per option plus 4, up to 420: five options ask for 204, eleven would need 444 and scroll
    // instead.
    scroll->setMinimumHeight(std::min(420, int(options.size()) * 40 + 4));
    frame.content->addWidget(scroll);
    frame.dialog.exec();
    return answer;
}

bool WidgetImportPrompts::confirmReplace() {
    Frame frame(window_, QStringLiteral("修正版があります"), QStringLiteral("replaceDialog"));
    auto* body = new QLabel(QStringLiteral("新しい内容に置き換えますか？"), &frame.dialog);
    body->setObjectName(QStringLiteral("dialogMessage"));
    frame.content->addWidget(body);
    // Stays false unless the confirming button is clicked, so Escape and closing the window count
    // as declining.
    bool replace = false;
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* confirm = filledButton(QStringLiteral("置き換える"), std::nullopt, &frame.dialog);
    confirm->setObjectName(QStringLiteral("replaceButton"));
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, &frame.dialog, [&] {
        replace = true;
        frame.dialog.accept();
    });
    // With the focus here, a stray press of the space bar declines instead of replacing stored
    // content.
    cancel->setFocus();
    frame.dialog.exec();
    return replace;
}

void WidgetImportPrompts::showSummary(const QList<SummaryLine>& lines) {
    Frame frame(window_, QStringLiteral("取り込み結果"), QStringLiteral("importSummaryDialog"));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const SummaryLine& line : lines) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("summaryLine"));
        row->setProperty("error", line.error);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(resultGlyph(line.error));
        icon->setFixedSize(22, 22);
        rowLayout->addWidget(icon);
        auto* text = new QLabel(line.message, row);
        text->setObjectName(QStringLiteral("summaryText"));
        text->setWordWrap(true);
        rowLayout->addWidget(text, 1);
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // 30 per line plus 4, up to 400: three lines ask for 94, and the limit takes effect from the
    // fourteenth line. Messages that wrap need more and scroll.
    scroll->setMinimumHeight(std::min(400, int(lines.size()) * 30 + 4));
    frame.content->addWidget(scroll);
    QPushButton* close = filledButton(QStringLiteral("閉じる"), std::nullopt, &frame.dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    frame.buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &frame.dialog, &QDialog::accept);
    frame.dialog.exec();
}

// The question is recorded before the answer function runs, so it is on record even when that
// function is unset or throws.
std::optional<int> ScriptedImportPrompts::choose(const QString& title, const QStringList& options) {
    questions.append({title, options});
    return onChoose ? onChoose(title, options) : std::nullopt;
}

bool ScriptedImportPrompts::confirmReplace() {
    ++replaceQuestions;
    return onConfirmReplace ? onConfirmReplace() : false;
}

void ScriptedImportPrompts::showSummary(const QList<SummaryLine>& lines) { summaries.append(lines); }

// When several options carry the same text, the first one is returned.
std::optional<int> ScriptedImportPrompts::optionNamed(const QStringList& options, const QString& text) {
    const qsizetype i = options.indexOf(text);
    return i < 0 ? std::nullopt : std::optional<int>(int(i));
}

// ---- flow ----

bool companionNeedsAction(const CompanionDetail& d) {
    // Types other and unknown have no id to fill, so they report true until the type itself is
    // changed. Without a default label, the compiler can warn about an enumerator that is added
    // later.
    switch (d.type) {
    case CompanionType::other:
    case CompanionType::unknown: return true;
    case CompanionType::employee: return !d.employeeId.has_value();
    case CompanionType::externalSupport: return !d.externalSupportId.has_value();
    }
    return false;
}

namespace {

// A companion that is still waiting for its link (and has an item for it).
bool awaitsLink(const CompanionDetail& d) {
    // Narrower than companionNeedsAction: a companion of type unknown gives true there and false
    // here, because only these two types have an id to link.
    return (d.type == CompanionType::employee && !d.employeeId) ||
           (d.type == CompanionType::externalSupport && !d.externalSupportId);
}

bool needsCompanionLinks(const Report& r) {
    for (const Work& w : r.works)
        for (const CompanionDetail& d : w.companionDetails)
            if (awaitsLink(d)) return true;
    return false;
}

// Whether committing the report will be followed by a linking dialog.
bool needsLinks(const Report& r) {
    // The same three kinds of gap that importBatch asks about after a fresh commit: the worker,
    // the site of a work, a companion. One gap is enough.
    if (!r.employeeId) return true;
    for (const Work& w : r.works)
        if (!w.siteId) return true;
    return needsCompanionLinks(r);
}

}  // namespace

// The window is also the QObject parent, so the flow is destroyed with it. The store is kept by
// reference and has to outlive the flow.
ImportFlow::ImportFlow(Store& store, QWidget* window, std::function<void(const QString&)> snack)
    : QObject(window),
      store_(store),
      window_(window),
      snack_(std::move(snack)),
      ownPrompts_(std::make_unique<WidgetImportPrompts>(window)) {
    // The function of() finds the flow by this name. If the two differed, each call would create
    // another flow with its own queue, and batches could interleave.
    setObjectName(QStringLiteral("importFlow"));
    prompts_ = ownPrompts_.get();
}

ImportFlow& ImportFlow::of(ShellContext& ctx) {
    QWidget* window = ctx.window();
    if (auto* flow = window->findChild<ImportFlow*>(QStringLiteral("importFlow"), Qt::FindDirectChildrenOnly))
        return *flow;
    ShellContext* context = &ctx;  // owned by the window, which owns the flow
    return *new ImportFlow(ctx.store(), window, [context](const QString& m) { context->snack(m); });
}

// Falling back to ownPrompts_ keeps prompts_ non-null, which prompts() relies on when it
// dereferences. The caller has to keep its object alive until it is replaced here.
void ImportFlow::setPrompts(ImportPrompts* prompts) { prompts_ = prompts ? prompts : ownPrompts_.get(); }

ImportPrompts& ImportFlow::prompts() { return *prompts_; }

// The pointer leads into the store's own list. It must not be kept across a prompt or a commit,
// which may move or remove the entry, so callers fetch it again by id.
Report* ImportFlow::report(const QString& id) {
    for (Report& r : store_.data.reports)
        if (r.id == id) return &r;
    return nullptr;
}

// The snack function is optional; without one the message is dropped.
void ImportFlow::fail(const QString& message) {
    if (snack_) snack_(message);
}

// Error is caught first for its own message(); the text of other standard exceptions is read as
// UTF-8. What the step changed in memory before it failed is not rolled back here.
void ImportFlow::runGuarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const Error& e) {
        fail(QStringLiteral("保存できませんでした: ") + e.message());
    } catch (const std::exception& e) {
        fail(QStringLiteral("保存できませんでした: ") + QString::fromUtf8(e.what()));
    }
}

void ImportFlow::importFiles(const QStringList& paths) {
    // A batch that arrives while another is still asking its questions waits
    // for it, so the two never interleave.
    pending_.append(paths);
    // An open dialog runs its own event loop, so this function can be entered again while
    // importBatch is still on the stack. The inner call only queues its paths; the loop of the
    // outer call picks them up.
    if (running_) return;
    running_ = true;
    while (!pending_.isEmpty()) {
        // The batch leaves the queue before it runs, so a failing one is reported once and not
        // repeated. The try block sits inside the loop, so the batches behind it still get their
        // turn.
        const QStringList batch = pending_.takeFirst();
        try {
            importBatch(batch);
        } catch (const Error& e) {
            fail(QStringLiteral("取り込みを中断しました: ") + e.message());
        } catch (const std::exception& e) {
            fail(QStringLiteral("取り込みを中断しました: ") + QString::fromUtf8(e.what()));
        }
    }
    running_ = false;
}

void ImportFlow::importBatch(const QStringList& paths) {
    std::vector<Importer::Result> results;
    for (const QString& path : paths) {
        Importer importer(store_);
        for (Importer::Result& r : importer.inspect(path)) results.push_back(std::move(r));
    }

    // The lines come from the inspection, before anything is committed, so an update the user
    // declines still has its line in the summary.
    QList<SummaryLine> lines;
    for (const Importer::Result& r : results)
        lines.append({r.kind == Importer::Kind::error, r.message});

    // Only fresh and update results lead to a commit; for another kind, such as error, the summary
    // line is all that happens.
    for (Importer::Result& result : results) {
        if (result.kind == Importer::Kind::fresh) {
            // The id is copied first because commit() is handed the report by move. From there on
            // the report is found in the store by this id.
            const QString id = result.report->id;
            // Saved at once when a dialog follows (the user may take a while);
            // otherwise the closing save of the batch stores it.
            const bool asks = windowAlive() && needsLinks(*result.report);
            Importer(store_).commit(std::move(*result.report), false, asks);
            result.report.reset();
            if (windowAlive()) {
                if (Report* r = report(id); r && !r->employeeId) linkEmployee(id);
            }
            // The indexes are collected before the first question. With works 0 and 2 unlinked,
            // linkSite runs for 0 and then for 2, even if both name the same source site.
            std::vector<int> unlinked;
            if (Report* r = report(id)) {
                for (size_t w = 0; w < r->works.size(); ++w)
                    if (!r->works[w].siteId) unlinked.push_back(int(w));
            }
            for (int w : unlinked)
                if (windowAlive()) linkSite(id, w);
            // Report and sizes are read afresh for each entry, since the dialog of the previous
            // one may have changed the store. A report that has disappeared ends both loops.
            for (int w = 0;; ++w) {
                Report* r = report(id);
                if (!r || w >= int(r->works.size())) break;
                for (int d = 0;; ++d) {
                    r = report(id);
                    if (!r || d >= int(r->works[w].companionDetails.size())) break;
                    if (awaitsLink(r->works[w].companionDetails[d]) && windowAlive())
                        linkCompanion(id, w, d);
                }
            }
        } else if (result.kind == Importer::Kind::update) {
            // Without a window nobody can agree, so the stored report stays as it is.
            if (windowAlive() && prompts().confirmReplace()) {
                const QString id = result.report->id;
                // Only companions are linked after an update, so worker and sites play no part in
                // whether to save at once. The window is checked again because it may have gone
                // during the question.
                const bool asks = windowAlive() && needsCompanionLinks(*result.report);
                Importer(store_).commit(std::move(*result.report), true, asks);
                result.report.reset();
                resolveCompanions(id);
            }
        }
    }

    // Commits made without a question following have not been saved yet and depend on this call.
    // If it throws, the summary is not shown.
    store_.save();
    if (windowAlive()) prompts().showSummary(lines);
}

// The indexes only move forward, so a companion the user puts off is asked about once per run and
// not again.
void ImportFlow::resolveCompanions(const QString& reportId) {
    for (int w = 0;; ++w) {
        Report* r = report(reportId);
        if (!r || w >= int(r->works.size())) return;
        for (int d = 0;; ++d) {
            r = report(reportId);
            if (!r || d >= int(r->works[w].companionDetails.size())) break;
            if (!awaitsLink(r->works[w].companionDetails[d])) continue;
            if (!windowAlive()) return;
            linkCompanion(reportId, w, d);
        }
    }
}

// Removes items of a report whose reason contains `part`, keeping `keep` of
// them (the oldest go first): one item stands for each entry still unlinked.
void ImportFlow::removeItems(const QString& reportId, const QString& reasonPart, int keep) {
    std::vector<Issue>& issues = store_.data.issues;
    int matching = 0;
    // An issue belongs to a report when its file field equals the report's id. The reason is
    // matched as a substring, so callers put names in their brackets to avoid partial hits.
    for (const Issue& i : issues)
        if (i.file == reportId && i.reason.contains(reasonPart)) ++matching;
    // Three matches with keep at 1 leave a surplus of 2, taken from the front of the list. With
    // fewer matches than keep the surplus is negative and nothing is removed.
    int surplus = matching - keep;
    for (auto it = issues.begin(); it != issues.end() && surplus > 0;) {
        if (it->file == reportId && it->reason.contains(reasonPart)) {
            // erase() returns the position of the next issue, so only the other branch advances.
            it = issues.erase(it);
            --surplus;
        } else {
            ++it;
        }
    }
}

// Ends with a linked employee whenever the report still exists after the question: the first
// option, a closed dialog and an employee deleted meanwhile all register a new one under the
// worker's name.
void ImportFlow::linkEmployee(const QString& reportId) {
    Report* r = report(reportId);
    if (!r) return;
    QStringList options{kNewEmployee};
    QStringList ids;
    for (const Employee& e : store_.data.employees) {
        options.append(e.name);
        ids.append(e.id);
    }
    const std::optional<int> choice =
        prompts().choose(QStringLiteral("「%1」を社員に紐付け").arg(r->worker), options);

    r = report(reportId);
    if (!r) return;
    std::vector<Employee>& employees = store_.data.employees;
    int index = -1;
    // Option 0 is the new entry, so option 2 means ids[1]. The id is then looked up in the current
    // list, whose order may have changed during the dialog.
    if (choice && *choice >= 1 && *choice - 1 < ids.size()) index = indexOf(employees, ids[*choice - 1]);
    if (index < 0) {
        employees.emplace_back(newUuid(), r->worker, clock::now());
        index = int(employees.size()) - 1;
    }
    // Taken only after a possible emplace_back, which can move the elements and would leave an
    // earlier reference dangling.
    Employee& employee = employees[size_t(index)];
    if (!employee.identities.contains(r->personId)) employee.identities.append(r->personId);
    r->employeeId = employee.id;
    // The rate is copied into the report as it is now, and stays unset if the employee has none.
    r->appliedRate = employee.rate;
    store_.log(QStringLiteral("社員紐付け"), r->worker,
               QStringLiteral("→ %1 / 適用単価 %2")
                   .arg(employee.name, employee.rate ? QString::number(*employee.rate)
                                                     : QStringLiteral("未設定")));
    removeItems(reportId, QStringLiteral("社員"), 0);
    store_.save();
}

void ImportFlow::linkSite(const QString& reportId, int workIndex) {
    Report* r = report(reportId);
    if (!r || workIndex < 0 || workIndex >= int(r->works.size())) return;
    const Work& work = r->works[size_t(workIndex)];
    // Copies, because the reference to the work may no longer be valid once the dialog has run.
    const QString source = work.sourceSite;
    const QString address = work.address;
    QStringList options{kNewSite};
    QStringList ids;
    for (const Site& s : store_.data.sites) {
        options.append(s.name + kWideSpace + s.address);
        ids.append(s.id);
    }
    // Passing both values in one arg() call replaces them in a single pass, so a "%2" inside the
    // site name is left alone.
    const QString title = QStringLiteral("「%1」の登録先\n%2")
                              .arg(source, address.isEmpty() ? QStringLiteral("住所情報なし") : address);
    const std::optional<int> choice = prompts().choose(title, options);

    r = report(reportId);
    if (!r || workIndex >= int(r->works.size())) return;
    std::vector<Site>& sites = store_.data.sites;
    Site* site = nullptr;
    if (choice && *choice >= 1 && *choice - 1 < ids.size()) {
        for (Site& s : sites)
            if (s.id == ids[*choice - 1]) site = &s;
    }
    // As with employees, closing the dialog or losing the chosen site leads to a new entry, built
    // from the work's own name and address.
    if (!site) {
        sites.emplace_back(newUuid(), source, clock::now(), address);
        site = &sites.back();
        store_.log(QStringLiteral("現場新規登録"), site->name, site->address);
    } else if (site->name == source || site->aliases.contains(source)) {
        store_.log(QStringLiteral("現場紐付け"), source, QStringLiteral("→ ") + site->name);
    } else {
        // The source name differs from the site's name and is not yet known as an alias, so it is
        // added. The next work with this source that is linked here takes the branch above and
        // adds no duplicate.
        site->aliases.append(source);
        store_.log(QStringLiteral("現場Alias紐付け"), source, QStringLiteral("→ ") + site->name);
    }
    r->works[size_t(workIndex)].siteId = site->id;

    // Counted after the link is set: if two works share the source and one is now linked, one
    // remains and one issue is kept for it.
    int stillUnlinked = 0;
    for (const Work& w : r->works)
        if (!w.siteId && w.sourceSite == source) ++stillUnlinked;
    removeItems(reportId, QStringLiteral("現場「%1」").arg(source), stillUnlinked);
    store_.save();
}

// The companion entry at the given place of a stored report, or nullptr when
// the report or the place no longer exists.
CompanionDetail* ImportFlow::companionDetail(const QString& reportId, int workIndex, int detailIndex) {
    Report* r = report(reportId);
    // Negative indexes are ruled out before the casts to size_t, where -1 would become a huge
    // position.
    if (!r || workIndex < 0 || workIndex >= int(r->works.size())) return nullptr;
    std::vector<CompanionDetail>& details = r->works[size_t(workIndex)].companionDetails;
    if (detailIndex < 0 || detailIndex >= int(details.size())) return nullptr;
    return &details[size_t(detailIndex)];
}

// Unlike linkEmployee and linkSite, no choice means no change: the entry stays unlinked, its issue
// stays, and nothing is saved.
void ImportFlow::linkCompanion(const QString& reportId, int workIndex, int detailIndex) {
    CompanionDetail* d = companionDetail(reportId, workIndex, detailIndex);
    if (!d) return;
    Data& data = store_.data;
    const QString name = d->name;

    if (d->type == CompanionType::employee) {
        QStringList options;
        QStringList ids;
        for (const Employee& e : data.employees) {
            options.append(e.name);
            ids.append(e.id);
        }
        options.append(kLater);
        const std::optional<int> choice =
            prompts().choose(QStringLiteral("同行者「%1」を社員に紐付け").arg(name), options);
        // The last option has no id. With two employees the choices are 0 and 1, and 2 equals
        // ids.size() and leaves the entry for later.
        if (!choice || *choice < 0 || *choice >= ids.size()) return;
        d = companionDetail(reportId, workIndex, detailIndex);
        const int index = indexOf(data.employees, ids[*choice]);
        if (!d || index < 0) return;
        Employee& employee = data.employees[size_t(index)];
        d->employeeId = employee.id;
        d->appliedRate = employee.rate;
        if (d->companionId && !employee.identities.contains(*d->companionId))
            employee.identities.append(*d->companionId);
        store_.log(QStringLiteral("社員紐付け"), name, QStringLiteral("同行者 → ") + employee.name);
    } else if (d->type == CompanionType::externalSupport) {
        const QString affiliation = d->affiliation;
        QStringList options{kNewSupport};
        QStringList ids;
        for (const ExternalSupport& s : data.externalSupports) {
            if (s.status != ExternalSupportStatus::active) continue;
            options.append(s.name + kWideSpace + (s.affiliation.isEmpty() ? kNoAffiliation : s.affiliation));
            ids.append(s.id);
        }
        options.append(kLater);
        const QString title = QStringLiteral("外部応援「%1」の登録先\n%2")
                                  .arg(name, affiliation.isEmpty() ? kNoAffiliation : affiliation);
        const std::optional<int> choice = prompts().choose(title, options);
        // Here option 0 is the new entry, so ids are shifted by one: with two active supports, 1
        // and 2 mean ids[0] and ids[1], and 3 is the option for later.
        if (!choice || *choice < 0 || *choice > ids.size()) return;
        d = companionDetail(reportId, workIndex, detailIndex);
        if (!d) return;
        ExternalSupport* support = nullptr;
        if (*choice == 0) {
            const ExternalSupportCompany* company = ensureSupportCompany(data, affiliation);
            // Stays empty when ensureSupportCompany gives no company for the affiliation.
            std::optional<QString> companyId;
            if (company) companyId = company->id;
            data.externalSupports.emplace_back(newUuid(), name, affiliation, clock::now(), companyId);
            support = &data.externalSupports.back();
            store_.log(QStringLiteral("外部応援新規登録"), support->name, support->affiliation);
        } else {
            for (ExternalSupport& s : data.externalSupports)
                if (s.id == ids[*choice - 1]) support = &s;
            if (!support) return;
        }
        d->externalSupportId = support->id;
        d->appliedRate = support->rate;
        if (d->companionId && !support->identities.contains(*d->companionId))
            support->identities.append(*d->companionId);
        store_.log(QStringLiteral("外部応援紐付け"), name, QStringLiteral("→ ") + support->name);
    }

    // The name is counted over all works of the report: if it is unlinked in three places and one
    // was just linked, two issues remain.
    int stillUnlinked = 0;
    if (Report* r = report(reportId)) {
        for (const Work& w : r->works)
            for (const CompanionDetail& c : w.companionDetails)
                if (c.name == name && awaitsLink(c)) ++stillUnlinked;
    }
    removeItems(reportId, QStringLiteral("同行者「%1」").arg(name), stillUnlinked);
    store_.save();
}

void ImportFlow::organizeCompanion(const QString& reportId, int workIndex, int detailIndex) {
    CompanionDetail* d = companionDetail(reportId, workIndex, detailIndex);
    if (!d) return;
    // In the same order as the first three options below. The fourth, which cancels, has no entry
    // and is turned away by the range check.
    static const CompanionType choices[] = {CompanionType::employee, CompanionType::externalSupport,
                                            CompanionType::other};
    const std::optional<int> choice = prompts().choose(
        QStringLiteral("「%1」の区分を選択").arg(d->name),
        {QStringLiteral("自社社員"), QStringLiteral("外部応援"), QStringLiteral("その他"),
         QStringLiteral("キャンセル")});
    if (!choice || *choice < 0 || *choice > 2) return;
    d = companionDetail(reportId, workIndex, detailIndex);
    if (!d) return;
    const CompanionType type = choices[*choice];
    d->type = type;
    store_.log(QStringLiteral("同行者区分変更"), d->name, label(type));
    // Saved before the linking question, because linkCompanion returns without saving when the
    // user puts the link off. The new type is kept either way.
    store_.save();
    if (type == CompanionType::employee || type == CompanionType::externalSupport)
        linkCompanion(reportId, workIndex, detailIndex);
}

void installImportFlow(Shell& shell) {
    Shell* target = &shell;
    // The flow is looked up when paths arrive, so it is not created before the first import.
    shell.setImportHandler([target](const QStringList& paths) {
        ImportFlow::of(target->context()).importFiles(paths);
    });
}

}  // namespace saku

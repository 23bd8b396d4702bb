#include "screens/import/import_flow.h"

#include "core/data_set.h"
#include "core/format.h"
#include "core/linking.h"
#include "core/lookup.h"
#include "platform/background.h"
#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/progress_dialog.h"
#include "storage/conflict_retry.h"
#include "storage/importer.h"
#include "storage/store.h"

#include <QWidget>

namespace saku {

namespace {

bool needsCompanionLinks(const Report& r) {
    for (const Work& w : r.works)
        for (const CompanionDetail& d : w.companionDetails)
            if (awaitsLink(d)) return true;
    return false;
}

// Whether committing the report will be followed by a linking dialog.
bool needsLinks(const Report& r) {
    if (!r.employeeId) return true;
    for (const Work& w : r.works)
        if (!w.siteId) return true;
    return needsCompanionLinks(r);
}

// What identifies a companion across the reports of a batch.
QString companionKey(const CompanionDetail& d) {
    return QString::number(int(d.type)) +
           (d.companionId ? QStringLiteral("#") + *d.companionId : QStringLiteral("@") + d.name);
}

}  // namespace

ImportFlow::ImportFlow(Store& store, QWidget* window, DialogRegistry& dialogs,
                       std::function<void(const QString&)> snack)
    : QObject(window), store_(store), window_(window), dialogs_(dialogs), snack_(std::move(snack)) {
    setObjectName(QStringLiteral("importFlow"));
}

ImportFlow& ImportFlow::of(ShellContext& ctx) {
    QWidget* window = ctx.window();
    if (auto* flow = window->findChild<ImportFlow*>(QStringLiteral("importFlow"), Qt::FindDirectChildrenOnly))
        return *flow;
    ShellContext* context = &ctx;  // owned by the window, which owns the flow
    return *new ImportFlow(ctx.store(), window, ctx.registry(), [context](const QString& m) { context->snack(m); });
}

ImportPrompts& importPrompts(ShellContext& ctx) { return ImportFlow::of(ctx).prompts(); }

ImportPrompts& ImportFlow::prompts() {
    QWidget* window = window_;
    return dialogs_.findOrInstall<ImportPrompts>([window] { return std::make_unique<WidgetImportPrompts>(window); });
}

Report* ImportFlow::report(const QString& id) { return findReport(store_.data, id); }

void ImportFlow::fail(const QString& message) {
    if (snack_) snack_(message);
}

void ImportFlow::importFiles(const QStringList& paths) {
    // A batch that arrives while another is still asking its questions waits
    // for it, so the two never interleave.
    pending_.append(paths);
    if (running_) return;
    running_ = true;
    while (!pending_.isEmpty()) {
        const QStringList batch = pending_.takeFirst();
        postponed_.clear();
        batch_.clear();
        if (const std::optional<QString> failure = failureOf([&] { importBatch(batch); }))
            fail(QStringLiteral("取り込みを中断しました: ") + *failure);
    }
    postponed_.clear();
    batch_.clear();
    running_ = false;
}

// Another computer sharing the database may store some of the same reports
// meanwhile: the save is then refused and the store holds the newest
// records. The batch is judged once more against them, so what the other
// computer stored is told as already imported and the rest is stored.
void ImportFlow::importBatch(const QStringList& paths) {
    retryOnConflict(store_, [&] { importBatchOnce(paths); });
}

void ImportFlow::importBatchOnce(const QStringList& paths) {
    std::vector<Importer::Result> results;
    QStringList contexts;  // per result: its report's date and worker, and the file
    // The packages are read and checked off the window's thread, against a
    // copy of the data set: nothing is stored before the commits below, and
    // packages that arrive meanwhile wait for this batch.
    const std::unique_ptr<Store> snapshot = store_.snapshot();
    const size_t knownIssues = snapshot->data.issues.size();
    std::vector<std::unique_ptr<Importer>> importers;
    const auto inspectAll = [&](const WorkProgress& steps) {
        const QString stage = QStringLiteral("日報を確認中");
        const int total = int(paths.size());
        for (const QString& path : paths) {
            if (steps) steps(stage, Counted::files, int(importers.size()), total);
            importers.push_back(std::make_unique<Importer>(*snapshot));
            Importer& importer = *importers.back();
            const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            for (Importer::Result& r : importer.inspect(path)) {
                QString context = file;
                if (r.report) {
                    const QString worker = r.report->worker.isEmpty() ? QStringLiteral("氏名未設定") : r.report->worker;
                    context = formatDate(r.report->date) + QStringLiteral("　") + worker + QStringLiteral("　") + file;
                }
                contexts.append(context);
                results.push_back(std::move(r));
            }
        }
        if (steps) steps(stage, Counted::files, total, total);
    };
    bool inspected = true;
    if (windowAlive()) {
        inspected = withProgress(progressPrompts(dialogs_, window_), QStringLiteral("日報の取り込み"), true,
                                 [&](const ProgressSession& session) {
                                     const WorkProgress steps = session.steps();
                                     runInBackground([&] { inspectAll(steps); });
                                 });
    } else {
        runInBackground([&] { inspectAll({}); });
    }
    if (!inspected) {
        // Given up before anything was stored: the photos written for the
        // parsed reports go again, and no item is recorded.
        for (const std::unique_ptr<Importer>& importer : importers) importer->discardPhotos();
        if (snack_) snack_(QStringLiteral("取り込みをキャンセルしました"));
        return;
    }
    // The items of what could not be read join the data set.
    for (size_t i = knownIssues; i < snapshot->data.issues.size(); ++i)
        store_.data.issues.push_back(std::move(snapshot->data.issues[i]));

    // What a verdict counts as in the summary's first line (errors count by
    // their flag).
    const auto kindOf = [](Importer::Kind k) {
        if (k == Importer::Kind::update) return SummaryLine::Kind::correction;
        if (k == Importer::Kind::duplicate) return SummaryLine::Kind::known;
        return SummaryLine::Kind::imported;
    };
    QList<SummaryLine> lines;
    for (size_t i = 0; i < results.size(); ++i)
        lines.append({results[i].kind == Importer::Kind::error, results[i].message, contexts[qsizetype(i)],
                      kindOf(results[i].kind)});

    for (size_t i = 0; i < results.size(); ++i) {
        Importer::Result& result = results[i];
        if (result.kind != Importer::Kind::fresh && result.kind != Importer::Kind::update) continue;
        // An earlier file of the batch may have stored a version of this
        // report: it is judged again against what is stored now, and its
        // line says so.
        result = Importer(store_).classify(std::move(*result.report));
        lines[qsizetype(i)].message = result.message;
        lines[qsizetype(i)].kind = kindOf(result.kind);
        if (result.kind == Importer::Kind::duplicate) continue;
        const bool replace = result.kind == Importer::Kind::update;
        // Every report was parsed before any question of the batch was
        // answered: what the answers so far made linkable is linked now, so
        // a worker, site name or companion is asked about once per batch.
        if (replace && !(windowAlive() && prompts().confirmReplace(contexts[qsizetype(i)]))) continue;
        Report& parsed = *result.report;
        linkAutomatically(store_.data, parsed);
        const QString id = parsed.id;
        // Saved at once when a dialog follows (the user may take a while);
        // otherwise the closing save of the batch stores it.
        const bool asks = windowAlive() && (replace ? needsCompanionLinks(parsed) : needsLinks(parsed));
        Importer(store_).commit(std::move(parsed), replace, asks);
        result.report.reset();
        batch_.insert(id);
        if (replace) {
            linkCompanions(id);
        } else {
            linkReport(id);
        }
    }

    store_.save();
    if (windowAlive()) prompts().showSummary(lines);
}

// The questions for a newly committed report: its worker, then each work
// that was unlinked when it was stored, then its companions.
void ImportFlow::linkReport(const QString& id) {
    if (windowAlive()) {
        if (Report* r = report(id); r && !r->employeeId) {
            const QString key = QStringLiteral("worker#") + r->personId;
            if (!postponed_.contains(key)) {
                linkEmployee(id);
                r = report(id);
                if (r && !r->employeeId && running_) postponed_.insert(key);
            }
        }
    }
    std::vector<int> unlinked;
    if (Report* r = report(id)) {
        for (size_t w = 0; w < r->works.size(); ++w)
            if (!r->works[w].siteId) unlinked.push_back(int(w));
    }
    for (int w : unlinked) {
        if (!windowAlive()) break;
        // An earlier work of the same name may have been answered already.
        linkStoredAutomatically(store_.data, id);
        const Report* r = report(id);
        if (!r || w >= int(r->works.size()) || r->works[size_t(w)].siteId) continue;
        const QString key = QStringLiteral("site@") + r->works[size_t(w)].sourceSite;
        if (postponed_.contains(key)) continue;
        linkSite(id, w);
        r = report(id);
        if (r && w < int(r->works.size()) && !r->works[size_t(w)].siteId && running_) postponed_.insert(key);
    }
    linkCompanions(id);
}

void ImportFlow::linkCompanions(const QString& reportId) {
    for (int w = 0;; ++w) {
        Report* r = report(reportId);
        if (!r || w >= int(r->works.size())) return;
        for (int d = 0;; ++d) {
            if (!windowAlive()) return;
            linkStoredAutomatically(store_.data, reportId);
            r = report(reportId);
            if (!r || d >= int(r->works[size_t(w)].companionDetails.size())) break;
            const CompanionDetail& detail = r->works[size_t(w)].companionDetails[size_t(d)];
            if (!awaitsLink(detail)) continue;
            const QString key = companionKey(detail);
            if (postponed_.contains(key)) continue;
            const std::optional<LinkQuestion> q = companionQuestion(store_.data, reportId, w, d);
            if (!q) continue;
            const std::optional<int> choice = ask(q);
            const bool later = !choice || *choice < 0 || *choice >= int(q->options.size()) ||
                               q->options[size_t(*choice)].action == LinkOption::Action::later;
            if (later && running_) postponed_.insert(key);
        }
    }
}

void ImportFlow::resolveCompanions(const QString& reportId) { linkCompanions(reportId); }

std::optional<int> ImportFlow::ask(std::optional<LinkQuestion> question) {
    std::optional<int> choice;
    try {
        choice = askLink(prompts(), store_, std::move(question));
    } catch (const DataConflictError& e) {
        // Another computer changed what the question was about while it was
        // open, or saved the same records first: nothing of the answer was
        // stored and the data set holds the newest records. The window says
        // so, the entry stays unlinked with its item, and the batch goes on
        // as after "後で確認する" (the reports stored so far stay stored).
        fail(e.message());
        return std::nullopt;
    }
    // A person or site made or named by the answer may link entries of
    // reports answered earlier in the batch; their items go with it.
    if (linkStoredAutomatically(store_.data, batch_)) store_.save();
    return choice;
}

void ImportFlow::linkEmployee(const QString& reportId) { ask(workerQuestion(store_.data, reportId)); }

void ImportFlow::linkSite(const QString& reportId, int workIndex) {
    ask(siteQuestion(store_.data, reportId, workIndex));
}

void ImportFlow::linkCompanion(const QString& reportId, int workIndex, int detailIndex) {
    ask(companionQuestion(store_.data, reportId, workIndex, detailIndex));
}

void ImportFlow::organizeCompanion(const QString& reportId, int workIndex, int detailIndex) {
    ask(companionKindQuestion(store_.data, reportId, workIndex, detailIndex));
}

void installImportFlow(Shell& shell) {
    shell.registry().install<ImportPrompts>(std::make_unique<WidgetImportPrompts>(&shell));
    Shell* target = &shell;
    shell.setImportHandler(
        [target](const QStringList& paths) { ImportFlow::of(target->context()).importFiles(paths); });
}

}  // namespace saku

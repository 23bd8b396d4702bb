#pragma once

// The user's side of an import: inspecting the packages, committing what is
// new or newer, the replacement question, the linking dialogs and the result
// summary.

#include "core/models.h"
#include "screens/import/import_prompts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace saku {

class DialogRegistry;
class Shell;
class ShellContext;
class Store;

// The import flow of one main window. Reports are addressed by id and works
// and companion details by their index, because the report list may grow
// while dialogs are open.
class ImportFlow : public QObject {
    Q_OBJECT
public:
    // Bound to the store and window of a main window. The dialogs come from
    // `dialogs` (the real ones are registered there on first use), which
    // must outlive the flow's questions.
    ImportFlow(Store& store, QWidget* window, DialogRegistry& dialogs, std::function<void(const QString&)> snack = {});

    // The flow of a main window, created on first use.
    static ImportFlow& of(ShellContext& ctx);

    ImportPrompts& prompts();

    // Imports packages: inspect all, commit new ones, offer replacements and
    // links, save, and show the summary. A failure while committing or saving
    // ends the flow with a message instead of the summary.
    void importFiles(const QStringList& paths);

    // The linking questions of one report, asked through the prompts. Each
    // answer is saved by itself; each does nothing when the report, work or
    // companion no longer exists. An answer refused because another computer
    // changed the same records is told in the snack bar and counts as left
    // for later; other failures of saving are thrown.
    void linkEmployee(const QString& reportId);
    void linkSite(const QString& reportId, int workIndex);
    void linkCompanion(const QString& reportId, int workIndex, int detailIndex);
    void organizeCompanion(const QString& reportId, int workIndex, int detailIndex);
    void resolveCompanions(const QString& reportId);

    // Whether the window is still there (dialogs are skipped once it is gone).
    bool windowAlive() const { return !window_.isNull(); }

private:
    void importBatch(const QStringList& paths);
    void importBatchOnce(const QStringList& paths);
    void linkReport(const QString& reportId);
    void linkCompanions(const QString& reportId);
    // Asks one linking question; what its answer makes linkable is then
    // linked in every report of the batch.
    std::optional<int> ask(std::optional<LinkQuestion> question);
    Report* report(const QString& id);
    void fail(const QString& message);

    Store& store_;
    QPointer<QWidget> window_;
    DialogRegistry& dialogs_;
    std::function<void(const QString&)> snack_;
    bool running_ = false;
    QList<QStringList> pending_;
    // Workers, site names and companions left for later in the current batch
    // ("後で確認する" or a closed dialog), by kind and identifier (or name):
    // they are not asked about again in it.
    QSet<QString> postponed_;
    // The reports the current batch stored or replaced.
    QSet<QString> batch_;
};

// Hands the main window's package paths to its import flow.
void installImportFlow(Shell& shell);

}  // namespace saku

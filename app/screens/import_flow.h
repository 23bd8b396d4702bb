#pragma once

// The user's side of an import: inspecting the packages, committing what is
// new or newer, the replacement question, the linking dialogs and the result
// summary. The linking operations are also started from the report detail.

#include "models.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace saku {

class Shell;
class ShellContext;
class Store;

// One line of the summary "取り込み結果".
struct SummaryLine {
    bool error = false;
    QString message;
    bool operator==(const SummaryLine&) const = default;
};

// The dialogs of the import and linking flow.
class ImportPrompts {
public:
    virtual ~ImportPrompts();

    // A simple choice dialog: a title (which may span two lines) and a column
    // of options. The index of the chosen option, or nullopt when the dialog
    // is closed without a choice.
    virtual std::optional<int> choose(const QString& title, const QStringList& options) = 0;

    // "修正版があります": true only for "置き換える".
    virtual bool confirmReplace() = 0;

    // "取り込み結果" with one line per result.
    virtual void showSummary(const QList<SummaryLine>& lines) = 0;
};

// Real dialogs over a window.
class WidgetImportPrompts : public ImportPrompts {
public:
    explicit WidgetImportPrompts(QWidget* window);
    std::optional<int> choose(const QString& title, const QStringList& options) override;
    bool confirmReplace() override;
    void showSummary(const QList<SummaryLine>& lines) override;

private:
    QPointer<QWidget> window_;
};

// Answers from functions set by the caller (tests). Without one, a choice is
// closed without answer and the replacement is declined. Every question and
// summary is recorded.
class ScriptedImportPrompts : public ImportPrompts {
public:
    struct Question {
        QString title;
        QStringList options;
    };
    std::function<std::optional<int>(const QString& title, const QStringList& options)> onChoose;
    std::function<bool()> onConfirmReplace;

    QList<Question> questions;
    int replaceQuestions = 0;
    QList<QList<SummaryLine>> summaries;

    std::optional<int> choose(const QString& title, const QStringList& options) override;
    bool confirmReplace() override;
    void showSummary(const QList<SummaryLine>& lines) override;

    // An answer function that picks the option with this exact text (nullopt
    // when there is none).
    static std::optional<int> optionNamed(const QStringList& options, const QString& text);
};

// The import flow of one main window. Reports are addressed by id and works
// and companion details by their index, because the report list may grow
// while dialogs are open.
class ImportFlow : public QObject {
    Q_OBJECT
public:
    // Bound to the store and window of a main window; real dialogs.
    ImportFlow(Store& store, QWidget* window, std::function<void(const QString&)> snack = {});

    // The flow of a main window, created on first use.
    static ImportFlow& of(ShellContext& ctx);

    // Replaces the dialogs (not owned); null restores the real ones.
    void setPrompts(ImportPrompts* prompts);
    ImportPrompts& prompts();

    // Imports packages: inspect all, commit new ones, offer replacements and
    // links, save, and show the summary. A failure while committing or saving
    // ends the flow with a message instead of the summary.
    void importFiles(const QStringList& paths);

    // The linking operations. Each saves by itself; each does nothing when
    // the report, work or companion no longer exists. They throw what saving
    // throws.
    void linkEmployee(const QString& reportId);
    void linkSite(const QString& reportId, int workIndex);
    void linkCompanion(const QString& reportId, int workIndex, int detailIndex);
    void organizeCompanion(const QString& reportId, int workIndex, int detailIndex);
    void resolveCompanions(const QString& reportId);

    // Runs a linking step started by the user, turning a failure into a
    // message instead of letting it escape into the event loop.
    void runGuarded(const std::function<void()>& step);

    // Whether the window is still there (dialogs are skipped once it is gone).
    bool windowAlive() const { return !window_.isNull(); }

private:
    void importBatch(const QStringList& paths);
    Report* report(const QString& id);
    CompanionDetail* companionDetail(const QString& reportId, int workIndex, int detailIndex);
    void removeItems(const QString& reportId, const QString& reasonPart, int keep);
    void fail(const QString& message);

    Store& store_;
    QPointer<QWidget> window_;
    std::function<void(const QString&)> snack_;
    std::unique_ptr<ImportPrompts> ownPrompts_;
    ImportPrompts* prompts_ = nullptr;
    bool running_ = false;
    QList<QStringList> pending_;
};

// Whether a companion still needs the user: types other and unknown always,
// employee and external support while unlinked.
bool companionNeedsAction(const CompanionDetail& detail);

// Hands the main window's package paths to its import flow.
void installImportFlow(Shell& shell);

}  // namespace saku

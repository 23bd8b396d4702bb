#pragma once

// The dialogs of importing and linking: the choice dialog of a linking
// question, the replacement question and the import summary. The import flow
// and the report detail ask through the same prompts of a window.

#include "core/linking.h"
#include "core/shown_records.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace saku {

class ShellContext;
class Store;

// One line of the summary "取り込み結果".
struct SummaryLine {
    // What a line that is no error counts as in the summary's first line.
    enum class Kind { imported, correction, known };

    bool error = false;
    QString message;
    // Which file (and for a report, its date and worker) the line is about,
    // shown smaller under the message. Not part of the result: two lines
    // are equal when they give the same result.
    QString context;
    Kind kind = Kind::imported;
    bool operator==(const SummaryLine& o) const { return error == o.error && message == o.message; }
};

// The summary's first line: "取り込み n件・修正版 n件・取り込み済み n件・エラー n件".
QString summaryCounts(const QList<SummaryLine>& lines);

// The lines as the summary shows them: the errors first, each group in its order.
QList<SummaryLine> errorsFirst(QList<SummaryLine> lines);

// The dialogs of the import and linking flow.
class ImportPrompts {
public:
    virtual ~ImportPrompts();

    // A simple choice dialog: a title (which may span two lines) and a column
    // of options, the option `focus` focused first (Enter takes it). The index
    // of the chosen option, or nullopt when the dialog is closed without a
    // choice.
    virtual std::optional<int> choose(const QString& title, const QStringList& options, int focus) = 0;

    // "修正版があります" about the named report (date, worker, file): true
    // only for "置き換える".
    virtual bool confirmReplace(const QString& report) = 0;

    // "取り込み結果" with one line per result.
    virtual void showSummary(const QList<SummaryLine>& lines) = 0;
};

// Real dialogs over a window.
class WidgetImportPrompts : public ImportPrompts {
public:
    explicit WidgetImportPrompts(QWidget* window);
    std::optional<int> choose(const QString& title, const QStringList& options, int focus) override;
    bool confirmReplace(const QString& report) override;
    void showSummary(const QList<SummaryLine>& lines) override;

private:
    QPointer<QWidget> window_;
};

// The import prompts of a main window, found in its dialog registry.
ImportPrompts& importPrompts(ShellContext& ctx);

// Asks a linking question, and the one that follows its answer, through the
// prompts, applying each answer. Returns the answer to the first question.
std::optional<int> askLink(ImportPrompts& prompts, Store& store, std::optional<LinkQuestion> question);

// The same from a screen of the window: a failure to save is shown as a
// message instead of escaping into the event loop. `shown` is what the
// screen showed of the question's subject before the question was built
// (the entry with its "紐付け" button): when that is no longer as shown,
// nothing is asked and the window says that another computer changed it.
void askLinkGuarded(ShellContext& ctx, std::optional<LinkQuestion> question, const ShownRecords& shown = {});

}  // namespace saku

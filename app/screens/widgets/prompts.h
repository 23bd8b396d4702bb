#pragma once

// Everything that asks the user something or tells them something in
// passing. Screens talk to this interface, so tests can script the answers.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace saku {

class Prompts {
public:
    virtual ~Prompts();

    // A modal dialog with one text field labelled `label`, filled with
    // `text` and written back to it when the dialog closes. "保存" gives
    // true, "キャンセル" false, closing it otherwise (Escape, the window's
    // close button) gives nullopt. Only true counts as confirmation.
    virtual std::optional<bool> input(const QString& title, const QString& label, QString& text) = 0;

    // A modal dialog with a drop-down labelled `label` of `options`, showing
    // the option at `current` first. "保存" gives the chosen option's
    // position; "キャンセル" or closing it gives nullopt.
    virtual std::optional<int> choose(const QString& title, const QString& label, const QStringList& options,
                                      int current) = 0;

    // "削除の確認" with `message`: true only for "削除する".
    virtual bool confirmPermanentDelete(const QString& message) = 0;

    // A question titled `title` with `message`, "キャンセル" and `action`:
    // true only for the action.
    virtual bool confirm(const QString& title, const QString& message, const QString& action) = 0;

    // The open-file dialog for report packages (extension "saku", several
    // files at once), opened in the folder of the last choice. Empty when
    // the user cancels. Throws Error when the dialog cannot be shown.
    virtual QStringList pickSakuFiles() = 0;

    // A transient message at the bottom of the window.
    virtual void snack(const QString& message) = 0;
};

// The folder a file dialog of one kind ("package", "pdf", "csv", …) was last
// left in, kept in the user's settings so the next dialog of that kind
// opens there; `fallback` before the first time or when that folder is gone.
QString lastDialogFolder(const QString& kind, const QString& fallback);
void rememberDialogFolder(const QString& kind, const QString& folder);

// The name filter of the package open dialog.
QString sakuFileFilter();

// Real dialogs, parented to a window.
class WidgetPrompts : public Prompts {
public:
    explicit WidgetPrompts(QWidget* window);

    std::optional<bool> input(const QString& title, const QString& label, QString& text) override;
    std::optional<int> choose(const QString& title, const QString& label, const QStringList& options,
                              int current) override;
    bool confirmPermanentDelete(const QString& message) override;
    bool confirm(const QString& title, const QString& message, const QString& action) override;
    QStringList pickSakuFiles() override;
    void snack(const QString& message) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace saku

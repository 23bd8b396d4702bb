#pragma once

// The progress dialog of long work (backups, restores, imports, outputs):
// modal, saying what is being done and how far, with "キャンセル" where
// stopping leaves nothing half-written. The window keeps painting while the
// work runs off its thread; only the dialog takes input.

#include "platform/background.h"
#include "storage/backup.h"

#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace saku {

class DialogRegistry;
class ShellContext;

// The line under the title: "<stage>… 写真 3 / 10 枚", "… 日報 3 / 10 件" or
// "… 2 / 6 ファイル".
QString progressText(const QString& stage, Counted counted, int done, int total);

// The dialog as the flows drive it; tests script it.
class ProgressPrompts {
public:
    virtual ~ProgressPrompts();

    // Opens the dialog titled `title`; with `cancellable` it has "キャンセル".
    virtual void begin(const QString& title, bool cancellable) = 0;
    // Shows a step: its text (progressText) and how far, `done` of `total`.
    virtual void update(const QString& text, int done, int total) = 0;
    // Whether "キャンセル" was pressed since begin.
    virtual bool cancelRequested() = 0;
    // Closes the dialog.
    virtual void end() = 0;
};

// The real dialog over a window.
class WidgetProgressPrompts : public ProgressPrompts {
public:
    explicit WidgetProgressPrompts(QWidget* window, QString objectName = QStringLiteral("progressDialog"));
    ~WidgetProgressPrompts() override;

    void begin(const QString& title, bool cancellable) override;
    void update(const QString& text, int done, int total) override;
    bool cancelRequested() override;
    void end() override;

private:
    QPointer<QWidget> window_;
    QString objectName_;
    QPointer<QDialog> dialog_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelRequested_ = false;
};

// The progress dialog of a main window (the real one is registered on
// first use).
ProgressPrompts& progressPrompts(DialogRegistry& registry, QWidget* window);
ProgressPrompts& progressPrompts(ShellContext& ctx);

// The dialog, open while this is in scope, and the reporters that long
// work calls. While it is open, runInBackground lets input through to the
// dialog (it is modal, so nothing else takes any).
class ProgressSession {
public:
    ProgressSession(ProgressPrompts& prompts, const QString& title, bool cancellable);
    ~ProgressSession();
    ProgressSession(const ProgressSession&) = delete;
    ProgressSession& operator=(const ProgressSession&) = delete;

    // For work on a worker thread (or on this one): shows each step on the
    // user-interface thread and throws Cancelled once "キャンセル" was pressed.
    WorkProgress steps() const;
    // The same for the photo steps of a backup or restore, which the store
    // reports on the user-interface thread.
    BackupProgress photoSteps() const;

private:
    ProgressPrompts& prompts_;
    bool cancellable_;
    ModalInputScope input_;
};

// Runs `action` with the dialog titled `title` open. True when it
// completed; false when the user cancelled (Cancelled came out of it).
// Other failures pass through.
bool withProgress(ProgressPrompts& prompts, const QString& title, bool cancellable,
                  const std::function<void(const ProgressSession&)>& action);

}  // namespace saku

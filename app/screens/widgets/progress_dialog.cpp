/*
 * Shows the progress of long work in an application-modal dialog and carries a wish to cancel back
 * to that work. A session opens the dialog when it is constructed and closes it when destroyed,
 * and hands out callbacks that the work calls at each step. Every step updates text and bar on the
 * user interface thread, then checks the cancel flag and throws if it is set. The outermost helper
 * turns that exception into a false result, so cancelling takes effect only when the work reports
 * a step.
 */
#include "screens/widgets/progress_dialog.h"

#include "screens/frame/shell.h"
#include "screens/widgets/dialog_registry.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace saku {

namespace {

// Neither Escape nor the window's close button ends the dialog while the
// work runs; with a cancel button, both ask to cancel.
class ProgressDialog : public QDialog {
public:
    // An empty onCancel marks work that can't be cancelled; attempts to close are then ignored.
    ProgressDialog(QWidget* parent, std::function<void()> onCancel) : QDialog(parent), onCancel_(std::move(onCancel)) {}
    void finish() {
        // Must be set before close(), since closeEvent() refuses until it is.
        finished_ = true;
        close();
    }

protected:
    void reject() override {
        if (finished_)
            QDialog::reject();
        else if (onCancel_)
            onCancel_();
    }
    void closeEvent(QCloseEvent* event) override {
        if (finished_) {
            // The base class calls reject() for a visible dialog, which passes because finished_
            // is set.
            QDialog::closeEvent(event);
            return;
        }
        event->ignore();
        if (onCancel_) onCancel_();
    }

private:
    std::function<void()> onCancel_;
    bool finished_ = false;
};

}  // namespace

QString progressText(const QString& stage, Counted counted, int done, int total) {
    switch (counted) {
    case Counted::photos: return QStringLiteral("%1… 写真 %2 / %3 枚").arg(stage).arg(done).arg(total);
    case Counted::reports: return QStringLiteral("%1… 日報 %2 / %3 件").arg(stage).arg(done).arg(total);
    // Files share the return after the switch, which also gives the function a result on every
    // path.
    case Counted::files: break;
    }
    return QStringLiteral("%1… %2 / %3 ファイル").arg(stage).arg(done).arg(total);
}

ProgressPrompts::~ProgressPrompts() = default;

WidgetProgressPrompts::WidgetProgressPrompts(QWidget* window, QString objectName)
    : window_(window), objectName_(std::move(objectName)) {}

// Removes a dialog still open because end() was not called, since its cancel handler points to
// this object.
WidgetProgressPrompts::~WidgetProgressPrompts() { delete dialog_.data(); }

// Drops an earlier dialog and its cancel state, builds the new one and returns at once; the caller
// then runs the work and reports through update().
void WidgetProgressPrompts::begin(const QString& title, bool cancellable) {
    delete dialog_.data();
    cancelRequested_ = false;
    cancel_ = nullptr;
    std::function<void()> onCancel;
    if (cancellable) {
        onCancel = [this] {
            // The button, Escape and a close request all end up here, so only the first one
            // counts.
            if (cancelRequested_) return;
            cancelRequested_ = true;
            if (label_) label_->setText(QStringLiteral("キャンセルしています…"));
            if (cancel_) cancel_->setEnabled(false);
        };
    }
    // The dialog gets its own copy of the handler, which is connected to the button further down
    // as well.
    auto* dialog = new ProgressDialog(window_, onCancel);
    dialog->setObjectName(objectName_);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::font(18, true));
    layout->addWidget(heading);
    label_ = new QLabel(QStringLiteral("準備中…"), dialog);
    label_->setTextFormat(Qt::PlainText);  // the steps name files
    label_->setObjectName(QStringLiteral("progressText"));
    layout->addWidget(label_);
    bar_ = new QProgressBar(dialog);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setRange(0, 0);  // busy until the first count arrives
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    if (cancellable) {
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        cancel_ = textButton(QStringLiteral("キャンセル"), dialog);
        cancel_->setObjectName(QStringLiteral("cancelButton"));
        cancel_->setAutoDefault(false);
        buttons->addWidget(cancel_);
        layout->addLayout(buttons);
        QObject::connect(cancel_, &QPushButton::clicked, dialog, onCancel);
    }
    dialog_ = dialog;
    // show() rather than exec(), which would block here before the work could start.
    dialog->show();
    // Lets the dialog paint before the work begins; clicks and keys stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WidgetProgressPrompts::update(const QString& text, int done, int total) {
    if (!dialog_) return;
    // After a cancel request the cancelling message stays, while the bar still moves on.
    if (!cancelRequested_) label_->setText(text);
    // A range of 0 to 0 would bring back the busy display, so a total of 0 becomes 0 to 1 and the
    // next line fills the bar with 1. For a total of 10, a done of 12 is held at 10.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(total > 0 ? std::clamp(done, 0, total) : 1);
    // Paint, but let no click or key start anything else meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool WidgetProgressPrompts::cancelRequested() { return cancelRequested_; }

// Calling this twice or without begin() does no harm to the state: with no dialog it only clears
// the pointers.
void WidgetProgressPrompts::end() {
    if (auto* dialog = static_cast<ProgressDialog*>(dialog_.data())) {
        dialog->finish();
        // Deletion waits for the event loop, as the dialog may still be handling an event.
        dialog->deleteLater();
    }
    dialog_.clear();
    label_ = nullptr;
    bar_ = nullptr;
    cancel_ = nullptr;
}

ProgressPrompts& progressPrompts(DialogRegistry& registry, QWidget* window) {
    return registry.findOrInstall<ProgressPrompts>(
        [window] { return std::make_unique<WidgetProgressPrompts>(window); });
}

ProgressPrompts& progressPrompts(ShellContext& ctx) { return progressPrompts(ctx.registry(), ctx.window()); }

// ---- the session ----

ProgressSession::ProgressSession(ProgressPrompts& prompts, const QString& title, bool cancellable)
    : prompts_(prompts), cancellable_(cancellable) {
    prompts_.begin(title, cancellable);
}

// Runs on exceptions too, so the dialog doesn't outlast work that failed.
ProgressSession::~ProgressSession() { prompts_.end(); }

WorkProgress ProgressSession::steps() const {
    // The callback holds the prompts and the flag, not the session, so a copy depends only on the
    // prompts staying alive.
    ProgressPrompts* prompts = &prompts_;
    const bool cancellable = cancellable_;
    return [prompts, cancellable](const QString& stage, Counted counted, int done, int total) {
        // Qt widgets may be used only on the user interface thread, while the work may report from
        // another one.
        callOnUserInterfaceThread([&] {
            prompts->update(progressText(stage, counted, done, total), done, total);
            if (cancellable && prompts->cancelRequested()) throw Cancelled();
        });
    };
}

BackupProgress ProgressSession::photoSteps() const {
    const WorkProgress report = steps();
    // Holds its own copy of the general callback and fixes the counted kind to photos.
    return [report](const QString& stage, int done, int total) { report(stage, Counted::photos, done, total); };
}

bool withProgress(ProgressPrompts& prompts, const QString& title, bool cancellable,
                  const std::function<void(const ProgressSession&)>& action) {
    try {
        // Declared inside the try block, so the dialog has ended before a cancel is turned into
        // false. Other exceptions end it too and go on to the caller.
        const ProgressSession session(prompts, title, cancellable);
        action(session);
    } catch (const Cancelled&) {
        return false;
    }
    return true;
}

}  // namespace saku

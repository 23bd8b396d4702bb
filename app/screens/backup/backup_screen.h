#pragma once

// The destination "バックアップ": where the data lives, when the last backup
// ran, a backup on request and the restore flow with its dialogs.

#include "core/datetime.h"
#include "screens/widgets/progress_dialog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace saku {

class Shell;
class ShellContext;

// One restorable file as the selection dialog lists it.
struct BackupChoice {
    QString path;
    QString title;     // modification time, "yyyy/MM/dd HH:mm:ss" (local)
    QString subtitle;  // "1,234,567 bytes　name"
    QString origin;    // what made it: "自動", "手動", "復元前の安全バックアップ", …
    DateTime time;     // when it was made: the time in its name, else the modification time
};

// The entries of the selection dialog, newest first by the time of their
// names (see backupList).
QList<BackupChoice> backupChoices(const QStringList& files);

// The question before restoring an archive made at `archiveTime`. On a
// database server that several computers share, it says that all of them go
// back to the archive ("すべてのパソコンのデータが2026年12月17日 18:30の
// バックアップの内容に戻ります。") before the safety backup's sentence.
QString restoreQuestion(bool sharedServer, const DateTime& archiveTime);

// "最終実行: " line of the screen: the time as YYYY-MM-DD HH:MM:SS.mmm (three
// more digits when there are microseconds), or "未実施".
QString lastRunText(const std::optional<DateTime>& lastBackupAt);

// The dialogs of the backup screen. The flows talk to this interface so
// tests can script the answers.
class BackupPrompts {
public:
    virtual ~BackupPrompts();

    // "復元するバックアップを選択": the chosen file, or nullopt when the dialog
    // is closed without a choice.
    virtual std::optional<QString> chooseBackup(const QList<BackupChoice>& choices) = 0;
    // "バックアップから復元しますか？" asking `question` (restoreQuestion):
    // true only for "復元する".
    virtual bool confirmRestore(const QString& question) = 0;
    // "復元できませんでした" with the failure's text and "閉じる".
    virtual void showRestoreError(const QString& message) = 0;

    // A modal progress dialog shown while a backup or restore runs; updates
    // let the window paint but take no input.
    virtual void beginProgress(const QString& title) = 0;
    virtual void updateProgress(const QString& stage, int done, int total) = 0;
    virtual void endProgress() = 0;
};

// Real dialogs over a window.
class WidgetBackupPrompts : public BackupPrompts {
public:
    explicit WidgetBackupPrompts(QWidget* window);
    ~WidgetBackupPrompts() override;

    std::optional<QString> chooseBackup(const QList<BackupChoice>& choices) override;
    bool confirmRestore(const QString& question) override;
    void showRestoreError(const QString& message) override;
    void beginProgress(const QString& title) override;
    void updateProgress(const QString& stage, int done, int total) override;
    void endProgress() override;

    // The text the progress dialog shows for a step ("写真 3 / 10 枚").
    static QString progressText(const QString& stage, int done, int total);

private:
    QPointer<QWidget> window_;
    WidgetProgressPrompts progress_;
};

// The screen content.
QWidget* backupScreen(ShellContext& context, BackupPrompts& prompts);

// "今すぐバックアップ": a backup with the default prefix. A failure shows
// nothing; the last-run line simply stays.
void backupNow(ShellContext& context, BackupPrompts& prompts);

// "バックアップから復元": choose, confirm, restore, report.
void chooseBackup(ShellContext& context, BackupPrompts& prompts);

// Puts the screen at the backup destination and registers the real backup
// dialogs with the window.
void installBackupScreen(Shell& shell);

}  // namespace saku

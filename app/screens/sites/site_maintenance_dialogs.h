#pragma once

// The management of one site from its detail dialog: renaming it, editing
// its address and aliases, merging it into another site and deleting it.
// The dialogs only ask; the changes are made by site_maintenance.h.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QToolButton;
class QWidget;

namespace saku {

class ShellContext;

// The questions of the site management that the general Prompts do not
// cover. The flows talk to this interface, so tests can script the answers.
class SitePrompts {
public:
    struct Details {
        QString address;
        QStringList aliases;  // as typed, one per line
    };

    virtual ~SitePrompts();

    // "住所・別名を編集" for the site named `siteName`, filled with `current`:
    // the edited values for "保存", nullopt for "キャンセル" or closing it.
    virtual std::optional<Details> editDetails(const QString& siteName, const Details& current) = 0;
    // A dialog titled `title` listing `options` (plain texts), the first one
    // focused; the arrow keys move between them and Enter chooses. The index
    // of the chosen option, nullopt when closed without a choice.
    virtual std::optional<int> chooseMergeTarget(const QString& title, const QStringList& options) = 0;
};

// Real dialogs over a window.
class WidgetSitePrompts : public SitePrompts {
public:
    explicit WidgetSitePrompts(QWidget* window);

    std::optional<Details> editDetails(const QString& siteName, const Details& current) override;
    std::optional<int> chooseMergeTarget(const QString& title, const QStringList& options) override;

private:
    QPointer<QWidget> window_;
};

// The site dialogs of a main window (the real ones are registered on first use).
SitePrompts& sitePrompts(ShellContext& ctx);

// What a flow did to the site.
enum class SiteChange {
    none,     // nothing (cancelled, refused or failed)
    changed,  // the site still exists with new values
    gone,     // the site was merged into another one or deleted
};

// The flows. Each asks, then changes through the logic unit under the
// guarded action: a refusal or failure is shown in the snack bar. The sites
// a question shows are remembered as shown; when another computer changed
// one of them before the answer, the change is refused (see
// shown_records.h).
SiteChange renameSiteFlow(ShellContext& ctx, const QString& siteId);
SiteChange editSiteDetailsFlow(ShellContext& ctx, const QString& siteId);
// Picks the target among the other sites, confirms, then merges after a
// backup shown in the progress dialog.
SiteChange mergeSiteFlow(ShellContext& ctx, const QString& siteId);
// A site that works refer to cannot be deleted: the user may archive it
// instead. Otherwise confirms and deletes after a backup.
SiteChange deleteSiteFlow(ShellContext& ctx, const QString& siteId);

// The "管理" tool button of the site detail: a menu with "現場名を変更",
// "住所・別名を編集", "他の現場に統合" and "削除". Each entry runs its flow
// once the menu has closed and then hands its result to `after`.
QToolButton* siteManageButton(ShellContext& ctx, const QString& siteId, QWidget* parent,
                              std::function<void(SiteChange)> after);

}  // namespace saku

#include "screens/sites/site_list.h"

#include "core/sites.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/reports/output_actions.h"
#include "screens/sites/site_detail.h"
#include "screens/widgets/clickable_frame.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace saku {

namespace {

QWidget* siteRow(ShellContext& ctx, const Site& site) {
    const theme::Colors& c = theme::colors();
    ShellContext* context = &ctx;
    const QString id = site.id;
    // One list row; a click, Enter or Space opens the site.
    auto* row = new ClickableFrame;
    row->setObjectName(QStringLiteral("siteRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setAttribute(Qt::WA_Hover, true);
    row->setStyleSheet(theme::listRowStyle(row->objectName()));
    // Opened from the event loop: the list is rebuilt by saves made in the dialog.
    QObject::connect(row, &ClickableFrame::activated, row,
                     [context, id] { context->afterThisEvent([context, id] { showSiteDetail(*context, id); }); });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(16);
    auto* icon = new QLabel(row);
    icon->setPixmap(icons::pixmap(icons::Glyph::apartment, c.primary, 24, row->devicePixelRatioF()));
    icon->setFixedSize(24, 24);
    layout->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // Names are shown as written, never read as markup (also in the tip).
    QLabel* title = textLabel(site.name, 15, row);
    title->setObjectName(QStringLiteral("siteTitle"));
    QLabel* subtitle = textLabel(siteSubtitle(site), 13, row, c.onSurfaceVariant);
    subtitle->setObjectName(QStringLiteral("siteSubtitle"));
    for (QLabel* l : {title, subtitle}) {
        l->setMinimumWidth(0);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        l->setToolTip(Qt::convertFromPlainText(l->text(), Qt::WhiteSpaceNormal));
    }
    column->addWidget(title);
    column->addWidget(subtitle);
    layout->addLayout(column, 1);
    auto* bundle = new QToolButton(row);
    bundle->setObjectName(QStringLiteral("bundleButton"));
    bundle->setIcon(icons::icon(icons::Glyph::zipFolder, c.primary, 24));
    bundle->setIconSize(QSize(22, 22));
    bundle->setToolTip(QStringLiteral("現場・期間で一括出力"));
    bundle->setAccessibleName(QStringLiteral("現場・期間で一括出力"));
    bundle->setAutoRaise(true);
    bundle->setCursor(Qt::PointingHandCursor);
    QObject::connect(bundle, &QToolButton::clicked, row, [context, id] {
        context->afterThisEvent([context, id] {
            if (const Site* s = findSite(context->store().data, id)) {
                const Site copy = *s;
                openBundleDialog(*context, copy);
            }
        });
    });
    layout->addWidget(bundle);
    return row;
}

}  // namespace

QWidget* buildSiteList(ShellContext& ctx) {
    QList<QWidget*> rows;
    for (const Site& site : ctx.store().data.sites) rows.append(siteRow(ctx, site));
    ShellContext* context = &ctx;
    QWidget* screen = master(
        rows, [context] { context->afterThisEvent([context] { addSite(*context); }); }, QStringLiteral("現場を追加"));
    screen->setObjectName(QStringLiteral("siteList"));
    return screen;
}

void addSite(ShellContext& ctx) {
    QString name;
    if (ctx.prompts().input(QStringLiteral("現場を追加"), QStringLiteral("正式現場名"), name) != true) return;
    // Taken as typed: only an empty field is no name.
    if (name.isEmpty()) return;
    // A failed save keeps the site in memory and the data file as it was.
    runGuarded(
        ctx, [&] { registerSite(ctx.store(), name); }, QString());
}

void installSiteScreens(Shell& shell) {
    shell.setPage(Page::sites, [](ShellContext& ctx) { return buildSiteList(ctx); });
    // A search hit of a site opens its detail.
    shell.setRecordOpener(SearchKind::site, showSiteDetail);
}

}  // namespace saku

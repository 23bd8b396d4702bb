/*
 * Builds the start page as one scrolling column: six figure cards that wrap, a card with the
 * recent reports and a card with a row leading to the issues page. buildHome reads the figures
 * from the store and turns them into finished text, so the cards show the state at the moment of
 * the call and need a new build to show a later one. The nested report list gives up its own
 * scroll bar and frame, because the outer scroll area moves the whole page. Clicks leave through
 * the shell context, which has to outlive the widgets.
 */
#include "screens/overview/home_screen.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/overview.h"
#include "screens/frame/shell.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/flow_layout.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace saku {

namespace {

constexpr int kMetricWidth = 220;
constexpr int kMetricHeight = 105;
constexpr int kMetricGap = 12;
constexpr int kSectionGap = 16;

// The report list without its own scrolling: the whole screen scrolls.
QWidget* recentList(ShellContext& ctx, const std::vector<const Report*>& reports) {
    QWidget* list = buildReportList(ctx, reports);
    if (auto* view = list->findChild<QListView*>()) {
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The height assumes one view row per report, each as high as the first: 5 reports with
        // 60-pixel rows and a frame width of 1 give 5 * 60 + 2 * 1 = 302. Without reports row 0 is
        // not measured, and only the frame's height is left.
        const int rows = int(reports.size());
        const int rowHeight = rows > 0 ? view->sizeHintForRow(0) : 0;
        view->setFixedHeight(rows * rowHeight + 2 * view->frameWidth());
    }
    // Inside the titled card the list needs no frame of its own.
    QList<QFrame*> cards = list->findChildren<QFrame*>(QStringLiteral("card"));
    // findChildren looks at descendants only, so the list itself is added when it is a card.
    if (auto* self = qobject_cast<QFrame*>(list); self && self->objectName() == QLatin1String("card"))
        cards.append(self);
    for (QFrame* card : cards) {
        card->setProperty(kBareSurface, true);
        card->setContentsMargins(0, 0, 0, 0);
    }
    list->layout()->setContentsMargins(0, 0, 0, 0);
    return list;
}

QPushButton* issuesRow(ShellContext& ctx, size_t count, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("issuesRow"));
    row->setCursor(Qt::PointingHandCursor);
    // QPushButton takes its size from its own text and icon, not from a layout placed inside it.
    // This button has neither, so the minimum height is what keeps room for the count and the
    // arrow.
    row->setMinimumHeight(48);
    row->setAutoDefault(false);
    row->setStyleSheet(theme::flatButtonStyle(8, QStringLiteral("text-align: left; padding: 0 8px;")));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    QLabel* text = textLabel(QStringLiteral("%1件").arg(count), 16, row, c.onSurface);
    text->setObjectName(QStringLiteral("issuesCount"));
    layout->addWidget(text);
    layout->addStretch(1);
    auto* arrow = new QLabel(row);
    arrow->setPixmap(icons::pixmap(icons::Glyph::chevronRight, c.onSurfaceVariant, 20, row->devicePixelRatioF()));
    layout->addWidget(arrow);
    ShellContext* context = &ctx;
    QObject::connect(row, &QPushButton::clicked, row, [context] { context->navigate(Page::issues); });
    return row;
}

}  // namespace

QFrame* metricCard(const QString& labelText, const QString& value, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    QFrame* card = surface(parent);
    card->setProperty("metric", true);
    card->setFixedSize(kMetricWidth, kMetricHeight);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 0, 18, 0);
    column->setSpacing(6);
    // This stretch and the equal one after the value centre the two labels in the fixed height.
    column->addStretch(1);
    QLabel* l = textLabel(labelText, 14, card, c.onSurfaceVariant);
    l->setObjectName(QStringLiteral("metricLabel"));
    QLabel* v = textLabel(value, 22, card, c.onSurface, true);
    v->setObjectName(QStringLiteral("metricValue"));
    column->addWidget(l);
    column->addWidget(v);
    column->addStretch(1);
    return card;
}

QWidget* buildHome(ShellContext& ctx) {
    const Store& store = ctx.store();
    const Data& data = store.data;
    // One clock reading is handed over for both the daily and the monthly figures.
    const HomeFigures f = homeFigures(store, clock::now());

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("home"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionGap);

    auto* metrics = new QWidget(content);
    metrics->setObjectName(QStringLiteral("metrics"));
    auto* flow = new FlowLayout(metrics, kMetricGap);
    // The cards appear in the order of this array. The texts are filled from left to right: 3
    // reporters of 10 active employees become "3 / 10人".
    const std::pair<QString, QString> figures[] = {
        {QStringLiteral("本日の日報"), QStringLiteral("%1 / %2人").arg(f.reportersToday).arg(f.activeEmployees)},
        {QStringLiteral("未提出"), QStringLiteral("%1人").arg(f.notSubmitted)},
        {QStringLiteral("本日の稼働現場"), QStringLiteral("%1現場").arg(f.sitesToday)},
        {QStringLiteral("本日の人工"), formatManDayText(f.manDaysToday, 1)},
        {QStringLiteral("今月の累計人工"), formatManDayText(f.manDaysMonth, 1)},
        {QStringLiteral("今月の人工代"), formatYen(f.costMonth)},
    };
    for (const auto& [name, value] : figures) flow->addWidget(metricCard(name, value, metrics));
    column->addWidget(metrics);

    QFrame* recent = card(QStringLiteral("最近届いた日報"), recentList(ctx, recentReports(data)), content);
    recent->setProperty("section", QStringLiteral("recentReports"));
    column->addWidget(recent);

    QFrame* issues = card(QStringLiteral("確認が必要"), issuesRow(ctx, data.issues.size(), nullptr), content);
    issues->setProperty("section", QStringLiteral("issues"));
    column->addWidget(issues);
    column->addStretch(1);

    scroll->setWidget(content);
    // QScrollArea::setWidget switches autoFillBackground on for the widget it takes over, so
    // clearing the flag earlier is not enough; the style sheet makes the background transparent.
    content->setStyleSheet(theme::transparentBackgroundStyle(QStringLiteral("QWidget#homeContent")));
    return scroll;
}

}  // namespace saku

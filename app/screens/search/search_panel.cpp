/*
 * Builds the list of hits for the main window's search text, opens a clicked hit and keeps the
 * index that makes hits quick to find. The builder registered at the end takes the first hits of
 * each kind from that index, turns them into tiles and adds a button when a group has more. The
 * button searches the current data again and hands the full list to a modal dialog. Both ways end
 * in the same opening step, which switches the page first and opens the record afterwards. The
 * index has to be told of each data change, or the panel would go on showing hits from the earlier
 * data.
 */
#include "screens/search/search_panel.h"
#include "screens/widgets/screen_fit.h"

#include "screens/frame/shell.h"
#include "screens/widgets/keyboard.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace saku {

namespace {

// Serves both as the cut and as the limit for the button: a group of 4 hits shows 4 tiles and no
// button, a group of 5 shows 4 tiles and a button that says 5.
constexpr int kRowsPerGroup = 4;
constexpr int kPanelWidth = 520;
constexpr int kDialogWidth = 620;
constexpr int kDialogHeight = 520;
constexpr int kPad = 10;
constexpr int kTitleHeight = 20;
constexpr int kLineHeight = 17;
constexpr int kUnlimitedLines = 1000;

// One hit: the kind's pictogram, the title, the subtitle (cut to a number
// of lines) and an arrow. A click, Enter or Space opens it, as on every
// button (screens/widgets/keyboard.h); Up and Down move to the neighbouring
// controls.
class SearchResultTile : public QAbstractButton {
public:
    SearchResultTile(SearchHit hit, int maxLines, QWidget* parent)
        : QAbstractButton(parent), hit_(std::move(hit)), maxLines_(maxLines) {
        setObjectName(QStringLiteral("searchResultTile"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // The title is painted by hand in paintEvent. Text and accessible name are set as well so
        // that code and screen readers that ask the button itself get the title.
        setText(hit_.title);
        setAccessibleName(hit_.title);
        setAccessibleDescription(hit_.subtitle);
        installButtonKeys();
        // Not fixed: the list gives each row the height its width needs.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const SearchHit& hit() const { return hit_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QString sub = subtitle(width);
        const int lines = sub.isEmpty() ? 0 : int(sub.count(QLatin1Char('\n'))) + 1;
        return 2 * kPad + kTitleHeight + lines * kLineHeight;
    }
    QSize sizeHint() const override {
        const int width = this->width() > 0 ? this->width() : kPanelWidth;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::Colors& c = theme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = rect();
        if (hasFocus() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.background);
            p.drawRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 8, 8);
        }
        if (hasFocus()) {
            p.setPen(QPen(c.primary, 1.5));
            p.setBrush(Qt::NoBrush);
            // The outline is inset 0.75 further than the fill, half of the 1.5 pen. A pen is
            // centred on its path, so the outer edge of the line falls exactly on the edge of the
            // filled shape.
            p.drawRoundedRect(QRectF(r).adjusted(4.75, 1.75, -4.75, -1.75), 8, 8);
        }
        icons::paint(p, searchGlyph(hit_.kind), QRectF(r.left() + 16, r.top() + kPad, 20, 20), c.primary);
        icons::paint(p, icons::Glyph::chevronRight, QRectF(r.right() - 34, r.center().y() - 9, 18, 18),
                     c.onSurfaceVariant);
        const int left = textLeft();
        const int width = textWidth(r.width());
        const QFont titleFont = theme::font(14, true);
        p.setFont(titleFont);
        p.setPen(c.onSurface);
        p.drawText(QRect(left, r.top() + kPad, width, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(hit_.title, Qt::ElideRight, width));
        // Uses the same cached lines that heightForWidth counted, so the number of lines painted
        // matches the height the layout gave.
        const QString sub = subtitle(r.width());
        if (!sub.isEmpty()) {
            p.setFont(theme::font(12));
            p.setPen(c.onSurfaceVariant);
            int y = r.top() + kPad + kTitleHeight;
            for (const QString& line : sub.split(QLatin1Char('\n'))) {
                p.drawText(QRect(left, y, width, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += kLineHeight;
            }
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Down: focusNextChild(); return;
        case Qt::Key_Up: focusPreviousChild(); return;
        default: QAbstractButton::keyPressEvent(event);
        }
    }

private:
    // Left margin 16, pictogram 20, gap 14: the text starts at 50. The 16 and 20 repeat the
    // rectangle of the pictogram in paintEvent.
    static int textLeft() { return 16 + 20 + 14; }
    // Keeps 44 free on the right for the arrow, which starts 34 before the edge. A tile 520 wide
    // leaves 520 - 50 - 44 = 426 for text; a tile narrower than 94 gets 0 instead of a negative
    // width.
    static int textWidth(int width) { return std::max(0, width - textLeft() - 44); }
    // Laid out once per width: the layout asks for the height many times.
    QString subtitle(int width) const {
        if (hit_.subtitle.isEmpty()) return QString();
        // The width is the whole cache key. That holds because the hit and the line limit are set
        // in the constructor and stay unchanged; a setter for either would have to reset
        // cachedWidth_ too.
        if (width != cachedWidth_) {
            cachedSubtitle_ = elidedLines(hit_.subtitle, theme::font(12), textWidth(width), maxLines_);
            cachedWidth_ = width;
        }
        return cachedSubtitle_;
    }

    SearchHit hit_;
    int maxLines_;
    // -1 is no real widget width, so the first call lays the subtitle out.
    mutable int cachedWidth_ = -1;
    mutable QString cachedSubtitle_;
};

// A scrolling list whose preferred height is that of its whole content, so
// the panel grows with its rows up to its own limit.
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(int width) : width_(width) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Passes the question on to the content, preferring its height for this width, since tiles
        // get taller when their subtitles wrap. Before setWidget there is no content and the
        // height is 0.
        const QWidget* content = widget();
        if (!content) return 0;
        return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    }
    QSize sizeHint() const override { return {width_, heightForWidth(width_)}; }

private:
    int width_;
};

QLabel* heading(const QString& text, QWidget* parent) {
    QLabel* label = textLabel(text, 13, parent, theme::colors().onSurfaceVariant, true);
    label->setObjectName(QStringLiteral("searchGroupHeading"));
    label->setContentsMargins(16, 8, 16, 2);
    return label;
}

}  // namespace

icons::Glyph searchGlyph(SearchKind kind) {
    switch (kind) {
    case SearchKind::site: return icons::Glyph::apartment;
    case SearchKind::report: return icons::Glyph::document;
    case SearchKind::employee: return icons::Glyph::person;
    case SearchKind::externalSupport: return icons::Glyph::handshake;
    case SearchKind::supportCompany: return icons::Glyph::officeBuilding;
    }
    // Reached only by a value that is none of the kinds above. The switch has no default, so
    // compilers can warn when a new kind is left out.
    return icons::Glyph::document;
}

// The three kinds of people and companies share one page, so the page alone does not tell which
// record to open; openSearchHit therefore passes the kind along with the id.
Page searchDestination(SearchKind kind) {
    switch (kind) {
    case SearchKind::site: return Page::sites;
    case SearchKind::report: return Page::reports;
    case SearchKind::employee:
    case SearchKind::externalSupport:
    case SearchKind::supportCompany: return Page::people;
    }
    return Page::home;
}

void openSearchHit(ShellContext& ctx, const SearchHit& hit) {
    // Switching clears the search text, which closes the panel.
    ctx.navigate(searchDestination(hit.kind));
    ShellContext* context = &ctx;
    // Carries copies of the kind and the record id, not the hit, into the later step, because the
    // panel that showed the hit is closed by the switch above.
    ctx.afterThisEvent([context, kind = hit.kind, id = hit.recordId] { context->openRecord(kind, id); });
}

QWidget* buildSearchPanel(ShellContext& ctx, const SearchIndex* index) {
    const Data& data = ctx.store().data;
    // A copy, captured below by the button of each group, so that the full list is searched with
    // the text this panel was built for even if the search field has moved on.
    const QString query = ctx.state().searchText;
    std::vector<SearchIndex::GroupSummary> groups;
    if (index) {
        groups = index->summary(data, query, kRowsPerGroup);
    } else {
        for (SearchGroup& g : groupByKind(GlobalSearch::search(data, query))) {
            // The total has to be read before the cut, because the button shows it: with 7 hits
            // the total stays 7 while the list shrinks to 4.
            const size_t total = g.hits.size();
            if (g.hits.size() > size_t(kRowsPerGroup)) g.hits.resize(kRowsPerGroup);
            groups.push_back({g.kind, total, std::move(g.hits)});
        }
    }
    auto* scroll = new FittingScrollArea(kPanelWidth);
    scroll->setObjectName(QStringLiteral("searchResults"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("searchResultsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (groups.empty()) {
        auto* empty = new QLabel(QStringLiteral("該当するデータがありません"), content);
        empty->setTextFormat(Qt::PlainText);
        empty->setObjectName(QStringLiteral("searchEmpty"));
        empty->setFont(theme::font(14));
        empty->setContentsMargins(18, 12, 18, 12);
        column->addWidget(empty);
    }

    ShellContext* context = &ctx;
    for (const SearchIndex::GroupSummary& group : groups) {
        column->addWidget(heading(label(group.kind), content));
        for (const SearchHit& hit : group.first) {
            auto* tile = new SearchResultTile(hit, 2, content);
            // The tile is also the context object, so the connection ends with it. The handler
            // holds its own copy of the hit and does not depend on the groups, which are gone once
            // this function returns.
            QObject::connect(tile, &QAbstractButton::clicked, tile,
                             [context, hit = tile->hit()] { openSearchHit(*context, hit); });
            column->addWidget(tile);
        }
        if (group.total > size_t(kRowsPerGroup)) {
            QPushButton* all = textButton(QStringLiteral("すべて表示（%1件）").arg(group.total), content);
            all->setObjectName(QStringLiteral("showAllButton"));
            QObject::connect(all, &QPushButton::clicked, all, [context, kind = group.kind, query] {
                // The whole list is made now and stays as it is while the
                // dialog is open, even when the panel is rebuilt meanwhile.
                std::vector<SearchHit> list;
                for (SearchHit& hit : GlobalSearch::search(context->store().data, query))
                    if (hit.kind == kind) list.push_back(std::move(hit));
                context->afterThisEvent([context, kind, list] { showAllSearchResults(*context, kind, list); });
            });
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 10, 0);
            row->addStretch(1);
            row->addWidget(all);
            column->addLayout(row);
        }
    }
    scroll->setWidget(content);
    // The scroll area fills its widget's background; the panel shows through.
    content->setAutoFillBackground(false);
    return scroll;
}

void showAllSearchResults(ShellContext& ctx, SearchKind kind, const std::vector<SearchHit>& hits) {
    DialogFrame frame(ctx.window(), label(kind) + QStringLiteral("の検索結果"), QStringLiteral("searchResultsDialog"));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setObjectName(QStringLiteral("searchResultsList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedSize(QSize(kDialogWidth, kDialogHeight).boundedTo(screenRoom(scroll, {48, 170})));
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stays empty when the dialog is closed without a click on a tile, and then nothing is opened.
    std::optional<SearchHit> chosen;
    for (const SearchHit& hit : hits) {
        auto* tile = new SearchResultTile(hit, kUnlimitedLines, list);
        // Captures locals by reference, which works because exec() below keeps this function
        // running for as long as tiles can be clicked. The handler only notes the hit and ends the
        // dialog; the page is switched after exec() has returned, not from under the modal dialog.
        QObject::connect(tile, &QAbstractButton::clicked, &frame.dialog, [&chosen, &frame, hit] {
            chosen = hit;
            frame.dialog.accept();
        });
        column->addWidget(tile);
    }
    // Takes up the spare height, so a short list stays at the top and its tiles are not stretched.
    column->addStretch(1);
    scroll->setWidget(list);
    frame.content->addWidget(scroll);
    QPushButton* close = textButton(QStringLiteral("閉じる"), &frame.dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(close, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    frame.buttons->addWidget(close);
    frame.dialog.exec();
    if (!chosen) return;
    ShellContext* context = &ctx;
    ctx.afterThisEvent([context, hit = *chosen] { openSearchHit(*context, hit); });
}

namespace {

// The search index of the window's data set, used for every keystroke. The
// window drops it after each save, before the page and the panel are built
// again, and it is made again as soon as the event loop is free (and at the
// start), so typing seldom waits for it; a query that comes first makes it
// at once from the saved data.
class SearchIndexCache : public QObject {
public:
    SearchIndexCache(Store& store, QObject* parent) : QObject(parent), store_(store) { prepareSoon(); }

    // Builds the index on demand when the timer has not run yet. The reference is good only until
    // the next dataChanged, so callers use it at once and do not keep it.
    const SearchIndex& index() {
        if (!index_) index_.emplace(store_.data);
        return *index_;
    }

    // Drops the old index at once, so a query arriving before the timer builds a fresh one and
    // does not read the old one. Two changes in a row start two timers: the first builds the
    // index, the second finds it there and does nothing.
    void dataChanged() {
        index_.reset();
        prepareSoon();
    }

private:
    void prepareSoon() {
        // A zero timer fires when control is back in the event loop. With this object as context
        // the call is dropped if the cache is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (!index_) index_.emplace(store_.data);
        });
    }

    Store& store_;
    std::optional<SearchIndex> index_;
};

}  // namespace

void installSearchPanel(Shell& shell) {
    // The shell is the parent and deletes the cache, so the raw pointer in the two callbacks lasts
    // as long as the shell object that holds them.
    auto* cache = new SearchIndexCache(shell.context().store(), &shell);
    shell.setSearchPanel([cache](ShellContext& ctx) { return buildSearchPanel(ctx, &cache->index()); },
                         [cache] { cache->dataChanged(); });
}

}  // namespace saku

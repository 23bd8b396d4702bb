/*
 * Builds the main window's rail, header, banner and page area once, then swaps in a fresh page
 * body whenever the selection or the saved data changes. Handlers write to state_ first; rebuild,
 * updateSearchPanel and layoutHeader then bring the widgets in line with it. Screens reach all
 * this through ShellContext. Files from drops, the picker, the host and the start-up list share
 * one queue that runs a single import at a time and waits for modal dialogs and holds. An
 * application-wide event filter supplies shortcuts, drops and resizes.
 */
#include "screens/frame/shell.h"

#include "screens/frame/server_banner.h"

#include "core/clock.h"
#include "core/texts.h"
#include "platform/error.h"
#include "screens/frame/navigation_rail.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/keyboard.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/screen_fit.h"
#include "screens/widgets/theme.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <qdrawutil.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace saku {

namespace {

// The floating search panel: a rounded surface without an outline that
// paints itself (a style sheet would put every result inside it through the
// style sheet machinery, which makes each keystroke slow).
class FloatingPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The corners outside the rounded rectangle stay unpainted, so the shadow and the page show
    // through there.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::colors().surface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The soft shadow under the floating panel. It is drawn from one small
// blurred picture cut into nine pieces, so repainting it costs a few copies
// at any size (a graphics effect would blur the whole panel on every paint).
class PanelShadow : public QWidget {
public:
    static constexpr int blur = 28;                  // how far the shadow fades out
    static constexpr QPoint offset{0, 6};            // where it falls
    static constexpr int corner = 12;                // the panel's corner radius
    // 28 + 12 + 4 gives 44: each corner piece must hold the whole fade and the whole curve, since
    // only what lies between the corners is stretched.
    static constexpr int piece = blur + corner + 4;  // the fixed border of the nine pieces

    explicit PanelShadow(QWidget* parent) : QWidget(parent) {
        // The shadow reaches beyond the panel over the page and header, so clicks there have to
        // pass through to the controls below.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setFocusPolicy(Qt::NoFocus);
    }

    // Where the shadow goes for a panel at `panel`.
    static QRect around(const QRect& panel) { return panel.translated(offset).adjusted(-blur, -blur, blur, blur); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The four corners are copied at their own size while edges and middle are stretched, so
        // one picture serves any panel size.
        qDrawBorderPixmap(&p, rect(), QMargins(piece, piece, piece, piece), picture());
    }

private:
    // The blurred silhouette of a small rounded rectangle, made once.
    static const QPixmap& picture() {
        // Made at the first paint and not at program start, because a pixmap needs the running
        // application.
        static const QPixmap made = [] {
            // 2 * 44 + 8 gives 96: two fixed borders and a strip of 8 between them to stretch.
            const int side = 2 * piece + 8;
            QGraphicsScene scene;
            auto* shape = new QGraphicsPathItem;
            QPainterPath path;
            // Leaves 28 free on each side, so the 40 by 40 shape has room to fade out before the
            // picture's edge.
            path.addRoundedRect(QRectF(blur, blur, side - 2 * blur, side - 2 * blur), corner, corner);
            shape->setPath(path);
            shape->setPen(Qt::NoPen);
            shape->setBrush(QColor(0, 0, 0, 70));
            auto* effect = new QGraphicsBlurEffect;
            effect->setBlurRadius(blur);
            effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
            shape->setGraphicsEffect(effect);
            // The scene owns the shape from here, and the shape owns its effect, so both go when
            // the scene does.
            scene.addItem(shape);
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            scene.render(&painter, QRectF(0, 0, side, side), QRectF(0, 0, side, side));
            painter.end();
            return QPixmap::fromImage(image);
        }();
        return made;
    }
};

constexpr int headerHeight = 72;
constexpr int sideMargin = 24;
constexpr int searchFieldWidth = 240;
constexpr int searchMinInnerWidth = 650;
constexpr int longImportLabelMinInnerWidth = 520;
constexpr int searchPanelWidth = 520;
constexpr int searchPanelMaxHeight = 520;
constexpr int searchPanelTop = 64;

const QString kImportLong = QStringLiteral(".sakuを取り込む");
const QString kImportShort = QStringLiteral("取り込む");

// The paths of an "openFiles" argument, which must be a list of texts.
std::optional<QStringList> pathList(const QVariant& argument) {
    // A list of texts passes as it is. From a mixed list only the texts are kept, so one path and
    // a number give one path. Any other type gives nullopt, which the caller ignores.
    const int type = argument.typeId();
    if (type == QMetaType::QStringList) return argument.toStringList();
    if (type != QMetaType::QVariantList) return std::nullopt;
    QStringList paths;
    for (const QVariant& item : argument.toList())
        if (item.typeId() == QMetaType::QString) paths.append(item.toString());
    return paths;
}

// Local file paths of dropped items, in their order.
QStringList droppedPaths(const QMimeData* mime) {
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

// ---- state ----

Page pageAt(int index) { return static_cast<Page>(std::clamp(index, 0, Shell::pageCount - 1)); }

// The order of the rows on screen only. Page numbers stay as they are, so a row can move here
// without changing labels, factories or digit shortcuts.
const std::array<Page, Shell::pageCount>& railOrder() {
    static const std::array<Page, Shell::pageCount> order = {
        Page::home,   Page::reports, Page::sites,   Page::people, Page::calendar, Page::monthEnd,
        Page::photos, Page::issues,  Page::history, Page::backup, Page::settings,
    };
    return order;
}

Page reviewPage(const QByteArray& value) {
    bool ok = false;
    const qlonglong page = QString::fromUtf8(value).trimmed().toLongLong(&ok);
    // Text that is no number, as when the variable is not set, opens the home page. A number out
    // of range goes to the nearest end: "-3" to the first page, "99" to the settings.
    if (!ok) return Page::home;
    // The switch names the ten destinations it has always named.
    return pageAt(static_cast<int>(std::clamp<qlonglong>(page, 0, pageIndex(Page::settings))));
}

ShellState ShellState::initial() {
    ShellState s;
    s.selectedPage = reviewPage(qgetenv("SAKU_MANAGER_REVIEW_PAGE"));
    // Read once for both months, so they agree even when midnight passes at the turn of a month.
    const DateTime now = clock::now();
    s.calendarMonth = DateTime::local(now.year(), now.month(), 1);
    s.monthEndMonth = QDate(now.year(), now.month(), 1);
    return s;
}

// ---- context ----

Store& ShellContext::store() const { return shell_.store(); }
DialogRegistry& ShellContext::registry() const { return shell_.registry(); }
Prompts& ShellContext::prompts() const { return shell_.prompts(); }
ShellState& ShellContext::state() const { return shell_.state(); }
QWidget* ShellContext::window() const { return &shell_; }
void ShellContext::navigate(Page page) const { shell_.selectPage(page); }
void ShellContext::runImport(const QStringList& paths) const { shell_.runImport(paths); }
// The hold lasts as long as the returned object, so the caller has to keep it in a variable while
// files must wait.
ArrivalHold ShellContext::holdArrivals() const { return ArrivalHold(shell_); }
void ShellContext::snack(const QString& message) const { shell_.snack(message); }
void ShellContext::reportServerFailure(const QString& headline, const QString& reason) const {
    shell_.reportServerFailure(headline, reason);
}
void ShellContext::afterThisEvent(std::function<void()> action) const { runLater(&shell_, std::move(action)); }
void ShellContext::rebuild() const { shell_.rebuild(); }
void ShellContext::setSearchText(const QString& text) const { shell_.setSearchText(text); }
bool ShellContext::openRecord(SearchKind kind, const QString& id) const {
    const Shell::RecordOpener& open = shell_.recordOpener(kind);
    // False tells the caller that nothing is registered for this kind. True only says that the
    // opener ran, not that the record was found.
    if (!open) return false;
    open(shell_.context(), id);
    return true;
}

// ---- shell ----

const std::array<QString, Shell::pageCount>& Shell::pageLabels() {
    // Looked up by page number, so the texts must stand in the order of those numbers, not in that
    // of railOrder().
    static const std::array<QString, pageCount> labels = {
        QStringLiteral("ホーム"),     QStringLiteral("日報台帳"),   QStringLiteral("現場"),
        QStringLiteral("社員"),       QStringLiteral("カレンダー"), QStringLiteral("写真"),
        QStringLiteral("確認が必要"), QStringLiteral("操作履歴"),   QStringLiteral("バックアップ"),
        QStringLiteral("設定"),       QStringLiteral("月次集計"),
    };
    return labels;
}

const QString& Shell::pageLabel(Page page) { return pageLabels()[size_t(pageIndex(page))]; }

Shell::Shell(Store& store, QStringList startupFiles, MethodChannel& channel, QWidget* parent)
    : QWidget(parent),
      store_(store),
      startupFiles_(std::move(startupFiles)),
      channel_(channel),
      state_(ShellState::initial()),
      context_(*this) {
    setObjectName(QStringLiteral("shell"));
    registry_.install<Prompts>(std::make_unique<WidgetPrompts>(this));
    // The frame has to stand before the first rebuild, which writes to the rail, the title and the
    // search field. No page factory is set yet, so that rebuild shows an empty page until setPage
    // brings one.
    buildFrame();
    rebuild();

    // The search index first, so the page and the panel built next search
    // the saved data.
    connect(&store_, &Store::changed, this, [this] {
        if (searchDataChanged_) searchDataChanged_();
        rebuild();
    });
    // Files that wait for a modal dialog look again now and then, in case
    // the dialog goes without being hidden first.
    arrivalsRetry_ = new QTimer(this);
    arrivalsRetry_->setSingleShot(true);
    arrivalsRetry_->setInterval(250);
    connect(arrivalsRetry_, &QTimer::timeout, this, &Shell::takeArrivals);
    // Installed on the application, because keys and drags go to whichever child is concerned and
    // dialogs are windows of their own; a filter on this widget would not see them.
    qApp->installEventFilter(this);
    installButtonKeys();
    installDialogFit();
    // The handler captures this window, which is why the destructor takes it back first. An
    // argument that is no list is dropped, and the reply is the same for every method.
    channel_.setApplicationHandler([this](const QString& method, const QVariant& argument) {
        if (method == QLatin1String("openFiles")) {
            if (const auto paths = pathList(argument)) startImport(*paths);
        }
        return MethodReply::none();
    });
}

Shell::~Shell() {
    channel_.setApplicationHandler({});
    // Taken off before the screens are deleted, so the events their deletion sends no longer come
    // through eventFilter.
    qApp->removeEventFilter(this);
    // Screens go first, while the state they may look at still exists.
    delete body_.data();
    delete searchContent_.data();
}

void Shell::buildFrame() {
    const theme::Colors& c = theme::colors();
    setAcceptDrops(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QList<NavigationRail::Destination> destinations;
    // Each row carries its page number, so the number a click reports can be turned back into the
    // page wherever the row stands.
    for (Page page : railOrder()) destinations.append({pageIndex(page), pageLabel(page)});
    rail_ = new NavigationRail(kAppTitle, destinations, this);
    connect(rail_, &NavigationRail::destinationChosen, this, [this](int index) { selectPage(pageAt(index)); });
    row->addWidget(rail_);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("railDivider"));
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, c.outlineVariant);
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    main_ = new QWidget(this);
    main_->setObjectName(QStringLiteral("mainArea"));
    row->addWidget(main_, 1);
    auto* column = new QVBoxLayout(main_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header bar.
    header_ = new QWidget(main_);
    header_->setObjectName(QStringLiteral("headerBar"));
    header_->setFixedHeight(headerHeight);
    header_->setAutoFillBackground(true);
    QPalette headerPalette = header_->palette();
    headerPalette.setColor(QPalette::Window, c.surface);
    header_->setPalette(headerPalette);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    headerRow->setSpacing(0);

    title_ = textLabel(QString(), 22, header_, QColor(), true);
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setMinimumWidth(0);
    headerRow->addWidget(title_);
    headerRow->addStretch(1);

    searchBox_ = new QWidget(header_);
    auto* searchRow = new QHBoxLayout(searchBox_);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(0);
    searchField_ = new QLineEdit(searchBox_);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("全体を検索"));
    searchField_->setFixedWidth(searchFieldWidth);
    searchField_->setFixedHeight(40);
    searchField_->setClearButtonEnabled(true);
    searchField_->setAcceptDrops(false);  // dropped files are packages, not search text
    searchField_->addAction(icons::icon(icons::Glyph::search, c.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    searchField_->setStyleSheet(theme::searchFieldStyle());
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The state is written first, since both calls below read it. Text set by the program
        // comes through here just like typing.
        state_.searchText = text;
        updateSearchPanel();
        layoutHeader();
    });
    searchRow->addWidget(searchField_);
    searchRow->addSpacing(10);
    headerRow->addWidget(searchBox_);

    searchButton_ = new QPushButton(header_);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setIcon(icons::icon(icons::Glyph::search, c.onSurfaceVariant, 22));
    searchButton_->setIconSize(QSize(22, 22));
    searchButton_->setFixedSize(40, 40);
    searchButton_->setCursor(Qt::PointingHandCursor);
    searchButton_->setToolTip(QStringLiteral("全体を検索（Ctrl+F）"));
    searchButton_->setAccessibleName(QStringLiteral("全体を検索"));
    searchButton_->setStyleSheet(theme::roundIconButtonStyle());
    connect(searchButton_, &QPushButton::clicked, this, &Shell::openSearchField);
    headerRow->addWidget(searchButton_);
    headerRow->addSpacing(10);

    importButton_ = filledButton(kImportLong, icons::Glyph::fileOpen, header_);
    importButton_->setObjectName(QStringLiteral("importButton"));
    connect(importButton_, &QPushButton::clicked, this, &Shell::pick);
    headerRow->addWidget(importButton_);
    column->addWidget(header_);

    // What the window must know of the database server.
    serverBanner_ = new ServerBanner(store_, main_);
    column->addWidget(serverBanner_);

    // Body.
    auto* bodyArea = new QWidget(main_);
    bodyArea->setObjectName(QStringLiteral("bodyArea"));
    bodyLayout_ = new QVBoxLayout(bodyArea);
    bodyLayout_->setContentsMargins(sideMargin, sideMargin, sideMargin, sideMargin);
    bodyLayout_->setSpacing(0);
    column->addWidget(bodyArea, 1);

    // Overlays, placed by hand over the main area.
    searchPanel_ = new FloatingPanel(main_);
    searchPanel_->setObjectName(QStringLiteral("searchPanel"));
    // Shadow and panel are siblings in the main area, so placeOverlays has to keep the shadow
    // underneath by raising it first.
    searchShadow_ = new PanelShadow(main_);
    searchShadow_->hide();
    searchPanelLayout_ = new QVBoxLayout(searchPanel_);
    searchPanelLayout_->setContentsMargins(0, 8, 0, 8);
    searchPanel_->hide();

    dropOverlay_ = new QLabel(QStringLiteral(".sakuをここにドロップ"), main_);
    dropOverlay_->setObjectName(QStringLiteral("dropOverlay"));
    dropOverlay_->setAlignment(Qt::AlignCenter);
    dropOverlay_->setFont(theme::font(28, true));
    dropOverlay_->setAutoFillBackground(true);
    QPalette overlayPalette = dropOverlay_->palette();
    QColor green(0x4C, 0xAF, 0x50);
    // Mostly transparent, so the page stays visible under the drop hint.
    green.setAlphaF(0.15f);
    overlayPalette.setColor(QPalette::Window, green);
    overlayPalette.setColor(QPalette::WindowText, c.primary.darker(120));
    dropOverlay_->setPalette(overlayPalette);
    dropOverlay_->hide();
}

Prompts& Shell::prompts() { return context_.dialogs<Prompts>(); }

void Shell::setPage(Page page, PageFactory factory) {
    pages_[size_t(pageIndex(page))] = std::move(factory);
    // Only the page on screen is built at once; the factories of the others wait until their page
    // is selected.
    if (state_.selectedPage == page) rebuild();
}

void Shell::setSearchPanel(PageFactory factory, std::function<void()> dataChanged) {
    searchPanelFactory_ = std::move(factory);
    searchDataChanged_ = std::move(dataChanged);
    // Text may already stand in the field, in which case the new factory's content replaces the
    // old at once.
    updateSearchPanel();
}

void Shell::setImportHandler(ImportHandler handler) { importHandler_ = std::move(handler); }

void Shell::setRecordOpener(SearchKind kind, RecordOpener opener) { recordOpeners_[size_t(kind)] = std::move(opener); }

const Shell::RecordOpener& Shell::recordOpener(SearchKind kind) const { return recordOpeners_[size_t(kind)]; }

// The steps run once, when the host has answered "ready"; set later than that, they would not run.
void Shell::setAfterReady(std::function<void()> steps) { afterReady_ = std::move(steps); }

void Shell::selectPage(Page page) {
    // The search goes first so that its panel does not stay open over the new page. Selecting the
    // current page again builds it anew and keeps its scroll positions.
    setSearchText(QString());
    state_.selectedPage = page;
    rebuild();
}

void Shell::setSearchText(const QString& text) {
    state_.searchText = text;
    // An unchanged field sends no textChanged, so in that case the panel must be updated directly.
    if (searchField_->text() != text)
        searchField_->setText(text);  // the field's listener updates the panel
    else
        updateSearchPanel();
}

namespace {

// Where the scrolling areas of a page stood, so that building the same page
// again (after a save) keeps the user's place. Areas are matched by object
// name and position among the areas of that name.
using ScrollPlaces = QHash<QString, QPoint>;

QList<QPair<QString, QAbstractScrollArea*>> scrollAreas(QWidget* page) {
    QList<QPair<QString, QAbstractScrollArea*>> areas;
    QHash<QString, int> seen;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
        const QString name = area->objectName();
        // Counts up per name: two areas called "list" get "list#0" and "list#1", and one without a
        // name gets "#0".
        areas.append({name + QLatin1Char('#') + QString::number(seen[name]++), area});
    }
    return areas;
}

ScrollPlaces scrollPlaces(QWidget* page) {
    ScrollPlaces places;
    for (const auto& [key, area] : scrollAreas(page)) {
        const QPoint at(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        // The top left corner is where a new area starts anyway, so only areas that were moved are
        // remembered.
        if (!at.isNull()) places.insert(key, at);
    }
    return places;
}

// A new page's contents get their sizes over the next turns of the event
// loop; each bar takes its old value as soon as its range allows, and stops
// following once it did or after a second.
void restoreScrollBar(QScrollBar* bar, int value) {
    if (value <= 0) return;
    if (bar->maximum() >= value) {
        bar->setValue(value);
        return;
    }
    // A child of the bar that carries both the connection and the timer: if the page goes first,
    // both go with it, and no callback touches a deleted bar.
    auto* follower = new QObject(bar);
    QObject::connect(bar, &QScrollBar::rangeChanged, follower, [bar, value, follower](int, int max) {
        // Moves as far as the range allows each time. For an old value of 300, a maximum of 120
        // sets 120; when it grows to 400, the bar gets 300 and the follower ends.
        bar->setValue(std::min(value, max));
        // Deleted later, because this code runs inside the follower's own connection.
        if (max >= value) follower->deleteLater();
    });
    // A page that came back shorter may never reach the old value; the limit keeps later growth
    // from pulling the bar away from where the user put it.
    QTimer::singleShot(1000, follower, [follower] { follower->deleteLater(); });
}

void restoreScrollPlaces(QWidget* page, const ScrollPlaces& places) {
    if (places.isEmpty()) return;
    for (const auto& [key, area] : scrollAreas(page)) {
        const auto it = places.constFind(key);
        if (it == places.cend()) continue;
        restoreScrollBar(area->horizontalScrollBar(), it->x());
        restoreScrollBar(area->verticalScrollBar(), it->y());
    }
}

}  // namespace

void Shell::rebuild() {
    const int page = pageIndex(state_.selectedPage);
    rail_->setSelected(page);
    title_->setText(pageLabel(state_.selectedPage));

    // Read before the old body is taken out, and only when the same page is built again; another
    // page starts at its top. bodyPage_ is compared because selectedPage may already have changed.
    const ScrollPlaces places = body_ && bodyPage_ == state_.selectedPage ? scrollPlaces(body_) : ScrollPlaces();
    if (body_) {
        // The old screen may be the one whose handler asked for this rebuild.
        bodyLayout_->removeWidget(body_);
        body_->hide();
        // Deleted only after control is back in the event loop, so a handler of the old screen can
        // finish.
        body_->deleteLater();
    }
    QWidget* next = pages_[page] ? pages_[page](context_) : nullptr;
    // A page without a factory, or a factory that returns null, gets an empty widget, so the
    // layout has a body in either case.
    if (!next) next = new QWidget;
    if (next->objectName().isEmpty()) next->setObjectName(QStringLiteral("pageBody"));
    bodyLayout_->addWidget(next, 1);
    next->show();
    body_ = next;
    // Kept beside the state to tell the next rebuild which page the present body really shows.
    bodyPage_ = state_.selectedPage;
    restoreScrollPlaces(next, places);

    // The state wins over the field here. The panel is then built again in any case, because its
    // results may come from data that just changed.
    if (searchField_->text() != state_.searchText) searchField_->setText(state_.searchText);
    updateSearchPanel();
    setDragging(state_.dragging);
}

void Shell::updateSearchPanel() {
    // Old results go even when the text is the same. They are deleted later, since a click on one
    // of them may have led here.
    if (searchContent_) {
        searchPanelLayout_->removeWidget(searchContent_);
        searchContent_->hide();
        searchContent_->deleteLater();
    }
    // Spaces alone do not open the panel, though they stay in the field.
    const bool open = !state_.searchText.trimmed().isEmpty();
    if (open && searchPanelFactory_) {
        if (QWidget* content = searchPanelFactory_(context_)) {
            searchPanelLayout_->addWidget(content);
            // Shown now, so the panel is sized by it from this rebuild on.
            content->show();
            searchContent_ = content;
            // The panel's controls follow the search field in the tab order.
            QWidget* previous = searchField_;
            for (QWidget* w : content->findChildren<QWidget*>()) {
                if (!(w->focusPolicy() & Qt::TabFocus)) continue;
                // Chains the field to the first control, that one to the second and so on. The
                // Down key in eventFilter relies on it: it moves to whatever follows the field.
                setTabOrder(previous, w);
                previous = w;
            }
        }
    }
    searchPanel_->setVisible(open);
    placeOverlays();
}

void Shell::setDragging(bool dragging) {
    state_.dragging = dragging;
    dropOverlay_->setVisible(dragging);
    placeOverlays();
}

void Shell::placeOverlays() {
    const QRect area = main_->rect();
    // Asks whether the panel is shown relative to this window, so places are also worked out
    // before the window itself is on screen.
    if (searchPanel_->isVisibleTo(this)) {
        // At most 520, less in a narrow area: with 500 in all, 452 remain between the two margins.
        const int width = std::min(searchPanelWidth, std::max(0, area.width() - 2 * sideMargin));
        // Wrapped lines make the height depend on the width just chosen, so the plain size hint
        // serves only when nothing inside wraps.
        const int wanted = searchPanelLayout_->hasHeightForWidth() ? searchPanelLayout_->totalHeightForWidth(width)
                                                                   : searchPanel_->sizeHint().height();
        const int room = std::max(0, area.height() - searchPanelTop - sideMargin);
        // At least 56 for short content, but the room below the header has the last word. Content
        // of 900 in an area 600 high gets 600 - 64 - 24, that is 512.
        const int height = std::min({std::max(wanted, 56), searchPanelMaxHeight, room});
        searchPanel_->setGeometry(area.width() - sideMargin - width, searchPanelTop, width, height);
        searchShadow_->setGeometry(PanelShadow::around(searchPanel_->geometry()));
        searchShadow_->show();
        // The order of raising sets the order of drawing: shadow above the page, panel above its
        // shadow, and the drop hint below above both.
        searchShadow_->raise();
        searchPanel_->raise();
    } else {
        searchShadow_->hide();
    }
    if (dropOverlay_->isVisibleTo(this)) {
        dropOverlay_->setGeometry(area);
        dropOverlay_->raise();
    }
}

void Shell::layoutHeader() {
    // The widths are compared without the two side margins: a header of 700 leaves 652, just
    // enough for the wide form from 650 on.
    const int inner = header_->width() - 2 * sideMargin;
    importButton_->setText(inner >= longImportLabelMinInnerWidth ? kImportLong : kImportShort);
    const bool wide = inner >= searchMinInnerWidth;
    // A narrow header shows the field instead of the title while it is in
    // use: opened, focused or holding text.
    const bool narrowOpen = !wide && (narrowSearchOpen_ || !state_.searchText.isEmpty());
    searchBox_->setVisible(wide || narrowOpen);
    searchButton_->setVisible(!wide && !narrowOpen);
    title_->setVisible(!narrowOpen);
    // Uses the import button's width after its text was chosen above. The field takes what is
    // left, within 120 and 240: a room of 160 gives 160, a room of 90 still 120.
    const int room = inner - importButton_->sizeHint().width() - 10;
    searchField_->setFixedWidth(narrowOpen ? std::clamp(room, 120, searchFieldWidth) : searchFieldWidth);
}

void Shell::openSearchField() {
    narrowSearchOpen_ = true;
    // The field may still be hidden in a narrow header, and a hidden widget cannot take the focus,
    // so the layout comes first.
    layoutHeader();
    searchField_->setFocus(Qt::ShortcutFocusReason);
    // Selects the old text, so that typing starts a new search.
    searchField_->selectAll();
}

void Shell::pick() {
    QStringList paths;
    try {
        paths = prompts().pickSakuFiles();
    } catch (const Error& e) {
        snack(QStringLiteral("ファイルを選択できませんでした: ") + e.message());
        return;
    }
    // Empty paths are dropped, and when none remain nothing is queued.
    paths.removeAll(QString());
    if (!paths.isEmpty()) startImport(paths);
}

void Shell::runImport(const QStringList& paths) {
    // Runs at once, past the queue with its holds and dialog checks; takeArrivals does those
    // checks before it comes here. Without a handler nothing happens.
    if (importHandler_) importHandler_(paths);
}

void Shell::startImport(const QStringList& paths) {
    // Too many files are refused as a whole, not cut to the limit. An accepted list stays one
    // entry of the queue and is imported together.
    if (paths.size() > kMaxFilesPerHandOver) {
        snack(tooManyFilesMessage(paths.size()));
        return;
    }
    arrivals_.append(paths);
    scheduleArrivals();
}

void Shell::scheduleArrivals() {
    // One look is enough for several calls in the same turn, because takeArrivals empties the
    // whole queue.
    if (arrivalsScheduled_ || arrivals_.isEmpty()) return;
    arrivalsScheduled_ = true;
    // Waits for the next turn of the event loop, so a drop or a call from the host is finished
    // before an import starts.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that files arriving during an import can schedule a look of
        // their own.
        arrivalsScheduled_ = false;
        takeArrivals();
    });
}

void Shell::takeArrivals() {
    // The import runs foreign code that may end with this window deleted; after it, only this
    // pointer can tell.
    QPointer<Shell> self(this);
    // The condition is read again after each import, so lists that arrived meanwhile are taken
    // here. A nested call stops at the importing flag and leaves them to this loop.
    while (!arrivals_.isEmpty()) {
        // The end of the import or of the hold looks again.
        if (importingArrival_ || arrivalHolds_ > 0) return;
        // An import must not start underneath a question or a progress dialog.
        if (QApplication::activeModalWidget()) {
            // Starting a running single-shot timer begins its wait anew, so repeated looks do not
            // pile up.
            arrivalsRetry_->start();
            return;
        }
        // Taken out before the import runs, so an import that throws does not leave the same list
        // to be tried again.
        const QStringList paths = arrivals_.takeFirst();
        // Ends also when the import throws; the window may be gone by then.
        struct Importing {
            QPointer<Shell> shell;
            ~Importing() {
                if (shell) shell->importingArrival_ = false;
            }
        } importing{self};
        // The guard above lives for one pass of the loop, so the flag is down again before the
        // next check at the top.
        importingArrival_ = true;
        runImport(paths);
        // Nothing of the window may be read after this point if it is gone, not even the loop's
        // condition.
        if (!self) return;
    }
}

// Counted, so holds may overlap: files wait until the last one ends.
ArrivalHold::ArrivalHold(Shell& shell) : shell_(&shell) { ++shell.arrivalHolds_; }

ArrivalHold::~ArrivalHold() {
    if (!shell_) return;
    // Only the end of the last hold looks at the queue, and it does so through the event loop, so
    // no import starts inside a destructor.
    if (--shell_->arrivalHolds_ == 0) shell_->scheduleArrivals();
}

void Shell::snack(const QString& message) { prompts().snack(message); }

void Shell::reportServerFailure(const QString& headline, const QString& reason) {
    serverBanner_->showSaveFailure(headline, reason);
}

bool Shell::handleNavigationShortcut(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = event->key();
    // Text is cleared before the field is closed: in a narrow header the first Escape empties the
    // field and the second brings the title back.
    if (key == Qt::Key_Escape && !state_.searchText.isEmpty()) {
        setSearchText(QString());
        return true;
    }
    if (key == Qt::Key_F && (event->modifiers() & Qt::ControlModifier)) {
        openSearchField();
        return true;
    }
    // An empty field opened in a narrow header gives the title its place back.
    if (key == Qt::Key_Escape && narrowSearchOpen_) {
        narrowSearchOpen_ = false;
        layoutHeader();
        // The field is hidden now, so the focus is handed on to the selected destination.
        rail_->focusSelected();
        return true;
    }
    // Command on macOS arrives as the control modifier.
    if ((event->modifiers() & Qt::ControlModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int digit = key - Qt::Key_0;
        // Digits follow page numbers, not the rows: 1 opens page 0, 6 opens page 5 ("写真") although
        // the sixth row is another page, and 0 opens the settings.
        selectPage(digit == 0 ? Page::settings : pageAt(digit - 1));
        return true;
    }
    // "月次集計" has no digit left: Command+Shift+M.
    if ((event->modifiers() & Qt::ControlModifier) && (event->modifiers() & Qt::ShiftModifier) && key == Qt::Key_M) {
        selectPage(Page::monthEnd);
        return true;
    }
    return false;
}

bool Shell::belongsHere(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    // A dialog is a window of its own, so its keys and drops fail this test and do not steer the
    // pages behind it. Objects that are no widgets fail it too.
    return widget && widget->window() == window();
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    // Called for events of the whole application, so each case has to check whom the event belongs
    // to before it acts.
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == header_) layoutHeader();
        if (watched == main_) placeOverlays();
        break;
    case QEvent::Hide:
        // A closed modal dialog may be what waiting files waited for.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && widget->isWindow() && widget->isModal() && !arrivals_.isEmpty())
            scheduleArrivals();
        break;
    case QEvent::FocusOut:
        if (watched == searchField_ && narrowSearchOpen_ && state_.searchText.isEmpty()) {
            narrowSearchOpen_ = false;
            // Laid out one turn later, so the field is not hidden in the middle of its own focus
            // event.
            QTimer::singleShot(0, this, &Shell::layoutHeader);
        }
        break;
    case QEvent::KeyPress:
        // Returning true ends the event here, so the focused control does not also get the
        // shortcut's key.
        if (belongsHere(watched) && handleNavigationShortcut(static_cast<QKeyEvent*>(event))) return true;
        // Down from the search field moves into the open panel.
        if (watched == searchField_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
            searchPanel_->isVisible()) {
            QWidget* next = searchField_->nextInFocusChain();
            // A panel without a control that takes Tab focus leaves the chain pointing elsewhere;
            // then Down goes on to the field as usual.
            if (next && searchPanel_->isAncestorOf(next)) {
                next->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        break;
    // The whole window takes file drops, whichever control is under the cursor.
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, since Qt's drag enter event derives from the drag move
        // event.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!belongsHere(watched) || !drag->mimeData() || !drag->mimeData()->hasUrls()) break;
        drag->acceptProposedAction();
        // Move events come all the time during a drag; only the first one needs to show the hint.
        if (!state_.dragging) setDragging(true);
        return true;
    }
    case QEvent::DragLeave:
        if (belongsHere(watched) && state_.dragging) {
            setDragging(false);
            return true;
        }
        break;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!belongsHere(watched) || !drop->mimeData() || !drop->mimeData()->hasUrls()) break;
        drop->acceptProposedAction();
        // A drop ends the drag without a leave event, so the hint has to be taken away here.
        setDragging(false);
        startImport(droppedPaths(drop->mimeData()));
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void Shell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Widths and heights are settled only when the window is shown, so header and overlays are
    // fitted again.
    layoutHeader();
    placeOverlays();
    if (!firstShown_) {
        // Showing the window again later must not repeat the start-up steps.
        firstShown_ = true;
        QTimer::singleShot(0, this, &Shell::afterFirstFrame);
    }
}

void Shell::afterFirstFrame() {
    rebuild();
    const QString query = qEnvironmentVariable("SAKU_MANAGER_REVIEW_SEARCH_QUERY");
    if (!query.isEmpty()) setSearchText(query);
    // This only queues the files, so the "ready" call below goes out before their import begins.
    if (!startupFiles_.isEmpty()) startImport(startupFiles_);
    QPointer<Shell> self(this);
    // The answer may come after the window has closed, so the callback holds a guarded pointer and
    // not this.
    channel_.sendToHost(QStringLiteral("ready"), {}, [self](const MethodReply& reply) {
        // Without a host listening, "ready" simply goes nowhere.
        const bool answered = reply.ok() || reply.status == MethodReply::Status::missingReceiver;
        if (self && answered && self->afterReady_) self->afterReady_();
    });
}

}  // namespace saku

#include "screens/overview/photo_wall.h"

#include "error.h"
#include "overview.h"
#include "screens/frame/shell.h"
#include "screens/icons.h"
#include "screens/pieces.h"
#include "screens/reports/report_screens.h"
#include "screens/theme.h"
#include "screens/widgets/activating_views.h"
#include "store.h"

#include <QAbstractListModel>
#include <QImageReader>
#include <QKeyEvent>
#include <QListView>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

namespace saku {

namespace {

constexpr int kMaxTile = 240;
constexpr int kGap = 12;
constexpr int kTextHeight = 64;  // caption and two lines of description
constexpr int kRadius = 10;
constexpr size_t kMaxPending = 200;
constexpr int kCacheKilobytes = 96 * 1024;

enum Role {
    photoDescriptionRole = Qt::UserRole + 1,
    photoFileRole,
    photoReportIdRole,
};

// The photo scaled so that it covers a square of `side`, upright.
QImage decodeThumbnail(const QString& file, int side) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        const QSize wanted = full.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding);
        if (wanted.width() < full.width()) reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    if (std::min(image.width(), image.height()) > side)
        image = image.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

class PhotoWallModel : public QAbstractListModel {
public:
    PhotoWallModel(const Store& store, std::vector<WallPhoto> photos, QObject* parent)
        : QAbstractListModel(parent), store_(store), photos_(std::move(photos)), files_(photos_.size()),
          resolved_(photos_.size(), false) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(photos_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(photos_.size())) return {};
        const size_t row = size_t(index.row());
        const WallPhoto& p = photos_[row];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return p.caption();
        case Qt::AccessibleTextRole: return p.caption() + QLatin1Char(' ') + p.shownDescription();
        case photoDescriptionRole: return p.shownDescription();
        case photoReportIdRole: return p.reportId;
        case photoFileRole: return file(row);
        default: return {};
        }
    }

private:
    // Resolved when first shown; empty for a path outside the data directory.
    QString file(size_t row) const {
        if (!resolved_[row]) {
            try {
                files_[row] = store_.resolveManagedPath(photos_[row].path);
            } catch (const Error&) {
                files_[row].clear();
            }
            resolved_[row] = true;
        }
        return files_[row];
    }

    const Store& store_;
    std::vector<WallPhoto> photos_;
    mutable std::vector<QString> files_;
    mutable std::vector<bool> resolved_;
};

class PhotoTileDelegate : public QStyledItemDelegate {
public:
    PhotoTileDelegate(ThumbnailCache& cache, QObject* parent) : QStyledItemDelegate(parent), cache_(cache) {}

    void setCell(int cell) { cell_ = cell; }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {cell_, cell_}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const theme::Colors& c = theme::colors();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const int side = std::max(1, cell_ - kGap);
        const QRect tile(option.rect.topLeft() + QPoint(kGap / 2, kGap / 2), QSize(side, side));
        QPainterPath outline;
        outline.addRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p->fillPath(outline, c.surface);

        const QRect photo(tile.left(), tile.top(), tile.width(), std::max(0, tile.height() - kTextHeight));
        p->save();
        p->setClipPath(outline);
        const QString file = index.data(photoFileRole).toString();
        QPixmap pixmap;
        const ThumbnailCache::State state =
            file.isEmpty() ? ThumbnailCache::State::missing : cache_.get(file, &pixmap);
        p->fillRect(photo, c.background);
        if (state == ThumbnailCache::State::ready) {
            // Cover the area, cropping the longer side around the centre.
            const QSizeF source = QSizeF(photo.size()).scaled(pixmap.size(), Qt::KeepAspectRatio);
            const QRectF from((pixmap.width() - source.width()) / 2, (pixmap.height() - source.height()) / 2,
                              source.width(), source.height());
            p->drawPixmap(QRectF(photo), pixmap, from);
        } else if (state == ThumbnailCache::State::missing) {
            const QRectF glyph(photo.center().x() - 16, photo.center().y() - 26, 32, 32);
            icons::paint(*p, icons::Glyph::photo, glyph, c.outline);
            p->setPen(c.onSurfaceVariant);
            p->setFont(theme::font(12));
            p->drawText(QRect(photo.left(), int(glyph.bottom()) + 4, photo.width(), 20), Qt::AlignHCenter,
                        QStringLiteral("写真を表示できません"));
        }
        p->restore();

        const int textLeft = tile.left() + 10;
        const int textWidth = std::max(0, tile.width() - 20);
        const QFont captionFont = theme::font(13, true);
        const QFont descriptionFont = theme::font(12);
        p->setFont(captionFont);
        p->setPen(c.onSurface);
        p->drawText(QRect(textLeft, photo.bottom() + 7, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(captionFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         textWidth));
        const QString description = index.data(photoDescriptionRole).toString();
        if (!description.isEmpty()) {
            p->setFont(descriptionFont);
            p->setPen(c.onSurfaceVariant);
            p->drawText(QRect(textLeft, photo.bottom() + 28, textWidth, 34), Qt::AlignLeft | Qt::AlignTop,
                        elidedLines(description, descriptionFont, textWidth, 2));
        }

        const bool focused = option.state & QStyle::State_HasFocus;
        const bool hovered = option.state & QStyle::State_MouseOver;
        p->setPen(focused ? QPen(c.primary, 2) : QPen(hovered ? c.outline : c.outlineVariant, 1));
        p->setBrush(Qt::NoBrush);
        p->drawPath(outline);
        p->restore();
    }

private:
    ThumbnailCache& cache_;
    int cell_ = kMaxTile + kGap;
};

// As many columns as fit with tiles at most 240 wide; a click, or Enter on
// the tile that has the focus, opens it.
class PhotoWallView : public ActivatingListView {
public:
    explicit PhotoWallView(PhotoTileDelegate* delegate) : delegate_(delegate) {
        setObjectName(QStringLiteral("photoWall"));
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        setItemDelegate(delegate_);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The width the list lays its items out in: it keeps room for a
        // scroll bar that may appear.
        const int scrollBar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                                  ? 0
                                  : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        const int width = std::max(1, maximumViewportSize().width() - scrollBar);
        const int columns = std::max(1, int(std::ceil(double(width) / double(kMaxTile + kGap))));
        // A row ends where the last cell would pass the last pixel.
        const int cell = std::max(kGap + 1, (width - 1) / columns);
        if (cell != gridSize().width()) {
            delegate_->setCell(cell);
            setGridSize(QSize(cell, cell));
        }
        ActivatingListView::resizeEvent(event);
    }

private:
    PhotoTileDelegate* delegate_;
};

}  // namespace

// ---- thumbnails ----

ThumbnailCache::ThumbnailCache(int side, QObject* parent) : QObject(parent), side_(side) {
    setObjectName(QStringLiteral("thumbnailCache"));
    pixmaps_.setMaxCost(kCacheKilobytes);
    pool_.setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount())));
}

ThumbnailCache::~ThumbnailCache() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        pending_.clear();
    }
    pool_.waitForDone();
}

ThumbnailCache& ThumbnailCache::of(QWidget* window) {
    auto* cache = window->findChild<ThumbnailCache*>(QStringLiteral("thumbnailCache"), Qt::FindDirectChildrenOnly);
    if (!cache) cache = new ThumbnailCache(int(std::lround(kMaxTile * window->devicePixelRatioF())), window);
    return *cache;
}

ThumbnailCache::State ThumbnailCache::get(const QString& file, QPixmap* out) {
    if (const QPixmap* found = pixmaps_.object(file)) {
        if (out) *out = *found;
        return State::ready;
    }
    if (missing_.contains(file)) return State::missing;
    if (!requested_.contains(file)) {
        requested_.insert(file);
        {
            QMutexLocker lock(&mutex_);
            pending_.push_back(file);
            // Tiles long scrolled past are dropped; they ask again when shown.
            while (pending_.size() > kMaxPending) {
                requested_.remove(pending_.front());
                pending_.pop_front();
            }
        }
        pool_.start([this] { decodeNext(); });
    }
    return State::loading;
}

void ThumbnailCache::forgetMissing() { missing_.clear(); }

void ThumbnailCache::waitForIdle() {
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

void ThumbnailCache::decodeNext() {
    QString file;
    {
        QMutexLocker lock(&mutex_);
        if (stopping_ || pending_.empty()) return;
        file = pending_.back();  // the most recently shown tile first
        pending_.pop_back();
    }
    const QImage image = decodeThumbnail(file, side_);
    QMetaObject::invokeMethod(this, [this, file, image] { deliver(file, image); }, Qt::QueuedConnection);
}

void ThumbnailCache::deliver(const QString& file, const QImage& image) {
    requested_.remove(file);
    if (image.isNull()) {
        missing_.insert(file);
    } else {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        pixmap->setDevicePixelRatio(1.0);
        const int kilobytes = std::max(1, int(qint64(image.sizeInBytes()) / 1024));
        pixmaps_.insert(file, pixmap, kilobytes);
    }
    Q_EMIT ready(file);
}

// ---- screen ----

QWidget* buildPhotoWall(ShellContext& ctx) {
    ThumbnailCache& cache = ThumbnailCache::of(ctx.window());
    // A file that could not be read may have arrived since (a restore).
    cache.forgetMissing();

    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("photos"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);

    ShellContext* context = &ctx;
    auto* delegate = new PhotoTileDelegate(cache, root);
    auto* view = new PhotoWallView(delegate);
    QObject::connect(view, &ActivatingListView::opened, view, [context](const QModelIndex& index) {
        const QString id = index.data(photoReportIdRole).toString();
        // Opened from the event loop, so this wall may be rebuilt meanwhile.
        context->afterDialogClosed([context, id] { showReportDetail(*context, id); });
    });
    view->setParent(root);
    view->setModel(new PhotoWallModel(ctx.store(), photoWall(ctx.store().data), view));
    QPointer<QWidget> viewport = view->viewport();
    QObject::connect(&cache, &ThumbnailCache::ready, view, [viewport] {
        if (viewport) viewport->update();
    });
    layout->addWidget(view);
    return root;
}

}  // namespace saku

/*
 * Scaled photos are decoded on worker threads and painted as tiles. Painting asks the cache
 * through get(), which answers at once from memory or queues the file. A worker later decodes it
 * and posts the image back to the cache's thread, where it is stored and ready() is emitted, so
 * that repaintTilesWhenReady can update the rows showing it and the next paint finds it. The
 * finished pixmaps and the sets of missing and requested files stay on the cache's thread and need
 * no lock; the mutex covers the queue and the stopping flag, which the workers share.
 */
#include "screens/widgets/thumbnails.h"

#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <memory>

namespace saku {

namespace {

constexpr int kTextHeight = 64;  // caption and two lines of description
constexpr int kRadius = 10;
constexpr size_t kMaxPending = 200;
// The unit must match the cost given in deliver(). A 320x240 image of 4 bytes a pixel costs 300,
// so about 327 of them fit.
constexpr int kCacheKilobytes = 96 * 1024;
constexpr int kStripGap = 8;
constexpr int kStripLine = 16;

// The photo scaled so that it covers a square of `side`, upright.
QImage decodeThumbnail(const QString& file, int side) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // This is the size before decoding. When it is unknown, the photo is decoded in full and
    // reduced below.
    const QSize full = reader.size();
    if (full.isValid()) {
        const QSize wanted = full.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding);
        // Lets the decoder reduce while reading, which saves memory: for a side of 240, a
        // 4000x3000 photo is read as 320x240. Small photos are not enlarged.
        if (wanted.width() < full.width()) reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    if (std::min(image.width(), image.height()) > side)
        image = image.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

// The photo scaled to fit into `box`, upright.
QImage decodePicture(const QString& file, QSize box) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        const QSize wanted = full.scaled(box, Qt::KeepAspectRatio);
        if (wanted.width() < full.width()) reader.setScaledSize(wanted);
    }
    const QImage image = reader.read();
    if (image.isNull()) return image;
    // The reader scales before it turns the photo upright, so this step makes a turned one fit:
    // 4000x3000 in a box of 800x400 is read as 533x400, turned to 400x533 and ends as 300x400. It
    // also enlarges photos smaller than the box.
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// ---- cache ----

ThumbnailCache::ThumbnailCache(int side, QObject* parent) : QObject(parent), side_(side) {
    // of() finds the cache by this name; the two must stay the same.
    setObjectName(QStringLiteral("thumbnailCache"));
    pixmaps_.setMaxCost(kCacheKilobytes);
    pool_.setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount())));
}

// Workers use this object, so it must outlive them. The flag and the emptied queue make tasks that
// have not started return at once. The lock has to be released before the wait, or a worker
// blocked on it would never finish.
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
    // The side is fixed here from the window's current pixel ratio, for example 360 at a ratio of
    // 1.5. The window owns the cache.
    if (!cache) cache = new ThumbnailCache(int(std::lround(kWallTileMax * window->devicePixelRatioF())), window);
    return *cache;
}

ThumbnailCache& ThumbnailCache::of(QWidget* window, const Store& store) {
    ThumbnailCache& cache = of(window);
    // Replaces the fetcher for later requests; those already queued keep the copy they were given.
    cache.fetch_ = store.photoFetcher();
    return cache;
}

ThumbnailCache::State ThumbnailCache::get(const QString& file, QPixmap* out, const QString& path) {
    if (const QPixmap* found = pixmaps_.object(file)) {
        if (out) *out = *found;
        return State::ready;
    }
    if (missing_.contains(file)) return State::missing;
    // A tile painted again while its file is loading ends here, so a file is not queued twice.
    if (!requested_.contains(file)) {
        requested_.insert(file);
        {
            QMutexLocker lock(&mutex_);
            // The request carries its own copy of the fetcher, so workers never read fetch_.
            pending_.push_back({file, path, path.isEmpty() ? PhotoFetcher() : fetch_});
            // Tiles long scrolled past are dropped; they ask again when shown.
            while (pending_.size() > kMaxPending) {
                // The oldest request is at the front. Its mark must go with it, or get() would
                // answer loading forever without queueing the file again.
                requested_.remove(pending_.front().file);
                pending_.pop_front();
            }
        }
        // A task is not tied to a file: it takes the newest request at the time it runs. After
        // requests were dropped there are more tasks than requests, and the surplus ones find the
        // queue empty.
        pool_.start([this] { decodeNext(); });
    }
    return State::loading;
}

void ThumbnailCache::forgetMissing() { missing_.clear(); }

void ThumbnailCache::pictureFor(const QString& file, const QString& path, QSize box, QObject* receiver,
                                std::function<void(const QImage&)> done) {
    // Checked only when the image is delivered, on the cache's thread, since the receiver may go
    // away while the worker decodes.
    const QPointer<QObject> guard(receiver);
    auto deliver = std::make_shared<const std::function<void(const QImage&)>>(
        [guard, done = std::move(done)](const QImage& image) {
            if (guard) done(image);
        });
    // Before the thumbnails waiting: a picture is what the user opened.
    pool_.start(
        [this, file, path, box, deliver, fetch = path.isEmpty() ? PhotoFetcher() : fetch_] {
            // During shutdown the callback is not called at all.
            if (stopping()) return;
            if (fetch) fetch(path);
            const QImage image = decodePicture(file, box);
            QMetaObject::invokeMethod(
                this, [deliver, image] { (*deliver)(image); }, Qt::QueuedConnection);
        },
        1);
}

bool ThumbnailCache::stopping() {
    QMutexLocker lock(&mutex_);
    return stopping_;
}

// Workers post their results before they finish, so the pool is waited for first and the posted
// calls are then run without an event loop. Requests made during that delivery are not waited for.
void ThumbnailCache::waitForIdle() {
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

void ThumbnailCache::decodeNext() {
    Request request;
    {
        QMutexLocker lock(&mutex_);
        if (stopping_ || pending_.empty()) return;
        request = std::move(pending_.back());  // the most recently shown tile first
        pending_.pop_back();
    }
    // Fetching and decoding run with the mutex released, so get() is not held up by a slow photo.
    if (request.fetch) request.fetch(request.path);
    const QImage image = decodeThumbnail(request.file, side_);
    // Only a QImage crosses the threads; the QPixmap is made in deliver(), on the cache's thread.
    QMetaObject::invokeMethod(
        this, [this, file = request.file, image] { deliver(file, image); }, Qt::QueuedConnection);
}

void ThumbnailCache::deliver(const QString& file, const QImage& image) {
    // Cleared before ready() is emitted, so the file can be requested again once its pixmap has
    // been evicted.
    requested_.remove(file);
    if (image.isNull()) {
        missing_.insert(file);
    } else {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        pixmap->setDevicePixelRatio(1.0);
        const int kilobytes = std::max(1, int(qint64(image.sizeInBytes()) / 1024));
        // The cache takes ownership and may delete the pixmap at any later insert, so get() hands
        // out a copy instead of the pointer.
        pixmaps_.insert(file, pixmap, kilobytes);
    }
    // Emitted for unreadable files too, so that their tiles change to the placeholder.
    Q_EMIT ready(file);
}

void repaintTilesWhenReady(ThumbnailCache& cache, QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (!model) return;
    // The rows of each file, gathered when a photo first arrives and again
    // after the model changed.
    auto rows = std::make_shared<QHash<QString, QList<int>>>();
    // The handlers share one map through the pointer. Emptying it marks it as outdated, and the
    // next delivery rebuilds it in a single pass over the model.
    const auto forget = [rows] { rows->clear(); };
    QObject::connect(model, &QAbstractItemModel::modelReset, view, forget);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, view, forget);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, forget);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, forget);
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, forget);
    QObject::connect(&cache, &ThumbnailCache::ready, view, [view, model, rows](const QString& file) {
        // The connections last as long as the view, so after it was given another model this
        // handler must do nothing.
        if (view->model() != model) return;
        if (rows->isEmpty())
            for (int row = 0; row < model->rowCount(); ++row)
                (*rows)[model->index(row, 0).data(photoFileRole).toString()].append(row);
        // Tiles out of sight are left alone (update clips them away).
        for (const int row : rows->value(file)) view->update(model->index(row, 0));
    });
}

// ---- tile delegate ----

PhotoTileDelegate::PhotoTileDelegate(ThumbnailCache& cache, Look look, QObject* parent)
    : QStyledItemDelegate(parent), cache_(cache), look_(look) {}

QSize PhotoTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    if (look_ == Look::card) return {cell_, cell_};
    // With the present constants a strip tile takes 120x126 pixels.
    return {kStripWidth + kStripGap, kStripImageHeight + 6 + 2 * kStripLine + 4};
}

void PhotoTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    if (look_ == Look::card)
        paintCard(p, option, index);
    else
        paintStrip(p, option, index);
    p->restore();
}

void PhotoTileDelegate::paintPhoto(QPainter* p, const QRect& area, const QModelIndex& index, bool cover) const {
    const theme::Colors& c = theme::colors();
    const QString file = index.data(photoFileRole).toString();
    QPixmap pixmap;
    const ThumbnailCache::State state = file.isEmpty()
                                            ? ThumbnailCache::State::missing
                                            : cache_.get(file, &pixmap, index.data(photoPathRole).toString());
    // While the photo is loading, this fill is all that is painted.
    p->fillRect(area, c.background);
    if (state == ThumbnailCache::State::ready) {
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        if (cover) {
            // Cover the area, cropping the longer side around the centre.
            const QSizeF source = QSizeF(area.size()).scaled(pixmap.size(), Qt::KeepAspectRatio);
            // The source is the largest centred part of the pixmap with the area's proportions.
            // For an area of 240x176 and a pixmap of 320x240 it is 320x234.7, starting 2.7 pixels
            // down.
            const QRectF from((pixmap.width() - source.width()) / 2, (pixmap.height() - source.height()) / 2,
                              source.width(), source.height());
            p->drawPixmap(QRectF(area), pixmap, from);
        } else {
            // A 240x320 pixmap in the 112x84 strip box becomes 63x84 with 24.5 pixels free on
            // either side.
            const QSizeF size = QSizeF(pixmap.size()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF target(area.left() + (area.width() - size.width()) / 2.0,
                                area.top() + (area.height() - size.height()) / 2.0, size.width(), size.height());
            p->drawPixmap(target, pixmap, pixmap.rect());
        }
    } else if (state == ThumbnailCache::State::missing) {
        const QString text = QStringLiteral("写真を表示できません");
        if (cover) {
            const QRectF glyph(area.center().x() - 16, area.center().y() - 26, 32, 32);
            icons::paint(*p, icons::Glyph::photo, glyph, c.outline);
            p->setPen(c.onSurfaceVariant);
            p->setFont(theme::font(12));
            p->drawText(QRect(area.left(), int(glyph.bottom()) + 4, area.width(), 20), Qt::AlignHCenter, text);
        } else {
            p->setPen(c.outlineVariant);
            // A one-pixel outline is drawn one pixel past the rectangle's right and bottom edges,
            // hence the reduction.
            p->drawRect(area.adjusted(0, 0, -1, -1));
            p->setPen(c.onSurfaceVariant);
            p->setFont(theme::font(11));
            p->drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
        }
    }
}

void PhotoTileDelegate::paintCard(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const theme::Colors& c = theme::colors();
    p->setRenderHint(QPainter::Antialiasing);
    const int side = std::max(1, cell_ - kWallTileGap);
    const QRect tile(option.rect.topLeft() + QPoint(kWallTileGap / 2, kWallTileGap / 2), QSize(side, side));
    QPainterPath outline;
    // Half a pixel inwards centres the one-pixel border on whole pixels, which keeps its straight
    // edges sharp.
    outline.addRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p->fillPath(outline, c.surface);

    const QRect photo(tile.left(), tile.top(), tile.width(), std::max(0, tile.height() - kTextHeight));
    // The clip rounds the photo's top corners; the inner save and restore end it before the texts
    // and border are drawn.
    p->save();
    p->setClipPath(outline);
    paintPhoto(p, photo, index, true);
    p->restore();

    const int textLeft = tile.left() + 10;
    const int textWidth = std::max(0, tile.width() - 20);
    const QFont captionFont = theme::font(13, true);
    const QFont descriptionFont = theme::font(12);
    p->setFont(captionFont);
    p->setPen(c.onSurface);
    p->drawText(
        QRect(textLeft, photo.bottom() + 7, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(captionFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    const QString description = index.data(photoDescriptionRole).toString();
    if (!description.isEmpty()) {
        p->setFont(descriptionFont);
        p->setPen(c.onSurfaceVariant);
        // bottom() is the photo's last pixel row, so this box starts 27 pixels below the photo and
        // ends at 61, within the 64 of kTextHeight. Change these offsets together.
        p->drawText(QRect(textLeft, photo.bottom() + 28, textWidth, 34), Qt::AlignLeft | Qt::AlignTop,
                    elidedLines(description, descriptionFont, textWidth, 2));
    }

    const bool focused = option.state & QStyle::State_HasFocus;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // Drawn last so the border lies over the photo's edge; focus takes precedence over hovering.
    p->setPen(focused ? QPen(c.primary, 2) : QPen(hovered ? c.outline : c.outlineVariant, 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(outline);
}

void PhotoTileDelegate::paintStrip(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const theme::Colors& c = theme::colors();
    const QRect image(option.rect.left(), option.rect.top(), kStripWidth, kStripImageHeight);
    paintPhoto(p, image, index, false);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(c.primary, 2));
        // The inset keeps the two-pixel frame inside the photo box.
        p->drawRect(image.adjusted(1, 1, -1, -1));
    }
    const QString caption = index.data(Qt::DisplayRole).toString();
    if (!caption.isEmpty()) {
        const QFont font = theme::font(12);
        p->setFont(font);
        p->setPen(c.onSurfaceVariant);
        // The caption flows on (its line breaks as spaces) into at most two lines.
        const QString flowing = QString(caption).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Two lines from here end 121 pixels below the tile's top, inside the 126 that sizeHint()
        // reserves.
        int y = image.bottom() + 6;
        for (const QString& line : elidedLines(flowing, font, kStripWidth, 2).split(QLatin1Char('\n'))) {
            p->drawText(QRect(image.left(), y, kStripWidth, kStripLine), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += kStripLine;
        }
    }
}

}  // namespace saku

#pragma once

// Photo thumbnails: one cache per main window, fetching and decoding off the
// user-interface thread, and the delegate that paints a photo tile from it.

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <deque>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace saku {

// The widest tile of the photo wall and the gap around tiles.
inline constexpr int kWallTileMax = 240;
inline constexpr int kWallTileGap = 12;

class Store;

// Fills this computer's file of a stored photo path from the home that
// keeps the photo files elsewhere (Store::photoFetcher); run on the workers.
using PhotoFetcher = std::function<void(const QString& path)>;

// Scaled-down images of photo files, fetched and decoded off the
// user-interface thread; also decodes single pictures there (pictureFor).
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    enum class State { loading, ready, missing };

    // Longest side the decoded images need to cover (in device pixels).
    explicit ThumbnailCache(int side, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The cache of a window, created on first use.
    static ThumbnailCache& of(QWidget* window);
    // The same for the screens of `store`: a photo whose file is not on this
    // computer yet is fetched from the store's home by the workers.
    static ThumbnailCache& of(QWidget* window, const Store& store);

    // The thumbnail of `file` when decoded; otherwise asks for it (the most
    // recent requests are fetched and decoded first) and answers loading, or
    // missing when the file could not be read. `path` is the stored path the
    // file belongs to; with it the workers fetch a file that is not here yet.
    State get(const QString& file, QPixmap* out, const QString& path = QString());

    // Files that could not be read are tried again when next shown.
    void forgetMissing();

    // One photo for a picture of its own: on a worker, `file` is fetched
    // (with `path`, as in get) and decoded to fit into `box` (device
    // pixels); `done` then gets the image on this thread, or a null image
    // when the file cannot be read, unless `receiver` is gone by then.
    void pictureFor(const QString& file, const QString& path, QSize box, QObject* receiver,
                    std::function<void(const QImage&)> done);

    // Waits for the work under way and delivers it (tests and benchmarks).
    void waitForIdle();

Q_SIGNALS:
    void ready(const QString& file);

private:
    struct Request {
        QString file;
        QString path;
        PhotoFetcher fetch;  // null: the file is read as it is
    };

    void decodeNext();
    void deliver(const QString& file, const QImage& image);
    bool stopping();

    int side_;
    PhotoFetcher fetch_;  // of the window's store; null without one
    QCache<QString, QPixmap> pixmaps_;
    QSet<QString> missing_;
    QSet<QString> requested_;  // waiting or being decoded
    QMutex mutex_;             // guards pending_ and stopping_
    std::deque<Request> pending_;
    bool stopping_ = false;
    QThreadPool pool_;
};

// Repaints only the tiles of `view` (after its model is set) whose
// photoFileRole is the file the cache has just delivered.
void repaintTilesWhenReady(ThumbnailCache& cache, QAbstractItemView* view);

// The data a photo tile paints: the caption is the display role.
enum PhotoTileRole {
    photoDescriptionRole = Qt::UserRole + 1,
    photoFileRole,  // the file on this computer (maybe not fetched yet); empty when it cannot be shown
    photoReportIdRole,
    photoPathRole,  // the stored path, for fetching the file
};

// Paints one photo from the cache with its texts below it. A card (the photo
// wall) is a rounded square cell whose photo covers its top, with the
// caption in bold and two lines of description; a strip tile (a site's
// photos) is a fixed box with the photo fitted in and two lines of caption.
class PhotoTileDelegate : public QStyledItemDelegate {
public:
    enum class Look { card, strip };

    static constexpr int kStripWidth = 112;
    static constexpr int kStripImageHeight = 84;

    PhotoTileDelegate(ThumbnailCache& cache, Look look, QObject* parent);

    // The side of the square cell cards are laid out in.
    void setCell(int cell) { cell_ = cell; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintCard(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintStrip(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The photo in `area`, covering it (cropped) or fitted in; a placeholder
    // when the file cannot be shown.
    void paintPhoto(QPainter* p, const QRect& area, const QModelIndex& index, bool cover) const;

    ThumbnailCache& cache_;
    Look look_;
    int cell_ = kWallTileMax + kWallTileGap;
};

}  // namespace saku

#pragma once

// Photo thumbnails: one cache per main window, decoding off the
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

class QWidget;

namespace saku {

// The widest tile of the photo wall and the gap around tiles.
inline constexpr int kWallTileMax = 240;
inline constexpr int kWallTileGap = 12;

// Scaled-down images of photo files, decoded off the user-interface thread.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    enum class State { loading, ready, missing };

    // Longest side the decoded images need to cover (in device pixels).
    explicit ThumbnailCache(int side, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The cache of a window, created on first use.
    static ThumbnailCache& of(QWidget* window);

    // The thumbnail of `file` when decoded; otherwise asks for it (the most
    // recent requests are decoded first) and answers loading, or missing
    // when the file could not be read.
    State get(const QString& file, QPixmap* out);

    // Files that could not be read are tried again when next shown.
    void forgetMissing();

    // Waits for the decodes under way and delivers them (tests and benchmarks).
    void waitForIdle();

Q_SIGNALS:
    void ready(const QString& file);

private:
    void decodeNext();
    void deliver(const QString& file, const QImage& image);

    int side_;
    QCache<QString, QPixmap> pixmaps_;
    QSet<QString> missing_;
    QSet<QString> requested_;  // waiting or being decoded
    QMutex mutex_;             // guards pending_ and stopping_
    std::deque<QString> pending_;
    bool stopping_ = false;
    QThreadPool pool_;
};

// The data a photo tile paints: the caption is the display role.
enum PhotoTileRole {
    photoDescriptionRole = Qt::UserRole + 1,
    photoFileRole,  // the resolved file; empty when it cannot be shown
    photoReportIdRole,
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

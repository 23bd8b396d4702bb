#pragma once

// The destination "写真": every photo of every report as a wall of square
// tiles. Thumbnails are decoded on worker threads as tiles come into view
// and kept in a cache that lives as long as the main window.

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <deque>

class QWidget;

namespace saku {

class ShellContext;

QWidget* buildPhotoWall(ShellContext& ctx);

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

}  // namespace saku

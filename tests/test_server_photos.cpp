// Photos of a data set on a database server that this computer has not
// fetched yet: the window never waits for the server. Tiles and pictures show
// placeholders at once and each photo when its worker has fetched and
// decoded it; a photo the server does not have stays a placeholder.

#include "core/models.h"
#include "pg_server.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/thumbnails.h"
#include "scripted_dialogs.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace saku;
using namespace saku::test;

namespace {

// Keeps the photos table of a database locked by another connection from
// construction to release(), so that every fetch of a photo waits for it. A
// window that fetched on its own thread would then wait too, for ever: after
// half a minute the lock is let go anyway and release() says so, so such a
// test fails instead of hanging.
class PhotosHeldBack {
public:
    explicit PhotosHeldBack(const QString& url) {
        worker_ = std::thread([this, url] {
            try {
                PgConnection db(url);
                db.exec("BEGIN");
                db.exec("LOCK TABLE saku_photos IN ACCESS EXCLUSIVE MODE");
                std::unique_lock lock(mutex_);
                locked_ = true;
                changed_.notify_all();
                ranOut_ = !changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
                lock.unlock();
                db.exec("ROLLBACK");
            } catch (const Error& e) {
                std::lock_guard lock(mutex_);
                failure_ = e.message();
                locked_ = true;
                changed_.notify_all();
            }
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return locked_; });
        if (!failure_.isEmpty()) ADD_FAILURE() << failure_.toStdString();
    }
    ~PhotosHeldBack() { release(); }
    PhotosHeldBack(const PhotosHeldBack&) = delete;
    PhotosHeldBack& operator=(const PhotosHeldBack&) = delete;

    // Lets the fetches go on; true when the lock had to be let go before
    // (something waited for the server on the window's thread).
    bool release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
            changed_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
        return ranOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    bool released_ = false;
    bool ranOut_ = false;
    QString failure_;
    std::thread worker_;
};

// A photo file of one colour, as a phone would send it (JPEG).
QByteArray photoBytes(const QColor& colour) {
    QImage image(1200, 900, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// A photo of the fixture; `colour` invalid for the one the server lacks.
struct Shot {
    const char* id;
    QColor colour;
    QString path() const { return QStringLiteral("photos/r1/%1.jpg").arg(QLatin1String(id)); }
};

const Shot kShots[] = {{"red", QColor(220, 30, 30)}, {"blue", QColor(30, 40, 220)}, {"gone", QColor()}};

// Another computer put one report with three photos on the server, two of
// them with their files; this computer's store starts on the server with an
// empty photo cache.
class ServerPhotos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        static int databases = 0;
        url = sharedPgServer().createDatabase(QStringLiteral("server_photos_%1").arg(++databases));
        initializeDatabase(url);
        Store other;
        other.useDatabase(url);
        other.load(tmp.filePath(QStringLiteral("other")));
        std::vector<std::pair<QString, QString>> photos;
        for (const Shot& shot : kShots) {
            photos.emplace_back(QLatin1String(shot.id), shot.path());
            if (shot.colour.isValid()) writeFile(other.localPhotoFile(shot.path()), photoBytes(shot.colour));
        }
        other.data.reports.push_back(reportWithPhotos(QStringLiteral("r1"), photos));
        other.save();
        for (const Shot& shot : kShots)
            if (shot.colour.isValid()) sent[shot.id] = readFile(other.localPhotoFile(shot.path()));

        store.useDatabase(url);
        store.loadForStart(tmp.filePath(QStringLiteral("here")), {});
        for (const Shot& shot : kShots) ASSERT_FALSE(QFileInfo::exists(file(shot)));
    }

    void TearDown() override {
        app.reset();
        settle();
    }

    void open(Page page) {
        app = std::make_unique<App>(store, QStringList{}, channel);
        app->shell().registry().replace<Prompts>(&prompts);
        app->resize(1200, 800);
        app->show();
        app->shell().selectPage(page);
        settle();
    }

    QString file(const Shot& shot) const { return store.localPhotoFile(shot.path()); }
    ThumbnailCache& cache() { return ThumbnailCache::of(&app->shell()); }

    QListView* wall() {
        for (QListView* view : app->findChildren<QListView*>(QStringLiteral("photoWall")))
            if (view->isVisible()) return view;
        return nullptr;
    }

    // The colour in the middle of the tile of `shot` (the photo's area).
    QColor tileCentre(QListView* view, const QImage& painted, const Shot& shot) {
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(photoPathRole).toString() == shot.path())
                return painted.pixelColor(view->visualRect(index).center());
        }
        ADD_FAILURE() << "no tile for " << shot.id;
        return {};
    }

    ThumbnailCache::State state(const Shot& shot) { return cache().get(file(shot), nullptr, shot.path()); }

    QTemporaryDir tmp;
    QString url;
    std::map<std::string, QByteArray> sent;  // the files sent, by photo id
    EnvGuard noDatabaseUrl{"SAKU_MANAGER_DATABASE_URL", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    std::unique_ptr<App> app;
};

}  // namespace

TEST_F(ServerPhotos, TheWallShowsPlaceholdersAtOnceAndEachPhotoWhenItArrives) {
    PhotosHeldBack held(url);
    open(Page::photos);
    QListView* view = wall();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 3);

    // Built and painted while the server cannot give a single photo.
    const QImage waiting = view->viewport()->grab().toImage();
    for (const Shot& shot : kShots) {
        SCOPED_TRACE(shot.id);
        EXPECT_FALSE(QFileInfo::exists(file(shot)));
        EXPECT_EQ(state(shot), ThumbnailCache::State::loading);
        if (shot.colour.isValid()) {
            EXPECT_FALSE(near(tileCentre(view, waiting, shot), shot.colour));
        }
    }
    ASSERT_FALSE(held.release()) << "the window waited for the server";

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Shot& shot : kShots)
                if (state(shot) == ThumbnailCache::State::loading) return false;
            return true;
        },
        30000));
    const QImage shown = view->viewport()->grab().toImage();
    for (const Shot& shot : kShots) {
        SCOPED_TRACE(shot.id);
        if (shot.colour.isValid()) {
            EXPECT_EQ(state(shot), ThumbnailCache::State::ready);
            EXPECT_EQ(readFile(file(shot)), sent[shot.id]) << "kept in this computer's cache";
            EXPECT_TRUE(near(tileCentre(view, shown, shot), shot.colour));
        } else {
            EXPECT_EQ(state(shot), ThumbnailCache::State::missing);
            EXPECT_FALSE(QFileInfo::exists(file(shot)));
        }
    }
    EXPECT_TRUE(prompts.snacks.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Photos already in this computer's cache are decoded without the server.
TEST_F(ServerPhotos, PhotosFetchedBeforeNeedNoServer) {
    const auto fetch = store.photoFetcher();
    ASSERT_TRUE(fetch);
    for (const Shot& shot : kShots) fetch(shot.path());
    for (const Shot& shot : kShots) EXPECT_EQ(QFileInfo::exists(file(shot)), shot.colour.isValid()) << shot.id;

    PhotosHeldBack held(url);
    open(Page::photos);
    ASSERT_NE(wall(), nullptr);
    // The photo the server lacks is being asked for (and waits); the others
    // arrive meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return state(kShots[0]) == ThumbnailCache::State::ready && state(kShots[1]) == ThumbnailCache::State::ready;
        },
        30000));
    EXPECT_EQ(state(kShots[2]), ThumbnailCache::State::loading);
    ASSERT_FALSE(held.release()) << "the window waited for the server";
    EXPECT_TRUE(QTest::qWaitFor([&] { return state(kShots[2]) == ThumbnailCache::State::missing; }, 30000));
}

TEST_F(ServerPhotos, TheReportDetailShowsEachPictureWhenItArrives) {
    open(Page::home);
    PhotosHeldBack held(url);
    std::unique_ptr<QDialog> dialog(buildReportDetail(app->shell().context(), store.data.reports.at(0), app.get()));
    dialog->show();
    settle();
    const QList<QWidget*> tiles = dialog->findChildren<QWidget*>(QStringLiteral("photoTile"));
    ASSERT_EQ(tiles.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kShots[i].id);
        auto* placeholder = tiles[i]->findChild<QLabel*>(QStringLiteral("photoLoading"));
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->text(), QStringLiteral("読み込み中…"));
        EXPECT_EQ(placeholder->size(), QSize(180, 130));
        EXPECT_FALSE(QFileInfo::exists(file(kShots[i])));
    }
    ASSERT_FALSE(held.release()) << "the window waited for the server";

    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChildren<QLabel*>(QStringLiteral("photoLoading")).isEmpty(); },
                                30000));
    for (int i = 0; i < 3; ++i) {
        const Shot& shot = kShots[i];
        SCOPED_TRACE(shot.id);
        if (shot.colour.isValid()) {
            auto* picture = tiles[i]->findChild<QLabel*>(QStringLiteral("photoImage"));
            ASSERT_NE(picture, nullptr);
            const QImage image = picture->pixmap().toImage();
            ASSERT_FALSE(image.isNull());
            // Fitted into the box at twice its size, keeping the 4:3 shape.
            EXPECT_EQ(image.size(), QSize(346, 260));
            EXPECT_TRUE(near(image.pixelColor(image.rect().center()), shot.colour));
            EXPECT_EQ(readFile(file(shot)), sent[shot.id]);
        } else {
            auto* placeholder = tiles[i]->findChild<QLabel*>(QStringLiteral("photoUnavailable"));
            ASSERT_NE(placeholder, nullptr);
            EXPECT_EQ(placeholder->text(), QStringLiteral("写真を表示できません"));
        }
    }
    EXPECT_TRUE(prompts.snacks.isEmpty());
}

// A detail closed before its pictures arrive: they are dropped, nothing
// touches the widgets that are gone.
TEST_F(ServerPhotos, PicturesOfAClosedDetailAreDropped) {
    open(Page::home);
    PhotosHeldBack held(url);
    {
        std::unique_ptr<QDialog> dialog(buildReportDetail(app->shell().context(), store.data.reports.at(0), app.get()));
        dialog->show();
        settle();
    }
    ASSERT_FALSE(held.release());
    cache().waitForIdle();
    settle();
    for (const Shot& shot : kShots) EXPECT_EQ(QFileInfo::exists(file(shot)), shot.colour.isValid()) << shot.id;
}

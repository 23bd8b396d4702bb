// The window on a database server that goes away and comes back: the strip
// above the page says so, a failed save is told until it is closed, and
// nothing of it is kept.

#include "pg_server.h"
#include "platform/file_io.h"
#include "screens/application.h"
#include "screens/frame/server_banner.h"
#include "screens/frame/shell.h"
#include "scripted_dialogs.h"
#include "storage/database/database_transfer.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace saku;
using namespace saku::test;

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QTest::qWait(20);
    }
    return done();
}

QPushButton* visibleButton(QWidget* window, const char* name) {
    for (QPushButton* b : window->findChildren<QPushButton*>(QString::fromLatin1(name)))
        if (b->isVisibleTo(window)) return b;
    return nullptr;
}

}  // namespace

TEST(ServerBanner, TellsOfALostServerAndOfAChangeThatWasNotSaved) {
    EnvGuard noDatabaseUrl{"SAKU_MANAGER_DATABASE_URL", nullptr};
    PgServer server;
    initializeDatabase(server.connectionString());
    QTemporaryDir tmp;
    Store store;
    store.useDatabase(server.connectionString());
    store.load(tmp.filePath(QStringLiteral("pc")));
    store.data.officeName = QStringLiteral("本社");
    store.save();

    MethodChannel channel{QStringLiteral("test/banner")};
    ScriptedPrompts prompts;
    auto app = std::make_unique<App>(store, QStringList{}, channel);
    app->shell().registry().replace<Prompts>(&prompts);
    app->resize(1200, 800);
    app->show();
    app->shell().selectPage(Page::settings);
    settle();
    ServerBanner* banner = app->shell().serverBanner();
    EXPECT_FALSE(banner->isVisible());

    server.stop();
    ASSERT_TRUE(waitFor([&] { return banner->isVisible(); }, 10000));
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("サーバーに接続できません。再接続しています…")))
        << banner->text().toStdString();

    // A change while the server is away: told above the page, put back.
    prompts.onInput = [&](const QString&, const QString&, QString& text) {
        text = QStringLiteral("営業所");
        return std::optional<bool>(true);
    };
    QPushButton* row = visibleButton(app.get(), "officeNameRow");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_TRUE(prompts.snacks.isEmpty()) << prompts.snacks.join(" | ").toStdString();
    EXPECT_TRUE(banner->text().contains(QStringLiteral("変更は保存されていません"))) << banner->text().toStdString();
    EXPECT_EQ(store.data.officeName, QStringLiteral("本社"));

    // Back: the reconnecting line goes, the failure stays until closed.
    server.start();
    ASSERT_TRUE(waitFor([&] { return store.serverReachable(); }, 20000));
    settle();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->text().contains(QStringLiteral("再接続しています"))) << banner->text().toStdString();
    QPushButton* close = visibleButton(app.get(), "serverBannerClose");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    settle();
    EXPECT_FALSE(banner->isVisible());

    // The office name saved now is the only change the server ever got.
    QTest::mouseClick(visibleButton(app.get(), "officeNameRow"), Qt::LeftButton);
    settle();
    Store other;
    other.useDatabase(server.connectionString());
    other.loadForStart(tmp.filePath(QStringLiteral("other")), {});
    EXPECT_EQ(other.data.officeName, QStringLiteral("営業所"));
    app.reset();
    settle();
}

// With the data folder a long save shows that it is saving, and nothing of
// another computer.
TEST(ServerBanner, ALongSaveOfTheDataFolderSaysItIsSaving) {
    QTemporaryDir tmp;
    Store store;
    store.load(tmp.filePath(QStringLiteral("data")));
    MethodChannel channel{QStringLiteral("test/banner-folder")};
    auto app = std::make_unique<App>(store, QStringList{}, channel);
    app->show();
    settle();
    ServerBanner* banner = app->shell().serverBanner();
    QStringList shown;
    QObject::connect(&store, &Store::slowSave, [&](bool) { shown << banner->text(); });
    setFileFaultHook([](const char* stage) {
        if (std::string_view(stage) == "write") QThread::msleep(1500);
    });
    store.data.officeName = QStringLiteral("本社");
    store.save();
    setFileFaultHook({});
    EXPECT_EQ(shown, (QStringList{QStringLiteral("保存しています…"), QString()}));
    EXPECT_FALSE(banner->isVisible());
    app.reset();
    settle();
}

#include "data_file.h"
#include "file_io.h"
#include "store.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace saku;
using namespace saku::test;

namespace {

// A function, so the local time is computed after the test main has set TZ.
DateTime fixedNow() { return DateTime::local(2025, 4, 29, 10, 30, 15, 250, 125); }

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    FixedNow now{fixedNow()};
    QString root() const { return tmp.filePath(QStringLiteral("data")); }
    QString dataFile() const { return root() + QStringLiteral("/data.json"); }
};

}  // namespace

TEST_F(StoreTest, FirstStartCreatesTheDirectoryAndAnEmptyDataSet) {
    Store store;
    store.load(root());
    EXPECT_TRUE(QFileInfo(root() + "/photos").isDir());
    EXPECT_TRUE(QFileInfo(root() + "/backups").isDir());
    EXPECT_EQ(store.photos(), root() + "/photos");
    EXPECT_EQ(store.backups(), root() + "/backups");
    EXPECT_EQ(store.file(), dataFile());
    ASSERT_TRUE(store.data.introducedAt.has_value());
    EXPECT_EQ(*store.data.introducedAt, fixedNow());

    const Data onDisk = Data::fromJson(parseJson(readFile(dataFile()).toStdString()));
    EXPECT_EQ(onDisk.introducedAt, fixedNow());
    EXPECT_EQ(onDisk.laborMinutesPerDay, 480);
    EXPECT_FALSE(QFile::exists(dataFile() + ".tmp"));
    const QByteArray text = readFile(dataFile());
    EXPECT_EQ(text, pythonCanonical(text));

    // The first start also makes the first backup at once.
    EXPECT_EQ(store.availableBackups(),
              QStringList{root() + QStringLiteral("/backups/backup-%1.saku-manager-backup").arg(fixedNow().millis())});
    ASSERT_EQ(onDisk.audit.size(), 1u);
    EXPECT_EQ(onDisk.audit[0].action, "バックアップ");
    EXPECT_EQ(onDisk.lastBackupAt, fixedNow());
}

TEST_F(StoreTest, KeepsAnExistingIntroductionTime) {
    writeFile(dataFile(), R"({"introducedAt": "2024-01-01T00:00:00.000", "laborMinutesPerDay": 420})");
    Store store;
    store.load(root());
    EXPECT_EQ(store.data.introducedAt, DateTime::local(2024, 1, 1));
    EXPECT_EQ(store.data.laborMinutesPerDay, 420);
}

TEST_F(StoreTest, UnreadableDataFileIsSetAside) {
    const QByteArray notValid[] = {
        "{ not json",
        "[]",
        "\xff\xfe{}",
        R"({"employees": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "rate": 1.5}]})",
        "",
    };
    for (const QByteArray& bytes : notValid) {
        SCOPED_TRACE(bytes.toStdString());
        QDir(root()).removeRecursively();
        writeFile(dataFile() + ".broken", "older broken file");
        writeFile(dataFile(), bytes);
        {
            Store store;
            store.load(root());
            EXPECT_TRUE(store.data.employees.empty());
            EXPECT_EQ(store.data.introducedAt, fixedNow());
        }
        EXPECT_EQ(readFile(dataFile() + ".broken"), bytes);
        const Data fresh = Data::fromJson(parseJson(readFile(dataFile()).toStdString()));
        EXPECT_TRUE(fresh.reports.empty());

        // A second start reads the new file and leaves the set-aside one alone.
        Store again;
        again.load(root());
        EXPECT_EQ(readFile(dataFile() + ".broken"), bytes);
    }
}

TEST_F(StoreTest, DataDirectoryChoice) {
    {
        EnvGuard env("SAKU_MANAGER_DATA_DIR", tmp.filePath("chosen").toUtf8().constData());
        EXPECT_EQ(Store::chooseDataDirectory(), tmp.filePath("chosen"));
        Store store;
        store.load();
        EXPECT_EQ(store.root(), tmp.filePath("chosen"));
        EXPECT_TRUE(QFile::exists(tmp.filePath("chosen/data.json")));
    }
    EnvGuard empty("SAKU_MANAGER_DATA_DIR", "");
    EnvGuard home("XDG_DATA_HOME", tmp.filePath("xdg").toUtf8().constData());
    EXPECT_TRUE(Store::chooseDataDirectory().startsWith(tmp.filePath("xdg")));
    EXPECT_TRUE(Store::chooseDataDirectory().endsWith("/SakumoruManager"));
}

TEST_F(StoreTest, SaveWritesThroughATemporaryFileAndNotifiesInOrder) {
    Store store;
    store.load(root());
    std::vector<int> calls;
    store.addListener([&] { calls.push_back(1); });
    const int second = store.addListener([&] { calls.push_back(2); });
    store.data.laborMinutesPerDay = 420;
    store.save();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(Data::fromJson(parseJson(readFile(dataFile()).toStdString())).laborMinutesPerDay, 420);

    store.removeListener(second);
    store.save();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

TEST_F(StoreTest, FailedSaveKeepsThePreviousFileAndTheChangeInMemory) {
    Store store;
    store.load(root());
    const QByteArray before = readFile(dataFile());
    int notified = 0;
    store.addListener([&] { ++notified; });
    store.data.laborMinutesPerDay = 300;
    for (const char* failing : {"write", "sync", "rename"}) {
        SCOPED_TRACE(failing);
        setFileFaultHook([failing](const char* stage) {
            if (std::string_view(stage) == failing) throw Error(QStringLiteral("書き込みに失敗しました"));
        });
        EXPECT_THROW(store.save(), Error);
        setFileFaultHook({});
        EXPECT_EQ(readFile(dataFile()), before);
        EXPECT_FALSE(QFile::exists(dataFile() + ".tmp"));
        EXPECT_EQ(notified, 0);
        EXPECT_EQ(store.data.laborMinutesPerDay, 300);
    }
    store.save();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(Data::fromJson(parseJson(readFile(dataFile()).toStdString())).laborMinutesPerDay, 300);
}

TEST_F(StoreTest, SaveFailsWhenTheDirectoryIsGone) {
    Store store;
    store.load(root());
    QDir(root()).removeRecursively();
    EXPECT_THROW(store.save(), Error);
}

TEST_F(StoreTest, LogAppendsWithTheCurrentTimeAndDoesNotSave) {
    Store store;
    store.load(root());
    const QByteArray before = readFile(dataFile());
    // The first start's backup has logged one entry already.
    ASSERT_EQ(store.data.audit.size(), 1u);
    store.log(QStringLiteral("会社休日設定"), QStringLiteral("2025/05/02"));
    store.log(QStringLiteral("設定変更"), QStringLiteral("1人工基準時間"), QStringLiteral("480 → 450"));
    ASSERT_EQ(store.data.audit.size(), 3u);
    EXPECT_EQ(store.data.audit[1].note, "");
    EXPECT_EQ(store.data.audit[1].at, fixedNow());
    EXPECT_EQ(store.data.audit[2].note, "480 → 450");
    EXPECT_EQ(readFile(dataFile()), before);
    store.save();
    const Data onDisk = Data::fromJson(parseJson(readFile(dataFile()).toStdString()));
    ASSERT_EQ(onDisk.audit.size(), 3u);
    EXPECT_EQ(onDisk.audit[1].action, "会社休日設定");
    // Written with microseconds.
    EXPECT_EQ(onDisk.audit[1].at.toIsoUtf8(), fixedNow().toIsoUtf8());
    EXPECT_TRUE(onDisk.audit[1].at.toIsoUtf8().ends_with(":15.250125"));
}

TEST_F(StoreTest, OneDataDirectoryIsOpenedByOneStoreAtATime) {
    auto first = std::make_unique<Store>();
    first->load(root());
    first->data.laborMinutesPerDay = 400;
    first->save();
    const auto before = snapshotTree(root());
    {
        Store second;
        EXPECT_THROW(second.load(root()), DataInUseError);
        EXPECT_TRUE(second.data.reports.empty());
    }
    EXPECT_EQ(snapshotTree(root()), before);
    first.reset();
    EXPECT_FALSE(QFile::exists(root() + "/" + Store::lockFileName()));
    Store third;
    third.load(root());
    EXPECT_EQ(third.data.laborMinutesPerDay, 400);
}

TEST_F(StoreTest, LockOfAProcessThatEndedIsTakenOver) {
    QDir().mkpath(root());
    // A lock file left behind by a process that no longer runs.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const qint64 deadPid = child;
    writeFile(root() + "/" + Store::lockFileName(),
              QByteArray::number(deadPid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                  QSysInfo::machineHostName().toUtf8() + "\n");
    Store store;
    EXPECT_NO_THROW(store.load(root()));
}

// The user-interface thread goes on with its events while a save writes;
// a change made meanwhile waits for that save and is written by its own.
TEST_F(StoreTest, ChangeMadeDuringASaveIsWrittenByTheNextSave) {
    Store store;
    store.load(root());
    std::vector<int> notified;
    store.addListener([&] { notified.push_back(store.data.laborMinutesPerDay); });

    std::atomic<bool> changed{false};
    // The first save's writing waits until the event loop has run the change.
    setFileFaultHook([&](const char* stage) {
        if (std::string_view(stage) != "write" || changed) return;
        for (int i = 0; i < 500 && !changed; ++i) QThread::msleep(10);
    });
    bool sawSaving = false;
    QTimer::singleShot(0, [&] {
        sawSaving = store.isSaving();
        store.data.laborMinutesPerDay = 500;
        changed = true;
        store.save();  // waits for the save in flight, then writes its own
    });
    store.data.laborMinutesPerDay = 400;
    store.save();
    setFileFaultHook({});

    EXPECT_TRUE(sawSaving);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(store.isSaving());
    EXPECT_EQ(notified, (std::vector<int>{500, 500}));
    EXPECT_EQ(readDataFile(dataFile()).laborMinutesPerDay, 500);
}

// Run by the next test in a child process: saves as fast as it can.
TEST_F(StoreTest, SaveLoopChild) {
    const QString dir = qEnvironmentVariable("SAKU_TEST_SAVE_LOOP");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of KillDuringSaveLeavesAReadableDataFile";
    Store store;
    store.load(dir);
    for (int i = 0;; ++i) {
        Report r = reportWithPhotos(QStringLiteral("r%1").arg(i), {{"p", "photos/p.jpg"}},
                                    R"({"photo": "QUJDRA==", "note": "改行\nあり"})");
        store.data.reports.push_back(std::move(r));
        store.log(QStringLiteral("日報取り込み"), QString::number(i));
        store.save();
    }
}

TEST_F(StoreTest, KillDuringSaveLeavesAReadableDataFile) {
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString dir = tmp.filePath(QStringLiteral("kill%1").arg(round));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SAKU_TEST_SAVE_LOOP", dir);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StoreTest.SaveLoopChild")});
        ASSERT_TRUE(child.waitForStarted());
        // Until the first save is on the disk, then a random moment later.
        for (int i = 0; i < 500 && !QFile::exists(dir + "/data.json"); ++i) QThread::msleep(10);
        QThread::msleep(20 + random() % 300);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        ASSERT_TRUE(QFile::exists(dir + "/data.json"));
        Data loaded;
        ASSERT_NO_THROW(loaded = readDataFile(dir + "/data.json"));
        // Every report written is complete.
        for (const Report& r : loaded.reports)
            EXPECT_EQ(r.original.parse().find("note")->asString(), "改行\nあり");
    }
}

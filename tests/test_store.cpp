#include "formats/data_file.h"
#include "formats/json.h"
#include "platform/file_io.h"
#include "platform/save_folder.h"
#include "storage/backup.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <random>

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
    EXPECT_EQ(availableBackups(store),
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

TEST_F(StoreTest, ValidJsonWithValuesBeyondTheUsualRangesLoadsAndIsKept) {
    const char* original = R"({"id": "r1", "big": 123456789012345678901234567890, "huge": 1e400, "note": "\ud800!"})";
    Data d;
    d.introducedAt = fixedNow();
    d.reports.push_back(reportWithPhotos(QStringLiteral("r1"), {}, original));
    const QByteArray text = QByteArray::fromStdString(toCanonicalJson(d.toJson()));
    ASSERT_TRUE(text.contains("1e400"));
    ASSERT_TRUE(text.contains("\\ud800!"));
    writeFile(dataFile(), text);

    Store store;
    store.load(root());
    EXPECT_FALSE(QFile::exists(dataFile() + ".broken"));
    ASSERT_EQ(store.data.reports.size(), 1u);
    store.save();
    const QByteArray saved = readFile(dataFile());
    EXPECT_TRUE(saved.contains("\"big\": 123456789012345678901234567890"));
    EXPECT_TRUE(saved.contains("\"huge\": 1e400"));
    EXPECT_TRUE(saved.contains("\"note\": \"\\ud800!\""));
}

TEST_F(StoreTest, SaveDialogsStartInDocumentsOrElseAtHome) {
    const QString home = tmp.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    const QByteArray homeBytes = QFile::encodeName(home);
    const QByteArray configBytes = QFile::encodeName(tmp.filePath(QStringLiteral("config")));
    EnvGuard homeGuard("HOME", homeBytes.constData());
    EnvGuard config("XDG_CONFIG_HOME", configBytes.constData());  // no user-dirs.dirs there
    EnvGuard documents("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(defaultSaveFolder(), home) << "no Documents folder: the home folder";
    QDir().mkpath(home + QStringLiteral("/Documents"));
    EXPECT_EQ(defaultSaveFolder(), home + QStringLiteral("/Documents"));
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
    QObject::connect(&store, &Store::changed, [&] { calls.push_back(1); });
    const QMetaObject::Connection second = QObject::connect(&store, &Store::changed, [&] { calls.push_back(2); });
    store.data.laborMinutesPerDay = 420;
    store.save();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(Data::fromJson(parseJson(readFile(dataFile()).toStdString())).laborMinutesPerDay, 420);

    QObject::disconnect(second);
    store.save();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

// A failed save leaves the previous file and puts the data set back as it
// was saved: nothing of the failed change is written by a later save.
TEST_F(StoreTest, FailedSaveKeepsThePreviousFileAndPutsTheDataSetBack) {
    Store store;
    store.load(root());
    const QByteArray before = readFile(dataFile());
    const int saved = store.data.laborMinutesPerDay;
    const size_t entries = store.data.audit.size();
    int notified = 0;
    QObject::connect(&store, &Store::changed, [&] { ++notified; });
    for (const char* failing : {"write", "sync", "rename"}) {
        SCOPED_TRACE(failing);
        store.data.laborMinutesPerDay = 300;
        store.log(QStringLiteral("設定変更"), QStringLiteral("1人工基準時間"));
        setFileFaultHook([failing](const char* stage) {
            if (std::string_view(stage) == failing) throw Error(QStringLiteral("書き込みに失敗しました"));
        });
        EXPECT_THROW(store.save(), Error);
        setFileFaultHook({});
        EXPECT_EQ(readFile(dataFile()), before);
        EXPECT_FALSE(QFile::exists(dataFile() + ".tmp"));
        EXPECT_EQ(notified, 0);
        EXPECT_EQ(store.data.laborMinutesPerDay, saved);
        EXPECT_EQ(store.data.audit.size(), entries);
    }
    // The next save writes only its own change.
    store.data.officeName = QStringLiteral("本社");
    store.save();
    EXPECT_EQ(notified, 1);
    const Data onDisk = Data::fromJson(parseJson(readFile(dataFile()).toStdString()));
    EXPECT_EQ(onDisk.laborMinutesPerDay, saved);
    EXPECT_EQ(onDisk.officeName, QStringLiteral("本社"));
    EXPECT_EQ(onDisk.audit.size(), entries);
}

TEST_F(StoreTest, TransactionPutsTheDataBackWhenTheChangeOrItsSaveFails) {
    Store store;
    store.load(root());
    store.data.laborMinutesPerDay = 420;
    store.save();
    const QByteArray before = readFile(dataFile());
    const size_t entries = store.data.audit.size();
    struct Case {
        const char* name;
        bool changeThrows;
        const char* failingStage;
    };
    const Case cases[] = {{"change", true, nullptr}, {"write", false, "write"}, {"rename", false, "rename"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* failing = c.failingStage;
        setFileFaultHook([failing](const char* stage) {
            if (failing && std::string_view(stage) == failing) throw Error(QStringLiteral("書き込みに失敗しました"));
        });
        EXPECT_THROW(store.transaction([&] {
            store.data.laborMinutesPerDay = 300;
            store.log(QStringLiteral("設定変更"), QStringLiteral("1人工基準時間"));
            if (c.changeThrows) throw Error(QStringLiteral("統合できない人物です"));
        }),
                     Error);
        setFileFaultHook({});
        EXPECT_EQ(store.data.laborMinutesPerDay, 420);
        EXPECT_EQ(store.data.audit.size(), entries);
        EXPECT_EQ(readFile(dataFile()), before);
    }
    store.transaction([&] { store.data.laborMinutesPerDay = 300; });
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
    writeFile(root() + "/" + Store::lockFileName(), QByteArray::number(deadPid) + "\n" +
                                                        QCoreApplication::applicationName().toUtf8() + "\n" +
                                                        QSysInfo::machineHostName().toUtf8() + "\n");
    Store store;
    EXPECT_NO_THROW(store.load(root()));
}

// Lock files that no running program can own are taken over; one that a
// running program holds is not.
TEST_F(StoreTest, LeftBehindLocksAreTakenOver) {
    struct Case {
        const char* what;
        QByteArray content;
        qint64 ageMs;  // how long ago the file was last written
    };
    const Case cases[] = {
        {"empty, from a program stopped right after creating it", "", 60000},
        {"empty, just created", "", 0},
        {"garbage", "\x01\x02 not a lock \n\n", 60000},
        {"pid not a number", "abc\ntarvo_saku_manager\nhost\n", 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(root()).removeRecursively();
        const QString lock = root() + "/" + Store::lockFileName();
        writeFile(lock, c.content);
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addMSecs(-c.ageMs), QFileDevice::FileModificationTime);
        f.close();
        Store store;
        EXPECT_NO_THROW(store.load(root()));
    }
}

TEST_F(StoreTest, EmptyLockHeldByARunningProgramStays) {
    QDir().mkpath(root());
    const QString lock = root() + "/" + Store::lockFileName();
    writeFile(lock, "");
    QFile f(lock);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    // The native lock a running owner keeps on its lock file.
    ASSERT_EQ(flock(f.handle(), LOCK_EX | LOCK_NB), 0);
    Store store;
    EXPECT_THROW(store.load(root()), DataInUseError);
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_FALSE(QFile::exists(dataFile()));
}

TEST_F(StoreTest, LockOfAnotherComputerIsTakenOverOnlyWhenAsked) {
    QDir().mkpath(root());
    const QString lock = root() + "/" + Store::lockFileName();
    writeFile(lock, "4242\ntarvo_saku_manager\nother-office-pc\n");
    Store refused;
    try {
        refused.load(root());
        ADD_FAILURE() << "loaded";
    } catch (const ForeignLockError& e) {
        EXPECT_EQ(e.host(), "other-office-pc");
        EXPECT_TRUE(e.message().contains("other-office-pc"));
    }
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_FALSE(QFile::exists(dataFile()));

    Store::forceUnlock(root());
    Store store;
    EXPECT_NO_THROW(store.load(root()));
    // A lock that a program here holds is never broken.
    EXPECT_THROW(Store::forceUnlock(root()), DataInUseError);
    EXPECT_TRUE(QFile::exists(lock));
}

namespace {

// A valid data file whose reports' originals nest `depth` arrays deep.
QByteArray dataFileNesting(int depth) {
    QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
    return R"({"reports": [{"id": "r1", "personId": "p", "worker": "w", "date": "2024-05-01T00:00:00.000",
 "updatedAt": "2024-05-01T00:00:00.000", "receivedAt": "2024-05-01T00:00:00.000", "hash": "h",
 "original": {"x": )" +
           nested + R"(}, "works": []}]})";
}

}  // namespace

// Values that the fast reader refuses but that are valid JSON (integers
// beyond 64 bits, numbers beyond the double range, lone surrogate escapes)
// load from the data file, are kept exactly as written, and are written back
// the same way.
TEST_F(StoreTest, DataFileWithNumbersAndEscapesBeyondTheUsualRangesLoads) {
    QDir().mkpath(root());
    const QByteArray odd = R"({"big": 123456789012345678901234567890, "huge": 1e400, "lone": "\ud800x"})";
    writeFile(
        dataFile(), R"({"reports": [{"id": "r1", "personId": "p", "worker": "w", "date": "2024-05-01T00:00:00.000",
 "updatedAt": "2024-05-01T00:00:00.000", "receivedAt": "2024-05-01T00:00:00.000", "hash": "h",
 "original": )" + odd + R"(, "works": []}]})");
    {
        Store store;
        store.load(root());
        ASSERT_EQ(store.data.reports.size(), 1u);
        EXPECT_FALSE(QFile::exists(dataFile() + ".broken"));
        const std::string kept(store.data.reports.front().original.text());
        EXPECT_NE(kept.find("123456789012345678901234567890"), std::string::npos) << kept;
        EXPECT_NE(kept.find("1e400"), std::string::npos) << kept;
        EXPECT_NE(kept.find("\\ud800x"), std::string::npos) << kept;
        store.save();
    }
    Store again;
    again.load(root());
    ASSERT_EQ(again.data.reports.size(), 1u);
    const QByteArray written = readFile(dataFile());
    EXPECT_TRUE(written.contains("123456789012345678901234567890"));
    EXPECT_TRUE(written.contains("1e400"));
    EXPECT_TRUE(written.contains("\\ud800x"));
}

// A data file that this reader cannot manage, or that is not a file at all,
// stays where it is and the start stops with a message: it is never set
// aside, and no empty data set is written in its place.
TEST_F(StoreTest, DataFileBeyondTheReadersLimitsStaysInPlace) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        {"nesting deeper than the reader takes",
         [](const QString& path) { writeFile(path, dataFileNesting(int(kJsonMaxDepth) + 10)); }},
        {"a named pipe", [](const QString& path) { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0); }},
        {"a folder", [](const QString& path) { QDir().mkpath(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        c.make(dataFile());
        const auto before = snapshotTree(root());
        {
            Store store;
            try {
                store.load(root());
                ADD_FAILURE() << "loaded";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().contains("データファイルはそのまま残しています")) << e.message().toStdString();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(dataFile() + ".broken"));
        auto after = snapshotTree(root());
        std::erase_if(after, [](const auto& item) { return item.first == "photos/" || item.first == "backups/"; });
        EXPECT_EQ(after, before);
    }
    // The deepest data file the reader takes loads.
    QDir(root()).removeRecursively();
    writeFile(dataFile(), dataFileNesting(int(kJsonMaxDepth) - 4));
    Store store;
    store.load(root());
    EXPECT_EQ(store.data.reports.size(), 1u);
}

namespace {

// A valid data file with one record of each kind that holds an integer; the
// field named `field` holds `value` as written, every other one a usual value.
QByteArray dataFileWithNumber(const std::string& field, const char* value) {
    auto v = [&](const char* name, const char* usual) { return QByteArray(name == field ? value : usual); };
    return R"({"employees": [{"id": "e1", "name": "田中", "createdAt": "2024-01-01T00:00:00.000", "rate": )" +
           v("employee rate", "15000") + R"(}],
 "externalSupports": [{"id": "s1", "name": "佐藤", "createdAt": "2024-01-01T00:00:00.000", "rate": )" +
           v("support rate", "18000") + R"(}],
 "reports": [{"id": "r1", "personId": "p", "worker": "田中", "date": "2024-05-01T00:00:00.000",
  "updatedAt": "2024-05-01T00:00:00.000", "receivedAt": "2024-05-01T00:00:00.000", "hash": "h",
  "original": {"n": 1e400}, "appliedRate": )" +
           v("report appliedRate", "15000") + R"(,
  "works": [{"id": "w1", "sourceSite": "本町", "start": 480, "end": 1020, "breakMinutes": )" +
           v("work breakMinutes", "60") + R"(,
   "companionDetails": [{"companionId": "c1", "name": "佐藤", "type": "externalSupport", "workMinutes": 480,
    "appliedRate": )" +
           v("companion rate", "18000") + R"(}]}]}],
 "laborMinutesPerDay": )" +
           v("laborMinutesPerDay", "480") + "}";
}

}  // namespace

// A number that is valid JSON but beyond what its field holds stops the start
// with a message naming the record and the field; the data file stays as it
// is, under its name, and no backup is made of an empty data set.
TEST_F(StoreTest, NumberBeyondItsFieldStopsTheStartAndKeepsTheDataFile) {
    struct Case {
        const char* field;
        const char* named;
    };
    const Case cases[] = {
        {"employee rate", "社員「e1」の rate"},
        {"support rate", "外部応援「s1」の rate"},
        {"report appliedRate", "日報「r1」の appliedRate"},
        {"companion rate", "日報「r1」の作業「w1」の同行者「c1」の appliedRate"},
        {"work breakMinutes", "日報「r1」の作業「w1」の breakMinutes"},
        {"laborMinutesPerDay", "（laborMinutesPerDay が"},
    };
    const char* values[] = {"123456789012345678901234567890", "1e400", "-1e400", "-9.3e18"};

    // The usual values load (and the report's original keeps its own 1e400).
    QDir().mkpath(root());
    writeFile(dataFile(), dataFileWithNumber("", ""));
    {
        Store store;
        store.load(root());
        ASSERT_EQ(store.data.reports.size(), 1u);
        ASSERT_EQ(store.data.reports[0].works.size(), 1u);
        EXPECT_EQ(store.data.reports[0].works[0].companionDetails.at(0).appliedRate, 18000);
    }

    for (const Case& c : cases) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(c.field) + " = " + value);
            QDir(root()).removeRecursively();
            QDir().mkpath(root());
            const QByteArray text = dataFileWithNumber(c.field, value);
            ASSERT_TRUE(text.contains(value));
            writeFile(dataFile(), text);
            const QDateTime modified = QFileInfo(dataFile()).lastModified();
            {
                Store store;
                try {
                    store.load(root());
                    ADD_FAILURE() << "loaded";
                } catch (const Error& e) {
                    EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.named))) << e.message().toStdString();
                    EXPECT_TRUE(e.message().contains("扱える範囲を超える数値です")) << e.message().toStdString();
                    EXPECT_TRUE(e.message().contains("データファイルはそのまま残しています"))
                        << e.message().toStdString();
                }
            }
            EXPECT_FALSE(QFileInfo::exists(dataFile() + ".broken"));
            EXPECT_EQ(readFile(dataFile()), text);
            EXPECT_EQ(QFileInfo(dataFile()).lastModified(), modified);
            EXPECT_TRUE(QDir(root() + "/backups").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
}

// A data folder left open to others (an older version, a copy) is closed at
// start: the folder, "photos", "backups" and the data file.
TEST_F(StoreTest, DataFolderOpenToOthersIsClosedAtStart) {
    auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
    };
    const QString folders[] = {root(), root() + "/photos", root() + "/backups"};
    for (const QString& folder : folders) {
        QDir().mkpath(folder);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    // Exactly what a save writes, with a recent backup: the start rewrites
    // nothing, so only the closing can change the data file's mode.
    Data d;
    d.introducedAt = fixedNow();
    d.lastBackupAt = fixedNow();
    d.laborMinutesPerDay = 420;
    const QByteArray text = QByteArray::fromStdString(toCanonicalJson(d.toJson()));
    writeFile(dataFile(), text);
    ASSERT_EQ(::chmod(QFile::encodeName(dataFile()).constData(), 0664), 0);
    const QDateTime modified = QFileInfo(dataFile()).lastModified();

    Store store;
    store.load(root());
    EXPECT_EQ(store.data.laborMinutesPerDay, 420);
    EXPECT_EQ(QFileInfo(dataFile()).lastModified(), modified) << "not written anew";
    for (const QString& folder : folders) EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_EQ(modeOf(dataFile()), 0600u);
    EXPECT_EQ(modeOf(root() + "/" + Store::lockFileName()), 0600u);
}

// Running out of memory while reading stops the start with a message; the
// data file is neither set aside nor replaced.
TEST_F(StoreTest, OutOfMemoryWhileReadingKeepsTheDataFile) {
    QDir().mkpath(root());
    const QByteArray big(24 << 20, 'a');
    writeFile(dataFile(), R"({"employees": [], "sites": [], "x": ")" + big + R"("})");
    const QByteArray before = sha256OfBytes(readFile(dataFile()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what runs now and a fraction of what reading needs.
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        qint64 used = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:")) used = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        struct rlimit limit {
            rlim_t(used + (20 << 20)), rlim_t(used + (20 << 20))
        };
        setrlimit(RLIMIT_AS, &limit);
        Store store;
        try {
            store.load(root());
        } catch (const Error& e) {
            _exit(e.message().contains("データファイルはそのまま残しています") ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sha256OfBytes(readFile(dataFile())), before);
    EXPECT_FALSE(QFileInfo::exists(dataFile() + ".broken"));
}

// A save that meets a full disk says so; the data file stays as it was.
TEST_F(StoreTest, SaveOnAFullDiskSaysSo) {
    Store store;
    store.load(root());
    const QByteArray before = readFile(dataFile());
    // The next data file's temporary name leads to a device that is always full.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dataFile() + ".tmp"));
    store.data.laborMinutesPerDay = 300;
    try {
        store.save();
        ADD_FAILURE() << "saved";
    } catch (const FileSystemError& e) {
        EXPECT_TRUE(e.message().contains("ディスクの空き容量が足りません")) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(dataFile()), before);
    EXPECT_FALSE(QFileInfo(dataFile() + ".tmp").isSymLink());
}

// A data folder that cannot be written is reported as such.
TEST_F(StoreTest, ReadOnlyDataFolderSaysSo) {
    SmallFileSystem folder(root(), 1 << 20, true);
    if (!folder.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    Store store;
    try {
        store.load(root());
        ADD_FAILURE() << "loaded";
    } catch (const FileSystemError& e) {
        EXPECT_TRUE(e.message().startsWith("データフォルダに書き込めません")) << e.message().toStdString();
    }
}

// The user-interface thread goes on with its events while a save writes;
// a change made meanwhile waits for that save and is written by its own.
TEST_F(StoreTest, ChangeMadeDuringASaveIsWrittenByTheNextSave) {
    Store store;
    store.load(root());
    std::vector<int> notified;
    QObject::connect(&store, &Store::changed, [&] { notified.push_back(store.data.laborMinutesPerDay); });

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
        for (const Report& r : loaded.reports) EXPECT_EQ(r.original.parse().find("note")->asString(), "改行\nあり");
    }
}

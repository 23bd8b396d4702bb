// Crash consistency: import, backup, restore and save run in a child
// process that is stopped for good (SIGKILL) at every point where a file is
// written, synced or renamed, and at random moments. After each stop the
// data folder must load, every report the child had reported as imported
// must be there, and no half-written file may sit under a real name.

#include "archive_support.h"
#include "package_builder.h"
#include "platform/file_io.h"
#include "storage/backup.h"
#include "storage/importer.h"
#include "storage/restore.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace saku;
using namespace saku::test;

namespace {

// Stop points passed so far in the child, and the one to stop at (0: none).
int hookCalls = 0;
int killAt = 0;

struct Fixture {
    QTemporaryDir tmp;
    QString start() const { return tmp.filePath("start"); }
    QString inbox() const { return tmp.filePath("in"); }
    QStringList packages;
    std::map<QString, QByteArray> photoBytes;  // "photos/<report>/<photo>.jpg" → bytes

    Fixture() {
        // A data folder with one stored report, whose backup is not due.
        Store store;
        store.load(start());
        store.data.lastBackupAt = clock::now();
        store.save();
        for (int i = 0; i < 3; ++i) {
            Package p;
            for (int k = 0; k < 2; ++k) {
                PackagePhoto photo;
                photo.bytes = fakeJpeg(i * 10 + k, 4096);
                p.reports[0].sites[0].photos.push_back(photo);
                photoBytes[QStringLiteral("photos/%1/%2.jpg").arg(p.reports[0].id, photo.id)] = photo.bytes;
            }
            packages << writePackage(inbox(), QStringLiteral("p%1.saku").arg(i), p.bytes());
        }
    }
};

// The child's work. Each report is announced on `out` once its commit has
// returned, that is once it is saved.
[[noreturn]] void work(const Fixture& f, const QString& root, int out) {
    const auto say = [out](const QString& line) {
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        if (::write(out, bytes.constData(), size_t(bytes.size())) < 0) _exit(3);
    };
    const auto import = [&](Store& store, const QString& path) {
        for (Importer::Result& r : Importer(store).inspect(path)) {
            if (!r.report) continue;
            const QString id = r.report->id;
            Importer(store).commit(std::move(*r.report));
            say(QStringLiteral("imported ") + id);
        }
    };
    try {
        Store store;
        store.load(root);
        import(store, f.packages[0]);
        import(store, f.packages[1]);
        const QString archive = backup(store);
        restore(store, archive);
        import(store, f.packages[2]);
        store.data.laborMinutesPerDay = 450;
        store.log(QStringLiteral("設定変更"), QStringLiteral("1人工基準時間"));
        store.save();
    } catch (const std::exception& e) {
        say(QStringLiteral("failed ") + QString::fromUtf8(e.what()));
        _exit(2);
    }
    say(QStringLiteral("points %1").arg(hookCalls));
    say(QStringLiteral("done"));
    _exit(0);
}

struct ChildRun {
    QStringList lines;
    bool killed = false;
};

void countAndMaybeDie(const char*) {
    if (++hookCalls == killAt) ::raise(SIGKILL);
}

// Runs the work on a copy of the start folder at `root`; stops it at the
// `stopAt`-th write, sync or rename (0: never) or after `delay`.
ChildRun runChild(const Fixture& f, const QString& root, int stopAt, std::chrono::microseconds delay) {
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    for (QDirIterator it(f.start(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString from = it.next();
        const QString to = root + QLatin1Char('/') + QDir(f.start()).relativeFilePath(from);
        if (QFileInfo(from).isDir())
            QDir().mkpath(to);
        else
            QFile::copy(from, to);
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        hookCalls = 0;
        killAt = stopAt;
        setFileFaultHook(countAndMaybeDie);
        setRestoreFaultHook(countAndMaybeDie);
        work(f, root, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
    }
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildRun run;
    run.killed = WIFSIGNALED(status);
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty()) run.lines << QString::fromUtf8(line);
    return run;
}

// The checks after a stop. Returns false (with failures added) when one fails.
bool consistent(const Fixture& f, const QString& root, const ChildRun& run) {
    Store store;
    try {
        store.load(root);
    } catch (const Error& e) {
        ADD_FAILURE() << "the data folder does not load: " << e.message().toStdString();
        return false;
    }
    bool ok = true;
    if (QFileInfo::exists(store.file() + ".broken")) {
        ADD_FAILURE() << "the data file was set aside";
        ok = false;
    }
    std::set<QString> stored;
    for (const Report& r : store.data.reports) stored.insert(r.id);
    for (const QString& line : run.lines) {
        if (!line.startsWith("imported ")) continue;
        if (!stored.count(line.mid(9))) {
            ADD_FAILURE() << "imported report lost: " << line.toStdString();
            ok = false;
        }
    }
    // Photos under their real names hold exactly the package's bytes.
    for (QDirIterator it(store.photos(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) continue;
        const QString rel = QStringLiteral("photos/") + QDir(store.photos()).relativeFilePath(path);
        const auto expected = f.photoBytes.find(rel);
        if (expected == f.photoBytes.end() || readFile(path) != expected->second) {
            ADD_FAILURE() << "photo file not as written: " << rel.toStdString();
            ok = false;
        }
    }
    // Archives under their real names are complete.
    for (const QString& archive : availableBackups(store)) {
        if (!archive.endsWith(QLatin1String(kBackupSuffix))) continue;
        int code = 0;
        zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        const bool complete =
            za && zip_name_locate(za, "manifest.json", 0) >= 0 && zip_name_locate(za, "data.json", 0) >= 0;
        if (za) zip_discard(za);
        if (!complete) {
            ADD_FAILURE() << "incomplete backup: " << archive.toStdString();
            ok = false;
        }
    }
    return ok;
}

}  // namespace

TEST(CrashConsistency, StoppedAtAnyPointNothingIsLost) {
    Fixture f;
    const QString root = f.tmp.filePath("run");

    // A full run finishes and says how many stop points it passed.
    const auto begin = std::chrono::steady_clock::now();
    const ChildRun full = runChild(f, root, 0, {});
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    ASSERT_FALSE(full.killed);
    ASSERT_FALSE(full.lines.isEmpty());
    ASSERT_EQ(full.lines.back(), "done") << full.lines.join('\n').toStdString();
    ASSERT_EQ(full.lines.filter("imported ").size(), 3);
    const QStringList counted = full.lines.filter("points ");
    ASSERT_EQ(counted.size(), 1);
    const int points = counted[0].mid(7).toInt();
    ASSERT_GT(points, 10);
    ASSERT_TRUE(consistent(f, root, full));

    int tried = 0, held = 0;
    // Stopped at every write, sync and rename of the data file and at every
    // rename of a restore's swap.
    for (int stopAt = 1; stopAt <= points; ++stopAt) {
        SCOPED_TRACE(stopAt);
        const ChildRun run = runChild(f, root, stopAt, {});
        EXPECT_TRUE(run.killed);
        ++tried;
        if (consistent(f, root, run)) ++held;
    }
    // Stopped at random moments (the same moments on every run of the test).
    std::mt19937 random(20240503);
    std::uniform_int_distribution<int64_t> moment(0, duration.count());
    for (int i = 0; i < 24; ++i) {
        const std::chrono::microseconds delay(moment(random) + 1);
        SCOPED_TRACE(delay.count());
        const ChildRun run = runChild(f, root, 0, delay);
        ++tried;
        if (consistent(f, root, run)) ++held;
    }
    std::printf("crash consistency: %d stops tried, %d held (%d at write/sync/rename points)\n", tried, held, points);
    EXPECT_EQ(held, tried);
}

// The host program: its side of the file-open channel, one running program
// per user and data directory, and the installable package.

#include "app_delegate.h"
#include "core/models.h"
#include "main_window.h"
#include "package_builder.h"
#include "single_instance.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace saku {
namespace {

using host::AppDelegate;
using host::SingleInstance;

// What reached the application's end of a channel.
struct AppSide {
    // Calls in the order they arrived, method name first and argument second. The tests compare
    // the count as well as the content, so a request delivered twice shows up as a second entry.
    QList<QPair<QString, QVariant>> received;
    void attach(MethodChannel& channel) {
        // The handler keeps a pointer to this object, so an AppSide has to stay in place and alive
        // for as long as the channel may still deliver to it.
        channel.setApplicationHandler([this](const QString& method, const QVariant& argument) {
            received.append({method, argument});
            return MethodReply::none();
        });
    }
};

MethodReply sendReady(MethodChannel& channel) {
    // Starts as a failure, so a callback that never runs reads as "no answer" and cannot pass for
    // success.
    MethodReply reply = MethodReply::failure(QStringLiteral("no answer"));
    channel.sendToHost(QStringLiteral("ready"), {}, [&](const MethodReply& r) { reply = r; });
    // The callback writes into a local variable, so the event loop has to run before the return,
    // while that variable still exists.
    test::settle();
    return reply;
}

TEST(HostChannel, OpenRequestsKeepOnlyPackagesInTheirOrder) {
    struct Case {
        const char* name;
        QStringList opened;
        QStringList sent;
    };
    // The last suffix decides, in any letter case: "A.Saku" is kept, "a.saku.txt" ends in txt and
    // is dropped, and "/d/saku" has no suffix at all.
    const std::vector<Case> cases = {
        {"package and note", {"/d/a.SAKU", "/d/notes.txt"}, {"/d/a.SAKU"}},
        {"order kept", {"/d/b.saku", "/d/x.json", "/d/A.Saku"}, {"/d/b.saku", "/d/A.Saku"}},
        {"only a note", {"/d/notes.txt"}, {}},
        {"suffix inside the name", {"/d/a.saku.txt", "/d/saku"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MethodChannel channel(QStringLiteral("test"));
        AppSide app;
        app.attach(channel);
        AppDelegate delegate;
        // The channel is configured before the files are opened here. In that order openFiles
        // sends straight away without waiting for "ready"; files opened before the configuration
        // are stored as pending instead.
        delegate.configureFileChannel(channel);
        EXPECT_TRUE(delegate.openFiles(c.opened));
        test::settle();
        // Sent at once, also when nothing was kept.
        ASSERT_EQ(app.received.size(), 1);
        EXPECT_EQ(app.received[0].first, QStringLiteral("openFiles"));
        // For the cases without a package this is an empty list: the application still gets the
        // call, just with no paths in it.
        EXPECT_EQ(app.received[0].second.toStringList(), c.sent);
        EXPECT_TRUE(delegate.pendingFiles().isEmpty());
    }
}

TEST(HostChannel, FilesBeforeTheChannelWaitForReadyAndAreSentOnce) {
    AppDelegate delegate;
    delegate.openFiles({QStringLiteral("/p/1.saku"), QStringLiteral("/p/readme.md")});
    delegate.openFiles({QStringLiteral("/p/2.SAKU")});
    // Filtering happens when the files are opened, not when they are sent: readme.md is already
    // gone here, and the second call was appended to the first.
    EXPECT_EQ(delegate.pendingFiles(), (QStringList{"/p/1.saku", "/p/2.SAKU"}));

    MethodChannel channel(QStringLiteral("test"));
    AppSide app;
    app.attach(channel);
    delegate.configureFileChannel(channel);
    test::settle();
    EXPECT_TRUE(app.received.isEmpty()) << "nothing is sent before the application is ready";

    const MethodReply first = sendReady(channel);
    EXPECT_TRUE(first.ok());
    // The answer to "ready" carries no value. The waiting files travel in a separate openFiles
    // call, which the next lines look at.
    EXPECT_FALSE(first.value.isValid());
    ASSERT_EQ(app.received.size(), 1);
    // The two earlier open requests arrive joined in one call, in the order in which they were
    // made.
    EXPECT_EQ(app.received[0].second.toStringList(), (QStringList{"/p/1.saku", "/p/2.SAKU"}));
    EXPECT_TRUE(delegate.pendingFiles().isEmpty());

    // A second "ready" finds nothing pending and sends nothing.
    const MethodReply second = sendReady(channel);
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(app.received.size(), 1);
}

TEST(HostChannel, ReadyWithNothingPendingSendsNothing) {
    MethodChannel channel(QStringLiteral("test"));
    AppSide app;
    app.attach(channel);
    AppDelegate delegate;
    delegate.configureFileChannel(channel);
    EXPECT_TRUE(sendReady(channel).ok());
    // This differs from openFiles, which sends even an empty list: "ready" on an empty queue is
    // answered with success but causes no call to the application.
    EXPECT_TRUE(app.received.isEmpty());
}

TEST(HostChannel, OtherMethodsAreNotImplemented) {
    MethodChannel channel(QStringLiteral("test"));
    AppDelegate delegate;
    delegate.configureFileChannel(channel);
    MethodReply reply;
    // openFiles is a call from the host to the application. Sent in the opposite direction it must
    // be answered as not implemented, not treated as a request to open files.
    channel.sendToHost(QStringLiteral("openFiles"), QStringList{"/a.saku"}, [&](const MethodReply& r) { reply = r; });
    test::settle();
    EXPECT_EQ(reply.status, MethodReply::Status::notImplemented);
}

TEST(HostChannel, FirstConfigurationWins) {
    MethodChannel first(QStringLiteral("first"));
    MethodChannel second(QStringLiteral("second"));
    AppSide app1, app2;
    app1.attach(first);
    app2.attach(second);
    AppDelegate delegate;
    delegate.configureFileChannel(first);
    // The second call has to leave everything as it was: the delegate keeps the first channel and
    // puts no handler on the second, so files cannot reach two applications.
    delegate.configureFileChannel(second);
    EXPECT_EQ(delegate.channel(), &first);
    EXPECT_FALSE(second.hasHostHandler());
    delegate.openFiles({QStringLiteral("/x.saku")});
    test::settle();
    EXPECT_EQ(app1.received.size(), 1);
    EXPECT_TRUE(app2.received.isEmpty());
}

TEST(HostChannel, ReadyAfterTheDelegateIsGoneStillAnswers) {
    MethodChannel channel(QStringLiteral("test"));
    AppSide app;
    app.attach(channel);
    {
        // The delegate lives only in this block. Its handler has to leave the channel together
        // with it, otherwise the "ready" below would call into a destroyed object. The pending
        // file is dropped with the delegate.
        AppDelegate delegate;
        delegate.openFiles({QStringLiteral("/late.saku")});
        delegate.configureFileChannel(channel);
    }
    const MethodReply reply = sendReady(channel);
    // No receiver is left behind; the application's "ready" goes nowhere.
    EXPECT_EQ(reply.status, MethodReply::Status::missingReceiver);
    EXPECT_TRUE(app.received.isEmpty());
}

TEST(HostChannel, OpenFilesBeforeTheApplicationHandlerIsDeliveredOnceItExists) {
    MethodChannel channel(QStringLiteral("test"));
    AppDelegate delegate;
    delegate.configureFileChannel(channel);
    delegate.openFiles({QStringLiteral("/early.saku")});
    test::settle();
    // Without an application handler the channel itself holds the call. The delegate has already
    // passed it on, so this is a different wait from the delegate's pending files.
    EXPECT_EQ(channel.heldCount(), 1);
    AppSide app;
    app.attach(channel);
    test::settle();
    ASSERT_EQ(app.received.size(), 1);
    EXPECT_EQ(app.received[0].second.toStringList(), QStringList{"/early.saku"});
    // A further round of the event loop gives a repeated delivery the chance to show itself before
    // the count is checked again.
    test::settle();
    EXPECT_EQ(app.received.size(), 1) << "delivered once";
    EXPECT_EQ(channel.heldCount(), 0);
}

// ---- one running program per user and data directory ----

// A socket bound at `path` that nobody listens on yet; -1 when it fails.
int boundSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The path needs room for its closing zero byte: with the 108 bytes of sun_path on Linux, 107
    // is the longest that fits. The zeroed addr supplies that byte, since memcpy copies the
    // characters alone.
    if (size_t(native.size()) >= sizeof(addr.sun_path)) return -1;
    memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // bind creates the socket file, and closing the descriptor does not remove it. The test of a
    // dead program's socket relies on this.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs the event loop until `done` holds or `ms` have passed.
bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the first wait, so one that already holds costs no time. The
    // short sleep in each round keeps the loop from using a whole processor while other threads or
    // programs work.
    while (!done() && timer.elapsed() < ms) {
        test::settle();
        QThread::msleep(5);
    }
    // Asked once more after the loop, so a condition that came true in the last round before the
    // time ran out still counts.
    return done();
}

// The start of a later program, on its own thread, while this one's event
// loop serves the listener.
bool handOverFromAnotherStart(const QString& name, const QStringList& paths) {
    // A plain bool is enough: the thread writes it and this function reads it only after join.
    // Only `finished` is read while the thread runs, so that one is atomic.
    bool taken = false;
    std::atomic<bool> finished = false;
    std::thread start([&] {
        SingleInstance later(name);
        taken = later.handOver(paths, 2000, 10000);
        finished = true;
    });
    // Joining right away would block the thread whose event loop has to answer the hand-over, and
    // both sides would wait until the time limit. The loop therefore runs until the other thread
    // reports its end.
    pumpUntil([&] { return finished.load(); }, 20000);
    start.join();
    return taken;
}

// Sockets go into a private runtime folder, as a desktop session gives one.
class SocketTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;  // created for the owner only
    // Must stay below `runtime`, because members are initialised in order and this one uses its
    // path. On destruction the variable is restored before the folder is removed. Socket names
    // have to be computed while this guard is alive.
    test::EnvGuard runtimeDir{"XDG_RUNTIME_DIR", runtime.path().toUtf8().constData()};
};

TEST_F(SocketTest, NameDependsOnTheDataDirectoryWhicheverWayItIsReached) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("real/data")));
    ASSERT_TRUE(QFile::link(tmp.filePath("real"), tmp.filePath("link")));
    const QString data = tmp.filePath("real/data");
    // The folder "x" in the dot-dot case does not exist, so ".." has to be resolved in the text of
    // the path. In the last case the end of the path does not exist yet, and the link before it
    // must still be followed.
    const struct {
        QString way;
        QString folder;  // the same folder as `same` names
        QString same;
    } cases[] = {
        {"trailing slash", data, data + "/"},
        {"dot-dot", data, tmp.filePath("real/x/../data")},
        {"through a link", data, tmp.filePath("link/data")},
        {"not yet made, through a link", tmp.filePath("real/data/new/deeper"), tmp.filePath("link/data/new/deeper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way.toStdString());
        EXPECT_EQ(SingleInstance::serverName(c.same), SingleInstance::serverName(c.folder));
    }
    const QString name = SingleInstance::serverName(data);
    // Different data directories need different names, otherwise a start for one of them would
    // hand its files to the program that runs on the other.
    EXPECT_NE(name, SingleInstance::serverName(tmp.filePath("real/other")));
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QStringLiteral("tarvo_saku_manager-")));
}

TEST(SocketFolder, OnlyTheUserCanEnterIt) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString cache = tmp.filePath("cache");
    const QString own = cache + "/tarvo_saku_manager";
    test::EnvGuard cacheHome("XDG_CACHE_HOME", cache.toUtf8().constData());
    // Makes the folder and then sets its mode with chmod, because the mode given by mkpath depends
    // on the process's umask and would vary between machines.
    const auto folder = [&](const char* name, mode_t mode) {
        const QString path = tmp.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const struct {
        const char* what;
        // A function instead of a ready path, so that the folder is made only when its case runs,
        // after the cache folder has been emptied.
        std::function<QString()> runtime;  // the session's runtime folder; empty: none
        QString expected;
        bool needsRoot;
    } cases[] = {
        {"the session's runtime folder", [&] { return folder("run-private", 0700); }, tmp.filePath("run-private"),
         false},
        {"no runtime folder: our own", [] { return QString(); }, own, false},
        {"our own, left open to others, is closed",
         [&] {
             folder("cache/tarvo_saku_manager", 0755);
             return QString();
         },
         own, false},
        {"a runtime folder open to others", [&] { return folder("run-open", 0777); }, own, false},
        {"a runtime folder of another user",
         [&] {
             // chown needs root, which is why this case carries needsRoot. Mode 0700 leaves the
             // owner as the one thing that is wrong with the folder.
             const QString path = folder("run-foreign", 0700);
             EXPECT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
             return path;
         },
         own, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::getuid() != 0) continue;  // a folder of another user needs root to make
        // A folder made by an earlier case would hide whether this one creates it correctly. This
        // has to come before c.runtime(), since one case prepares its folder inside the cache.
        QDir(cache).removeRecursively();
        const QString runtime = c.runtime();
        // A null value stands for a session without a runtime folder; the path of the case is set
        // otherwise. The guard ends with each round, so no case sees the variable of the one
        // before.
        test::EnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime.isEmpty() ? nullptr : runtime.toUtf8().constData());

        const QString name = SingleInstance::serverName(QStringLiteral("/data/one"));
        ASSERT_FALSE(name.isEmpty());
        const QString dir = QFileInfo(name).path();
        EXPECT_EQ(dir, SingleInstance::socketFolder());
        EXPECT_EQ(dir, c.expected);
        struct stat st {};
        // lstat does not follow links, so a symbolic link in the folder's place fails the
        // directory check below even if it points at a proper directory.
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        // The mask picks the rights of group and others: 0700 & 077 is 0 and passes, while 0755 &
        // 077 is 055 and fails.
        EXPECT_EQ(st.st_mode & 077, 0u) << "mode " << std::oct << (st.st_mode & 0777);
    }
}

TEST_F(SocketTest, NoRunningProgramMeansNoHandOver) {
    // The random part of the path gives a name that no other program can be listening on, whatever
    // else runs on the machine.
    SingleInstance instance(SingleInstance::serverName(QDir::tempPath() + QStringLiteral("/none-") + test::uuid()));
    EXPECT_FALSE(instance.handOver({QStringLiteral("a.saku")}, 200, 200));
}

TEST_F(SocketTest, SocketLeftByADeadProgramIsTakenOver) {
    const QString name = SingleInstance::serverName(QStringLiteral("/stale/") + test::uuid());
    // A bound socket whose owner is gone: the file stays, nobody listens.
    const int fd = boundSocket(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Checks the starting point: the file must still be there after the close, or the listen below
    // would succeed without having taken anything over.
    ASSERT_TRUE(QFileInfo::exists(name));

    SingleInstance instance(name);
    EXPECT_TRUE(instance.listen());

    // A live one is not taken from its owner.
    SingleInstance second(name);
    // The socket file exists in this case too, so its presence alone cannot decide: what counts is
    // whether somebody still listens behind it.
    EXPECT_FALSE(second.listen());
}

TEST_F(SocketTest, AListenerThatDoesNotAnswerAsThisProgramNeverTakesTheStart) {
    enum class Answer { never, wrongly, closes };
    const struct {
        const char* what;
        Answer answer;
    } cases[] = {
        {"never answers", Answer::never}, {"answers wrongly", Answer::wrongly}, {"closes at once", Answer::closes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = SingleInstance::serverName(QStringLiteral("/other/") + test::uuid());
        const int fd = boundSocket(name);
        ASSERT_GE(fd, 0);
        // The socket listens before the thread starts, so the connection of handOver can queue up
        // even if the thread has not reached accept yet.
        ASSERT_EQ(::listen(fd, 4), 0);
        std::thread other([fd, answer = c.answer] {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            if (answer == Answer::wrongly) {
                (void)!::read(client, buffer, sizeof buffer);
                (void)!::write(client, "N", 1);
            } else if (answer == Answer::never) {
                // Reads and discards until the other side hangs up. The thread thus ends when
                // handOver gives up, and its silence lasts for the whole wait.
                while (::read(client, buffer, sizeof buffer) > 0) {}
            }
            ::close(client);
        });
        QElapsedTimer timer;
        timer.start();
        SingleInstance start(name);
        // The start goes on by itself: nothing was taken.
        EXPECT_FALSE(start.handOver({QStringLiteral("/p/a.saku")}, 1000, 1000));
        // The two limits of 1000 ms add up to 2000, so 5000 leaves room for a slow machine and
        // still catches a start that hangs.
        EXPECT_LT(timer.elapsed(), 5000);
        ::shutdown(fd, SHUT_RDWR);
        // The shutdown above wakes accept in case no connection ever came, so this join cannot
        // wait forever. The descriptor is closed only afterwards, when the thread no longer uses
        // it.
        other.join();
        ::close(fd);
    }
}

TEST_F(SocketTest, FilesGoOnlyToAProgramOfThisUser) {
    if (::getuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
    const QString name = runtime.filePath(QStringLiteral("someone-else"));
    // Bound before the fork, while still root: the other user could not create a file in the
    // private runtime folder. The child inherits the descriptor and listens on it.
    const int fd = boundSocket(name);
    ASSERT_GE(fd, 0);
    // Through this pipe the child reports that it listens, so the hand-over is not tried too early
    // and refused merely for lack of a listener.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user listens on the name and would take any files.
        ::alarm(20);
        // The group goes first, since after setuid the process may no longer change it. Both come
        // before listen, because Linux records the credentials that a connecting client sees at
        // the moment of listening.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        const int client = ::accept(fd, nullptr, nullptr);
        char buffer[64];
        // Receiving even one byte leads to exit status 1, while a connection closed without data
        // leads to 0. Connecting is therefore allowed; sending the paths is not. _exit keeps the
        // child from running the test program's own cleanup.
        if (client >= 0 && ::read(client, buffer, sizeof buffer) > 0) {
            (void)!::write(client, "\x06", 1);
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fd);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    SingleInstance start(name);
    EXPECT_FALSE(start.handOver({QStringLiteral("/secret/a.saku")}, 2000, 2000));
    int status = 0;
    // The alarm in the child bounds this wait: if nobody ever connects, the signal ends the child
    // after 20 seconds and the WIFEXITED check below fails.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user was given the paths";
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SocketTest, RefusesForeignMessages) {
    const QString name = SingleInstance::serverName(QStringLiteral("/foreign/") + test::uuid());
    SingleInstance instance(name);
    ASSERT_TRUE(instance.listen());
    int received = 0;
    QObject::connect(&instance, &SingleInstance::filesReceived, [&] { ++received; });
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(1000));
    QByteArray junk(64, 'x');
    // The header is a big-endian length: 0x40 is 64, exactly the number of x bytes. The frame is
    // complete and well-sized, so it can be refused only for its content.
    junk.prepend(QByteArray("\x00\x00\x00\x40", 4));
    socket.write(junk);
    socket.flush();
    // A signal that must not come cannot be waited for, so the loop runs for a fixed half second
    // and the count is read afterwards.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500) test::settle();
    EXPECT_EQ(received, 0);
}

// A frame header announcing `size` bytes of message.
QByteArray frameHeader(quint32 size) {
    QByteArray header;
    // QDataStream writes integers big-endian by default, so 1000 becomes the four bytes 00 00 03
    // E8.
    QDataStream out(&header, QIODevice::WriteOnly);
    out << size;
    return header;
}

TEST_F(SocketTest, UnfinishedHandOversAreClosedAfterTheTimeLimit) {
    const QString name = SingleInstance::serverName(QStringLiteral("/slow/") + test::uuid());
    SingleInstance instance(name);
    // Set before listening, so the short limit applies to every connection of this test.
    instance.setTimeLimit(200);
    ASSERT_TRUE(instance.listen());
    int received = 0;
    QObject::connect(&instance, &SingleInstance::filesReceived, [&] { ++received; });
    QLocalSocket silent, unfinished;
    silent.connectToServer(name);
    unfinished.connectToServer(name);
    ASSERT_TRUE(silent.waitForConnected(1000) && unfinished.waitForConnected(1000));
    // Only 10 of the 1000 announced bytes are sent, so this frame stays incomplete, while the
    // other socket sends nothing at all. Both kinds of waiting must run into the limit.
    unfinished.write(frameHeader(1000) + QByteArray(10, 'x'));
    // Both connections must have been accepted first, otherwise the count of zero further down
    // could also mean that they had not arrived yet.
    ASSERT_TRUE(pumpUntil([&] { return instance.openConnections() == 2; }, 2000));

    EXPECT_TRUE(pumpUntil([&] {
        return silent.state() == QLocalSocket::UnconnectedState && unfinished.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_EQ(instance.openConnections(), 0);
    EXPECT_EQ(received, 0);

    // A hand-over in time still arrives.
    EXPECT_TRUE(handOverFromAnotherStart(name, {QStringLiteral("/p/a.saku")}));
    EXPECT_EQ(received, 1);
}

TEST_F(SocketTest, HandOversAreCappedInNumberAndSize) {
    const QString name = SingleInstance::serverName(QStringLiteral("/flood/") + test::uuid());
    SingleInstance instance(name);
    instance.setTimeLimit(600000);  // what closes them here is the cap, not the time
    ASSERT_TRUE(instance.listen());
    const auto connected = [&name] {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(name);
        EXPECT_TRUE(socket->waitForConnected(1000));
        return socket;
    };
    const auto closed = [](const std::unique_ptr<QLocalSocket>& s) {
        return s->state() == QLocalSocket::UnconnectedState;
    };

    // A frame larger than the most files need is refused at once.
    auto oversized = connected();
    // Only the header is sent, so the refusal has to rest on the announced size, before any of the
    // message is collected.
    oversized->write(frameHeader(quint32(SingleInstance::maxMessageBytes + 1)));
    EXPECT_TRUE(pumpUntil([&] { return closed(oversized); }));

    // Connections beyond the cap are closed at once.
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < SingleInstance::maxConnections + 3; ++i) {
        flood.push_back(connected());
        // The unfinished frame keeps each accepted connection open, so it goes on occupying its
        // place.
        flood.back()->write(frameHeader(1000) + QByteArray(10, 'x'));
        // Waits for each connection to be dealt with before the next is made. The expected count
        // grows with i and then stays at the cap, where the last three connections no longer raise
        // it.
        pumpUntil([&] { return instance.openConnections() == std::min(i + 1, SingleInstance::maxConnections); }, 2000);
    }
    EXPECT_TRUE(pumpUntil([&] { return std::count_if(flood.begin(), flood.end(), closed) == 3; }));
    EXPECT_EQ(instance.openConnections(), SingleInstance::maxConnections);
    flood.clear();
    // The places must be free again before the next part, or its connections could be refused for
    // their number instead of their bytes.
    EXPECT_TRUE(pumpUntil([&] { return instance.openConnections() == 0; }));

    // Unfinished frames together may hold only so many bytes.
    const qint64 almost = SingleInstance::maxMessageBytes - 100;
    // Announces the largest allowed size but leaves out 100 bytes, so each frame is acceptable by
    // itself and never complete. Two of them fit within the common limit and the third goes beyond
    // it.
    const QByteArray big = frameHeader(quint32(SingleInstance::maxMessageBytes)) + QByteArray(almost, 'x');
    std::vector<std::unique_ptr<QLocalSocket>> heavy;
    for (int i = 0; i < 3; ++i) {
        heavy.push_back(connected());
        heavy.back()->write(big);
        // The third connection may be closed while its data is still being written, so a closed
        // socket ends the wait as well as an empty write buffer.
        pumpUntil([&] { return heavy.back()->bytesToWrite() == 0 || closed(heavy.back()); });
    }
    EXPECT_TRUE(pumpUntil([&] { return closed(heavy[2]); }));
    EXPECT_FALSE(closed(heavy[0]));
    EXPECT_FALSE(closed(heavy[1]));
}

TEST_F(SocketTest, AHandOverOfMoreFilesThanOneImportTakesIsRefused) {
    const QString name = SingleInstance::serverName(QStringLiteral("/many/") + test::uuid());
    SingleInstance instance(name);
    ASSERT_TRUE(instance.listen());
    QList<QStringList> received;
    QList<qsizetype> refused;
    QObject::connect(&instance, &SingleInstance::filesReceived, [&](const QStringList& p) { received.append(p); });
    QObject::connect(&instance, &SingleInstance::tooManyFiles, [&](qsizetype n) { refused.append(n); });
    const auto paths = [](int count, int length) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            const QString number = QStringLiteral("/%1").arg(i);
            // Fills up to exactly `length` characters: for i = 7 and length 40 that is "/7", 33
            // letters a and ".saku", 2 + 33 + 5. The number in front keeps the paths distinct.
            // `length` must leave room for the number and the suffix.
            list << number + QString(length - number.size() - 5, QLatin1Char('a')) + QStringLiteral(".saku");
        }
        return list;
    };
    // The second case ties the limits together: the largest number of files with the longest paths
    // must still fit into one message, so raising either limit may require raising
    // maxMessageBytes.
    const struct {
        const char* what;
        int count;
        int length;
        bool refused;
    } cases[] = {
        {"as many as one import takes", SingleInstance::maxFiles, 40, false},
        {"as many, with the longest paths", SingleInstance::maxFiles, int(SingleInstance::maxPathChars), false},
        {"one more", SingleInstance::maxFiles + 1, 40, true},
        {"twelve thousand", 12000, 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One listener serves all cases, so what the previous case recorded has to be cleared
        // first.
        received.clear();
        refused.clear();
        // Taken either way: the window says why nothing is imported.
        EXPECT_TRUE(handOverFromAnotherStart(name, paths(c.count, c.length)));
        if (c.refused) {
            EXPECT_TRUE(received.isEmpty());
            // The refusal is reported once and carries the number of files, not their paths.
            EXPECT_EQ(refused, QList<qsizetype>{c.count});
        } else {
            EXPECT_EQ(received, QList<QStringList>{paths(c.count, c.length)});
            EXPECT_TRUE(refused.isEmpty());
        }
    }
}

TEST(HostWindow, SizePositionAndMaximisedStateAreKeptBetweenStarts) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Sends the settings to a temporary folder, so the user's own are neither read nor changed. It
    // affects only QSettings objects created later, so it must come before the first window.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    MethodChannel channel(QStringLiteral("test"));
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // One start: the window as restored is checked, then `leave` sets what
    // the next start finds, and the window is shown and closed.
    const auto start = [&](const std::function<void(host::MainWindow&)>& check,
                           const std::function<void(host::MainWindow&)>& leave) {
        // Declared before the window, which refers to it, and so destroyed after it. Each start
        // builds both anew, leaving the stored settings as the only link between one start and the
        // next.
        AppDelegate delegate;
        host::MainWindow window(delegate, channel);
        window.restoreWindowState();
        check(window);
        leave(window);
        window.show();
        test::settle();
        window.close();
        test::settle();
    };
    const auto geometry = [](int x, int y, int w, int h) {
        // Captures by value, because the returned function runs after this call has ended and its
        // parameters are gone.
        return [=](host::MainWindow& window) { window.setGeometry(x, y, w, h); };
    };
    start(
        [&](host::MainWindow& w) {
            EXPECT_EQ(w.size(), QSize(1200, 800).boundedTo(free.size())) << "the first start, within the screen";
        },
        geometry(40, 60, 900, 700));
    start(
        [&](host::MainWindow& w) {
            EXPECT_EQ(w.size(), QSize(900, 700).boundedTo(free.size()));
            EXPECT_TRUE(free.contains(w.geometry())) << "a size kept from a larger screen is fitted";
        },
        geometry(30, 20, 600, 400));
    start(
        [&](host::MainWindow& w) {
            // The size left behind was 600 by 400. Raised to the minimum in each direction it
            // becomes 640 by 480, and only then is it limited to the screen.
            EXPECT_EQ(w.size(), QSize(640, 480).expandedTo(QSize(600, 400)).boundedTo(free.size()))
                << "the minimum size holds";
        },
        geometry(30, 20, 700, 500));
    start(
        [&](host::MainWindow& w) {
            // Compared without boundedTo, so the screen used for the tests has to be large enough
            // for a 700 by 500 window at (30, 20).
            EXPECT_EQ(w.size(), QSize(700, 500)) << "a size that fits is kept";
            EXPECT_EQ(w.pos(), QPoint(30, 20));
        },
        [](host::MainWindow& w) { w.setWindowState(Qt::WindowMaximized); });
    AppDelegate delegate;
    host::MainWindow window(delegate, channel);
    window.restoreWindowState();
    window.show();
    test::settle();
    // The start before this one left the window maximised, and nothing here sets that state, so it
    // can only come from the settings.
    EXPECT_TRUE(window.isMaximized());
}

// ---- the real program ----

QString program() { return QStringLiteral(SAKU_BIN_DIR "/tarvo_saku_manager"); }

QProcessEnvironment programEnvironment(const QString& dataDir, const QString& home) {
    // Starts from the environment of this process, so the XDG_RUNTIME_DIR set by the test's guard
    // is passed on. The guard must therefore exist before this function is called.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAKU_MANAGER_DATA_DIR"), dataDir);
    // Lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    return env;
}

// Reports in the data file as the running program last saved it.
int storedReports(const QString& dataDir) {
    QFile file(QDir(dataDir).filePath(QStringLiteral("data.json")));
    // -1 means the file could not be opened. A file that does not parse as JSON gives an empty
    // object and so 0. Both are below the expected number, so a caller that polls simply tries
    // again.
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return int(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("reports")).toArray().size());
}

TEST(HostProgram, SecondStartHandsItsPackagesToTheRunningProgram) {
    QTemporaryDir home, work, runtime;
    ASSERT_TRUE(home.isValid() && work.isValid() && runtime.isValid());
    // The programs and this test find the socket in the same runtime folder.
    test::EnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData());
    const QString dataDir = work.filePath(QStringLiteral("data"));

    // A worker and a site the office already knows, so the import asks nothing.
    test::Package package;
    package.reports.push_back(test::PackageReport{});
    {
        // The block ends before the program is started, so the program finds these records on disk
        // when it loads and no second store is open on the folder.
        Store store;
        store.load(dataDir);
        Employee worker;
        worker.id = test::uuid();
        worker.name = package.name;
        worker.identities = {package.personId};
        store.data.employees.push_back(worker);
        Site site;
        site.id = test::uuid();
        site.name = QStringLiteral("本町ビル");
        store.data.sites.push_back(site);
        store.save();
    }
    test::Package other = package;
    // New ids for the package and its reports make this a different delivery. With the same ids it
    // would repeat the first package and the total would not reach four.
    other.packageId = test::uuid();
    for (test::PackageReport& r : other.reports) r.id = test::uuid();
    const QString first = test::writePackage(work.path(), QStringLiteral("one.saku"), package.bytes());
    const QString second = test::writePackage(work.path(), QStringLiteral("two.SAKU"), other.bytes());

    const QProcessEnvironment env = programEnvironment(dataDir, home.path());
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(program(), {});
    ASSERT_TRUE(running.waitForStarted(10000));

    // Wait until the running program listens for later starts.
    const QString name = SingleInstance::serverName(dataDir);
    QElapsedTimer timer;
    timer.start();
    bool listening = false;
    while (!listening && timer.elapsed() < 60000) {
        // A new socket for each try, dropped at the end of the round. It sends nothing, so the
        // running program sees only a connection that closes again.
        QLocalSocket probe;
        probe.connectToServer(name);
        listening = probe.waitForConnected(200);
        if (!listening) QThread::msleep(100);
    }
    ASSERT_TRUE(listening);

    QProcess later;
    later.setProcessEnvironment(env);
    // The running program has a different working folder, so "one.saku" is found only if the later
    // start makes the path absolute before handing it over.
    later.setWorkingDirectory(work.path());
    // Relative names are taken against the second start's folder.
    later.start(program(), {QStringLiteral("one.saku"), second});
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();

    // The later start ends once its files are taken, while the import goes on in the running
    // program. The result is therefore awaited in the data file.
    timer.restart();
    while (storedReports(dataDir) < 4 && timer.elapsed() < 60000) QThread::msleep(200);
    EXPECT_EQ(storedReports(dataDir), 4) << "both packages, two reports each";
    EXPECT_EQ(running.state(), QProcess::Running) << "the first program keeps running";

    running.terminate();
    // If the polite request to end is not followed in time, the program is killed, so it does not
    // outlive the test and its temporary folders.
    if (!running.waitForFinished(10000)) {
        running.kill();
        running.waitForFinished(5000);
    }
    Q_UNUSED(first);
}

// ---- the package ----

TEST(HostPackage, DebianPackageHoldsTheProgramAndItsDesktopIntegration) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess cpack;
    // cpack reads its configuration from the folder it runs in, so this must be the build folder.
    // The package itself is written to the temporary folder given with -B.
    cpack.setWorkingDirectory(QStringLiteral(SAKU_BUILD_DIR));
    cpack.start(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()});
    ASSERT_TRUE(cpack.waitForFinished(170000));
    ASSERT_EQ(cpack.exitCode(), 0) << cpack.readAllStandardError().toStdString()
                                   << cpack.readAllStandardOutput().toStdString();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Exactly one package is expected, so a build that splits the program into several packages
    // fails here before the first of them is inspected.
    ASSERT_EQ(debs.size(), 1);
    const QString deb = QDir(out.path()).filePath(debs.first());

    QProcess list;
    list.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_TRUE(list.waitForFinished(60000));
    // The listing names its paths with a leading "./", which is why the expected paths below begin
    // that way.
    const QString contents = QString::fromUtf8(list.readAllStandardOutput());
    for (const char* path :
         {"./usr/bin/tarvo_saku_manager", "./usr/bin/saku-cli", "./usr/lib/tarvo_saku_manager/libsaku_core.so",
          "./usr/lib/tarvo_saku_manager/libsaku_app.so", "./usr/share/applications/jp.sakumoru.manager.desktop",
          "./usr/share/mime/packages/jp.sakumoru.manager.xml",
          "./usr/share/icons/hicolor/scalable/apps/jp.sakumoru.manager.svg",
          "./usr/share/icons/hicolor/48x48/apps/jp.sakumoru.manager.png",
          "./usr/share/tarvo_saku_manager/assets/fonts/NotoSansJP-Regular.ttf"})
        EXPECT_TRUE(contents.contains(QString::fromUtf8(path))) << path;

    QProcess depends;
    depends.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_TRUE(depends.waitForFinished(60000));
    const QString fields = QString::fromUtf8(depends.readAllStandardOutput());
    // Looks for parts of the field, so version conditions and longer package names that begin the
    // same way are accepted.
    for (const char* dependency : {"libqt6widgets6", "libzip4", "qt6-qpa-plugins"})
        EXPECT_TRUE(fields.contains(QString::fromUtf8(dependency))) << dependency << " in " << fields.toStdString();
}

TEST(HostPackage, DesktopFileIsValid) {
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {QStringLiteral(SAKU_SOURCE_DIR "/packaging/linux/jp.sakumoru.manager.desktop")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // Warnings can be printed with exit code 0, so the output has to be empty too. The message of
    // the check above reads the output only when that check fails, so on success it is still
    // unread here.
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());
}

}  // namespace
}  // namespace saku

// The host program: its side of the file-open channel, one running program
// per user and data directory, and the installable package.

#include "app_delegate.h"
#include "file_channel.h"
#include "main_window.h"
#include "models.h"
#include "package_builder.h"
#include "single_instance.h"
#include "store.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace saku {
namespace {

using host::AppDelegate;
using host::SingleInstance;

// What reached the application's end of a channel.
struct AppSide {
    QList<QPair<QString, QVariant>> received;
    void attach(MethodChannel& channel) {
        channel.setApplicationHandler([this](const QString& method, const QVariant& argument) {
            received.append({method, argument});
            return MethodReply::none();
        });
    }
};

MethodReply sendReady(MethodChannel& channel) {
    MethodReply reply = MethodReply::failure(QStringLiteral("no answer"));
    channel.sendToHost(QStringLiteral("ready"), {}, [&](const MethodReply& r) { reply = r; });
    test::settle();
    return reply;
}

TEST(HostChannel, OpenRequestsKeepOnlyPackagesInTheirOrder) {
    struct Case {
        const char* name;
        QStringList opened;
        QStringList sent;
    };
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
        delegate.configureFileChannel(channel);
        EXPECT_TRUE(delegate.openFiles(c.opened));
        test::settle();
        // Sent at once, also when nothing was kept.
        ASSERT_EQ(app.received.size(), 1);
        EXPECT_EQ(app.received[0].first, QStringLiteral("openFiles"));
        EXPECT_EQ(app.received[0].second.toStringList(), c.sent);
        EXPECT_TRUE(delegate.pendingFiles().isEmpty());
    }
}

TEST(HostChannel, FilesBeforeTheChannelWaitForReadyAndAreSentOnce) {
    AppDelegate delegate;
    delegate.openFiles({QStringLiteral("/p/1.saku"), QStringLiteral("/p/readme.md")});
    delegate.openFiles({QStringLiteral("/p/2.SAKU")});
    EXPECT_EQ(delegate.pendingFiles(), (QStringList{"/p/1.saku", "/p/2.SAKU"}));

    MethodChannel channel(QStringLiteral("test"));
    AppSide app;
    app.attach(channel);
    delegate.configureFileChannel(channel);
    test::settle();
    EXPECT_TRUE(app.received.isEmpty()) << "nothing is sent before the application is ready";

    const MethodReply first = sendReady(channel);
    EXPECT_TRUE(first.ok());
    EXPECT_FALSE(first.value.isValid());
    ASSERT_EQ(app.received.size(), 1);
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
    EXPECT_TRUE(app.received.isEmpty());
}

TEST(HostChannel, OtherMethodsAreNotImplemented) {
    MethodChannel channel(QStringLiteral("test"));
    AppDelegate delegate;
    delegate.configureFileChannel(channel);
    MethodReply reply;
    channel.sendToHost(QStringLiteral("openFiles"), QStringList{"/a.saku"},
                       [&](const MethodReply& r) { reply = r; });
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
    EXPECT_EQ(channel.heldCount(), 1);
    AppSide app;
    app.attach(channel);
    test::settle();
    ASSERT_EQ(app.received.size(), 1);
    EXPECT_EQ(app.received[0].second.toStringList(), QStringList{"/early.saku"});
    test::settle();
    EXPECT_EQ(app.received.size(), 1) << "delivered once";
    EXPECT_EQ(channel.heldCount(), 0);
}

TEST(SingleInstance, NameDependsOnTheDataDirectory) {
    const QString a = SingleInstance::serverName(QStringLiteral("/data/one"));
    EXPECT_EQ(a, SingleInstance::serverName(QStringLiteral("/data/one/")));
    EXPECT_EQ(a, SingleInstance::serverName(QStringLiteral("/data/x/../one")));
    EXPECT_NE(a, SingleInstance::serverName(QStringLiteral("/data/two")));
    EXPECT_TRUE(a.startsWith(QStringLiteral("tarvo_saku_manager-")));
}

TEST(SingleInstance, NoRunningProgramMeansNoHandOver) {
    SingleInstance instance(SingleInstance::serverName(QDir::tempPath() + QStringLiteral("/none-") +
                                                       test::uuid()));
    EXPECT_FALSE(instance.handOver({QStringLiteral("a.saku")}, 200, 200));
}

TEST(SingleInstance, SocketLeftByADeadProgramIsTakenOver) {
    const QString name = SingleInstance::serverName(QStringLiteral("/stale/") + test::uuid());
    const QString path = QDir(QDir::tempPath()).filePath(name);
    // A bound socket whose owner is gone: the file stays, nobody listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    ASSERT_LT(size_t(native.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance instance(name);
    EXPECT_TRUE(instance.listen());

    // A live one is not taken from its owner.
    SingleInstance second(name);
    EXPECT_FALSE(second.listen());
}

TEST(SingleInstance, RefusesForeignMessages) {
    const QString name = SingleInstance::serverName(QStringLiteral("/foreign/") + test::uuid());
    SingleInstance instance(name);
    ASSERT_TRUE(instance.listen());
    int received = 0;
    QObject::connect(&instance, &SingleInstance::filesReceived, [&] { ++received; });
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(1000));
    QByteArray junk(64, 'x');
    junk.prepend(QByteArray("\x00\x00\x00\x40", 4));
    socket.write(junk);
    socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500) test::settle();
    EXPECT_EQ(received, 0);
}

TEST(HostWindow, SizePositionAndMaximisedStateAreKeptBetweenStarts) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    MethodChannel channel(QStringLiteral("test"));
    {
        AppDelegate delegate;
        host::MainWindow window(delegate, channel);
        window.restoreWindowState();
        EXPECT_EQ(window.size(), QSize(1200, 800)) << "the first start";
        window.setGeometry(40, 60, 900, 700);
        window.show();
        test::settle();
        window.close();
        test::settle();
    }
    {
        AppDelegate delegate;
        host::MainWindow window(delegate, channel);
        window.restoreWindowState();
        EXPECT_EQ(window.size(), QSize(900, 700));
        window.showMaximized();
        test::settle();
        window.close();
        test::settle();
    }
    AppDelegate delegate;
    host::MainWindow window(delegate, channel);
    window.restoreWindowState();
    window.show();
    test::settle();
    EXPECT_TRUE(window.isMaximized());
}

// ---- the real program ----

QString program() { return QStringLiteral(SAKU_BIN_DIR "/tarvo_saku_manager"); }

QProcessEnvironment programEnvironment(const QString& dataDir, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAKU_MANAGER_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    return env;
}

// Reports in the data file as the running program last saved it.
int storedReports(const QString& dataDir) {
    QFile file(QDir(dataDir).filePath(QStringLiteral("data.json")));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return int(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("reports")).toArray().size());
}

TEST(HostProgram, SecondStartHandsItsPackagesToTheRunningProgram) {
    QTemporaryDir home, work;
    ASSERT_TRUE(home.isValid() && work.isValid());
    const QString dataDir = work.filePath(QStringLiteral("data"));

    // A worker and a site the office already knows, so the import asks nothing.
    test::Package package;
    package.reports.push_back(test::PackageReport{});
    {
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
        QLocalSocket probe;
        probe.connectToServer(name);
        listening = probe.waitForConnected(200);
        if (!listening) QThread::msleep(100);
    }
    ASSERT_TRUE(listening);

    QProcess later;
    later.setProcessEnvironment(env);
    later.setWorkingDirectory(work.path());
    // Relative names are taken against the second start's folder.
    later.start(program(), {QStringLiteral("one.saku"), second});
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();

    timer.restart();
    while (storedReports(dataDir) < 4 && timer.elapsed() < 60000) QThread::msleep(200);
    EXPECT_EQ(storedReports(dataDir), 4) << "both packages, two reports each";
    EXPECT_EQ(running.state(), QProcess::Running) << "the first program keeps running";

    running.terminate();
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
    cpack.setWorkingDirectory(QStringLiteral(SAKU_BUILD_DIR));
    cpack.start(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                                          out.path()});
    ASSERT_TRUE(cpack.waitForFinished(170000));
    ASSERT_EQ(cpack.exitCode(), 0) << cpack.readAllStandardError().toStdString()
                                   << cpack.readAllStandardOutput().toStdString();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1);
    const QString deb = QDir(out.path()).filePath(debs.first());

    QProcess list;
    list.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QString contents = QString::fromUtf8(list.readAllStandardOutput());
    for (const char* path : {"./usr/bin/tarvo_saku_manager", "./usr/bin/saku-cli",
                             "./usr/lib/tarvo_saku_manager/libsaku_core.so",
                             "./usr/lib/tarvo_saku_manager/libsaku_app.so",
                             "./usr/share/applications/jp.sakumoru.manager.desktop",
                             "./usr/share/mime/packages/jp.sakumoru.manager.xml",
                             "./usr/share/icons/hicolor/scalable/apps/jp.sakumoru.manager.svg",
                             "./usr/share/icons/hicolor/48x48/apps/jp.sakumoru.manager.png",
                             "./usr/share/tarvo_saku_manager/assets/fonts/NotoSansJP-Regular.ttf"})
        EXPECT_TRUE(contents.contains(QString::fromUtf8(path))) << path;

    QProcess depends;
    depends.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_TRUE(depends.waitForFinished(60000));
    const QString fields = QString::fromUtf8(depends.readAllStandardOutput());
    for (const char* dependency : {"libqt6widgets6", "libzip4", "qt6-qpa-plugins"})
        EXPECT_TRUE(fields.contains(QString::fromUtf8(dependency))) << dependency << " in " << fields.toStdString();
}

TEST(HostPackage, DesktopFileIsValid) {
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {QStringLiteral(SAKU_SOURCE_DIR "/packaging/linux/jp.sakumoru.manager.desktop")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());
}

}  // namespace
}  // namespace saku

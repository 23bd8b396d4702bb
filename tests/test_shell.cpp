/*
 * Drives the main application window through its visible controls, key presses, drag events and
 * message channel, and checks what the user and the import flow get to see. Most window tests
 * share one fixture: it loads a store in a temporary folder, opens the window with scripted
 * dialogs, and records each list of paths handed to the import. Much of the window's work is
 * queued, so a test acts first, calls settle() to let the event loop run, and then looks at the
 * result. Tests that need the real dialogs put them back or build them directly, and register the
 * dialog's answer before making the call that blocks. The remaining tests cover the parts below
 * the window on their own: the message channel, the dialog registry, guarded actions, widget
 * helpers, icons and the data folder's lock.
 */
#include "platform/error.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <ostream>
#include <stdexcept>

using namespace saku;
using namespace saku::test;

namespace {

// Lets queued calls, deferred deletions and their follow-ups run.
void clickButton(QDialog* dialog, const char* objectName) {
    // The search covers the whole widget tree of the dialog. The assertion leaves just this helper
    // when the name is unknown; the caller carries on without a click.
    auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(objectName));
    ASSERT_NE(button, nullptr) << objectName;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A screen that remembers the keys it receives.
class KeyRecorder : public QWidget {
public:
    // Key codes in the order of arrival, so a test can tell a key that was consumed earlier from
    // one that got through.
    QList<int> keys;

protected:
    // Accepting the event stops Qt from passing the key on to the parent widgets.
    void keyPressEvent(QKeyEvent* event) override {
        keys.append(event->key());
        event->accept();
    }
};

// Fixture for tests that need the window. The window is given references or pointers to the other
// members, so those have to live longer than it does.
class ShellTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs without a
    // usable folder.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The data path lies inside the temporary folder, so each test gets its own data and
        // nothing is left behind after it.
        store.load(tmp.filePath(QStringLiteral("data")));
    }

    // The window goes first and the queued work runs afterwards, while store, channel and prompts
    // still exist. The locals of the test body are already gone at this point, so window callbacks
    // that captured them must not run any more.
    void TearDown() override {
        app.reset();
        settle();
    }

    // The window, shown at 1200 × 800 with scripted dialogs and a recording import flow.
    App& open(const QStringList& startupFiles = {}) {
        // The App has to exist before the dialogs can be replaced, because the registry belongs to
        // its shell. Startup files are handed over after the window is shown, so the replacements
        // below are in place in time.
        app = std::make_unique<App>(store, startupFiles, channel);
        shell().registry().replace<Prompts>(&prompts);
        // Takes the place of the real import flow. Each call adds one entry holding the whole list
        // of paths, so the size of imports counts hand-overs and not files.
        shell().setImportHandler([this](const QStringList& paths) { imports.append(paths); });
        app->resize(1200, 800);
        app->show();
        settle();
        return *app;
    }

    // Valid between the creation of app and its reset; before and after that there is no window to
    // dereference.
    Shell& shell() { return app->shell(); }
    template <typename T>
    T* find(const char* name) {
        // Returns null when no descendant has this name and type. Widgets on a page are replaced
        // when the page is rebuilt, so look them up again after a rebuild instead of keeping the
        // pointer.
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    QString pageTitle() { return find<QLabel>("pageTitle")->text(); }
    QLineEdit* searchField() { return find<QLineEdit>("searchField"); }

    QTemporaryDir tmp;
    // A null value means the variable is not set. Without this guard a value in the developer's
    // own environment would decide which page the window starts on.
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    EnvGuard noReviewQuery{"SAKU_MANAGER_REVIEW_SEARCH_QUERY", nullptr};
    Store store;
    // A channel of its own for each test, so messages held for a window that does not exist yet
    // cannot leak into another test.
    MethodChannel channel{QStringLiteral("test/files")};
    // The registry gets just the address of this object, so the fixture keeps ownership.
    ScriptedPrompts prompts;
    QList<QStringList> imports;
    // Declared last and therefore destroyed first, before the store, channel and prompts it works
    // with.
    std::unique_ptr<App> app;
};

}  // namespace

// ---- start-up ----

TEST(QtTexts, StandardButtonsAndFileDialogsSpeakJapanese) {
    // An assertion, because without the translations both checks below would fail and hide the
    // actual reason.
    ASSERT_TRUE(installJapaneseTranslations()) << "Qt's Japanese translations are not installed";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    // Compares against the English source text, so the exact wording of Qt's translation may
    // change without breaking the test.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// The paths do not exist on disk: the choice rests on the text of the argument alone. The suffix
// is compared without regard to case, and the accepted paths keep their spelling and order.
TEST(StartupFiles, KeepsOnlyPackagesInTheirOrder) {
    struct Case {
        QStringList arguments;
        QStringList expected;
    };
    // The third case has the suffix in the wrong places: in the middle of a name, without its dot,
    // and as the name of a folder. The last two cases show that the first argument is skipped and
    // that an empty list is accepted.
    const Case cases[] = {
        {{"prog", "/a/X.SAKU", "/a/b.txt", "-v"}, {"/a/X.SAKU"}},
        {{"prog", "/b/2.saku", "-v", "/a/1.Saku"}, {"/b/2.saku", "/a/1.Saku"}},
        {{"prog", "/a/report.saku.bak", "/a/saku", "/a/.saku/x"}, {}},
        {{"/opt/viewer.saku"}, {}},  // the program itself is no argument
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(startupFiles(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
}

// The value is a page index counted from 0, so "3" is people and "9" is settings.
TEST(ReviewPage, ParsesAndLimitsTheDestination) {
    struct Case {
        const char* value;
        Page page;
    };
    // Surrounding spaces are ignored, and 12 is past the end and lands on the last page. Text that
    // is no whole number gives home; this includes the twenty-digit value, which does not fit an
    // integer and so is not limited to settings as 12 is.
    const Case cases[] = {
        {"", Page::home},        {"abc", Page::home},   {"3", Page::people},
        {" 4 ", Page::calendar}, {"9", Page::settings}, {"12", Page::settings},
        {"-2", Page::home},      {"2.5", Page::home},   {"99999999999999999999", Page::home},
    };
    for (const Case& c : cases) EXPECT_EQ(reviewPage(c.value), c.page) << c.value;
}

TEST_F(ShellTest, ReviewPageChoosesTheFirstScreen) {
    struct Case {
        const char* value;  // nullptr: not set
        QString title;
    };
    const Case cases[] = {
        {"12", QStringLiteral("設定")},
        {"abc", QStringLiteral("ホーム")},
        {nullptr, QStringLiteral("ホーム")},
        {"8", QStringLiteral("バックアップ")},
    };
    for (const Case& c : cases) {
        // Has to be set before the App is constructed, which is when the first page is chosen.
        EnvGuard page("SAKU_MANAGER_REVIEW_PAGE", c.value);
        bool settingsBuilt = false;
        app = std::make_unique<App>(store, QStringList(), channel);
        // Installing a screen for the page that is showing builds it at once, while for other
        // pages the builder waits. The flag therefore tells whether settings is really the current
        // page, beyond what the title says.
        shell().setPage(Page::settings, [&](ShellContext&) {
            settingsBuilt = true;
            return new QWidget;
        });
        EXPECT_EQ(pageTitle(), c.title) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(settingsBuilt, c.title == QStringLiteral("設定"));
        // The builder above refers to settingsBuilt, which ends with this pass of the loop.
        // Resetting here also keeps two windows from sharing the channel while the next one is
        // constructed.
        app.reset();
    }
}

TEST_F(ShellTest, NewWindowStartsAtTheFirstOfTheCurrentMonth) {
    // The clock stands one second before midnight on 29 April, so both the day and the time of day
    // must be cut off to arrive at 1 April, 00:00.
    FixedNow now(DateTime::local(2025, 4, 29, 23, 59, 59));
    ShellState state = ShellState::initial();
    EXPECT_EQ(state.calendarMonth, DateTime::local(2025, 4, 1));
    EXPECT_EQ(state.selectedPage, Page::home);
    EXPECT_FALSE(state.dragging);
    EXPECT_TRUE(state.searchText.isEmpty());
}

// ---- the four ways in ----

TEST_F(ShellTest, ImportButtonHandsTheChosenFilesOn) {
    open();
    // The empty entry must be dropped, while the other two keep the order in which the dialog gave
    // them and are not sorted.
    prompts.onPickSakuFiles = [] { return QStringList{"/p/b.saku", "", "/p/a.saku"}; };
    QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
    EXPECT_TRUE(imports.isEmpty()) << "the import runs from the event loop";
    settle();
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0], (QStringList{"/p/b.saku", "/p/a.saku"}));

    imports.clear();
    prompts.onPickSakuFiles = [] { return QStringList(); };
    shell().pick();
    settle();
    EXPECT_TRUE(imports.isEmpty()) << "a cancelled dialog imports nothing";

    // An exception from the file dialog must end as a message with a fixed prefix and the error's
    // own text, with no import started.
    prompts.onPickSakuFiles = []() -> QStringList { throw Error(QStringLiteral("アクセスが拒否されました")); };
    shell().pick();
    settle();
    EXPECT_TRUE(imports.isEmpty());
    EXPECT_EQ(prompts.snacks, QStringList{QStringLiteral("ファイルを選択できませんでした: アクセスが拒否されました")});
}

// Sends the drag events straight to a child control. The window has to step in before the control
// handles them, or the search field would insert the paths itself.
TEST_F(ShellTest, DropOnAnyControlHandsOverAllPathsUnfiltered) {
    open();
    auto* overlay = find<QLabel>("dropOverlay");
    QMimeData mime;
    // The text file is part of the expected import as well. Command-line arguments are filtered by
    // suffix; dropped files are passed on as they are and left to the import to judge.
    mime.setUrls({QUrl::fromLocalFile("/d/notes.txt"), QUrl::fromLocalFile("/d/r.saku")});
    // Over the search field, which would otherwise take the paths as text.
    QWidget* target = searchField();

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the overlay and the dragging flag can be checked
    // without settling.
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(shell().state().dragging);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral(".sakuをここにドロップ"));
    // The overlay must cover the main area completely, not just the control under the pointer.
    EXPECT_EQ(overlay->geometry(), find<QWidget>("mainArea")->rect());

    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    EXPECT_FALSE(shell().state().dragging);
    EXPECT_FALSE(overlay->isVisible());

    // Starts the drag again after the leave, so the drop below has a dragging state to end.
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_FALSE(shell().state().dragging);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(searchField()->text().isEmpty());
    // The state is reset during the drop itself, but the import is queued and has to wait for the
    // event loop.
    settle();
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0], (QStringList{"/d/notes.txt", "/d/r.saku"}));
}

// A drag that carries text and no file URLs must change neither the state nor the overlay, so that
// text can still be dragged into the fields.
TEST_F(ShellTest, TextDragsAreLeftToTheControls) {
    open();
    QMimeData mime;
    mime.setText(QStringLiteral("現場A"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(find<QWidget>("bodyArea"), &enter);
    EXPECT_FALSE(shell().state().dragging);
    EXPECT_FALSE(find<QLabel>("dropOverlay")->isVisible());
}

TEST_F(ShellTest, StartupFilesAreImportedAfterTheFirstFrameThenReadyIsSent) {
    QStringList toHost;
    // The host answers ready by sending a file from inside its handler. That file must come second
    // in imports, after the one from the command line.
    channel.setHostHandler([&](const QString& method, const QVariant&) {
        toHost.append(method);
        // What the host had been asked to open meanwhile.
        channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/h/late.saku"});
        return MethodReply::none();
    });
    // Of the four arguments just /a/X.SAKU is left, so the window starts with one file to import.
    open(startupFiles({"prog", "/a/X.SAKU", "/a/b.txt", "-v"}));
    EXPECT_EQ(toHost, QStringList{"ready"});
    ASSERT_EQ(imports.size(), 2);
    EXPECT_EQ(imports[0], QStringList{"/a/X.SAKU"});
    EXPECT_EQ(imports[1], QStringList{"/h/late.saku"});
}

TEST_F(ShellTest, AfterReadyRunsAlsoWithoutAHost) {
    // Built by hand instead of through open(), which settles before it returns; the callback would
    // then be set after the moment it waits for.
    app = std::make_unique<App>(store, QStringList(), channel);
    bool ran = false;
    shell().setAfterReady([&] { ran = true; });
    app->show();
    settle();
    // Nobody answers ready here. The callback must not depend on a successful reply, or the window
    // would never finish starting without a host.
    EXPECT_FALSE(channel.hasHostHandler());
    EXPECT_TRUE(ran);
}

TEST_F(ShellTest, OpenFilesSentBeforeTheWindowExistsStillArrives) {
    std::optional<MethodReply> reply;
    channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/o/1.saku", "/o/2.saku"},
                              [&](const MethodReply& r) { reply = r; });
    // A list of variants holding strings is accepted just like a string list.
    channel.sendToApplication(QStringLiteral("openFiles"), QVariantList{QStringLiteral("/o/3.saku")});
    // This message and the next are held like the others but must not lead to an import: one has a
    // plain string as its argument, the other an unknown method name.
    channel.sendToApplication(QStringLiteral("openFiles"), QStringLiteral("/o/not-a-list.saku"));
    channel.sendToApplication(QStringLiteral("somethingElse"), QStringList{"/o/4.saku"});
    EXPECT_EQ(channel.heldCount(), 4);
    open();
    // All four messages have been taken from the channel, yet two of them led to an import: taking
    // a message and acting on it are separate matters.
    EXPECT_EQ(channel.heldCount(), 0);
    ASSERT_EQ(imports.size(), 2);
    EXPECT_EQ(imports[0], (QStringList{"/o/1.saku", "/o/2.saku"}));
    EXPECT_EQ(imports[1], QStringList{"/o/3.saku"});
    // The sender's callback works even though the message was held before any window existed. The
    // reply is a success without a value.
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok());
    EXPECT_FALSE(reply->value.isValid());

    // After the window has gone, messages wait for the next one.
    app.reset();
    channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/o/5.saku"});
    settle();
    EXPECT_EQ(channel.heldCount(), 1);
}

// Both ways in are covered, a startup file and a message from the host. With no handler set, both
// must be discarded without a crash and without being held for later.
TEST_F(ShellTest, WithoutAnImportFlowPathsAreDropped) {
    // A bare frame: the application window installs the import flow, this one has none.
    auto frame = std::make_unique<Shell>(store, QStringList{"/a/X.saku"}, channel);
    frame->show();
    channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/o/1.saku"});
    settle();
    EXPECT_EQ(channel.heldCount(), 0) << "taken by the window, which has nowhere to hand it";
}

// ---- arriving files wait their turn ----

TEST_F(ShellTest, ArrivingFilesWaitForAnOpenModalDialog) {
    open();
    // Three ways to hand over the same file. They enter at different points, and each has to end
    // in the same waiting line.
    const auto fromHost = [this] { channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/h/a.saku"}); };
    // Where drops and the command line's files go.
    const auto fromDrop = [this] { shell().startImport({"/h/a.saku"}); };
    const auto fromButton = [this] {
        prompts.onPickSakuFiles = [] { return QStringList{"/h/a.saku"}; };
        shell().pick();
    };
    const struct {
        const char* way;
        std::function<void()> hand;
    } cases[] = {{"host", fromHost}, {"drop", fromDrop}, {"file dialog", fromButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        imports.clear();
        // The window is the parent, so the dialog is released with it should the assertion below
        // end the test early.
        auto* dialog = new QDialog(app.get());
        dialog->setModal(true);
        dialog->show();
        // Without a modal dialog that Qt knows of, there would be nothing to wait for and the
        // checks below would prove nothing.
        ASSERT_EQ(QApplication::activeModalWidget(), dialog);
        c.hand();
        settle();
        QTest::qWait(400);  // also past the look now and then
        EXPECT_TRUE(imports.isEmpty()) << "nothing is imported underneath a dialog";
        EXPECT_EQ(shell().waitingArrivals(), 1);
        // Hiding is enough to let the files through; the dialog object still exists while they are
        // imported.
        dialog->hide();
        settle();
        EXPECT_EQ(imports, QList<QStringList>{QStringList{"/h/a.saku"}});
        EXPECT_EQ(shell().waitingArrivals(), 0);
        // Deleted in the same pass, so the next way starts without a dialog left over from this
        // one.
        delete dialog;
    }
}

TEST_F(ShellTest, ArrivingFilesWaitForAHoldAndForTheImportBeforeThem) {
    open();
    {
        const ArrivalHold outer = shell().context().holdArrivals();
        {
            // Holds nest. The inner one ends with its block, and the file must go on waiting
            // because the outer one is still alive.
            const ArrivalHold inner = shell().context().holdArrivals();
            channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/h/1.saku"});
            settle();
        }
        settle();
        EXPECT_TRUE(imports.isEmpty()) << "held while any hold lives";
    }
    settle();
    EXPECT_EQ(imports, QList<QStringList>{QStringList{"/h/1.saku"}});

    // A hand-over during an import (its questions let the event loop run)
    // is imported after it, not inside it.
    QStringList order;
    // Counts how many imports are running inside one another; deepest keeps the highest value and
    // has to stay at 1.
    int depth = 0, deepest = 0;
    // Replaces the recording handler of the fixture, so from here on the order list tells what
    // happened and imports no longer grows.
    shell().setImportHandler([&](const QStringList& paths) {
        deepest = std::max(deepest, ++depth);
        order << "start " + paths.join(',');
        // Just the first import sends another file. Without this condition each import would start
        // the next without end.
        if (paths == QStringList{"/h/2.saku"}) {
            channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/h/3.saku"});
            // Lets the message arrive while this import is still running, as a question shown to
            // the user would. The file must now wait and start after "end /h/2.saku".
            settle();
        }
        order << "end " + paths.join(',');
        --depth;
    });
    channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/h/2.saku"});
    settle();
    EXPECT_EQ(order, (QStringList{"start /h/2.saku", "end /h/2.saku", "start /h/3.saku", "end /h/3.saku"}));
    EXPECT_EQ(deepest, 1);
}

// The limit applies to a whole hand-over: one file too many refuses them all, instead of importing
// the first thousand.
TEST_F(ShellTest, MoreFilesThanOneImportTakesAreRefusedWithAMessage) {
    open();
    const auto paths = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) list << QStringLiteral("/m/%1.saku").arg(i);
        return list;
    };
    // The messages spell out 1,000 while the counts are derived from kMaxFilesPerHandOver, so
    // changing that constant means changing these texts too. With one more file the count reads
    // 1,001, with a separator for thousands.
    const struct {
        const char* what;
        int count;
        bool fromHost;
        QString snack;  // empty: imported
    } cases[] = {
        {"the most one import takes", kMaxFilesPerHandOver, true, {}},
        {"one more, from the host", kMaxFilesPerHandOver + 1, true,
         "一度に取り込めるファイルは1,000件までです（1,001件が渡されました）"},
        {"many, dropped", 12000, false, "一度に取り込めるファイルは1,000件までです（12,000件が渡されました）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        imports.clear();
        prompts.snacks.clear();
        if (c.fromHost)
            channel.sendToApplication(QStringLiteral("openFiles"), paths(c.count));
        else
            shell().startImport(paths(c.count));
        settle();
        if (c.snack.isEmpty()) {
            // Compares the complete list, so neither a lost path nor a changed order at the limit
            // goes unnoticed.
            EXPECT_EQ(imports, QList<QStringList>{paths(c.count)});
            EXPECT_TRUE(prompts.snacks.isEmpty());
        } else {
            EXPECT_TRUE(imports.isEmpty());
            EXPECT_EQ(prompts.snacks, QStringList{c.snack});
        }
    }
}

// ---- file channel ----

TEST(MethodChannel, HoldsMessagesUntilTheApplicationListensAndAnswersHostMessages) {
    MethodChannel channel(QStringLiteral("test/channel"));
    QStringList received;
    // Sent while no handler is set. These two must later arrive before the third message, which is
    // sent after the handler is there.
    channel.sendToApplication(QStringLiteral("a"), 1);
    channel.sendToApplication(QStringLiteral("b"), 2);
    settle();
    EXPECT_EQ(channel.heldCount(), 2);
    channel.setApplicationHandler([&](const QString& method, const QVariant& argument) {
        received.append(method + argument.toString());
        // Ten times the argument, so the reply can be matched to its message: c carries 3 and gets
        // 30 back.
        return MethodReply::of(argument.toInt() * 10);
    });
    std::optional<MethodReply> reply;
    channel.sendToApplication(QStringLiteral("c"), 3, [&](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(received.isEmpty()) << "delivery happens from the event loop";
    settle();
    EXPECT_EQ(received, (QStringList{"a1", "b2", "c3"}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.toInt(), 30);

    std::optional<MethodReply> fromHost;
    channel.sendToHost(QStringLiteral("ready"), {}, [&](const MethodReply& r) { fromHost = r; });
    settle();
    ASSERT_TRUE(fromHost);
    // In this direction the sender learns through its callback that nobody is listening, where a
    // message to the application would be held instead.
    EXPECT_EQ(fromHost->status, MethodReply::Status::missingReceiver);

    channel.setHostHandler([](const QString& method, const QVariant&) {
        // A handler that does not know a method must say so; the sender can tell this reply from
        // having no receiver at all.
        return method == QLatin1String("ready") ? MethodReply::none() : MethodReply::notImplemented();
    });
    channel.sendToHost(QStringLiteral("ready"), {}, [&](const MethodReply& r) { fromHost = r; });
    settle();
    EXPECT_TRUE(fromHost->ok());
    channel.sendToHost(QStringLiteral("quit"), {}, [&](const MethodReply& r) { fromHost = r; });
    settle();
    EXPECT_EQ(fromHost->status, MethodReply::Status::notImplemented);
}

// Sending just queues the message. The handler is taken away between sending and delivery, so the
// channel has to look for a receiver at delivery time and hold the message if there is none.
TEST(MethodChannel, MessageInFlightWhenTheReceiverGoesIsKept) {
    MethodChannel channel(QStringLiteral("test/channel"));
    QStringList received;
    channel.setApplicationHandler([&](const QString& m, const QVariant&) {
        received.append(m);
        return MethodReply::none();
    });
    channel.sendToApplication(QStringLiteral("openFiles"), QStringList{"/x.saku"});
    // An empty handler counts as no handler, not as one that swallows messages.
    channel.setApplicationHandler({});
    settle();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(channel.heldCount(), 1);
    channel.setApplicationHandler([&](const QString& m, const QVariant&) {
        received.append(m);
        return MethodReply::none();
    });
    settle();
    EXPECT_EQ(received, QStringList{"openFiles"});
}

// ---- navigation and keys ----

TEST_F(ShellTest, CommandDigitsSelectDestinationsAndClearTheSearch) {
    open();
    struct Case {
        Qt::Key key;
        QString title;
        Page page;
    };
    // Digit n selects the destination with index n - 1, and 0 stands for the tenth: 5 gives index
    // 4, the calendar, and 0 gives index 9, the settings.
    const Case cases[] = {
        {Qt::Key_0, QStringLiteral("設定"), Page::settings},
        {Qt::Key_9, QStringLiteral("バックアップ"), Page::backup},
        {Qt::Key_1, QStringLiteral("ホーム"), Page::home},
        {Qt::Key_5, QStringLiteral("カレンダー"), Page::calendar},
    };
    for (const Case& c : cases) {
        searchField()->setFocus();
        QTest::keyClicks(searchField(), QStringLiteral("abc"));
        ASSERT_EQ(shell().state().searchText, QStringLiteral("abc"));
        // The key goes to the search field, which has the focus and text in it. The window must
        // catch it before the field does. On macOS Qt reports the Command key as the control
        // modifier.
        QTest::keyClick(searchField(), c.key, Qt::ControlModifier);
        EXPECT_EQ(pageTitle(), c.title);
        EXPECT_EQ(shell().state().selectedPage, c.page);
        EXPECT_TRUE(shell().state().searchText.isEmpty());
        EXPECT_TRUE(searchField()->text().isEmpty());
    }
    // Without the modifier a digit is just typed.
    QTest::keyClick(searchField(), Qt::Key_3);
    EXPECT_EQ(searchField()->text(), QStringLiteral("3"));
    EXPECT_EQ(pageTitle(), QStringLiteral("カレンダー"));
}

TEST_F(ShellTest, EscapeClearsTheSearchOnlyWhenThereIsText) {
    KeyRecorder* screen = nullptr;
    open();
    // The home page is showing, so the builder runs right away and sets the pointer. The window
    // owns the screen from then on.
    shell().setPage(Page::home, [&](ShellContext&) { return screen = new KeyRecorder; });
    settle();
    ASSERT_NE(screen, nullptr);
    screen->setFocusPolicy(Qt::StrongFocus);
    screen->setFocus();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The return value says whether the key was consumed. With an empty search it must be false,
    // so the focused control can still use Escape.
    EXPECT_FALSE(shell().handleNavigationShortcut(&escape));
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_EQ(screen->keys, QList<int>{Qt::Key_Escape}) << "not consumed: the control gets it";

    shell().setSearchText(QStringLiteral("田中"));
    EXPECT_TRUE(find<QWidget>("searchPanel")->isVisible());
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_EQ(screen->keys.size(), 1) << "consumed: the control does not see it";
    EXPECT_TRUE(shell().state().searchText.isEmpty());
    EXPECT_FALSE(find<QWidget>("searchPanel")->isVisible());

    // Just the press of the key counts. If the release did too, letting go of Escape could clear a
    // search that was set in the meantime.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    shell().setSearchText(QStringLiteral("田中"));
    EXPECT_FALSE(shell().handleNavigationShortcut(&release));
    EXPECT_EQ(shell().state().searchText, QStringLiteral("田中"));
}

// Arrows move the focus along the rail, and Enter then selects the focused entry. Down, Down, Up
// from entry 0 ends on entry 1, the daily report ledger.
TEST_F(ShellTest, RailWorksWithArrowsAndEnter) {
    open();
    auto* home = find<QWidget>("navItem0");
    home->setFocus();
    QTest::keyClick(home, Qt::Key_Down);
    // Sent to whichever widget has the focus now, because the first arrow key has already moved it
    // away from home.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("navItem2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(pageTitle(), QStringLiteral("日報台帳"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // The keypad's Enter is a key code of its own in Qt, separate from Return, so it needs its own
    // check.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(pageTitle(), QStringLiteral("設定"));
}

TEST_F(ShellTest, EnterPressesTheFocusedButtonOfADialog) {
    open();
    // Text buttons are not default buttons; Enter on the focused one still
    // presses that one, not the dialog's default.
    DialogFrame frame(app.get(), QStringLiteral("修正版があります"), QStringLiteral("question"));
    QPushButton* keep = textButton(QStringLiteral("今回は取り込まない"), &frame.dialog);
    QPushButton* replace = filledButton(QStringLiteral("置き換える"), std::nullopt, &frame.dialog);
    // Makes the wrong answer the likely one: by itself a QDialog presses its default button on
    // Return, which would give "replace" here.
    replace->setDefault(true);
    frame.buttons->addWidget(keep);
    frame.buttons->addWidget(replace);
    QString pressed;
    QObject::connect(keep, &QPushButton::clicked, &frame.dialog, [&] {
        pressed = QStringLiteral("keep");
        frame.dialog.reject();
    });
    QObject::connect(replace, &QPushButton::clicked, &frame.dialog, [&] {
        pressed = QStringLiteral("replace");
        frame.dialog.accept();
    });
    // exec() blocks until the dialog closes, so the key press is queued beforehand and runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, keep, [keep] {
        keep->setFocus();
        QTest::keyClick(keep, Qt::Key_Return);
    });
    frame.dialog.exec();
    EXPECT_EQ(pressed, QStringLiteral("keep"));
}

TEST_F(ShellTest, DialogsOpenWithinTheScreenWithTheirButtonsOnIt) {
    open();
    // The part of the screen left free by things such as a task bar, which is smaller than the
    // full screen on many desktops.
    const QRect free = app->screen()->availableGeometry();
    // A dialog that asks for more than the screen has: its list scrolls.
    DialogFrame frame(app.get(), QStringLiteral("取り込み結果"), QStringLiteral("tall"));
    auto* scroll = new QScrollArea(&frame.dialog);
    auto* list = new QLabel(QStringLiteral("行\n").repeated(200));
    scroll->setWidget(list);
    frame.content->addWidget(scroll);
    QPushButton* close = filledButton(QStringLiteral("閉じる"), std::nullopt, &frame.dialog);
    frame.buttons->addWidget(close);
    // Larger than the free area in both directions and moved away from its corner, so both the
    // size and the position have to be corrected when the dialog is shown.
    frame.dialog.resize(free.width() + 400, free.height() + 600);
    frame.dialog.move(free.topLeft() + QPoint(300, 200));
    frame.dialog.show();
    settle();
    EXPECT_TRUE(free.contains(frame.dialog.geometry()))
        << "dialog within the free area " << frame.dialog.geometry().width() << "x" << frame.dialog.geometry().height()
        << "+" << frame.dialog.geometry().x() << "+" << frame.dialog.geometry().y() << " of " << free.width() << "x"
        << free.height();
    // The button's own position is relative to its parent and has to be mapped to screen
    // coordinates before it can be compared with the free area.
    EXPECT_TRUE(free.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size()))) << "button on screen";
    frame.dialog.close();
}

TEST_F(ShellTest, EscapeInADialogClosesTheDialogAndKeepsTheSearch) {
    open();
    // Taking the scripted replacement away brings the installed implementation back into use.
    shell().registry().replace<Prompts>(nullptr);  // the real dialogs
    shell().setSearchText(QStringLiteral("現場"));
    // Registered before the question is asked, since the call below does not return until the
    // dialog has been closed.
    whenDialogOpens([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(shell().prompts().confirmPermanentDelete(QStringLiteral("削除しますか？")));
    // The window also uses Escape to clear its search. A key meant for the dialog must not reach
    // that shortcut.
    EXPECT_EQ(shell().state().searchText, QStringLiteral("現場"));
}

TEST_F(ShellTest, RailChoiceSelectsTheDestinationAndKeepsTheOtherState) {
    open();
    // State that belongs to other pages. Choosing a destination clears the search text but has to
    // leave this alone.
    shell().state().expandedSupportGroups.insert(QStringLiteral("company-1"));
    shell().state().calendarMonth = DateTime::local(2024, 2, 1);
    shell().setSearchText(QStringLiteral("abc"));
    QTest::mouseClick(find<QWidget>("navItem6"), Qt::LeftButton);
    EXPECT_EQ(pageTitle(), QStringLiteral("確認が必要"));
    EXPECT_TRUE(shell().state().searchText.isEmpty());
    EXPECT_TRUE(shell().state().expandedSupportGroups.contains(QStringLiteral("company-1")));
    EXPECT_EQ(shell().state().calendarMonth, DateTime::local(2024, 2, 1));
}

// The click leads to the removal of the very button that is still handling it. The old screen
// therefore has to outlive the handler and be deleted from the event loop.
TEST_F(ShellTest, ScreenMayNavigateFromItsOwnButton) {
    open();
    shell().setPage(Page::home, [](ShellContext& context) {
        auto* button = new QPushButton(QStringLiteral("現場へ"));
        button->setObjectName(QStringLiteral("goSites"));
        // Keeps a reference to the context, which must stay valid for as long as the screen
        // exists.
        QObject::connect(button, &QPushButton::clicked, [&context] { context.navigate(Page::sites); });
        return button;
    });
    QTest::mouseClick(find<QPushButton>("goSites"), Qt::LeftButton);
    settle();  // the old screen is deleted here, after its handler returned
    EXPECT_EQ(pageTitle(), QStringLiteral("現場"));
    EXPECT_EQ(find<QPushButton>("goSites"), nullptr);
}

// ---- header and overlays ----

TEST_F(ShellTest, HeaderAdaptsToItsWidth) {
    open();
    QWidget* header = find<QWidget>("headerBar");
    auto* button = find<QPushButton>("importButton");
    EXPECT_EQ(header->height(), 72);
    // The width taken up by everything next to the header. It is added back below to turn a wanted
    // header width into a window width.
    const int besideHeader = app->width() - header->width();
    struct Case {
        int inner;  // header width inside its 24 margins
        bool search;
        QString label;
    };
    // Two limits are tested on both sides: the search field needs 650 and the long button label
    // needs 520. The last case widens the header again, to show that the field and the label come
    // back.
    const Case cases[] = {
        {952, true, QStringLiteral(".sakuを取り込む")},  {650, true, QStringLiteral(".sakuを取り込む")},
        {649, false, QStringLiteral(".sakuを取り込む")}, {520, false, QStringLiteral(".sakuを取り込む")},
        {519, false, QStringLiteral("取り込む")},        {700, true, QStringLiteral(".sakuを取り込む")},
    };
    for (const Case& c : cases) {
        // For an inner width of 650 the header must be 698 wide, with 24 of margin on each side,
        // and the window wider by whatever stands beside it.
        app->resize(c.inner + 48 + besideHeader, 800);
        settle();
        // Fails here if the window refuses the size, for example because of a minimum width; the
        // checks below would then test another width than intended.
        ASSERT_EQ(header->width() - 48, c.inner);
        EXPECT_EQ(searchField()->isVisible(), c.search) << c.inner;
        EXPECT_EQ(find<QPushButton>("searchButton")->isVisible(), !c.search) << c.inner;
        EXPECT_EQ(button->text(), c.label) << c.inner;
    }
    EXPECT_EQ(searchField()->width(), 240);
    EXPECT_EQ(searchField()->placeholderText(), QStringLiteral("全体を検索"));
}

TEST_F(ShellTest, CtrlFOpensTheSearchAtAnyWidth) {
    open();
    shell().setSearchPanel([](ShellContext&) { return new QLabel(QStringLiteral("結果")); });
    // One width at which the field is shown anyway and two at which it is normally hidden behind
    // the button.
    for (const int width : {1200, 640, 440}) {
        app->resize(width, 480);
        settle();
        QWidget* page = find<QWidget>("navItem0");
        // Puts the focus elsewhere first, so the shortcut has to move it into the field.
        page->setFocus();
        QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
        settle();
        ASSERT_TRUE(searchField()->isVisible()) << width;
        EXPECT_EQ(QApplication::focusWidget(), searchField()) << width;
        // In a narrow header the opened field must end before the import button and not cover it.
        EXPECT_LE(searchField()->geometry().right(), find<QPushButton>("importButton")->geometry().left()) << width;
        searchField()->insert(QStringLiteral("本町"));
        settle();
        EXPECT_TRUE(find<QWidget>("searchPanel")->isVisible()) << width;
        // Emptied and left, the narrow header shows its title and the button again.
        QTest::keyClick(searchField(), Qt::Key_Escape);
        page->setFocus();
        settle();
        // Losing the focus while empty closes the field in the two narrow windows; in the wide one
        // it stays.
        EXPECT_EQ(searchField()->isVisible(), width == 1200) << width;
        EXPECT_EQ(find<QLabel>("pageTitle")->isVisible(), true) << width;
    }
    // The button opens the field as Ctrl+F does; Escape on the empty field
    // closes it again while it keeps the focus.
    QTest::mouseClick(find<QPushButton>("searchButton"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(searchField()->isVisible());
    EXPECT_FALSE(find<QLabel>("pageTitle")->isVisible());
    searchField()->setFocus();
    // The same key has two steps: with text in the field it clears the text, and in an empty field
    // that was opened this way it closes the field.
    QTest::keyClick(searchField(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(searchField()->isVisible());
    EXPECT_TRUE(find<QLabel>("pageTitle")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("navItem0")) << "the selected destination takes the focus";
}

TEST_F(ShellTest, SearchPanelFollowsTheTrimmedText) {
    open();
    QStringList builtFor;
    shell().setSearchPanel([&](ShellContext& context) {
        builtFor.append(context.state().searchText);
        return new QLabel(QStringLiteral("該当するデータがありません"));
    });
    QWidget* panel = find<QWidget>("searchPanel");
    QWidget* mainArea = find<QWidget>("mainArea");

    // Spaces alone count as no search. The panel stays hidden and its builder is not even called.
    QTest::keyClicks(searchField(), QStringLiteral("  "));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(builtFor.isEmpty());

    searchField()->insert(QStringLiteral("現"));  // as typed through the input method
    ASSERT_TRUE(panel->isVisible());
    // The trimmed text decides whether the panel shows, but the builder finds the text as typed,
    // leading spaces included, and has to trim it itself.
    EXPECT_EQ(builtFor.last(), QStringLiteral("  現"));
    EXPECT_EQ(panel->width(), 520);
    EXPECT_EQ(panel->y(), 64);
    // QRect::right() is the last column inside the rectangle, one less than x plus width, hence
    // the + 1. The panel keeps 24 pixels to the edge of the main area.
    EXPECT_EQ(panel->geometry().right() + 1, mainArea->width() - 24);

    // The panel is placed by the window and not by its contents, so it has to be moved along when
    // the window changes size.
    app->resize(1000, 700);
    settle();
    EXPECT_EQ(panel->geometry().right() + 1, mainArea->width() - 24);

    searchField()->clear();
    EXPECT_FALSE(panel->isVisible());
}

// ---- screens and the store ----

TEST_F(ShellTest, ASaveKeepsThePlaceOfTheScrolledPageButANewDestinationStartsAtTheTop) {
    open();
    auto longList = [](ShellContext&) {
        QList<QWidget*> rows;
        for (int i = 0; i < 80; ++i) rows.append(new QLabel(QStringLiteral("社員%1").arg(i)));
        return master(
            rows, [] {}, QStringLiteral("社員を登録"));
    };
    shell().setPage(Page::people, longList);
    // Both pages use the same list, so the second one could scroll to 300 as well. That it starts
    // at 0 is then a matter of navigation and not of a shorter page.
    shell().setPage(Page::sites, longList);
    shell().selectPage(Page::people);
    settle();
    // Looked up anew for each use, because a rebuild replaces the scroll area and a stored pointer
    // would be left dangling.
    auto bar = [&] { return find<QScrollArea>("masterList")->verticalScrollBar(); };
    // A scroll bar limits its value to its maximum. With a shorter list the position set below
    // would not be 300 and the test would show nothing.
    ASSERT_GT(bar()->maximum(), 300);
    bar()->setValue(300);
    store.save();
    settle();
    EXPECT_EQ(bar()->value(), 300) << "the rebuilt page keeps the user's place";
    shell().selectPage(Page::sites);
    settle();
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(ShellTest, DestinationWithoutScreenShowsItsTitleAndAnEmptyBody) {
    open();
    // An empty builder removes the screen of this page. Selecting the page must still work and
    // leave an empty body in place.
    shell().setPage(Page::photos, {});  // every destination has its screen by now; take one away
    shell().selectPage(Page::photos);
    EXPECT_EQ(pageTitle(), QStringLiteral("写真"));
    QWidget* body = find<QWidget>("pageBody");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->children().isEmpty());
}

TEST_F(ShellTest, StoreSaveRebuildsTheCurrentScreen) {
    open();
    // A QPointer turns null when its widget is destroyed, which lets the test see that the old
    // screen is really gone.
    QList<QPointer<QWidget>> built;
    shell().setPage(Page::home, [&](ShellContext& context) {
        auto* label = new QLabel(QString::number(context.store().data.sites.size()));
        label->setObjectName(QStringLiteral("siteCount"));
        built.append(label);
        return label;
    });
    // Installing the screen built it exactly once. The next build is expected from the save below.
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(find<QLabel>("siteCount")->text(), QStringLiteral("0"));

    Site site;
    site.id = QStringLiteral("s1");
    site.name = QStringLiteral("現場A");
    store.data.sites.push_back(site);
    // Changing the data alone is not announced; the save is what makes the window rebuild its
    // page.
    store.save();
    settle();
    ASSERT_EQ(built.size(), 2);
    EXPECT_TRUE(built[0].isNull()) << "the old screen is gone";
    EXPECT_EQ(find<QLabel>("siteCount")->text(), QStringLiteral("1"));

    // A closed window no longer listens.
    app.reset();
    store.save();
    EXPECT_EQ(built.size(), 2);
}

TEST_F(ShellTest, ContextSnackGoesThroughThePrompts) {
    open();
    // The snack is requested while the screen is still being built, so the prompts must already be
    // usable at that point.
    shell().setPage(Page::home, [](ShellContext& context) {
        context.snack(QStringLiteral("復元しました"));
        return new QWidget;
    });
    EXPECT_EQ(prompts.snacks, QStringList{QStringLiteral("復元しました")});
}

// ---- shared dialogs ----

TEST_F(ShellTest, InputDialogAnswers) {
    open();
    // The real dialogs, used directly and past the registry, where the scripted ones remain in
    // place.
    WidgetPrompts real(app.get());
    // Three outcomes are kept apart: no value when the dialog was dismissed, false for the cancel
    // button and true for save. Only save may change the caller's text.
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        std::optional<bool> answer;
        QString text;
    };
    const Case cases[] = {
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt, QStringLiteral("山田")},
        {"window closed", [](QDialog* d) { d->close(); }, std::nullopt, QStringLiteral("山田")},
        {"cancel", [](QDialog* d) { clickButton(d, "cancelButton"); }, false, QStringLiteral("山田")},
        {"save",
         [](QDialog* d) {
             auto* field = d->findChild<QLineEdit*>(QStringLiteral("inputField"));
             field->setText(QStringLiteral("山田太郎"));
             clickButton(d, "saveButton");
         },
         true, QStringLiteral("山田太郎")},
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("山田");
        QString title;
        // Runs while input() is blocked in its dialog. The title is read here because the dialog
        // has finished by the time the call returns.
        whenDialogOpens([&](QDialog* d) {
            title = d->windowTitle();
            c.act(d);
        });
        EXPECT_EQ(real.input(QStringLiteral("氏名を変更"), QStringLiteral("氏名"), text), c.answer) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(title, QStringLiteral("氏名を変更"));
    }
}

// The choice dialog answers the chosen entry only for 保存.
TEST_F(ShellTest, ChoiceDialogAnswersOnlyWithSave) {
    open();
    WidgetPrompts real(app.get());
    const QStringList options{QStringLiteral("日曜日"), QStringLiteral("月曜日"), QStringLiteral("土曜日")};
    // The answer is an index into the options. The dialog starts at 1, so saving without a change
    // gives 1; Escape and the cancel button both give no value.
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        std::optional<int> answer;
    };
    const Case cases[] = {
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
        {"cancel", [](QDialog* d) { clickButton(d, "cancelButton"); }, std::nullopt},
        {"save as shown", [](QDialog* d) { clickButton(d, "saveButton"); }, 1},
        {"save another",
         [](QDialog* d) {
             d->findChild<QComboBox*>(QStringLiteral("chooseField"))->setCurrentIndex(2);
             clickButton(d, "saveButton");
         },
         2},
    };
    for (const Case& c : cases) {
        whenDialogOpens([&](QDialog* d) { c.act(d); });
        EXPECT_EQ(real.choose(QStringLiteral("法定休日"), QStringLiteral("曜日"), options, 1), c.answer) << c.name;
    }
}

TEST_F(ShellTest, PermanentDeleteNeedsTheDeleteButton) {
    open();
    WidgetPrompts real(app.get());
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        bool answer;
    };
    // The second case closes the dialog after Enter because Enter is expected to do nothing. If it
    // pressed the delete button instead, the answer would already be true.
    const Case cases[] = {
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"enter, then closed",
         [](QDialog* d) {
             QTest::keyClick(d, Qt::Key_Return);
             d->close();
         },
         false},
        {"cancel", [](QDialog* d) { clickButton(d, "cancelButton"); }, false},
        {"delete", [](QDialog* d) { clickButton(d, "deleteButton"); }, true},
    };
    for (const Case& c : cases) {
        QString title;
        QString message;
        whenDialogOpens([&](QDialog* d) {
            title = d->windowTitle();
            message = d->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
            c.act(d);
        });
        EXPECT_EQ(real.confirmPermanentDelete(QStringLiteral("現場Aを完全に削除します。")), c.answer) << c.name;
        EXPECT_EQ(title, QStringLiteral("削除の確認"));
        EXPECT_EQ(message, QStringLiteral("現場Aを完全に削除します。"));
    }
}

TEST_F(ShellTest, SnackBarShowsAtTheBottomAndHidesAgain) {
    open();
    SnackBar* bar = SnackBar::show(&shell(), QStringLiteral("一つ目"), 60000);
    ASSERT_NE(bar, nullptr);
    // The bar is attached to the window, not to the widget passed in, so it survives a change of
    // the page.
    EXPECT_EQ(bar->parentWidget(), app.get());
    // The second call reuses the bar and replaces both its text and its duration. If the first 60
    // seconds still counted, the wait at the end would run out after 2 seconds.
    EXPECT_EQ(SnackBar::show(&shell(), QStringLiteral("二つ目"), 40), bar) << "one bar per window";
    EXPECT_EQ(bar->message(), QStringLiteral("二つ目"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->y(), app->height() / 2);
    EXPECT_TRUE(QTest::qWaitFor([bar] { return !bar->isVisible(); }, 2000));
}

// A message from inside a modal dialog shows over that dialog, where it can
// be read, and the next one after the dialog closed over the main window.
TEST_F(ShellTest, SnackBarShowsOverTheOpenDialog) {
    open();
    ShellContext& ctx = shell().context();
    shell().registry().replace<Prompts>(nullptr);
    ctx.snack(QStringLiteral("前の知らせ"));
    // Looks at direct children alone, because a dialog opened over the window is also among its
    // descendants and may hold a bar of the same name.
    SnackBar* mainBar = app->findChild<SnackBar*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(mainBar, nullptr);

    // Set inside the dialog's event loop and checked after exec() returns. The dialog object
    // itself lives on until the end of the test, and the bar with it.
    QPointer<SnackBar> dialogBar;
    QRect dialogRect;
    // Starts as true so that the check after the dialog fails if the callback has not run at all.
    bool mainBarShown = true;
    whenDialogOpens([&](QDialog* dialog) {
        EXPECT_FALSE(runGuarded(
            ctx, [] { throw Error(QStringLiteral("統合先にできる現場がありません")); }, QString()));
        dialogBar = dialog->findChild<SnackBar*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
        dialogRect = dialog->rect();
        mainBarShown = mainBar->isVisible();
        // A condition instead of an assertion: leaving early would skip the reject below, and
        // exec() would not return.
        if (dialogBar) {
            EXPECT_TRUE(dialogBar->isVisible());
            EXPECT_EQ(dialogBar->message(), QStringLiteral("統合先にできる現場がありません"));
            EXPECT_TRUE(dialogRect.contains(dialogBar->geometry())) << "inside the dialog";
            EXPECT_GT(dialogBar->y(), dialogRect.height() / 2) << "at its bottom";
        }
        dialog->reject();
    });
    DialogFrame frame(app.get(), QStringLiteral("現場の詳細"), QStringLiteral("detailDialog"));
    frame.dialog.resize(480, 400);
    frame.dialog.exec();
    EXPECT_NE(dialogBar, nullptr) << "the message is shown over the dialog";
    EXPECT_FALSE(mainBarShown) << "one message at a time";

    // The dialog still exists but is closed, so the message has to go to the window again and
    // reuse the bar from before.
    ctx.snack(QStringLiteral("閉じた後"));
    EXPECT_TRUE(mainBar->isVisible());
    EXPECT_EQ(mainBar->message(), QStringLiteral("閉じた後"));
    shell().registry().replace<Prompts>(&prompts);
}

// ---- shared pieces ----

// ---- dialog registry and guarded actions ----

namespace {

// An interface made for the registry tests. The registry finds implementations by the type of
// their interface, so it needs one that the application does not register.
class Greeting {
public:
    virtual ~Greeting() = default;
    virtual QString text() const = 0;
};

class FixedGreeting : public Greeting {
public:
    // The counter is optional and not owned. It has to outlive the object, whose destructor adds
    // one to it.
    FixedGreeting(QString text, int* destroyed = nullptr) : text_(std::move(text)), destroyed_(destroyed) {}
    ~FixedGreeting() override {
        if (destroyed_) ++*destroyed_;
    }
    QString text() const override { return text_; }

private:
    QString text_;
    int* destroyed_;
};

}  // namespace

TEST(DialogRegistry, ReplacementStaysInFrontOfTheInstalledDialogs) {
    int destroyed = 0;
    {
        // The inner block ends the registry's life before the last check, which counts what the
        // registry released.
        DialogRegistry registry;
        EXPECT_EQ(registry.find<Greeting>(), nullptr);
        EXPECT_EQ(registry.find<Prompts>(), nullptr) << "interfaces are told apart by type";
        Greeting& made =
            registry.findOrInstall<Greeting>([&] { return std::make_unique<FixedGreeting>("本物", &destroyed); });
        EXPECT_EQ(made.text(), QStringLiteral("本物"));
        EXPECT_EQ(&registry.findOrInstall<Greeting>([] { return std::make_unique<FixedGreeting>("二つ目"); }), &made)
            << "an installed implementation is kept";

        // Lives on the stack, so the registry must not take ownership of a replacement. It is
        // destroyed before the registry, which is why the replacement is taken out again before
        // the block ends.
        FixedGreeting scripted("台本");
        registry.replace<Greeting>(&scripted);
        EXPECT_EQ(registry.find<Greeting>(), &scripted);
        // Installing again (a feature installed twice) keeps the replacement in front.
        registry.install<Greeting>(std::make_unique<FixedGreeting>("新しい本物", &destroyed));
        EXPECT_EQ(destroyed, 1) << "the earlier real implementation is released";
        EXPECT_EQ(registry.find<Greeting>()->text(), QStringLiteral("台本"));
        registry.replace<Greeting>(nullptr);
        EXPECT_EQ(registry.find<Greeting>()->text(), QStringLiteral("新しい本物"));
    }
    // One was released when the second was installed, the other together with the registry.
    EXPECT_EQ(destroyed, 2) << "the registry owns what was installed";
}

TEST_F(ShellTest, WindowRegistersItsGeneralDialogsAndTestsReplaceThem) {
    open();
    ShellContext& ctx = shell().context();
    EXPECT_EQ(&ctx.prompts(), &prompts);
    EXPECT_EQ(&ctx.dialogs<Prompts>(), &prompts);
    shell().registry().replace<Prompts>(nullptr);
    // With the replacement gone, the lookup must reach the dialogs the window installed for
    // itself.
    EXPECT_NE(dynamic_cast<WidgetPrompts*>(&ctx.prompts()), nullptr);
    // Asking the context for an interface nobody registered is a programming error and throws,
    // whereas find() on the registry returns null.
    EXPECT_THROW(ctx.dialogs<Greeting>(), std::logic_error);
    shell().registry().replace<Prompts>(&prompts);
}

TEST(GuardedAction, FailuresBecomeMessages) {
    // No value means success, which keeps it apart from a failure whose message is empty.
    EXPECT_EQ(failureOf([] {}), std::nullopt);
    EXPECT_EQ(failureOf([] { throw Error(QStringLiteral("ディスクがいっぱいです")); }),
              QStringLiteral("ディスクがいっぱいです"));
    // Exceptions from outside the application are reported too, with the text of what().
    EXPECT_EQ(failureOf([] { throw std::runtime_error("bad_alloc"); }), QStringLiteral("bad_alloc"));
}

TEST(GuardedAction, NothingIsShownOnceTheWindowIsGone) {
    // The action counts as completed when it succeeded and the window still exists, and the
    // handler runs when it failed and the window still exists. Once the window is gone, neither
    // happens.
    struct Case {
        const char* name;
        bool fails;
        bool closesWindow;
        bool completed;
        bool handled;
    } cases[] = {
        {"succeeds", false, false, true, false},
        {"fails", true, false, false, true},
        {"succeeds but closes the window", false, true, false, false},
        {"fails after closing the window", true, true, false, false},
    };
    for (const Case& c : cases) {
        auto* window = new QWidget;
        bool handled = false;
        const bool completed = runGuarded(
            window,
            [&] {
                // The window is deleted from inside the action, so runGuarded must notice this
                // before it uses the pointer again.
                if (c.closesWindow) delete window;
                if (c.fails) throw Error(QStringLiteral("失敗"));
            },
            [&](const QString& message) {
                handled = true;
                EXPECT_EQ(message, QStringLiteral("失敗"));
            });
        EXPECT_EQ(completed, c.completed) << c.name;
        EXPECT_EQ(handled, c.handled) << c.name;
        // The action has already deleted the window in the closing cases; deleting it again would
        // be undefined behaviour.
        if (!c.closesWindow) delete window;
    }
}

TEST_F(ShellTest, GuardedActionShowsItsFailureInTheSnackBar) {
    open();
    ShellContext& ctx = shell().context();
    EXPECT_TRUE(runGuarded(
        ctx, [] {}, QStringLiteral("保存できませんでした: ")));
    EXPECT_FALSE(runGuarded(
        ctx, [] { throw Error(QStringLiteral("ディスクがいっぱいです")); }, QStringLiteral("保存できませんでした: ")));
    // One entry for two calls: the successful action leaves no message, and the failed one gets
    // the prefix in front of its text.
    EXPECT_EQ(prompts.snacks, QStringList{QStringLiteral("保存できませんでした: ディスクがいっぱいです")});
}

TEST(Pieces, RunLaterRunsLaterAndOnlyWhileTheGuardExists) {
    auto alive = std::make_unique<QWidget>();
    auto gone = std::make_unique<QWidget>();
    bool ranAlive = false;
    bool ranGone = false;
    runLater(alive.get(), [&] { ranAlive = true; });
    runLater(gone.get(), [&] { ranGone = true; });
    EXPECT_FALSE(ranAlive) << "not inside the caller";
    // Destroyed after the call was queued but before the event loop runs, which is the case the
    // guard is there for.
    gone.reset();
    settle();
    EXPECT_TRUE(ranAlive);
    EXPECT_FALSE(ranGone);
}

TEST(Pieces, MasterListRunsTheAddActionAndScrollsTheRows) {
    bool added = false;
    QList<QWidget*> rows;
    for (int i = 0; i < 40; ++i) rows.append(new QLabel(QStringLiteral("社員%1").arg(i)));
    // Deleting the list also deletes the rows, which have become its descendants by then. Nothing
    // else owns them.
    std::unique_ptr<QWidget> list(master(
        rows, [&] { added = true; }, QStringLiteral("社員を登録")));
    list->resize(600, 400);
    list->show();
    settle();
    auto* add = list->findChild<QPushButton*>(QStringLiteral("addButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("社員を登録"));
    EXPECT_GT(add->x(), 300) << "at the top right";
    QTest::mouseClick(add, Qt::LeftButton);
    // Checked without settling, so the action has to run directly in the click.
    EXPECT_TRUE(added);
    auto* scroll = list->findChild<QScrollArea*>(QStringLiteral("masterList"));
    ASSERT_NE(scroll, nullptr);
    // The rows must sit inside the scrolled widget; placed beside it they would not move with the
    // scroll bar.
    EXPECT_TRUE(scroll->widget()->isAncestorOf(rows.last()));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "40 rows do not fit in 400";
}

TEST(Pieces, CardHoldsTitleAndContent) {
    auto* content = new QLabel(QStringLiteral("本文"));
    // The card becomes the parent of the content and deletes it, so the plain pointer must not be
    // deleted here.
    std::unique_ptr<QFrame> frame(card(QStringLiteral("期間の集計"), content));
    frame->resize(500, 200);
    frame->show();
    settle();
    auto* title = frame->findChild<QLabel*>(QStringLiteral("cardTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("期間の集計"));
    EXPECT_EQ(title->font().pixelSize(), 18);
    EXPECT_EQ(content->parentWidget(), frame.get());
    EXPECT_EQ(content->x(), 18);
    // 18 pixels of margin on both sides leave 464 of the 500 for the content.
    EXPECT_EQ(content->width(), 500 - 36) << "stretched to the card's width";
    // bottom() is the last row inside the title, so one more gives the first row below it,
    // followed by a gap of 10.
    EXPECT_EQ(content->y(), title->geometry().bottom() + 1 + 10);
}

// ---- pictograms ----

TEST(Icons, EveryDestinationHasItsOwnPictogramAndTheSelectionCircle) {
    QList<QImage> images;
    // The icons are numbered like the destinations, so a new page without a pictogram of its own
    // fails here.
    for (int i = 0; i < Shell::pageCount; ++i) {
        const QImage plain = icons::navigationIcon(i, false).toImage();
        const QImage selected = icons::navigationIcon(i, true).toImage();
        EXPECT_EQ(plain.size(), QSize(40, 40));
        // Inside the circle but away from the pictogram.
        EXPECT_EQ(plain.pixelColor(20, 2).alpha(), 0) << i;
        EXPECT_EQ(selected.pixelColor(20, 2).rgb(), theme::colors().primaryContainer.rgb()) << i;
        // The circle has its centre near (20, 20) and a radius of at most 20. The point (20, 2) is
        // 18 away and inside, while (1, 1) is about 27 away and outside.
        EXPECT_EQ(selected.pixelColor(1, 1).alpha(), 0) << "the corner is outside the circle";
        // Searches the middle 22 by 22 pixels and stops at the first one that is not fully
        // transparent, so an empty picture is noticed.
        bool inked = false;
        for (int y = 9; y < 31 && !inked; ++y)
            for (int x = 9; x < 31 && !inked; ++x) inked = plain.pixelColor(x, y).alpha() > 0;
        EXPECT_TRUE(inked) << i;
        // Compares with all earlier pictures, so in the end each pair has been checked once.
        for (int j = 0; j < images.size(); ++j) EXPECT_NE(images[j], plain) << i << " looks like " << j;
        images.append(plain);
    }
}

// At start, a lock of another computer is taken over only when the user
// agrees; the question carries the computer's name.
TEST(StartupLock, AnotherComputersLockIsTakenOverOnlyWhenTheUserAgrees) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    QDir().mkpath(dir);
    const QString lock = dir + "/" + Store::lockFileName();
    // Written before any store opens the folder, so the lock appears to belong to someone else.
    // The name in its third line is what the question has to mention.
    writeFile(lock, "4242\ntarvo_saku_manager\nother-office-pc\n");
    QStringList asked;
    {
        Store store;
        // Refusing must end in the exception and leave the other computer's lock file where it is.
        EXPECT_THROW(loadStore(store, dir,
                               [&](const QString& message) {
                                   asked << message;
                                   return false;
                               }),
                     DataInUseError);
        EXPECT_TRUE(QFile::exists(lock));
    }
    // Asked once and no more: a refusal is not followed by another question.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("other-office-pc"));
    Store store;
    // The same lock is still there, so this load succeeds because of the answer alone.
    loadStore(store, dir, [](const QString&) { return true; });
    EXPECT_TRUE(store.isLoaded());
}

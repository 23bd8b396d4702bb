#include "core/data_set.h"
#include "core/texts.h"
#include "package_builder.h"
#include "pg_server.h"
#include "platform/error.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/settings/home_choice_dialog.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/database/database_home.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"
#include "storage/file_channel.h"
#include "storage/home_choice.h"
#include "storage/importer.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

using namespace saku;
using namespace saku::test;

namespace {

// An empty database of the test server, prepared for the program.
QString preparedDatabase(const QString& name) {
    const QString connection = sharedPgServer().createDatabase(name);
    initializeDatabase(connection);
    return connection;
}

QString serverOf(const QString& connection) {
    return QStringLiteral("データベースサーバー（%1）").arg(PgConnection::describe(connection));
}

QString choiceFile(const QString& root) { return root + QStringLiteral("/database.json"); }

// The main window over a store of the data folder, on the settings page.
class HomeScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.filePath(QStringLiteral("data"));
        store.load(root);
        open(store);
    }

    void TearDown() override {
        app.reset();
        settle();
    }

    void open(Store& shown) {
        app.reset();
        app = std::make_unique<App>(shown, QStringList{}, channel);
        app->shell().registry().replace<Prompts>(&prompts);
        app->resize(1200, 800);
        app->show();
        app->shell().selectPage(Page::settings);
        settle();
    }

    QPushButton* row(const char* name) {
        QList<QPushButton*> found;
        for (QPushButton* b : app->findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (b->isVisibleTo(app.get())) found.append(b);
        EXPECT_EQ(found.size(), 1) << name;
        return found.value(0);
    }

    QString subtitle(const char* name) {
        QPushButton* button = row(name);
        if (!button) return {};
        QLabel* label = button->findChild<QLabel*>(QStringLiteral("rowSubtitle"));
        return label ? label->text() : QString();
    }

    void click(const char* name) {
        QPushButton* button = row(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // Opens the dialog from the settings row and lets `act` work in it.
    void inDialog(const std::function<void(QDialog*)>& act) {
        bool opened = false;
        whenDialogOpens([&](QDialog* dialog) {
            opened = true;
            EXPECT_EQ(dialog->objectName(), "homeChoiceDialog");
            act(dialog);
        });
        click("dataHomeRow");
        EXPECT_TRUE(opened);
    }

    QTemporaryDir tmp;
    QString root;
    EnvGuard noDatabaseUrl{"SAKU_MANAGER_DATABASE_URL", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    std::unique_ptr<App> app;
};

template <class T>
T* child(QDialog* dialog, const char* name) {
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void press(QDialog* dialog, const char* button) {
    QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
}

// Types the connection string of the server choice and runs the test.
QString testConnection(QDialog* dialog, const QString& connection) {
    child<QRadioButton>(dialog, "serverChoice")->click();
    child<QLineEdit>(dialog, "connectionField")->setText(connection);
    press(dialog, "testButton");
    return child<QLabel>(dialog, "testResult")->text();
}

}  // namespace

// The row names the home of the next start: the folder, or the server of the
// choice file or the environment, never the whole connection string; a store
// on that server names it alone.
TEST_F(HomeScreens, TheRowNamesTheFolderOrTheChosenServer) {
    EXPECT_EQ(subtitle("dataHomeRow"), "このパソコンのフォルダ");

    const QString office = QStringLiteral("host=db.example port=5433 dbname=saku user=office");
    storeDatabaseChoice(root, office);
    app->shell().rebuild();
    EXPECT_EQ(subtitle("dataHomeRow"), "次回の起動から: データベースサーバー（db.example:5433/saku）");
    {
        EnvGuard url{"SAKU_MANAGER_DATABASE_URL", "host=other.example dbname=env user=x"};
        app->shell().rebuild();
        EXPECT_EQ(subtitle("dataHomeRow"), "次回の起動から: データベースサーバー（other.example:5432/env）");
    }

    const QString connection = preparedDatabase(QStringLiteral("home_row"));
    const QString otherRoot = tmp.filePath(QStringLiteral("other"));
    storeDatabaseChoice(otherRoot, connection);
    Store onServer;
    onServer.useDatabase(connection);
    onServer.load(otherRoot);
    open(onServer);
    const QString shown = subtitle("dataHomeRow");
    EXPECT_EQ(shown, serverOf(connection));
    EXPECT_FALSE(shown.contains(QStringLiteral("user="))) << shown.toStdString();
}

// "接続テスト" says what a prepared database holds, names an unreachable server
// with the reason, refuses a password; the window keeps running meanwhile with
// the button disabled. Nothing is stored by testing.
TEST_F(HomeScreens, TheConnectionTestShowsWhatTheServerSaysWithoutFreezing) {
    const QString prepared = preparedDatabase(QStringLiteral("home_test"));
    // A server that accepts and never answers, until the test hangs up.
    QTemporaryDir sockets;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(sockets.path() + QStringLiteral("/.s.PGSQL.5432")));
    QObject::connect(&silent, &QLocalServer::newConnection, &silent, [&] { silent.nextPendingConnection(); });

    inDialog([&](QDialog* dialog) {
        EXPECT_TRUE(child<QRadioButton>(dialog, "folderChoice")->isChecked());
        EXPECT_FALSE(child<QLineEdit>(dialog, "connectionField")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dialog, "testButton")->isEnabled());
        EXPECT_EQ(child<QLineEdit>(dialog, "connectionField")->placeholderText(),
                  "host=server dbname=saku user=office");
        EXPECT_TRUE(child<QLabel>(dialog, "passwordHint")->text().contains(QStringLiteral("パスワードファイル")));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("environmentNote")), nullptr);

        EXPECT_TRUE(testConnection(dialog, prepared).contains(QStringLiteral("接続できました")));

        const QString missing = testConnection(dialog, QStringLiteral("host=/nonexistent-socket-dir dbname=x user=y"));
        EXPECT_TRUE(missing.contains(QStringLiteral("/nonexistent-socket-dir"))) << missing.toStdString();
        EXPECT_FALSE(missing.contains(QStringLiteral("接続できました")));

        // While the silent server keeps the test waiting, timers run and the
        // button cannot start a second test.
        bool looked = false;
        QTimer::singleShot(100, dialog, [&] {
            looked = true;
            EXPECT_FALSE(child<QPushButton>(dialog, "testButton")->isEnabled());
            EXPECT_EQ(child<QLabel>(dialog, "testResult")->text(), "接続しています…");
            for (QLocalSocket* s : silent.findChildren<QLocalSocket*>()) s->abort();
            silent.close();
        });
        const QString hungUp = testConnection(dialog, QStringLiteral("host=%1 dbname=x user=y").arg(sockets.path()));
        EXPECT_TRUE(looked);
        EXPECT_TRUE(hungUp.contains(sockets.path())) << hungUp.toStdString();
        EXPECT_TRUE(child<QPushButton>(dialog, "testButton")->isEnabled());

        const QString secret = testConnection(dialog, QStringLiteral("host=db dbname=x user=y password=secret"));
        EXPECT_TRUE(secret.contains(QStringLiteral("パスワードを書かないでください"))) << secret.toStdString();
        press(dialog, "cancelButton");
    });
    EXPECT_FALSE(QFile::exists(choiceFile(root)));
    EXPECT_TRUE(prompts.snacks.isEmpty());
}

// "保存" writes the choice file and says when it applies; the folder again
// removes it; a connection string with a password is refused with the
// logic's message and nothing is written.
TEST_F(HomeScreens, SavingTheChoiceWritesOrRemovesTheChoiceFile) {
    const QString prepared = preparedDatabase(QStringLiteral("home_save"));
    const QString changed = QStringLiteral("データの保存先を変更しました。次回の起動から切り替わります。");

    inDialog([&](QDialog* dialog) {
        child<QRadioButton>(dialog, "serverChoice")->click();
        EXPECT_FALSE(child<QPushButton>(dialog, "saveButton")->isEnabled()) << "the server needs a string";
        child<QLineEdit>(dialog, "connectionField")->setText(QStringLiteral("  ") + prepared);
        press(dialog, "saveButton");
    });
    EXPECT_EQ(storedDatabaseChoice(root), prepared);
    EXPECT_EQ(prompts.snacks, QStringList{changed});
    EXPECT_EQ(subtitle("dataHomeRow"), QStringLiteral("次回の起動から: ") + serverOf(prepared));

    prompts.snacks.clear();
    inDialog([&](QDialog* dialog) {
        EXPECT_TRUE(child<QRadioButton>(dialog, "serverChoice")->isChecked());
        EXPECT_EQ(child<QLineEdit>(dialog, "connectionField")->text(), prepared);
        child<QRadioButton>(dialog, "folderChoice")->click();
        press(dialog, "saveButton");
    });
    EXPECT_FALSE(QFile::exists(choiceFile(root)));
    EXPECT_EQ(prompts.snacks, QStringList{changed});
    EXPECT_EQ(subtitle("dataHomeRow"), "このパソコンのフォルダ");

    const QString withPassword = QStringLiteral("host=db dbname=saku user=office password=secret");
    QString refusal;
    try {
        storeDatabaseChoice(tmp.filePath(QStringLiteral("elsewhere")), withPassword);
    } catch (const Error& e) {
        refusal = e.message();
    }
    ASSERT_FALSE(refusal.isEmpty());
    prompts.snacks.clear();
    inDialog([&](QDialog* dialog) {
        child<QRadioButton>(dialog, "serverChoice")->click();
        child<QLineEdit>(dialog, "connectionField")->setText(withPassword);
        press(dialog, "saveButton");
    });
    EXPECT_EQ(prompts.snacks, QStringList{refusal});
    EXPECT_FALSE(QFile::exists(choiceFile(root)));
    EXPECT_EQ(subtitle("dataHomeRow"), "このパソコンのフォルダ");
}

// With the environment variable set the dialog says that it decides; the
// choice is still stored for the starts without it.
TEST_F(HomeScreens, TheDialogSaysWhenTheEnvironmentDecides) {
    EnvGuard url{"SAKU_MANAGER_DATABASE_URL", "host=env.example dbname=env user=x"};
    inDialog([&](QDialog* dialog) {
        QLabel* note = child<QLabel>(dialog, "environmentNote");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->text().contains(QStringLiteral("SAKU_MANAGER_DATABASE_URL")));
        EXPECT_TRUE(child<QRadioButton>(dialog, "folderChoice")->isChecked()) << "the stored choice, not the variable";
        child<QRadioButton>(dialog, "serverChoice")->click();
        child<QLineEdit>(dialog, "connectionField")->setText(QStringLiteral("host=db.example dbname=saku user=o"));
        press(dialog, "saveButton");
    });
    EXPECT_EQ(storedDatabaseChoice(root), "host=db.example dbname=saku user=o");
}

// A save refused because another computer changed the same record: the
// message is shown as it is and the page shows the other computer's data.
TEST_F(HomeScreens, AConflictingSaveShowsItsMessageAndTheNewestData) {
    const QString connection = preparedDatabase(QStringLiteral("home_conflict"));
    Store here;
    here.useDatabase(connection);
    here.load(tmp.filePath(QStringLiteral("here")));
    here.data.officeName = QStringLiteral("本社");
    here.save();
    Store other;
    other.useDatabase(connection);
    other.load(tmp.filePath(QStringLiteral("other")));
    open(here);
    ASSERT_EQ(subtitle("officeNameRow"), "本社");

    prompts.onInput = [&](const QString&, const QString&, QString& text) {
        // The other computer saves while the question is open (off this
        // thread, so this window hears of it only when it saves).
        std::thread([&] {
            other.data.officeName = QStringLiteral("支店");
            other.save();
        }).join();
        text = QStringLiteral("営業所");
        return std::optional<bool>(true);
    };
    click("officeNameRow");
    EXPECT_EQ(prompts.snacks, QStringList{DataConflictError().message()});
    EXPECT_EQ(subtitle("officeNameRow"), "支店");
    EXPECT_EQ(here.data.officeName, QStringLiteral("支店"));
}

namespace {

// Answers the message boxes of the start with the button `answer` names for
// the n-th question (from 1), and records them.
class StartQuestions {
public:
    struct Question {
        QString title, text, detail;
        QStringList buttons;
    };

    explicit StartQuestions(std::function<QString(int asked)> answer) : answer_(std::move(answer)) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
        poll_.start();
    }

    std::vector<Question> asked;

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        Question q{box->windowTitle(), box->text(), box->informativeText(), {}};
        for (QAbstractButton* b : box->buttons()) q.buttons.append(b->text());
        asked.push_back(q);
        const QString choice = answer_(int(asked.size()));
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == choice) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << choice.toStdString();
        box->reject();
    }

    std::function<QString(int)> answer_;
    QTimer poll_;
};

class DatabaseStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        storeDatabaseChoice(root, unreachable);
    }

    QTemporaryDir tmp;
    QString root = tmp.filePath(QStringLiteral("data"));
    QByteArray rootBytes = root.toUtf8();
    EnvGuard dataDir{"SAKU_MANAGER_DATA_DIR", rootBytes.constData()};
    EnvGuard noDatabaseUrl{"SAKU_MANAGER_DATABASE_URL", nullptr};
    const QString unreachable = QStringLiteral("host=/nonexistent-socket-dir dbname=x user=y");
    MethodChannel channel{QStringLiteral("test/files")};
};

void expectUnreachableQuestion(const StartQuestions::Question& q) {
    EXPECT_EQ(q.title, kAppTitle);
    EXPECT_EQ(q.text, "データベースサーバーに接続できません");
    EXPECT_TRUE(q.detail.contains(QStringLiteral("/nonexistent-socket-dir"))) << q.detail.toStdString();
    EXPECT_EQ(q.buttons.size(), 2);
    EXPECT_TRUE(q.buttons.contains(QStringLiteral("再試行")));
    EXPECT_TRUE(q.buttons.contains(QStringLiteral("終了")));
}

}  // namespace

// "終了" ends the start without a window and without a second message.
TEST_F(DatabaseStart, QuitEndsTheStartWithoutAWindow) {
    StartQuestions questions([](int) { return QStringLiteral("終了"); });
    ApplicationView view(channel);
    EXPECT_FALSE(view.start({QStringLiteral("saku")}));
    EXPECT_EQ(view.app(), nullptr);
    EXPECT_FALSE(view.store().isLoaded());
    ASSERT_EQ(questions.asked.size(), 1u);
    expectUnreachableQuestion(questions.asked[0]);
}

// "再試行" tries again: still unreachable, the question comes back; once the
// choice points at a prepared database with data, the window opens on it.
TEST_F(DatabaseStart, RetryOpensTheWindowOnceTheServerAnswers) {
    const QString connection = preparedDatabase(QStringLiteral("start_retry"));
    {
        Store seed;
        seed.useDatabase(connection);
        seed.load(tmp.filePath(QStringLiteral("seed")));
        seed.data.officeName = QStringLiteral("東京事業所");
        seed.save();
    }
    StartQuestions questions([&](int asked) {
        if (asked == 2) storeDatabaseChoice(root, connection);
        return QStringLiteral("再試行");
    });
    ApplicationView view(channel);
    ASSERT_TRUE(view.start({QStringLiteral("saku")}));
    ASSERT_EQ(questions.asked.size(), 2u);
    for (const StartQuestions::Question& q : questions.asked) expectUnreachableQuestion(q);
    ASSERT_NE(view.app(), nullptr);
    EXPECT_TRUE(view.store().usesDatabase());
    EXPECT_EQ(view.store().data.officeName, QStringLiteral("東京事業所"));
}

// The same through loadStore: without a question the error is thrown, a
// folder choice loads the folder.
TEST_F(DatabaseStart, LoadStoreFollowsTheChoiceAndThrowsWithoutAQuestion) {
    {
        Store store;
        EXPECT_THROW(loadStore(store, root, {}), DatabaseUnavailableError);
        EXPECT_FALSE(store.isLoaded());
    }
    int asked = 0;
    Store store;
    loadStore(store, root, {}, {}, [&](const QString& message) {
        ++asked;
        EXPECT_TRUE(message.contains(QStringLiteral("/nonexistent-socket-dir")));
        storeDatabaseChoice(root, QString());
        return true;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(store.isLoaded());
    EXPECT_FALSE(store.usesDatabase());
    EXPECT_TRUE(QFile::exists(store.file()));
}

// Two computers import the same package at once: the window's save meets the
// other computer's, and the window's summary says the report is already
// imported instead of failing; the database holds the report once.
TEST(ImportOnTwoComputers, TheLaterWindowIsToldItIsAlreadyImported) {
    const QString url = sharedPgServer().createDatabase(QStringLiteral("import_race"));
    initializeDatabase(url);
    QTemporaryDir tmp;
    Store mine;
    mine.useDatabase(url);
    mine.loadForStart(tmp.filePath("mine"), {});
    Store other;
    other.useDatabase(url);
    other.loadForStart(tmp.filePath("other"), {});
    Package package;
    package.name = QStringLiteral("山田");
    const QString file = writePackage(tmp.path(), "a.saku", package.bytes());

    // The other computer stores the package just as the window's first save
    // begins.
    bool raced = false;
    DatabaseHome::setWriteFaultHook([&](int statement) {
        if (statement != 1 || raced) return;
        raced = true;
        std::thread([&] {
            Importer importer(other);
            for (Importer::Result& r : importer.inspect(file))
                if (r.report) importer.commit(std::move(*r.report), false, false);
            other.save();
        }).join();
    });
    MethodChannel channel{QStringLiteral("test/race")};
    auto app = std::make_unique<App>(mine, QStringList{}, channel);
    ScriptedImportPrompts dialogs;
    dialogs.onChoose = [](const QString&, const QStringList&) { return std::optional<int>(); };  // 後で確認する
    app->shell().registry().replace<ImportPrompts>(&dialogs);
    app->shell().runImport({file});
    DatabaseHome::setWriteFaultHook({});

    EXPECT_TRUE(raced);
    ASSERT_EQ(dialogs.summaries.size(), 1);
    ASSERT_EQ(dialogs.summaries[0].size(), 1);
    EXPECT_EQ(dialogs.summaries[0][0].message, QStringLiteral("この日報は取り込み済みです"));
    EXPECT_FALSE(dialogs.summaries[0][0].error);
    ASSERT_EQ(mine.data.reports.size(), 1u);
    EXPECT_EQ(mine.data.reports[0].id, package.reports[0].id);
    PgConnection db(url);
    EXPECT_EQ(db.exec("SELECT count(*) FROM saku_records WHERE kind = 'report' AND NOT deleted").number(0, 0), 1);
    app.reset();
    settle();
}

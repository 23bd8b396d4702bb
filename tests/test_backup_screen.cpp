/*
 * Tests the backup page by clicking its buttons in a running App and checking the labels,
 * messages, dialogs and files that result. The fixture loads a store over a temporary data folder
 * with one report and its photo, and open() builds the window on a store. Dialogs are answered
 * either by scripted prompts put in the window's registry or, for the real ones, by callbacks
 * queued before the click that opens them. The clock is fixed and moved by hand, so archive names
 * and displayed times can be compared exactly. Two seams show a restore from the inside: the
 * progress callback and the fault hook called at the file renames.
 */
#include "core/lookup.h"
#include "formats/json.h"
#include "package_builder.h"
#include "pg_server.h"
#include "screens/application.h"
#include "screens/backup/backup_screen.h"
#include "screens/frame/shell.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/backup.h"
#include "storage/database/database_transfer.h"
#include "storage/file_channel.h"
#include "storage/restore.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <ostream>

using namespace saku;
using namespace saku::test;

namespace {

// The progress dialog comes and goes between the others; it is never the one awaited.
void whenBackupDialogOpens(std::function<void(QDialog*)> action) {
    whenDialogOpens(std::move(action), QStringLiteral("backupProgressDialog"));
}

// A function: the time zone is set only once main() runs.
DateTime kNow() { return DateTime::local(2025, 4, 29, 10, 30, 15, 250); }

// Members are destroyed in reverse order, so the window, declared last, goes before the store,
// channel and prompts it was given. The fixed clock is declared before the store, so the store is
// already built under the fixed time.
class BackupScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(tmp.isValid());
        store.load(root());
        writeFile(root() + "/photos/r1/p1.jpg", "photo one");
        // The photo path is relative to the data folder and matches the file written just above.
        // This single photo is the source of the "1 / 1" progress counts expected further down.
        store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}));
        store.save();
    }

    void TearDown() override {
        // Hooks set by the tests capture local variables by reference, and those are gone once the
        // body has returned. The hook is therefore cleared before the window is torn down and the
        // event loop runs again.
        setRestoreFaultHook({});
        app.reset();
        settle();
    }

    // The window on the backup destination; scripted dialogs unless `real`.
    void open(bool real = false) { open(store, real); }
    void open(Store& shown, bool real) {
        // Without this reset the old window would still be alive while the new one is constructed,
        // because the right side of the assignment below is evaluated first.
        app.reset();
        app = std::make_unique<App>(shown, QStringList(), channel);
        if (!real) {
            // The scripted prompts go in before the page is selected and shown, so a question
            // asked from then on reaches them and opens no dialog that would wait for a user.
            app->shell().registry().replace<Prompts>(&prompts);
            app->shell().registry().replace<BackupPrompts>(scripted.get());
        }
        app->shell().selectPage(Page::backup);
        app->resize(1200, 800);
        app->show();
        settle();
    }

    // A subfolder of the temporary directory. Damaged files, old-style backups and incoming
    // packages can lie beside it without appearing in snapshots of the data folder.
    QString root() const { return tmp.filePath(QStringLiteral("data")); }
    QString text(const char* name) { return app->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QPushButton* button(const char* name) { return app->findChild<QPushButton*>(QString::fromLatin1(name)); }

    QTemporaryDir tmp;
    FixedNow now{kNow()};
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    std::shared_ptr<ScriptedBackupPrompts> scripted = std::make_shared<ScriptedBackupPrompts>();
    std::unique_ptr<App> app;
};

}  // namespace

// No time at all means no run yet and reads 未実施. Other times are cut to the whole second: 09:05:07
// with 30 ms still reads 09:05:07. Midnight UTC reads 09:00:00, so the expected texts depend on a
// local zone nine hours ahead.
TEST(BackupTexts, LastRunLine) {
    const struct {
        std::optional<DateTime> at;
        QString text;
    } cases[] = {
        {std::nullopt, "最終実行: 未実施"},
        {DateTime::local(2025, 4, 29, 9, 5, 7, 30), "最終実行: 2025/04/29 09:05:07"},
        {DateTime::local(2025, 4, 29, 9, 5, 7, 30, 4), "最終実行: 2025/04/29 09:05:07"},
        {DateTime::utc(2025, 4, 29, 0, 0, 0), "最終実行: 2025/04/29 09:00:00"},  // shown in local time
    };
    for (const auto& c : cases) EXPECT_EQ(lastRunText(c.at), c.text);
}

// The folder's question as it always was; on a shared server the sentence
// that every computer goes back to the archive's time (local, to the minute)
// comes first.
TEST(BackupTexts, RestoreQuestion) {
    const QString safety =
        QStringLiteral("現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。");
    // The time is ignored for a folder. On a shared server, 18:30:59 reads 18:30, so seconds are
    // cut and not rounded. Month and day carry no leading zero but hours and minutes do, as in
    // 1月5日 09:05. 15:00 UTC on 31 December 2026 becomes 00:00 on 1 January 2027, which changes the
    // year as well.
    const struct {
        bool shared;
        DateTime made;
        QString question;
    } cases[] = {
        {false, DateTime::local(2026, 12, 17, 18, 30, 59), safety},
        {true, DateTime::local(2026, 12, 17, 18, 30, 59),
         "すべてのパソコンのデータが2026年12月17日 18:30のバックアップの内容に戻ります。\n" + safety},
        {true, DateTime::local(2027, 1, 5, 9, 5, 0),
         "すべてのパソコンのデータが2027年1月5日 09:05のバックアップの内容に戻ります。\n" + safety},
        {true, DateTime::utc(2026, 12, 31, 15, 0, 0),
         "すべてのパソコンのデータが2027年1月1日 00:00のバックアップの内容に戻ります。\n" + safety},
    };
    for (const auto& c : cases) EXPECT_EQ(restoreQuestion(c.shared, c.made), c.question) << c.made.millis();
}

TEST(BackupTexts, ChoicesShowTimeSizeNameAndOriginNewestFirst) {
    QTemporaryDir tmp;
    const QString big = tmp.filePath("backup-2.saku-manager-backup");
    const QString small = tmp.filePath("before-photo-migration-1.json");
    writeFile(big, QByteArray(1234567, 'b'));
    writeFile(small, "{}");
    QFile f(big);
    // Setting a file time needs an open file. ReadWrite keeps the contents, whereas WriteOnly
    // alone would truncate the file and spoil the size checked below.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2025, 4, 1), QTime(9, 8, 7)), QFileDevice::FileModificationTime));
    f.close();
    // The smaller file is passed first but expected second, so the function must order the entries
    // itself and not keep the caller's order.
    const QList<BackupChoice> choices = backupChoices({small, big});
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].path, big);
    EXPECT_EQ(choices[0].title, "2025/04/01 09:08:07");
    EXPECT_EQ(choices[0].subtitle, "1,234,567 bytes　backup-2.saku-manager-backup");
    EXPECT_EQ(choices[0].origin, "バックアップ");  // not an archive whose manifest says
    EXPECT_EQ(choices[1].subtitle, "2 bytes　before-photo-migration-1.json");
    // The content "{}" says nothing about where the file came from, so this label has to be
    // derived from its name.
    EXPECT_EQ(choices[1].origin, "写真移行前のコピー");
}

TEST_F(BackupScreenTest, ShowsWhereAndWhenAndBacksUpOnRequest) {
    store.data.lastBackupAt.reset();
    open();
    EXPECT_EQ(text("storePath"), "保存先: " + root());
    EXPECT_EQ(text("lastRun"), "最終実行: 未実施");
    EXPECT_EQ(text("retentionNote"), "24時間ごと・7世代を安全に保持します。");
    EXPECT_EQ(button("backupNowButton")->text(), "今すぐバックアップ");
    EXPECT_EQ(button("restoreFromBackupButton")->text(), "バックアップから復元");
    // One below the other, in this order, before the note.
    const auto top = [this](const char* name) {
        // Global coordinates keep the positions comparable even if the widgets have different
        // parents.
        QWidget* w = app->findChild<QWidget*>(name);
        return w->mapToGlobal(QPoint(0, 0)).y();
    };
    // The button may touch the one above it but must not overlap it: its top has to be at or below
    // the other's top plus height.
    EXPECT_GE(top("restoreFromBackupButton"), top("backupNowButton") + button("backupNowButton")->height());
    EXPECT_GT(top("retentionNote"), top("restoreFromBackupButton"));

    // Moving the clock from 10:30:15 to 10:31:15 fixes both the new label and the milliseconds in
    // the archive's file name.
    clock::setFixed(kNow().addSeconds(60));
    QTest::mouseClick(button("backupNowButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(text("lastRun"), "最終実行: 2025/04/29 10:31:15");
    const QString written =
        store.backups() + QStringLiteral("/backup-%1.saku-manager-backup").arg(kNow().addSeconds(60).millis());
    EXPECT_TRUE(QFile::exists(written));
    EXPECT_EQ(backupChoices({written}).value(0).origin, "手動");
    EXPECT_EQ(scripted->progressTitles, QStringList{"バックアップ"});
    ASSERT_FALSE(scripted->progressSteps.empty());
    EXPECT_EQ(scripted->progressSteps.back(), std::make_tuple(QStringLiteral("バックアップ中"), 1, 1));
    EXPECT_FALSE(scripted->progressOpen);
    EXPECT_EQ(prompts.snacks, QStringList{"バックアップしました"});
}

TEST_F(BackupScreenTest, FailingBackupShowsNothing) {
    // A reference that cannot be migrated blocks the backup.
    writeFile(tmp.filePath("elsewhere/a.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + "source");
    // This file already holds the name that the outside photo would be expected to take in the
    // data folder, and its content differs, so the two cannot be merged.
    writeFile(root() + "/photos/r2/p2.jpg", "different");
    store.data.reports.push_back(reportWithPhotos("r2", {{"p2", tmp.filePath("elsewhere/a.jpg")}}));
    store.save();
    open();
    // Label and count are read after the window has opened, so a difference later on can come only
    // from the click.
    const QString before = text("lastRun");
    const int backups = int(availableBackups(store).size());
    clock::setFixed(kNow().addSeconds(60));
    QTest::mouseClick(button("backupNowButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(text("lastRun"), before);
    EXPECT_EQ(int(availableBackups(store).size()), backups);
    EXPECT_TRUE(prompts.snacks.isEmpty());
    // A failed manual backup is silent by contract: neither a message nor an error dialog, and the
    // progress display is closed again.
    EXPECT_TRUE(scripted->errors.isEmpty());
    EXPECT_FALSE(scripted->progressOpen);
}

// One window goes through the five answers in turn. The cases that change data come last, so the
// earlier ones start from the original data set.
TEST_F(BackupScreenTest, RestoreFlowAnswers) {
    clock::setFixed(kNow().addSeconds(1));
    const QString archive = backup(store);
    Data old;
    // This report refers to a photo that the plain JSON file cannot carry, which is why restoring
    // it ends with the message that the photos are not included.
    old.reports.push_back(reportWithPhotos("o1", {{"a", "photos/o1/a.jpg"}}));
    const QString legacy = tmp.filePath("old.json");
    writeFile(legacy, QByteArray::fromStdString(toCanonicalJson(old.toJson())));
    const QString damaged = tmp.filePath("damaged.saku-manager-backup");
    writeFile(damaged, "not an archive");

    const struct {
        const char* what;
        std::optional<QString> choice;
        bool confirm;
        QString snack;  // empty: none
        QString error;  // beginning of the dialog text; empty: none
        bool changes;
    } cases[] = {
        {"no choice", std::nullopt, true, {}, {}, false},
        {"confirmation cancelled", archive, false, {}, {}, false},
        {"damaged archive", damaged, true, {}, "バックアップファイルを読み込めませんでした", false},
        {"complete archive", archive, true, "復元しました", {}, true},
        {"old-style file",
         legacy,
         true,
         "日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。",
         {},
         true},
    };
    open();
    int round = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive was made at second 1 and the rounds run at seconds 2 to 6, so a safety
        // backup made in a round is later than the archive and has its own time.
        clock::setFixed(kNow().addSeconds(++round));
        prompts.snacks.clear();
        scripted->errors.clear();
        scripted->shownChoices.clear();
        scripted->confirmations = 0;
        // The answer need not be an entry of the list: the damaged and the old-style file lie
        // outside the data folder and are returned by path.
        scripted->onChoose = [&](const QList<BackupChoice>&) { return c.choice; };
        scripted->onConfirm = [&] { return c.confirm; };
        const auto before = snapshotTree(root());

        QTest::mouseClick(button("restoreFromBackupButton"), Qt::LeftButton);
        settle();

        ASSERT_EQ(scripted->shownChoices.size(), 1);
        QStringList listed;
        for (const BackupChoice& choice : scripted->shownChoices[0]) listed << choice.path;
        // A restore first makes a safety backup, after the list was shown. Read afterwards, the
        // available backups therefore start with one entry more, which mid(1) drops.
        EXPECT_EQ(listed, availableBackups(store).mid(c.changes ? 1 : 0)) << "newest first";
        // The confirmation follows whenever something was chosen, even the damaged file, so the
        // archive's error appears only after the user has agreed.
        EXPECT_EQ(scripted->confirmations, c.choice ? 1 : 0);
        EXPECT_EQ(prompts.snacks, c.snack.isEmpty() ? QStringList() : QStringList{c.snack});
        if (c.error.isEmpty()) {
            EXPECT_TRUE(scripted->errors.isEmpty());
        } else {
            ASSERT_EQ(scripted->errors.size(), 1);
            EXPECT_TRUE(scripted->errors[0].startsWith(c.error)) << scripted->errors[0].toStdString();
        }
        if (!c.changes) {
            // The whole data folder must compare equal, so a cancelled or failed restore may not
            // leave partly restored files behind.
            EXPECT_EQ(snapshotTree(root()), before);
        }
        EXPECT_FALSE(scripted->progressOpen);
    }
}

// Checks that packages arriving in the middle of a restore wait for its end. Imported earlier,
// they would go into the data set about to be replaced and be lost.
TEST_F(BackupScreenTest, PackagesHandedOverDuringARestoreAreImportedIntoTheRestoredData) {
    // A worker and a site the archive knows, so the imports ask nothing.
    const QString personId = uuid();
    Employee worker;
    worker.id = uuid();
    worker.name = QStringLiteral("山田太郎");
    // The package built below carries the same person id, and this entry ties it to the worker.
    worker.identities = {personId};
    store.data.employees.push_back(worker);
    Site site;
    site.id = uuid();
    site.name = QStringLiteral("本町ビル");
    store.data.sites.push_back(site);
    store.save();
    clock::setFixed(kNow().addSeconds(1));
    const QString archive = backup(store);
    // Stored after the archive, so gone once it is restored.
    store.data.reports.push_back(reportWithPhotos("later", {}));
    store.save();

    open();
    ScriptedImportPrompts imports;
    app->shell().registry().replace<ImportPrompts>(&imports);
    scripted->onChoose = [&](const QList<BackupChoice>&) { return std::optional<QString>(archive); };
    scripted->onConfirm = [] { return true; };

    // A later start hands a package over at every step of the restore: each
    // progress stage and each rename of the swap.
    QStringList handedOver, steps, importedTooEarly;
    // Writes a fresh package, announces it over the channel and lets the event loop run, which
    // gives an import that does not wait its chance to happen. It then looks for the packages
    // handed over so far in the store; one found there was imported too early.
    const auto handOver = [&](const QString& step) {
        Package package;
        package.personId = personId;
        // The report's id also serves as the file name, and later as the key for finding the
        // report in the store and on disk.
        const QString id = package.reports[0].id;
        channel.sendToApplication(QStringLiteral("openFiles"),
                                  QStringList{writePackage(tmp.filePath("in"), id + ".saku", package.bytes())});
        // The progress dialog lets the event loop run.
        settle();
        steps << step;
        handedOver << id;
        for (const QString& earlier : handedOver)
            if (findReport(store.data, earlier) && !importedTooEarly.contains(earlier)) importedTooEarly << earlier;
    };
    QString lastStage;
    scripted->onProgress = [&](const QString& stage, int, int) {
        // A stage can report several times as its photo count grows, but gets one package. The
        // stage is noted before the hand-over, so a repeat while the event loop runs is ignored
        // too.
        if (stage == lastStage) return;
        lastStage = stage;
        handOver(stage);
    };
    // The hook serves here as a notice of the renames. It raises no fault, so the restore carries
    // on to its end.
    setRestoreFaultHook([&](const char* step) { handOver(QString::fromLatin1(step)); });

    QTest::mouseClick(button("restoreFromBackupButton"), Qt::LeftButton);
    settle();

    // Only the first message belongs to the restore; the imports that follow may add their own.
    EXPECT_EQ(prompts.snacks.value(0), "復元しました");
    // The data file is moved away first and comes back last, so the photo folder is swapped while
    // no data file is in place. The two stages and four renames make six hand-overs.
    EXPECT_EQ(steps, (QStringList{"バックアップを検証中", "安全バックアップ中", "rename-data-aside",
                                  "rename-photos-aside", "rename-photos-in", "rename-data-in"}));
    EXPECT_TRUE(importedTooEarly.isEmpty())
        << "imported while the restore ran: " << importedTooEarly.join(' ').toStdString();
    EXPECT_EQ(findReport(store.data, QStringLiteral("later")), nullptr) << "the archive's data set was restored";
    // The file is read back as well as the store in memory, to show that the imported reports were
    // also saved.
    QFile file(root() + "/data.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList onDisk;
    for (const QJsonValue& r : QJsonDocument::fromJson(file.readAll()).object().value("reports").toArray())
        onDisk << r.toObject().value("id").toString();
    for (const QString& id : handedOver) {
        EXPECT_NE(findReport(store.data, id), nullptr) << id.toStdString();
        EXPECT_TRUE(onDisk.contains(id)) << id.toStdString();
    }
    EXPECT_EQ(imports.summaries.size(), handedOver.size()) << "each hand-over imported once, after the restore";
}

// The flow asks with the chosen archive's time from the list's entry, and
// says that every computer goes back to it only on a shared server.
TEST_F(BackupScreenTest, TheRestoreQuestionNamesTheArchiveOnASharedServer) {
    const QString url = sharedPgServer().createDatabase(QStringLiteral("backup_screen_question"));
    initializeDatabase(url);
    Store shared;
    shared.useDatabase(url);
    shared.load(tmp.filePath(QStringLiteral("shared")));
    // Both archives get this time, yet the folder's question must not mention it.
    clock::setFixed(DateTime::local(2026, 12, 17, 18, 30, 59));
    const QString sharedArchive = backup(shared);
    const QString folderArchive = backup(store);

    const QString safety =
        QStringLiteral("現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。");
    const struct {
        const char* home;
        Store* store;
        QString archive;
        QString question;
    } cases[] = {
        {"data folder", &store, folderArchive, safety},
        {"database server", &shared, sharedArchive,
         "すべてのパソコンのデータが2026年12月17日 18:30のバックアップの内容に戻ります。\n" + safety},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        open(*c.store, false);
        scripted->restoreQuestions.clear();
        scripted->onChoose = [&](const QList<BackupChoice>&) { return std::optional<QString>(c.archive); };
        // Declining is enough here: the question has been recorded by then and neither store is
        // changed.
        scripted->onConfirm = [] { return false; };
        QTest::mouseClick(button("restoreFromBackupButton"), Qt::LeftButton);
        settle();
        EXPECT_EQ(scripted->restoreQuestions, QStringList{c.question});
        EXPECT_TRUE(prompts.snacks.isEmpty()) << "nothing restored";
    }
    app.reset();  // before the store it shows
}

// ---- real dialogs ----

TEST_F(BackupScreenTest, RealDialogsCarryTheRestoreThrough) {
    clock::setFixed(kNow().addSeconds(1));
    const QString archive = backup(store);
    // Altering the photo after the archive was made lets the restore be seen: the old content has
    // to return.
    writeFile(root() + "/photos/r1/p1.jpg", "changed since");
    open(true);

    QStringList listedTitles;
    // The callbacks are nested in the order of the dialogs. The one for the confirmation is
    // registered before the click on the list, because that click already opens the confirmation.
    whenBackupDialogOpens([&](QDialog* choose) {
        EXPECT_EQ(choose->objectName(), "chooseBackupDialog");
        EXPECT_EQ(choose->windowTitle(), "復元するバックアップを選択");
        auto* list = choose->findChild<QListWidget*>("backupList");
        ASSERT_NE(list, nullptr);
        QListWidgetItem* wanted = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            listedTitles << list->item(i)->text();
            if (list->item(i)->data(Qt::UserRole).toString() == archive) wanted = list->item(i);
        }
        // Inside a callback, a failed ASSERT leaves just the callback and not the test, and it
        // also keeps the null pointer from being used below.
        ASSERT_NE(wanted, nullptr);
        auto* origin = list->itemWidget(wanted)->findChild<QLabel*>("backupOrigin");
        ASSERT_NE(origin, nullptr);
        EXPECT_EQ(origin->text(), "手動");
        EXPECT_EQ(list->item(0), wanted) << "newest first";
        whenBackupDialogOpens([](QDialog* confirm) {
            EXPECT_EQ(confirm->windowTitle(), "バックアップから復元しますか？");
            EXPECT_EQ(confirm->findChild<QLabel*>("dialogMessage")->text(),
                      "現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。");
            QTest::mouseClick(confirm->findChild<QPushButton*>("restoreButton"), Qt::LeftButton);
        });
        // An entry outside the visible part would have a rectangle outside the viewport, and the
        // click would miss it.
        list->scrollToItem(wanted);
        // Item views take mouse events on their viewport, and visualItemRect() gives viewport
        // coordinates. A single click on an entry chooses it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(wanted).center());
    });

    // While the files are swapped, the modal progress dialog is up.
    QString progressShown;
    // Keeps the text seen at the first rename only. The swap reports no stage of its own, so the
    // label still shows the last step of the safety backup, photo 1 of 1.
    setRestoreFaultHook([&](const char*) {
        if (auto* modal = QApplication::activeModalWidget(); modal && progressShown.isEmpty())
            if (auto* label = modal->findChild<QLabel*>("progressText"))
                progressShown = modal->objectName() + ": " + label->text();
    });

    QTest::mouseClick(button("restoreFromBackupButton"), Qt::LeftButton);
    settle();

    // The titles were collected before the safety backup was written, so the list was one entry
    // shorter than the folder is now.
    EXPECT_EQ(listedTitles.size(), availableBackups(store).size() - 1);
    EXPECT_EQ(readFile(root() + "/photos/r1/p1.jpg"), "photo one");
    EXPECT_EQ(progressShown, "backupProgressDialog: 安全バックアップ中… 写真 1 / 1 枚");
    auto* snack = app->findChild<SnackBar*>("snackBar");
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->message(), "復元しました");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog is left open";
}

TEST_F(BackupScreenTest, TheBackupListCanBeCancelled) {
    open(true);
    const auto before = snapshotTree(root());
    bool closed = false;
    whenBackupDialogOpens([&closed](QDialog* choose) {
        QPushButton* cancel = choose->findChild<QPushButton*>("cancelButton");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "キャンセル");
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Without this flag the test would also pass if no dialog had opened at all, since nothing
        // would have changed then either.
        closed = true;
    });
    QTest::mouseClick(button("restoreFromBackupButton"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(snapshotTree(root()), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(BackupScreenTest, RealErrorDialogShowsTheMessage) {
    writeFile(store.backups() + "/zz-damaged.saku-manager-backup", "not an archive");
    open(true);
    QString shown;
    whenBackupDialogOpens([&shown](QDialog* choose) {
        auto* list = choose->findChild<QListWidget*>("backupList");
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), 0);
        whenBackupDialogOpens([&shown](QDialog* confirm) {
            // Three dialogs follow one another: list, confirmation, error. The wait for the error
            // is set up before the restore button is clicked, since that click leads to it.
            whenBackupDialogOpens([&shown](QDialog* error) {
                shown = error->windowTitle() + ": " + error->findChild<QLabel*>("dialogMessage")->text();
                QTest::mouseClick(error->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
            });
            QTest::mouseClick(confirm->findChild<QPushButton*>("restoreButton"), Qt::LeftButton);
        });
        // The damaged file has the greatest name, so it is listed first.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(0)).center());
    });
    // Taken after the damaged file was added and the window opened, so neither counts as a change
    // made by the restore.
    const auto before = snapshotTree(root());

    QTest::mouseClick(button("restoreFromBackupButton"), Qt::LeftButton);
    settle();

    EXPECT_TRUE(shown.startsWith("復元できませんでした: バックアップファイルを読み込めませんでした"))
        << shown.toStdString();
    EXPECT_EQ(snapshotTree(root()), before);
    // No message bar exists at all, so a failed restore is reported by the dialog alone.
    EXPECT_EQ(app->findChild<SnackBar*>("snackBar"), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(BackupScreenTest, ProgressDialogIsModalAndCannotBeDismissed) {
    open(true);
    // The real prompts are driven directly, without a backup behind them, so the dialog can be
    // examined between two progress steps.
    WidgetBackupPrompts real(app.get());
    real.beginProgress(QStringLiteral("復元"));
    auto* dialog = app->findChild<QDialog*>("backupProgressDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    real.updateProgress(QStringLiteral("バックアップを検証中"), 3, 10);
    EXPECT_EQ(dialog->findChild<QLabel*>("progressText")->text(), "バックアップを検証中… 写真 3 / 10 枚");
    // Both ways a user could dismiss the dialog, Escape and closing the window, must have no
    // effect. It disappears when endProgress() is called.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    real.endProgress();
    EXPECT_FALSE(dialog->isVisible());
}

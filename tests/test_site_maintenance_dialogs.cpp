/*
 * Drives the site detail's management menu inside the running application window and checks the
 * store, the messages and the detail afterwards. Scripted prompts replace the real ones in the
 * registry: they answer through callbacks a test sets and record what they were asked. A test
 * opens a detail, sets the answers, then triggers a menu entry, in that order, because the flow
 * asks its questions as soon as it runs. The last two tests leave the scripts aside and operate
 * the real picker and details dialogs by key and mouse.
 */
#include "core/data_set.h"
#include "records.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/sites/site_detail.h"
#include "screens/sites/site_maintenance_dialogs.h"
#include "screens/widgets/progress_dialog.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

DateTime day(int d, int hour = 0) { return DateTime::local(2024, 5, d, hour); }

// 桜ケ丘 (s1) and 桜ヶ丘 (s2) are the same place, each with a work; the
// third site has a name that looks like markup and no works.
class SiteMaintenanceDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        // s1 has no address and s2 has one, so both the placeholder in the detail's heading and
        // the address in the merge picker get covered.
        d.sites = {SiteOf("s1", "桜ケ丘").aliases({"桜ケ丘現場"}), SiteOf("s2", "桜ヶ丘").address("青葉区1-2"),
                   SiteOf("s3", "<b>A&B</b>")};
        d.reports = {
            ReportOf("r1").on(day(10)).with(WorkOf("r1-w").site("桜ケ丘", "s1").time(480, 960)),
            ReportOf("r2").on(day(11)).with(WorkOf("r2-w").site("桜ヶ丘", "s2").time(480, 960)),
        };
        store.save();
        clock::setFixed(day(20, 10));  // backups get names of their own

        app = std::make_unique<App>(store, QStringList{}, channel);
        // The scripted prompts go in before a detail is opened, so the flows find them when they
        // ask. The registry is handed the addresses of fixture members, which therefore have to
        // outlive the application.
        app->shell().registry().replace<Prompts>(&prompts);
        app->shell().registry().replace<SitePrompts>(&sites);
        app->shell().registry().replace<ProgressPrompts>(&progress);
        app->resize(1400, 900);
        app->show();
        settle();
    }

    void TearDown() override {
        // The application uses the store, the channel and the prompts, so it is destroyed here
        // while they still exist.
        app.reset();
        settle();
    }

    ShellContext& ctx() { return app->shell().context(); }

    std::unique_ptr<QDialog> openDetail(const QString& id) {
        // The dialog has the shell as its Qt parent and is also owned by the returned pointer.
        // That works as long as the caller lets go of it before the shell is destroyed: deleting a
        // child first takes it off its parent's list, while the other order would delete it twice.
        std::unique_ptr<QDialog> dialog(buildSiteDetail(ctx(), id, &app->shell()));
        dialog->show();
        settle();
        return dialog;
    }

    // Chooses the entry of the detail's "管理" menu and lets its flow run.
    static void chooseFromMenu(QDialog* detail, const QString& entry) {
        // The button is looked up on each call, so no pointer to it is kept across a flow that
        // rebuilds the detail.
        auto* button = detail->findChild<QToolButton*>(QStringLiteral("siteManageButton"));
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->menu(), nullptr);
        QStringList entries;
        QAction* chosen = nullptr;
        for (QAction* a : button->menu()->actions()) {
            entries.append(a->text());
            if (a->text() == entry) chosen = a;
        }
        // Compares the texts in order, so a new, renamed or moved menu entry has to be changed
        // here as well.
        EXPECT_EQ(entries, (QStringList{"現場名を変更", "住所・別名を編集", "他の現場に統合", "削除"}));
        ASSERT_NE(chosen, nullptr) << entry.toStdString();
        chosen->trigger();
        settle();
    }

    static QString label(QWidget* root, const char* name) {
        auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label gives a text that no test expects, so the comparison fails with a
        // readable message instead of a crash.
        return l ? l->text() : QStringLiteral("<none>");
    }

    QTemporaryDir tmp;
    FixedNow now{day(20, 9)};
    EnvGuard noReview{"SAKU_MANAGER_REVIEW_SITE_DETAIL", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedSitePrompts sites;
    ScriptedProgressPrompts progress;
    // Declared last so that it would be destroyed first, before the members it uses, even if
    // TearDown had not reset it.
    std::unique_ptr<App> app;
};

TEST_F(SiteMaintenanceDialogs, MergeFromTheMenuMovesTheWorksAndClosesTheDetail) {
    auto detail = openDetail(QStringLiteral("s1"));
    sites.onPick = [](const QString&, const QStringList& options) {
        // An option is the site's name and address with a full-width space between them. If that
        // format changed, indexOf would give -1 and the flow would get an invalid choice.
        return std::optional<int>(int(options.indexOf(QStringLiteral("桜ヶ丘　青葉区1-2"))));
    };
    QString confirmTitle;
    prompts.onConfirm = [&](const QString& title, const QString&) {
        confirmTitle = title;
        return true;
    };
    chooseFromMenu(detail.get(), QStringLiteral("他の現場に統合"));

    ASSERT_EQ(sites.pickers.size(), 1u);
    EXPECT_EQ(sites.pickers[0].first, "「桜ケ丘」の統合先を選択");
    // The other sites only, their names as written.
    EXPECT_EQ(sites.pickers[0].second, (QStringList{"桜ヶ丘　青葉区1-2", "<b>A&B</b>"}));
    EXPECT_EQ(confirmTitle, "現場統合の確認");
    ASSERT_EQ(prompts.confirmMessages.size(), 1);
    // Checks only the start of the message, up to the number of works that will move; s1 has one.
    EXPECT_TRUE(prompts.confirmMessages[0].startsWith(
        QStringLiteral("「桜ケ丘」を「桜ヶ丘」へ統合します。\n「桜ケ丘」の作業 1件は")))
        << prompts.confirmMessages[0].toStdString();
    EXPECT_EQ(progress.titles, QStringList{"統合前の安全バックアップ"});

    ASSERT_EQ(store.data.sites.size(), 2u);
    // With s1 removed, s2 moves up to the first place.
    EXPECT_EQ(store.data.sites[0].id, "s2");
    // The target had no aliases, so the list is the source's name followed by the source's alias.
    EXPECT_EQ(store.data.sites[0].aliases, (QStringList{"桜ケ丘", "桜ケ丘現場"}));
    EXPECT_EQ(store.data.reports[0].works[0].siteId, std::optional<QString>("s2"));
    EXPECT_EQ(store.data.audit.back().action, "現場統合");
    EXPECT_EQ(prompts.snacks, QStringList{"「桜ケ丘」を「桜ヶ丘」に統合しました"});
    // The detail showed the site that no longer exists, so it has to close.
    EXPECT_FALSE(detail->isVisible());
}

TEST_F(SiteMaintenanceDialogs, CancellingTheMergeChangesNothing) {
    auto detail = openDetail(QStringLiteral("s1"));
    const QByteArray file = readFile(store.file());
    // No onPick is set yet, so this run ends at the picker. Only the second run gets as far as the
    // confirmation, which is why two pickers but one confirmation are counted below.
    chooseFromMenu(detail.get(), QStringLiteral("他の現場に統合"));  // picker closed
    sites.onPick = [](const QString&, const QStringList&) { return std::optional<int>(0); };
    chooseFromMenu(detail.get(), QStringLiteral("他の現場に統合"));  // confirmation declined
    EXPECT_EQ(sites.pickers.size(), 2u);
    EXPECT_EQ(prompts.confirmMessages.size(), 1);
    EXPECT_TRUE(progress.titles.isEmpty());  // not even a backup
    EXPECT_EQ(readFile(store.file()), file);
    EXPECT_TRUE(detail->isVisible());
}

TEST_F(SiteMaintenanceDialogs, RenameRebuildsTheDetailAndARefusalSaysWhy) {
    auto detail = openDetail(QStringLiteral("s1"));
    QString asked;
    // The text comes in holding the current name and goes out holding the answer, so it is read
    // before it is overwritten.
    prompts.onInput = [&](const QString&, const QString&, QString& text) {
        asked = text;
        text = QStringLiteral("桜ヶ丘");  // the other site's name
        return std::optional<bool>(true);
    };
    chooseFromMenu(detail.get(), QStringLiteral("現場名を変更"));
    EXPECT_EQ(prompts.inputTitles, QStringList{"現場名を変更"});
    EXPECT_EQ(asked, "桜ケ丘");
    ASSERT_EQ(prompts.snacks.size(), 1);
    // The refusal reaches the user as a message with the reason, and the site keeps its name.
    EXPECT_TRUE(prompts.snacks[0].contains(QStringLiteral("「桜ヶ丘」は現場「桜ヶ丘」の名前または別名")))
        << prompts.snacks[0].toStdString();
    EXPECT_EQ(store.data.sites[0].name, "桜ケ丘");

    prompts.onInput = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral(" 桜ケ丘一丁目 ");
        return std::optional<bool>(true);
    };
    chooseFromMenu(detail.get(), QStringLiteral("現場名を変更"));
    EXPECT_EQ(store.data.sites[0].name, "桜ケ丘一丁目");
    EXPECT_TRUE(detail->isVisible());
    // The dialog is the same one as before the rename; its labels are read again and must show the
    // new name without reopening it.
    EXPECT_EQ(label(detail.get(), "siteTitle"), "桜ケ丘一丁目");
    // The heading lists the old name last, after the alias the site already had.
    EXPECT_EQ(label(detail.get(), "siteHead"), "住所：未設定\nAlias：桜ケ丘現場、桜ケ丘");
}

TEST_F(SiteMaintenanceDialogs, DetailsAreEditedThroughTheirDialog) {
    auto detail = openDetail(QStringLiteral("s1"));
    sites.onEditDetails = [](const QString&, const SitePrompts::Details&) {
        // The answer is deliberately untidy: the address has spaces around it and one alias is
        // empty. The heading below shows the trimmed address and two aliases, so the cleaning
        // happens after the dialog.
        return std::optional<SitePrompts::Details>({QStringLiteral(" 青葉区3 "), {"桜ケ丘現場", "", " さくら "}});
    };
    chooseFromMenu(detail.get(), QStringLiteral("住所・別名を編集"));
    ASSERT_EQ(sites.detailQuestions.size(), 1u);
    EXPECT_EQ(sites.detailQuestions[0].first, "桜ケ丘");
    EXPECT_EQ(sites.detailQuestions[0].second.aliases, QStringList{"桜ケ丘現場"});
    EXPECT_EQ(label(detail.get(), "siteHead"), "住所：青葉区3\nAlias：桜ケ丘現場、さくら");
    EXPECT_EQ(store.data.audit.back().action, "現場情報変更");
}

TEST_F(SiteMaintenanceDialogs, DeleteRemovesAnUnusedSiteAndOffersArchivingForAUsedOne) {
    auto used = openDetail(QStringLiteral("s1"));
    prompts.onConfirm = [](const QString& title, const QString&) {
        // Agrees only to the question that says the site can't be deleted, so the archiving below
        // must have come from that offer.
        return title == QStringLiteral("完全削除できません");
    };
    chooseFromMenu(used.get(), QStringLiteral("削除"));
    // A used site doesn't reach the question about permanent deletion, and as archiving removes
    // nothing, no backup is made either.
    EXPECT_TRUE(prompts.deleteMessages.isEmpty());
    EXPECT_EQ(store.data.sites[0].status, SiteStatus::archived);
    EXPECT_TRUE(used->isVisible());
    EXPECT_EQ(used->findChild<QComboBox*>(QStringLiteral("statusBox"))->currentText(), "保管");
    EXPECT_TRUE(progress.titles.isEmpty());
    used.reset();

    auto unused = openDetail(QStringLiteral("s3"));
    prompts.onConfirmPermanentDelete = [](const QString&) { return true; };
    chooseFromMenu(unused.get(), QStringLiteral("削除"));
    // The name appears in the message exactly as written, markup characters included.
    EXPECT_EQ(prompts.deleteMessages, QStringList{"<b>A&B</b>を削除しますか？\nこの操作は元に戻せません。"});
    EXPECT_EQ(progress.titles, QStringList{"削除前の安全バックアップ"});
    EXPECT_EQ(store.data.sites.size(), 2u);
    EXPECT_EQ(store.data.audit.back().action, "現場削除");
    EXPECT_FALSE(unused->isVisible());
}

// Another computer changes a site while a question about it is open (its
// save is merged in and the window told): the answer is refused with the
// conflict message, the other computer's change stays, no backup is made
// and the detail stays open showing it.
TEST_F(SiteMaintenanceDialogs, AnAnswerOverAnotherComputersChangeIsRefused) {
    // Editing the store's data and saving it while a question is open makes the site differ from
    // what the flow read before asking, just as a merged change would.
    const auto meanwhile = [this](const std::function<void(Data&)>& change) {
        change(store.data);
        store.save();
    };
    // The cases run in order on one store and their changes add up: the address set in the first
    // is still there in the second. Each check therefore looks only at what its own case changed.
    const struct {
        const char* entry;
        std::function<void()> script;  // answers the flow's questions, changing the site meanwhile
        std::function<bool(const Data&)> kept;
    } cases[] = {
        {"現場名を変更",
         [&] {
             prompts.onInput = [&](const QString&, const QString&, QString& text) {
                 meanwhile([](Data& d) { d.sites[0].address = QStringLiteral("青葉区5"); });
                 text = QStringLiteral("桜ケ丘一丁目");
                 return std::optional<bool>(true);
             };
         },
         [](const Data& d) { return d.sites[0].name == "桜ケ丘" && d.sites[0].address == "青葉区5"; }},
        {"住所・別名を編集",
         [&] {
             sites.onEditDetails = [&](const QString&, const SitePrompts::Details&) {
                 meanwhile([](Data& d) { d.sites[0].aliases.append(QStringLiteral("さくら台")); });
                 return std::optional<SitePrompts::Details>({QStringLiteral("青葉区3"), {"桜ケ丘現場"}});
             };
         },
         [](const Data& d) {
             // The answer named 桜ケ丘現場 alone, so had it been applied, さくら台 would be lost.
             return d.sites[0].aliases == QStringList{"桜ケ丘現場", "さくら台"};
         }},
        {"他の現場に統合",
         [&] {
             sites.onPick = [](const QString&, const QStringList&) { return std::optional<int>(0); };
             prompts.onConfirm = [&](const QString&, const QString&) {
                 // Here the target changes, not the site whose detail is open; a merge has to
                 // notice a change to either. Index 0 is s2, because the picker leaves out s1.
                 meanwhile([](Data& d) { d.sites[1].name = QStringLiteral("桜ヶ丘公園"); });
                 return true;
             };
         },
         [](const Data& d) { return d.sites.size() == 3u && d.sites[1].name == "桜ヶ丘公園"; }},
        {"削除",
         [&] {
             prompts.onConfirm = [&](const QString&, const QString&) {
                 // s1 has a work, so the question is the offer to archive it. Going ahead would
                 // replace the completed status with the archived one.
                 meanwhile([](Data& d) { d.sites[0].status = SiteStatus::completed; });
                 return true;
             };
         },
         [](const Data& d) { return d.sites[0].status == SiteStatus::completed; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto detail = openDetail(QStringLiteral("s1"));
        prompts.snacks.clear();
        // The simulated change edits the data directly and adds no history entry, so the count
        // must stay equal across the whole flow.
        const size_t history = store.data.audit.size();
        c.script();
        chooseFromMenu(detail.get(), QString::fromUtf8(c.entry));
        EXPECT_EQ(prompts.snacks, QStringList{DataConflictError().message()});
        EXPECT_TRUE(c.kept(store.data));
        EXPECT_EQ(store.data.audit.size(), history) << "no history entry";
        EXPECT_TRUE(progress.titles.isEmpty()) << "no backup";
        EXPECT_TRUE(detail->isVisible());
        // The callbacks refer to meanwhile, a local of this test, while the prompts belong to the
        // fixture and live longer. Clearing them also keeps one case's answers out of the next.
        prompts.onInput = {};
        prompts.onConfirm = {};
        sites.onEditDetails = {};
        sites.onPick = {};
    }
}

// ---- the real dialogs ----

TEST_F(SiteMaintenanceDialogs, RealPickerShowsNamesAsWrittenAndWorksWithTheKeys) {
    WidgetSitePrompts real(app.get());
    const QStringList options{"桜ヶ丘", "<b>A&B</b>", "駅前"};

    QStringList shown;
    // The picker waits for an answer once it is open, so the steps that operate it are registered
    // before the call.
    whenDialogOpens([&](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "siteMergePicker");
        QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>(QStringLiteral("mergeTarget"));
        ASSERT_EQ(buttons.size(), 3);
        for (QPushButton* b : buttons) shown.append(b->text());
        // Qt reports a focus widget only for the active window, so the dialog is activated before
        // the focus checks.
        QApplication::setActiveWindow(dialog);
        ASSERT_EQ(QApplication::focusWidget(), buttons[0]);
        QTest::keyClick(buttons[0], Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), buttons[1]);
        // Down has moved the focus from the first button to the second, so Return chooses index 1,
        // the value expected below.
        QTest::keyClick(buttons[1], Qt::Key_Return);
    });
    EXPECT_EQ(real.chooseMergeTarget(QStringLiteral("「桜ケ丘」の統合先を選択"), options), 1);
    // "&" doubled, so the button shows it instead of underlining the next letter.
    EXPECT_EQ(shown, (QStringList{"桜ヶ丘", "<b>A&&B</b>", "駅前"}));

    // Escape must give no value at all, since index 0 would mean the first site.
    whenDialogOpens([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(real.chooseMergeTarget(QStringLiteral("閉じる"), options), std::nullopt);
}

TEST_F(SiteMaintenanceDialogs, RealDetailsDialogHandsBackWhatWasTyped) {
    WidgetSitePrompts real(app.get());
    whenDialogOpens([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "siteDetailsDialog");
        auto* address = dialog->findChild<QLineEdit*>(QStringLiteral("addressField"));
        auto* aliases = dialog->findChild<QPlainTextEdit*>(QStringLiteral("aliasesField"));
        ASSERT_NE(address, nullptr);
        ASSERT_NE(aliases, nullptr);
        EXPECT_EQ(address->text(), "青葉区1-2");
        // The field holds one alias per line.
        EXPECT_EQ(aliases->toPlainText(), "A\nB");
        address->setText(QStringLiteral("青葉区9"));
        // The blank line comes back as an empty entry, so the dialog does no cleaning;
        // setSiteDetails drops blank aliases later.
        aliases->setPlainText(QStringLiteral("A\n\nC"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    });
    const auto edited = real.editDetails(QStringLiteral("桜ヶ丘"), {QStringLiteral("青葉区1-2"), {"A", "B"}});
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->address, "青葉区9");
    EXPECT_EQ(edited->aliases, (QStringList{"A", "", "C"}));

    // Cancelling gives no value, which the caller can tell apart from saved details that are
    // empty.
    whenDialogOpens([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    EXPECT_FALSE(real.editDetails(QStringLiteral("桜ヶ丘"), {}).has_value());
}

}  // namespace

/*
 * Clicks the rows of the settings screen and checks the row's subtitle, the data file and, for the
 * weekday settings, the overtime figures calculated from them. The fixture builds a bare Shell
 * with the settings and month-end screens, and scripted prompts answer the dialogs through
 * onChoose and onInput. A test sets those callbacks, calls click(), and then compares subtitle()
 * with savedData() or the raw bytes on disk. Failed saves are produced with the file fault hook,
 * which lives outside the fixture and is cleared again in TearDown().
 */
#include "core/company_settings.h"
#include "formats/json.h"
#include "month_end_fixture.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "screens/frame/shell.h"
#include "screens/month_end/month_end_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

// The settings screen over the overtime fixture (e1's week across the start
// of May 2025); "now" is 20 May 2025.
class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        // Just the employees and reports are taken over, so the settings keep the defaults of a
        // new store, which the tests expect as their starting values.
        const Data fixture = overtimeData();
        store.data.employees = fixture.employees;
        store.data.reports = fixture.reports;
        store.save();
        shell = std::make_unique<Shell>(store, QStringList{}, channel);
        shell->registry().replace<Prompts>(&prompts);
        installSettingsScreen(*shell);
        // Needed by overtimeOfSato(), which switches to the month-end page and back; a Shell built
        // without App gets its screens here.
        installMonthEndScreen(*shell);
        shell->resize(1200, 800);
        shell->show();
        shell->selectPage(Page::settings);
        settle();
    }

    void TearDown() override {
        // Comes first so that a test that stops early cannot leave a throwing hook to the shutdown
        // below or to the next test.
        setFileFaultHook({});
        shell.reset();
        settle();
    }

    QPushButton* row(const char* name) {
        QList<QPushButton*> found;
        for (QPushButton* b : shell->findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (b->isVisibleTo(shell.get())) found.append(b);
        // Expects exactly one visible button of that name. With none, value(0) gives nullptr,
        // which click() and subtitle() check for.
        EXPECT_EQ(found.size(), 1) << name;
        return found.value(0);
    }

    void click(const char* name) {
        QPushButton* button = row(name);
        // A failed ASSERT ends this helper but not the test that called it; the test goes on with
        // the failure recorded.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // The subtitle of a settings row.
    QString subtitle(const char* name) {
        QPushButton* button = row(name);
        if (!button) return {};
        QLabel* label = button->findChild<QLabel*>(QStringLiteral("rowSubtitle"));
        return label ? label->text() : QString();
    }

    // 時間外 and 休日労働 of e1 (佐藤) on the month-end overtime tab for May.
    QStringList overtimeOfSato() {
        // Month and tab are set before the page is selected, so that it comes up showing May and
        // the overtime table.
        shell->state().monthEndMonth = QDate(2025, 5, 1);
        shell->state().monthEndTab = 2;
        shell->selectPage(Page::monthEnd);
        settle();
        auto* view = shell->findChild<QTableView*>(QStringLiteral("overtimeTable"));
        QStringList figures;
        if (!view) return figures;
        const QAbstractItemModel* m = view->model();
        // Adds two figures per matching row, so a missing employee gives an empty list and a
        // duplicate gives four entries; either fails the comparison with two.
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == QStringLiteral("佐藤"))
                figures << m->index(r, 1).data().toString() << m->index(r, 2).data().toString();
        // Back to the settings, because row() accepts visible buttons only.
        shell->selectPage(Page::settings);
        settle();
        return figures;
    }

    // Parses the file on disk instead of reading store.data, so a change that was never written
    // does not pass.
    Data savedData() { return Data::fromJson(parseJsonFile(store.file())); }

    // Declared ahead of the store and the shell, so the fixed time already holds while they are
    // constructed.
    FixedNow now{DateTime::local(2025, 5, 20, 10, 0)};
    QTemporaryDir tmp;
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    std::unique_ptr<Shell> shell;
};

}  // namespace

// The weekday rows: a drop-down of the seven days starting at the current
// one; the choice is saved, logged and shown, and the overtime figures
// follow it (the hand computation of the overtime fixture).
TEST_F(SettingsScreenTest, WeekdayRowsChangeTheDataFileAndTheOvertimeFigures) {
    EXPECT_EQ(subtitle("legalHolidayRow"), "日曜日");
    EXPECT_EQ(subtitle("weekStartRow"), "日曜日");
    // Seven hours each, 840 minutes in all. The choices made below move minutes between the two
    // figures but keep that sum: 540 and 300, shown as 9:00 and 5:00.
    EXPECT_EQ(overtimeOfSato(), (QStringList{"7:00", "7:00"}));

    struct Case {
        const char* row;
        const char* title;
        const char* choice;
        const char* key;
        int64_t value;
    };
    // Weekdays are stored as numbers from Sunday as 0, so Saturday is 6 and Monday 1.
    const Case cases[] = {
        {"legalHolidayRow", "法定休日", "土曜日", "legalHolidayWeekday", 6},
        {"weekStartRow", "週の起算日", "月曜日", "weekStartWeekday", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Emptied each round, so that the size check counts the dialogs of this click alone.
        prompts.choices.clear();
        int offered = -1;
        prompts.onChoose = [&](const QString& title, const QStringList& options, int current) {
            EXPECT_EQ(title, QString::fromUtf8(c.title));
            offered = current;
            return ScriptedImportPrompts::optionNamed(options, QString::fromUtf8(c.choice));
        };
        click(c.row);
        ASSERT_EQ(prompts.choices.size(), 1);
        EXPECT_EQ(prompts.choices[0], weekdayChoices());
        EXPECT_EQ(offered, 0) << "Sunday, the default, comes first";
        EXPECT_EQ(subtitle(c.row), QString::fromUtf8(c.choice));
        // Looks at the raw text to pin down the key and the plain number in the file; savedData()
        // would still agree if reading and writing changed the key together.
        EXPECT_TRUE(readFile(store.file()).contains(QStringLiteral("\"%1\": %2").arg(c.key).arg(c.value).toUtf8()));
        const Data saved = savedData();
        ASSERT_FALSE(saved.audit.empty());
        EXPECT_EQ(saved.audit.back().target, QString::fromUtf8(c.title));
        EXPECT_EQ(saved.audit.back().note, QStringLiteral("日曜日 → %1").arg(QString::fromUtf8(c.choice)));
    }
    // Saturday the legal holiday and weeks from Monday: 540 and 300 minutes.
    EXPECT_EQ(overtimeOfSato(), (QStringList{"9:00", "5:00"}));
    // The dialog opens at the stored day.
    int offered = -1;
    // Has to replace the callback from the loop, which refers to variables that ended with it.
    // Returning no value cancels the dialog, so Saturday stays stored.
    prompts.onChoose = [&](const QString&, const QStringList&, int current) {
        offered = current;
        return std::optional<int>();
    };
    click("legalHolidayRow");
    EXPECT_EQ(offered, 6);
}

TEST_F(SettingsScreenTest, MonthAndOfficeNameRows) {
    EXPECT_EQ(subtitle("agreementYearRow"), "4月");
    EXPECT_EQ(subtitle("officeNameRow"), "未設定");
    int offered = -1;
    prompts.onChoose = [&](const QString& title, const QStringList& options, int current) {
        EXPECT_EQ(title, "36協定の起算月");
        EXPECT_EQ(options.size(), 12);
        EXPECT_EQ(options.value(0), "1月");
        offered = current;
        return ScriptedImportPrompts::optionNamed(options, QStringLiteral("10月"));
    };
    click("agreementYearRow");
    // Positions count from 0 and months from 1: April is offered as 3, and 10月, at position 9, is
    // saved as 10.
    EXPECT_EQ(offered, 3);
    EXPECT_EQ(subtitle("agreementYearRow"), "10月");
    EXPECT_EQ(savedData().agreementYearStartMonth, 10);

    prompts.onInput = [](const QString& title, const QString&, QString& text) {
        EXPECT_EQ(title, "事業所名");
        // The row shows 未設定 for a missing name, but the input starts empty, so that placeholder is
        // not offered as text to edit.
        EXPECT_EQ(text, "");
        text = QStringLiteral("  サクモル建設 本社 ");
        return std::optional<bool>(true);
    };
    click("officeNameRow");
    // The spaces around the name are trimmed and the one inside it is kept.
    EXPECT_EQ(subtitle("officeNameRow"), "サクモル建設 本社");
    EXPECT_EQ(savedData().officeName, QStringLiteral("サクモル建設 本社"));
}

// Cancelled dialogs change nothing, not even the history.
TEST_F(SettingsScreenTest, CancelledDialogsLeaveTheFileAsItWas) {
    const QByteArray before = readFile(store.file());
    prompts.onChoose = [](const QString&, const QStringList&, int) { return std::optional<int>(); };
    prompts.onInput = [](const QString&, const QString&, QString& text) {
        // Text is filled in before the dialog is refused, so the test would notice a screen that
        // takes the text without looking at the answer.
        text = QStringLiteral("本社");
        return std::optional<bool>(false);
    };
    for (const char* name : {"legalHolidayRow", "weekStartRow", "agreementYearRow", "officeNameRow"}) {
        click(name);
        EXPECT_EQ(readFile(store.file()), before) << name;
    }
    // Shows that each click did open its dialog; otherwise an unchanged file could simply mean
    // that nothing happened.
    EXPECT_EQ(prompts.chooseTitles, (QStringList{"法定休日", "週の起算日", "36協定の起算月"}));
    EXPECT_EQ(prompts.inputTitles, QStringList{"事業所名"});
}

TEST_F(SettingsScreenTest, FailingSavesEndInTheSnackBar) {
    const QByteArray before = readFile(store.file());
    // Position 2 is Tuesday in the weekday lists and March in the month list. It differs from the
    // current positions 0, 0 and 3, so every choice is a real change that has to be saved.
    prompts.onChoose = [](const QString&, const QStringList&, int) { return std::optional<int>(2); };
    prompts.onInput = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral("本社");
        return std::optional<bool>(true);
    };
    for (const char* name : {"legalHolidayRow", "weekStartRow", "agreementYearRow", "officeNameRow"}) {
        prompts.snacks.clear();
        setFileFaultHook([](const char* stage) {
            // Other stages pass, so the save gets as far as the rename before it fails, and the
            // old file must still be there byte for byte.
            if (std::strcmp(stage, "rename") == 0) throw Error(QStringLiteral("ディスクがいっぱいです"));
        });
        click(name);
        setFileFaultHook({});
        EXPECT_EQ(prompts.snacks, QStringList{"設定を保存できませんでした: ディスクがいっぱいです"}) << name;
        EXPECT_EQ(readFile(store.file()), before) << name;
    }
    // The rows show the defaults again, so a change that could not be saved does not stay on the
    // screen either.
    EXPECT_EQ(subtitle("legalHolidayRow"), "日曜日");
    EXPECT_EQ(subtitle("officeNameRow"), "未設定");
}

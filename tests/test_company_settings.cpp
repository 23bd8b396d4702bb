/*
 * Checks the company-wide settings: the two weekdays and the start month that feed the overtime
 * rules, and the office name. Plain tests cover how stored numbers and texts are read, with
 * defaults for what is absent or out of range. The CompanySettingsStore tests change settings
 * through the apply functions, which save at once, and compare the bytes of the data file before
 * and after. Only one Store can hold the folder at a time, so the fixture's own store has to go
 * before a second one loads it.
 */
#include "core/company_settings.h"

#include "formats/json.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

// Reads what is on disk and not store.data, so a change made only in memory is not taken for a
// saved one.
Data savedData(const Store& store) { return Data::fromJson(parseJsonFile(store.file())); }

}  // namespace

TEST(CompanySettings, RulesFallBackToTheDefaultsOutsideTheirRange) {
    struct Case {
        std::optional<int64_t> legal, weekStart, month;
        Qt::DayOfWeek wantLegal, wantWeekStart;
        int wantMonth;
    };
    // Weekdays run from 1 for Monday to 7 for Sunday as in Qt::DayOfWeek, months from 1 to 12. The
    // values 0, 8 and 13 lie just outside and give the same result as no value: Sunday, Sunday and
    // April.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, Qt::Sunday, Qt::Sunday, 4},
        {6, 1, 1, Qt::Saturday, Qt::Monday, 1},
        {7, 7, 12, Qt::Sunday, Qt::Sunday, 12},
        {0, 8, 13, Qt::Sunday, Qt::Sunday, 4},
        {-1, int64_t(1) << 40, 0, Qt::Sunday, Qt::Sunday, 4},
    };
    for (const Case& c : cases) {
        Data d;
        d.legalHolidayWeekday = c.legal;
        d.weekStartWeekday = c.weekStart;
        d.agreementYearStartMonth = c.month;
        const OvertimeRules rules = overtimeRules(d);
        // The -99 only labels an absent value in a failure message; it is not passed to the rules.
        EXPECT_EQ(rules.legalHoliday, c.wantLegal) << c.legal.value_or(-99);
        EXPECT_EQ(rules.weekStart, c.wantWeekStart) << c.weekStart.value_or(-99);
        EXPECT_EQ(rules.agreementYearStartMonth, c.wantMonth) << c.month.value_or(-99);
    }
}

TEST(CompanySettings, TextsOfTheSettingsRows) {
    Data d;
    EXPECT_EQ(legalHolidayText(d), "日曜日");
    EXPECT_EQ(weekStartText(d), "日曜日");
    EXPECT_EQ(agreementYearStartText(d), "4月");
    EXPECT_EQ(officeNameText(d), "未設定");
    // A name of spaces alone counts as not set, and other names lose the spaces around them when
    // read.
    d.officeName = QStringLiteral("  ");
    EXPECT_EQ(officeNameText(d), "未設定");
    EXPECT_FALSE(officeName(d).has_value());
    d.officeName = QStringLiteral(" 本社 ");
    EXPECT_EQ(officeName(d), QStringLiteral("本社"));
    EXPECT_EQ(weekdayChoices(), (QStringList{"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"}));
    // The choices start with Sunday while the stored numbers start with Monday, so 7 belongs to
    // position 0 and 1 to position 1. The loop checks both directions of that mapping and the name
    // at each position.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        EXPECT_EQ(weekdayOfChoice(choiceOfWeekday(weekday)), weekday);
        EXPECT_EQ(weekdayChoices()[choiceOfWeekday(weekday)], weekdayName(weekday));
    }
}

class CompanySettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store = std::make_unique<Store>();
        store->load(tmp.filePath("data"));
        // Saved once so that the file holds the result of the first start, and later comparisons
        // see only what the test itself changes.
        store->save();
    }
    // The data file as a new start reads and writes it (the store before
    // lets go of the folder first).
    QByteArray reloadedAndSaved(Store& again) {
        // Afterwards the fixture's store is null and the folder belongs to the caller's Store, so
        // a test must load a new one before it uses store again.
        store.reset();
        again.load(tmp.filePath("data"));
        again.save();
        return readFile(again.file());
    }
    QTemporaryDir tmp;
    std::unique_ptr<Store> store;
};

// A data file written before these settings existed comes back byte for
// byte; each key appears once its setting is changed, at the end, and
// nothing else of the file changes but the history.
TEST_F(CompanySettingsStore, KeysAreWrittenOnlyOnceSet) {
    const QByteArray without = readFile(store->file());
    for (const char* key : {"legalHolidayWeekday", "weekStartWeekday", "agreementYearStartMonth", "officeName"})
        EXPECT_FALSE(without.contains(key)) << key;
    {
        Store again;
        EXPECT_EQ(reloadedAndSaved(again), without);
    }
    // The inner scope has just destroyed the second Store, which frees the folder for this one.
    store = std::make_unique<Store>();
    store->load(tmp.filePath("data"));

    struct Case {
        std::function<bool(DataSet&)> apply;
        const char* line;  // the key as written
        const char* target;
        const char* note;
    };
    const Case cases[] = {
        {[](DataSet& s) { return applyLegalHoliday(s, 6); }, "\"legalHolidayWeekday\": 6", "法定休日",
         "日曜日 → 土曜日"},
        {[](DataSet& s) { return applyWeekStart(s, 1); }, "\"weekStartWeekday\": 1", "週の起算日", "日曜日 → 月曜日"},
        {[](DataSet& s) { return applyAgreementYearStart(s, 10); }, "\"agreementYearStartMonth\": 10", "36協定の起算月",
         "4月 → 10月"},
        {[](DataSet& s) {
             // The spaces around the name are there to be removed before it is written; the
             // expected line and the history note show it without them.
             applyOfficeName(s, QStringLiteral("  サクモル建設 本社 "));
             return true;
         },
         "\"officeName\": \"サクモル建設 本社\"", "事業所名", "未設定 → サクモル建設 本社"},
    };
    // Holds the file as it was before the current change, to show that the key's line came with
    // this change and was not there earlier.
    QByteArray previous = without;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(c.apply(*store));
        const QByteArray now = readFile(store->file());
        EXPECT_TRUE(now.contains(c.line)) << now.right(300).toStdString();
        EXPECT_FALSE(previous.contains(c.line));
        const Data saved = savedData(*store);
        ASSERT_FALSE(saved.audit.empty());
        EXPECT_EQ(saved.audit.back().action, "会社設定変更");
        EXPECT_EQ(saved.audit.back().target, QString::fromUtf8(c.target));
        EXPECT_EQ(saved.audit.back().note, QString::fromUtf8(c.note));
        previous = now;
    }
    // The keys follow the man-day basis, in a fixed order.
    const QByteArray text = readFile(store->file());
    const qsizetype basis = text.indexOf("\"laborMinutesPerDay\"");
    const qsizetype legal = text.indexOf("\"legalHolidayWeekday\"");
    const qsizetype week = text.indexOf("\"weekStartWeekday\"");
    const qsizetype month = text.indexOf("\"agreementYearStartMonth\"");
    const qsizetype office = text.indexOf("\"officeName\"");
    // indexOf gives -1 for a missing key, which cannot be greater than the position before it, so
    // the chain also fails if one of the four settings is absent.
    EXPECT_TRUE(basis < legal && legal < week && week < month && month < office);
    // Read back and written again: the same bytes, the same rules.
    Store again;
    EXPECT_EQ(reloadedAndSaved(again), text);
    const OvertimeRules rules = overtimeRules(again.data);
    EXPECT_EQ(rules.legalHoliday, Qt::Saturday);
    EXPECT_EQ(rules.weekStart, Qt::Monday);
    EXPECT_EQ(rules.agreementYearStartMonth, 10);
    EXPECT_EQ(officeName(again.data), QStringLiteral("サクモル建設 本社"));
}

TEST_F(CompanySettingsStore, ValuesOutsideTheirRangeChangeNothing) {
    const QByteArray before = readFile(store->file());
    EXPECT_FALSE(applyLegalHoliday(*store, 0));
    EXPECT_FALSE(applyLegalHoliday(*store, 8));
    EXPECT_FALSE(applyWeekStart(*store, -1));
    EXPECT_FALSE(applyAgreementYearStart(*store, 0));
    EXPECT_FALSE(applyAgreementYearStart(*store, 13));
    // Equal bytes mean that a refused value leaves no history entry either.
    EXPECT_EQ(readFile(store->file()), before);
    EXPECT_FALSE(store->data.legalHolidayWeekday.has_value());
    EXPECT_FALSE(store->data.agreementYearStartMonth.has_value());
}

TEST_F(CompanySettingsStore, FailingSaveLeavesTheSettingAsItWas) {
    const QByteArray before = readFile(store->file());
    // Fails the save at the rename, the last moment before the new content would take the place of
    // the data file, so the old file has to survive complete.
    setFileFaultHook([](const char* stage) {
        if (std::strcmp(stage, "rename") == 0) throw Error(QStringLiteral("ディスクがいっぱいです"));
    });
    EXPECT_THROW(applyLegalHoliday(*store, 6), Error);
    EXPECT_THROW(applyOfficeName(*store, QStringLiteral("本社")), Error);
    // The hook is not tied to the store and would make saves in later tests fail if it stayed set.
    // The checks above use EXPECT and not ASSERT, so this line is reached even when one of them
    // fails.
    setFileFaultHook({});
    // The error alone is not enough: the value in memory has to go back too, or the next
    // successful save would write a setting that was reported as failed.
    EXPECT_FALSE(store->data.legalHolidayWeekday.has_value());
    EXPECT_FALSE(store->data.officeName.has_value());
    EXPECT_EQ(readFile(store->file()), before);
}

/*
 * Drives person edits, retirement, deletion and merging against a real store in a temporary
 * folder, and checks the result in three places: the data in memory, the history entries and the
 * JSON file read back. The fixture builds one small data set, saves it, then starts counting saves
 * and entries, so a test sees just its own effects. Edits go through a back-fill plan drawn from
 * the data before the change, and a decision on old unrated reports. Deletes and merges take a
 * backup first, which leaves its own history entry. Tables of cases either chain on one store or
 * put the first snapshot back before a row.
 */
#include "core/lookup.h"
#include "core/person_maintenance.h"
#include "formats/json.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

using namespace saku;
using namespace saku::test;

namespace {

// Local time, on the full hour; the reports leave the hour out and so lie at midnight.
DateTime at(int y, int m, int d, int h = 0) { return DateTime::local(y, m, d, h); }

// 山田 (e1, unrated, two unrated reports) and 佐藤 (e2, 15000) work together;
// 田中 (e4) appears only as companion in 佐藤's report; 鈴木 (e3) has no
// records; 古川 (e5) was merged into 佐藤 long ago. Two support workers of
// two companies helped 佐藤; 未使用 (s3) never did.
class PersonMaintenance : public ::testing::Test {
protected:
    // The data is written once before counting starts: the listener is connected after save() and
    // auditBefore is read last, so saves is 0 and newEntries() is empty when a test body begins.
    // Swapping these steps would shift the expected counts in the tests.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        d.employees = {
            EmployeeOf("e1", "山田").identities({"p1", "p9"}),
            EmployeeOf("e2", "佐藤").identities({"p2"}).rate(15000),
            EmployeeOf("e3", "鈴木"),
            EmployeeOf("e4", "田中").rate(12000),
            EmployeeOf("e5", "古川").mergedInto("e2").status(EmployeeStatus::excluded),
        };
        d.externalSupportCompanies = {
            CompanyOf("k1", "甲建設"),
            CompanyOf("k2", "乙工業"),
        };
        d.externalSupports = {
            SupportOf("s1", "高橋").affiliation("甲建設").company("k1").identities({"q1"}).rate(20000),
            SupportOf("s2", "高橋").affiliation("乙工業").company("k2").identities({"q2"}).rate(18000),
            SupportOf("s3", "未使用"),
        };
        d.reports = {
            ReportOf("r1")
                .on(at(2025, 4, 1))
                .employee("e1")
                .by("山田")
                .with(WorkOf("r1-w").site("本町ビル").time(8 * 60, 16 * 60)),
            ReportOf("r2")
                .on(at(2025, 4, 3))
                .employee("e1")
                .by("山田")
                .with(WorkOf("r2-w").site("本町ビル").time(8 * 60, 12 * 60)),
            ReportOf("r3")
                .on(at(2025, 4, 2))
                .employee("e2")
                .by("佐藤")
                .rate(15000)
                .with(
                    WorkOf("r3-w")
                        .site("本町ビル")
                        .time(8 * 60, 16 * 60)
                        .with(CompanionOf(CompanionType::employee, "田中").minutes(480).employee("e4").rate(12000))
                        .with(
                            CompanionOf(CompanionType::externalSupport, "高橋").minutes(480).support("s1").rate(20000))
                        .with(CompanionOf(CompanionType::externalSupport, "高橋").minutes(240).support("s2"))),
        };
        store.save();
        QObject::connect(&store, &Store::changed, [this] { ++saves; });
        auditBefore = store.data.audit.size();
    }
    // The hook is set through a free function and not held by the fixture, and the one set below
    // captures locals of its test by reference. Clearing it here covers a test that is left early,
    // so that no later file write calls into dead variables.
    void TearDown() override { setFileFaultHook({}); }

    // The reference points into store.data.employees, so it must not be kept across an erase or a
    // new assignment to store.data. A missing id throws, which fails the test instead of handing
    // back something to compare.
    const Employee& employee(const char* id) const {
        for (const Employee& e : store.data.employees)
            if (e.id == QLatin1String(id)) return e;
        throw std::runtime_error("no employee");
    }
    const ExternalSupport& support(const char* id) const {
        for (const ExternalSupport& s : store.data.externalSupports)
            if (s.id == QLatin1String(id)) return s;
        throw std::runtime_error("no support");
    }
    // "action:target" of the entries written since the set-up.
    QStringList newEntries() const {
        // Starts at auditBefore, so a test that runs several rows has to move that mark itself
        // before a row. Retiring 田中, for example, gives "社員対象外化:田中".
        QStringList list;
        for (size_t i = auditBefore; i < store.data.audit.size(); ++i)
            list.append(store.data.audit[i].action + QLatin1Char(':') + store.data.audit[i].target);
        return list;
    }
    // Parses the file anew on each call, so a comparison with store.data shows whether the last
    // change was really written, not just made in memory.
    Data onDisk() const { return Data::fromJson(parseJsonFile(store.file())); }

    // Builds the plan from the data as it stands before the edit, as the change needs it. The id
    // must exist, since employee() throws otherwise; the test with a vanished person therefore
    // calls changeEmployee directly.
    bool changeEmployeeTo(const char* id, const QString& name, std::optional<int64_t> rate, EmployeeStatus status,
                          RateBackfillDecision decision = RateBackfillDecision::futureOnly) {
        RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, employee(id));
        return changeEmployee(store, QString::fromLatin1(id), EmployeeEdit{name, rate, status}, plan, decision);
    }
    // The name is fixed to 高橋, which s1 and s2 both bear, so with these two ids the edit is no
    // rename. With s3 it would be one.
    bool changeSupportTo(const char* id, const QString& affiliation, std::optional<int64_t> rate,
                         ExternalSupportStatus status = ExternalSupportStatus::active) {
        RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(store.data, support(id));
        return changeSupport(store, QString::fromLatin1(id),
                             SupportEdit{QStringLiteral("高橋"), affiliation, rate, status}, plan,
                             RateBackfillDecision::futureOnly);
    }

    // Members are built in this order and destroyed in reverse: the folder and the fixed time are
    // there before the store and outlast it.
    QTemporaryDir tmp;
    FixedNow now{at(2025, 5, 1, 10)};
    Store store;
    int saves = 0;
    size_t auditBefore = 0;
};

}  // namespace

// ---- edit ----

TEST(PersonMaintenanceTexts, EditedRateIsReadOrRefusedWithTheTypedText) {
    // Full-width digits, a comma, the 円 suffix and outer blanks are all accepted in one text. An
    // empty or blank text means no rate, which is nullopt and not 0.
    const struct {
        const char* text;
        std::optional<int64_t> rate;
    } readable[] = {{"18000", 18000}, {" １８，０００円 ", 18000}, {"", std::nullopt}, {"  ", std::nullopt}};
    for (const auto& c : readable) EXPECT_EQ(readEditedRate(QString::fromUtf8(c.text)), c.rate) << c.text;

    // "18,00" is refused for its misplaced comma, rather than read as 1800. The message quotes the
    // text trimmed, so " 1.5 " appears as 「1.5」.
    for (const char* text : {"一万二千", " 1.5 ", "18,00"}) {
        try {
            readEditedRate(QString::fromUtf8(text));
            ADD_FAILURE() << text << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("単価「%1」を金額として読み取れません。数字で入力してください（例: "
                                                  "18,000）。変更は保存していません。")
                                       .arg(QString::fromUtf8(text).trimmed()));
        }
    }
    // Readable, but no rate of a man-day.
    EXPECT_EQ(readEditedRate(QStringLiteral("0")), std::optional<int64_t>(0));
    // The upper limit itself is allowed: 10,000,000 passes and 10000001, one more, does not. The
    // last text below is the largest int64_t, so it still fits the type and must be stopped by the
    // range check, with the same message as the others.
    EXPECT_EQ(readEditedRate(QStringLiteral("10,000,000")), std::optional<int64_t>(kMaxRate));
    for (const char* text : {"-18000", "10000001", "9223372036854775807"}) {
        try {
            readEditedRate(QString::fromUtf8(text));
            ADD_FAILURE() << text << " was taken";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("単価「%1」は使えません").arg(QString::fromUtf8(text))))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(rateLabel(std::nullopt), "未設定");
    EXPECT_EQ(rateLabel(1234567), "1人工 ¥1,234,567");
}

// The note gives name, status and rate before the edit, then what follows the arrow: the new rate,
// or the new status if that changed. In the 佐藤 row the rate goes from 15000 to 16000 as well, yet
// the note ends in 休止 and the action is 社員状態変更. The old name stands in the note, the new one in
// the entry's target.
TEST_F(PersonMaintenance, EmployeeEditHistoryNotes) {
    const struct {
        const char* what;
        const char* id;
        const char* name;
        std::optional<int64_t> rate;
        EmployeeStatus status;
        const char* action;
        const char* note;
    } cases[] = {
        {"rate set", "e3", "鈴木", 18000, EmployeeStatus::active, "社員情報変更", "鈴木/在籍/単価未設定 → 18000"},
        {"status changed: the note names the status", "e2", "佐藤", 16000, EmployeeStatus::paused, "社員状態変更",
         "佐藤/在籍/15000 → 休止"},
        {"rate cleared", "e4", "田中", std::nullopt, EmployeeStatus::active, "社員情報変更",
         "田中/在籍/12000 → 単価未設定"},
        {"renamed, trimmed", "e4", " 田中 次郎 ", 12500, EmployeeStatus::active, "社員情報変更",
         "田中/在籍/単価未設定 → 12500"},
    };
    // The rows run one after another on the same store. The second 田中 row therefore starts from
    // the rate the row before it cleared, and its note reads 単価未設定 → 12500 instead of 12000 →
    // 12500.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int savesBefore = saves;
        const size_t before = store.data.audit.size();
        EXPECT_TRUE(changeEmployeeTo(c.id, QString::fromUtf8(c.name), c.rate, c.status));
        // One edit makes exactly one entry, even if name, rate and status change together. It is
        // an ASSERT because the checks below read the last entry as this edit's own.
        ASSERT_EQ(store.data.audit.size(), before + 1);
        const AuditEntry& entry = store.data.audit.back();
        EXPECT_EQ(entry.action, QString::fromUtf8(c.action));
        EXPECT_EQ(entry.target, QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(entry.note, QString::fromUtf8(c.note));
        EXPECT_EQ(employee(c.id).name, QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(employee(c.id).rate, c.rate);
        EXPECT_EQ(employee(c.id).status, c.status);
        EXPECT_EQ(saves, savesBefore + 1);
        // Compares the whole data set, so a field that changes in memory but is lost in the file
        // would show up here too.
        EXPECT_EQ(onDisk().toJson(), store.data.toJson());
    }
}

// The three rows chain on s1, and each note's left side is the state the row before left behind.
// The left side holds name, affiliation, status and rate, the right side just affiliation and
// rate. After the blank row the affiliation is empty, hence the two slashes in "高橋//利用終了/単価未設定".
TEST_F(PersonMaintenance, SupportEditSetsAffiliationAndCompany) {
    const struct {
        const char* what;
        const char* affiliation;
        std::optional<int64_t> rate;
        ExternalSupportStatus status;
        std::optional<const char*> companyName;  // nullopt: no company
        // Starts at 2 in the fixture. 丙組 makes it 3, and it stays 3 afterwards: a company is not
        // removed when its worker leaves it, and 乙工業 is found by name instead of being added
        // again.
        size_t companies;
        const char* note;
    } cases[] = {
        {"a new company is registered", " 丙組 ", 21000, ExternalSupportStatus::active, "丙組", 3,
         "高橋/甲建設/利用中/20000 → 丙組/21000"},
        {"a blank affiliation leaves no company", "  ", std::nullopt, ExternalSupportStatus::inactive, std::nullopt, 3,
         "高橋/丙組/利用中/21000 → /単価未設定"},
        {"an existing company is reused", "乙工業", 19000, ExternalSupportStatus::active, "乙工業", 3,
         "高橋//利用終了/単価未設定 → 乙工業/19000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(changeSupportTo("s1", QString::fromUtf8(c.affiliation), c.rate, c.status));
        const ExternalSupport& s = support("s1");
        EXPECT_EQ(s.affiliation, QString::fromUtf8(c.affiliation).trimmed());
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.status, c.status);
        ASSERT_EQ(store.data.externalSupportCompanies.size(), c.companies);
        // With a name expected, the link is followed to the company record, since a companyId
        // alone would not prove that it leads to the right or to an existing company.
        if (c.companyName) {
            ASSERT_TRUE(s.companyId.has_value());
            const ExternalSupportCompany* company = nullptr;
            for (const ExternalSupportCompany& k : store.data.externalSupportCompanies)
                if (k.id == *s.companyId) company = &k;
            ASSERT_NE(company, nullptr);
            EXPECT_EQ(company->name, QString::fromUtf8(*c.companyName));
        } else {
            EXPECT_FALSE(s.companyId.has_value());
        }
        EXPECT_EQ(store.data.audit.back().action, "外部応援情報変更");
        EXPECT_EQ(store.data.audit.back().target, "高橋");
        EXPECT_EQ(store.data.audit.back().note, QString::fromUtf8(c.note));
    }
    // One save a row: registering a new company and changing the worker are written together.
    EXPECT_EQ(saves, 3);
    EXPECT_TRUE(danglingLinks(onDisk()).isEmpty());
}

// A rate change changes the rate only: the company the dialog shows (the
// worker's company, whatever the affiliation text says) is kept unless the
// field itself was changed.
TEST_F(PersonMaintenance, ARateChangeKeepsTheWorkersCompany) {
    // In the second row the stored text is 甲 while the field shows 甲建設. Saving the field untouched
    // has to leave 甲 as it is; taking the shown text for an edit would overwrite the affiliation.
    const struct {
        const char* what;
        const char* affiliationText;  // the worker's stored affiliation
        const char* field;            // what the company field holds at 保存; null: as shown
        const char* company;
        const char* affiliationAfter;
    } cases[] = {
        {"no affiliation text", "", nullptr, "k1", ""},
        {"an affiliation text that is not the company's name", "甲", nullptr, "k1", "甲"},
        {"the field changed", "甲", "乙工業", "k2", "乙工業"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts s1 back to company k1 with the row's own affiliation text, so that a row does not
        // depend on what the one before it changed.
        store.transaction([&] {
            ExternalSupport& s = *findExternalSupport(store.data, "s1");
            s.affiliation = QString::fromUtf8(c.affiliationText);
            s.companyId = QStringLiteral("k1");
        });
        // The shown text comes from the linked company, so it is 甲建設 in all three rows, whatever
        // the affiliation says. Handing it back unchanged is how an edit tells that the field was
        // left alone.
        const QString shown = supportCompanyText(store.data, support("s1"));
        EXPECT_EQ(shown, QStringLiteral("甲建設"));
        EXPECT_TRUE(changeSupportTo("s1", c.field ? QString::fromUtf8(c.field) : shown, 22000));
        EXPECT_EQ(support("s1").companyId, std::optional<QString>(QString::fromLatin1(c.company)));
        EXPECT_EQ(support("s1").affiliation, QString::fromUtf8(c.affiliationAfter));
        EXPECT_EQ(support("s1").rate, std::optional<int64_t>(22000));
        // Still the two companies of the fixture: neither 甲 nor an empty text has been registered
        // as a company.
        EXPECT_EQ(store.data.externalSupportCompanies.size(), 2u);
    }
}

// The edit with each answer to the back-fill question about 山田's two
// unrated reports.
TEST_F(PersonMaintenance, EditFollowsTheBackfillDecision) {
    // The last column is the rate expected afterwards in r1 and r2. With futureOnly the employee
    // gets 18000 but the two old reports stay unrated.
    const struct {
        RateBackfillDecision decision;
        bool changed;
        QStringList entries;
        std::optional<int64_t> filled;
    } cases[] = {
        {RateBackfillDecision::cancel, false, {}, std::nullopt},
        {RateBackfillDecision::futureOnly, true, {"社員情報変更:山田 太郎"}, std::nullopt},
        {RateBackfillDecision::apply, true, {"社員情報変更:山田 太郎", "過去未設定単価適用:山田 太郎"}, 18000},
    };
    // Taken once, before the first row, so that a row can begin with 山田 unrated and both reports
    // open again.
    const Json initial = store.data.toJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.decision));
        store.data = Data::fromJson(initial);
        // The restored data has to reach the file too, or the disk comparison of the cancel row
        // would meet the state of an earlier run. This save also emits changed, which is why
        // savesBefore and auditBefore are read after it.
        store.save();
        auditBefore = store.data.audit.size();
        const int savesBefore = saves;
        EXPECT_EQ(changeEmployeeTo("e1", QStringLiteral("山田 太郎"), 18000, EmployeeStatus::active, c.decision),
                  c.changed);
        EXPECT_EQ(newEntries(), c.entries);
        // The apply row writes two entries but saves once: edit and back-fill go to the file
        // together, so the file never holds one without the other.
        EXPECT_EQ(saves, savesBefore + (c.changed ? 1 : 0));
        EXPECT_EQ(employee("e1").rate, c.changed ? std::optional<int64_t>(18000) : std::nullopt);
        EXPECT_EQ(store.data.reports[0].appliedRate, c.filled);
        EXPECT_EQ(store.data.reports[1].appliedRate, c.filled);
        EXPECT_EQ(store.data.reports[2].appliedRate, 15000);  // a stored rate stays
        EXPECT_EQ(onDisk().toJson(), store.data.toJson());
    }
    // Reads the entry of the last row, so apply has to stay last in the table. r1 runs from 8:00
    // to 16:00, 480 minutes or 1.00 人工, and r2 to 12:00, 240 minutes or 0.50; together 1.50, and
    // 1.5 × 18000 = 27000.
    EXPECT_EQ(store.data.audit.back().note,
              "適用単価 1人工 ¥18000 / 対象件数 2件 / 対象人工 1.50人工 / 変更前: 単価未設定 / 変更後金額 ¥27000");
}

TEST_F(PersonMaintenance, AnEditOfAPersonGoneMeanwhileChangesNothing) {
    // The plan has to be made while e3 is still there, as when a dialog is open and the person
    // disappears before saving. Index 2 in the erase below is e3.
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, employee("e3"));
    store.data.employees.erase(store.data.employees.begin() + 2);
    const Json before = store.data.toJson();
    // Returns false rather than throwing, and neither saves nor writes an entry. The erase above
    // was not saved either, so the save count stays at 0.
    EXPECT_FALSE(changeEmployee(store, "e3", EmployeeEdit{QStringLiteral("鈴木"), 1, EmployeeStatus::active}, plan,
                                RateBackfillDecision::futureOnly));
    RateBackfillPlan supportPlan = RateBackfillPlan::forExternalSupport(store.data, support("s3"));
    // 丁組 is a company the store does not know. The edit has to find the person before it registers
    // the company, or a refused edit would leave an unused company behind.
    EXPECT_FALSE(changeSupport(
        store, "x9", SupportEdit{QStringLiteral("誰か"), QStringLiteral("丁組"), 1, ExternalSupportStatus::active},
        supportPlan, RateBackfillDecision::futureOnly));
    EXPECT_EQ(store.data.toJson(), before);  // not even the company
    EXPECT_EQ(saves, 0);
}

TEST_F(PersonMaintenance, CommitRateEditAndBackfillRate) {
    // A plain rate edit through commitRateEdit, as the edit dialogs run it.
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, employee("e1"));
    int applied = 0;
    // Counts its runs and writes an entry of its own, so the test can tell whether commitRateEdit
    // ran it and whether a back-fill entry followed.
    const auto edit = [&] {
        ++applied;
        store.log(QStringLiteral("社員編集"), QStringLiteral("山田"));
        return QStringLiteral("山田");
    };
    // On cancel the callback must not run at all, since anything it changed would already be in
    // the store's data.
    EXPECT_FALSE(commitRateEdit(store, plan, 18000, RateBackfillDecision::cancel, edit));
    EXPECT_EQ(applied, 0);
    // Apply without a rate has nothing to fill.
    EXPECT_TRUE(commitRateEdit(store, plan, std::nullopt, RateBackfillDecision::apply, edit));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(newEntries(), QStringList{"社員編集:山田"});
    EXPECT_EQ(store.data.reports[0].appliedRate, std::nullopt);
    EXPECT_EQ(saves, 1);

    // The fill of a current rate alone.
    EXPECT_EQ(backfillRate(store, plan, 16000, QStringLiteral("山田")), 2);
    EXPECT_EQ(store.data.reports[0].appliedRate, 16000);
    EXPECT_EQ(store.data.reports[1].appliedRate, 16000);
    EXPECT_EQ(newEntries(), (QStringList{"社員編集:山田", "過去未設定単価適用:山田"}));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(onDisk().toJson(), store.data.toJson());
}

// ---- retire and delete ----

TEST_F(PersonMaintenance, RetireKeepsTheRecordAndItsRecords) {
    // 田中 and the 高橋 of s2 are both named in r3, so they could not be deleted. Retiring changes the
    // status and leaves the record, which keeps the links in that report valid.
    retireEmployee(store, "e4");
    retireSupport(store, "s2");
    EXPECT_EQ(employee("e4").status, EmployeeStatus::excluded);
    EXPECT_EQ(support("s2").status, ExternalSupportStatus::inactive);
    EXPECT_EQ(newEntries(), (QStringList{"社員対象外化:田中", "外部応援利用終了:高橋"}));
    for (size_t i = auditBefore; i < store.data.audit.size(); ++i)
        EXPECT_EQ(store.data.audit[i].note, "過去実績を保持");
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(onDisk().toJson(), store.data.toJson());

    const Json before = store.data.toJson();
    // An unknown id is passed over in silence: no exception, no entry and no save.
    retireEmployee(store, "x9");
    retireSupport(store, "x9");
    EXPECT_EQ(store.data.toJson(), before);
    EXPECT_EQ(saves, 2);
}

// The backup comes before the check for use, as the entries show: a person who is still used is
// refused, yet the backup entry is there. An id that does not exist is turned away earlier,
// without a backup. 田中 has no report of his own, so the companion link in r3 alone must count as
// use.
TEST_F(PersonMaintenance, DeleteBacksUpFirstAndRemovesOnlyAnUnusedPerson) {
    const struct {
        const char* what;
        std::function<bool()> remove;
        bool removed;
        QStringList entries;
    } cases[] = {
        {"unused employee",
         [&] { return removeUnusedEmployee(store, "e3"); },
         true,
         {"バックアップ:管理データ＋写真", "社員削除:鈴木"}},
        {"unused support worker",
         [&] { return removeUnusedSupport(store, "s3"); },
         true,
         {"バックアップ:管理データ＋写真", "外部応援削除:未使用"}},
        {"employee named only as a companion",
         [&] { return removeUnusedEmployee(store, "e4"); },
         false,
         {"バックアップ:管理データ＋写真"}},
        {"used support worker",
         [&] { return removeUnusedSupport(store, "s2"); },
         false,
         {"バックアップ:管理データ＋写真"}},
        {"unknown employee: no backup", [&] { return removeUnusedEmployee(store, "x9"); }, false, {}},
        {"unknown support worker: no backup", [&] { return removeUnusedSupport(store, "x9"); }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one store, so the mark is moved for each of them; otherwise the entries
        // of earlier rows would be counted again.
        auditBefore = store.data.audit.size();
        // The sum over both lists lets one check serve employees and support workers, and also
        // shows that no one else was removed.
        const size_t people = store.data.employees.size() + store.data.externalSupports.size();
        EXPECT_EQ(c.remove(), c.removed);
        EXPECT_EQ(newEntries(), c.entries);
        if (c.removed) {
            EXPECT_EQ(store.data.audit.back().note, "未使用マスターを完全削除");
        }
        EXPECT_EQ(store.data.employees.size() + store.data.externalSupports.size(), people - (c.removed ? 1 : 0));
        // Holds for refused deletes as well: the backup entry they leave in the history must have
        // reached the file.
        EXPECT_EQ(onDisk().toJson(), store.data.toJson());
    }
    EXPECT_TRUE(danglingLinks(onDisk()).isEmpty());
}

TEST_F(PersonMaintenance, ACancelledBackupDeletesNothing) {
    const Json before = store.data.toJson();
    struct Stop {};
    // The third argument is the backup's progress callback, and throwing from it is how a backup
    // is cancelled. Stop is a type of this test alone, so catching it here proves that the
    // exception passes through unchanged.
    EXPECT_THROW(removeUnusedEmployee(store, "e3", [](const QString&, int, int) { throw Stop{}; }), Stop);
    // Equal in full, so a cancelled backup leaves no history entry either.
    EXPECT_EQ(store.data.toJson(), before);
    EXPECT_NO_THROW(employee("e3"));
}

// ---- merge ----

TEST_F(PersonMaintenance, EmployeeMergeMovesLinksAndWritesHistory) {
    // The first choice picks the rate and the second the affiliation. Here the rate comes from 山田,
    // who has none, so 佐藤 loses the 15000 he had: a chosen side counts even when its value is
    // unset.
    mergeEmployeeRecords(store, "e1", "e2", MergeChoices{MergeSide::source, MergeSide::target});
    EXPECT_EQ(newEntries(), (QStringList{"バックアップ:管理データ＋写真", "人物統合:山田"}));
    EXPECT_EQ(store.data.audit.back().note, "統合先: 佐藤 / 現在単価: 未設定 / 移行識別情報: p1、p9");
    EXPECT_FALSE(employee("e2").rate.has_value());  // the source's rate was chosen
    // The target's own identities stay in front and the source's are appended in their order.
    EXPECT_EQ(employee("e2").identities, (QStringList{"p2", "p1", "p9"}));
    // The source record is kept as excluded and points to the target, much like 古川 in the fixture;
    // it is not deleted.
    EXPECT_EQ(employee("e1").mergedIntoPersonId, QStringLiteral("e2"));
    EXPECT_EQ(employee("e1").status, EmployeeStatus::excluded);
    EXPECT_EQ(store.data.reports[0].employeeId, QStringLiteral("e2"));
    EXPECT_EQ(store.data.reports[1].employeeId, QStringLiteral("e2"));
    const Data disk = onDisk();
    EXPECT_EQ(disk.toJson(), store.data.toJson());
    EXPECT_TRUE(danglingLinks(disk).isEmpty());
}

TEST_F(PersonMaintenance, SupportMergeTakesAffiliationAndRateSeparately) {
    // The two rows pick opposite sides, so that rate and affiliation would be told apart if they
    // were swapped. In the first, s1 keeps its 20000 but takes 乙工業 from s2, and the company link
    // k2 comes along with the text.
    const struct {
        MergeChoices choices;
        int64_t rate;
        const char* affiliation;
        const char* company;
        const char* note;
    } cases[] = {
        {{MergeSide::target, MergeSide::source},
         20000,
         "乙工業",
         "k2",
         "統合先: 高橋 / 現在単価: 1人工 ¥20,000 / 現在所属: 乙工業 / 移行識別情報: q2"},
        {{MergeSide::source, MergeSide::target},
         18000,
         "甲建設",
         "k1",
         "統合先: 高橋 / 現在単価: 1人工 ¥18,000 / 現在所属: 甲建設 / 移行識別情報: q2"},
    };
    const Json initial = store.data.toJson();
    for (const auto& c : cases) {
        // Undoes the previous merge in memory, without a save of its own; the merge then writes
        // the file.
        store.data = Data::fromJson(initial);
        mergeSupportRecords(store, "s2", "s1", c.choices);
        const ExternalSupport& target = support("s1");
        EXPECT_EQ(target.rate, c.rate);
        EXPECT_EQ(target.affiliation, QString::fromUtf8(c.affiliation));
        EXPECT_EQ(target.companyId, QString::fromUtf8(c.company));
        EXPECT_EQ(target.identities, (QStringList{"q1", "q2"}));
        EXPECT_EQ(support("s2").status, ExternalSupportStatus::inactive);
        EXPECT_EQ(support("s2").mergedIntoPersonId, QStringLiteral("s1"));
        // The entry moves; its applied rate and written affiliation stay.
        const CompanionDetail& moved = store.data.reports[2].works[0].companionDetails[2];
        // Index 2 is the 240-minute entry that named s2. It is still a separate entry after the
        // merge, although the same work already names s1 at index 1.
        EXPECT_EQ(moved.externalSupportId, QStringLiteral("s1"));
        // The entry was unrated before, and the rate chosen for the target is not filled into it:
        // a merge does not back-fill.
        EXPECT_FALSE(moved.appliedRate.has_value());
        EXPECT_EQ(store.data.audit.back().action, "人物統合");
        EXPECT_EQ(store.data.audit.back().target, "高橋");
        EXPECT_EQ(store.data.audit.back().note, QString::fromUtf8(c.note));
        EXPECT_EQ(onDisk().toJson(), store.data.toJson());
    }
    // Without an affiliation the note says so.
    store.data = Data::fromJson(initial);
    // s2 has a rate and an affiliation and s3 has neither, so a note with both unset shows that
    // default choices take the target's side.
    mergeSupportRecords(store, "s2", "s3", MergeChoices{});
    EXPECT_EQ(store.data.audit.back().note, "統合先: 未使用 / 現在単価: 未設定 / 現在所属: 未設定 / 移行識別情報: q2");
}

// 古川 was merged into 佐藤 and can be neither source nor target again, which rules out chains of
// merged people. All the refusals share one message.
TEST_F(PersonMaintenance, MergeIsRefusedBeforeTheBackup) {
    const struct {
        const char* what;
        bool support;
        const char* source;
        const char* target;
    } cases[] = {
        {"same employee", false, "e1", "e1"},         {"unknown source", false, "x9", "e2"},
        {"unknown target", false, "e1", "x9"},        {"target merged away", false, "e1", "e5"},
        {"source merged away", false, "e5", "e1"},    {"same support worker", true, "s1", "s1"},
        {"unknown support worker", true, "s1", "x9"},
    };
    const Json before = store.data.toJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            if (c.support)
                mergeSupportRecords(store, c.source, c.target, MergeChoices{});
            else
                mergeEmployeeRecords(store, c.source, c.target, MergeChoices{});
            ADD_FAILURE() << "merged";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "統合できない人物です");
        }
        // Compared with the state before the first row, so the refusals together must have left no
        // trace.
        EXPECT_EQ(store.data.toJson(), before);  // no backup entry either
        EXPECT_EQ(saves, 0);
    }
}

// The merge's own save fails: the data set is back as it was after the
// backup, in memory and in the file, and the failure passes on.
TEST_F(PersonMaintenance, AFailedMergeSaveRollsBack) {
    const struct {
        const char* what;
        bool support;
    } cases[] = {{"employees", false}, {"support workers", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json afterBackup;
        bool armed = false;
        // The first changed signal comes from the save that records the backup. It takes the
        // snapshot to compare with and arms the fault, so the backup gets through and the next
        // save fails. The flag keeps later signals from replacing the snapshot.
        const QMetaObject::Connection listener = QObject::connect(&store, &Store::changed, [&] {
            if (!armed) afterBackup = store.data.toJson();
            armed = true;
        });
        setFileFaultHook([&](const char* stage) {
            // Fails the write at its rename stage, late enough that a new file may have been
            // prepared; the data file itself must still hold the old content.
            if (armed && std::strcmp(stage, "rename") == 0) throw Error(QStringLiteral("ディスクがいっぱいです"));
        });
        try {
            if (c.support)
                mergeSupportRecords(store, "s2", "s1", MergeChoices{});
            else
                mergeEmployeeRecords(store, "e1", "e2", MergeChoices{});
            ADD_FAILURE() << "merged";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "ディスクがいっぱいです");
        }
        // Hook and listener refer to locals of this loop pass, so both have to go before it ends.
        setFileFaultHook({});
        QObject::disconnect(listener);
        // Without the backup's signal the snapshot would be empty and no fault would have been
        // raised, so the comparisons below would mean nothing.
        ASSERT_TRUE(armed);
        EXPECT_EQ(store.data.toJson(), afterBackup);
        EXPECT_EQ(onDisk().toJson(), afterBackup);
        // The backup's entry survives the rollback and the 人物統合 entry does not. The second row
        // goes on from this very state, so it also needs the first rollback to be complete.
        EXPECT_EQ(store.data.audit.back().action, "バックアップ");
        EXPECT_FALSE(employee("e1").mergedIntoPersonId.has_value());
        EXPECT_FALSE(support("s2").mergedIntoPersonId.has_value());
        EXPECT_EQ(store.data.reports[0].employeeId, QStringLiteral("e1"));
        EXPECT_EQ(store.data.reports[2].works[0].companionDetails[2].externalSupportId, QStringLiteral("s2"));
    }
}

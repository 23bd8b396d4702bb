/*
 * Checks how people are edited, retired, deleted and merged, from the question asked to the
 * history entry and the saved file. Most tests use one fixture: a shell over a small data set,
 * with scripted prompts that record each question and give the prepared answer. They compare the
 * data in memory, the file read back from disk and the new history entries. Later tests put the
 * real dialogs back, and two run on a PostgreSQL server to cover conflicting edits and an
 * unreachable server. Handlers for real dialogs are armed before the call that opens them.
 */
#include "core/data_set.h"
#include "core/lookup.h"
#include "core/number_text.h"
#include "formats/json.h"
#include "pg_server.h"
#include "platform/file_io.h"
#include "records.h"
#include "screens/frame/server_banner.h"
#include "screens/frame/shell.h"
#include "screens/import/import_prompts.h"
#include "screens/people/people_rows.h"
#include "screens/people/people_screen.h"
#include "screens/people/person_dialogs.h"
#include "screens/people/rate_backfill_dialog.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/backup.h"
#include "storage/database/database_transfer.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include <cstring>

using namespace saku;
using namespace saku::test;

namespace {

DateTime at(int y, int m, int d, int h = 0) { return DateTime::local(y, m, d, h); }

// Turns an option's text into the index a picker answers with. A text that isn't offered gives no
// index, which the flow treats like a closed picker, so a wrong label shows up as a merge that
// didn't happen.
std::optional<int> optionIndex(const QStringList& options, const char* text) {
    const qsizetype i = options.indexOf(QString::fromUtf8(text));
    return i < 0 ? std::nullopt : std::optional<int>(int(i));
}

// 山田 (e1, unrated, two unrated reports) and 佐藤 (e2, 15000) work together;
// 田中 (e4) appears only as companion in 佐藤's report; 鈴木 (e3) has no
// records; 古川 (e5) was merged into 佐藤 long ago. Two support workers of
// two companies helped 佐藤; 未使用 (s3) never did.
class PersonDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        // The records cover the different paths: e1 has reports but no rate, e3 and s3 are unused
        // and can be deleted, and e5 is already merged and so must not be offered as a target. s1
        // and s2 share a name and differ only in their company.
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
        // With 480 minutes as one man-day, 山田 has 1.00 + 0.50 = 1.50, both unrated. In r3, 佐藤, 田中
        // and s1 have 1.00 each with stored rates. s2 has 0.50 with no stored rate, although the
        // worker's own record says ¥18,000.
        d.reports = {
            ReportOf("r1")
                .on(at(2025, 4, 1))
                .person("person-r1")
                .employee("e1")
                .by("山田")
                .with(WorkOf("r1-w").site("本町ビル").time(8 * 60, 16 * 60)),
            ReportOf("r2")
                .on(at(2025, 4, 3))
                .person("person-r2")
                .employee("e1")
                .by("山田")
                .with(WorkOf("r2-w").site("本町ビル").time(8 * 60, 12 * 60)),
            ReportOf("r3")
                .on(at(2025, 4, 2))
                .person("person-r3")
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

        shell = std::make_unique<Shell>(store, QStringList{}, channel);
        shell->registry().replace<Prompts>(&prompts);
        shell->registry().replace<PersonPrompts>(&people);
        shell->registry().replace<RateBackfillPrompts>(&backfill);
        shell->resize(1400, 900);
        shell->show();
        settle();
        // Taken after the shell has started, so entries written while loading or starting up are
        // not counted as the work of a test.
        auditBefore = store.data.audit.size();
    }

    void TearDown() override {
        // The hook is global, and a test's hook may refer to its local variables, which are gone
        // by now. It has to be cleared before anything else here might write a file, and also when
        // the test stopped early at a failed assertion.
        setFileFaultHook({});
        shell.reset();
        settle();
    }

    ShellContext& ctx() { return shell->context(); }
    // Returns a reference into the store's list, so it is valid only until that list is changed,
    // reordered or replaced; look the person up again after a flow. A missing id throws, which
    // fails the test instead of reading past the end.
    const Employee& employee(const char* id) {
        for (const Employee& e : store.data.employees)
            if (e.id == QLatin1String(id)) return e;
        throw std::runtime_error("no employee");
    }
    const ExternalSupport& support(const char* id) {
        for (const ExternalSupport& s : store.data.externalSupports)
            if (s.id == QLatin1String(id)) return s;
        throw std::runtime_error("no support");
    }
    // Copies the entries added since SetUp. This relies on the history growing only at its end;
    // entries removed from the front would shift the starting point.
    std::vector<AuditEntry> newEntries() const {
        return {store.data.audit.begin() + qsizetype(auditBefore), store.data.audit.end()};
    }
    // The data file as the program would read it now.
    Data onDisk() const { return Data::fromJson(parseJson(readFile(store.file()).toStdString())); }
    // Answers the edit dialog by filling its fields.
    void answerEdit(const QString& name, const QString& rate, int status, const QString& affiliation = QString()) {
        // Captured by value, because the answer runs later, when the arguments of this call no
        // longer exist. The status is an index into the form's status labels: for an employee 0 is
        // 在籍, 1 is 休止 and 2 is 対象外.
        people.onEdit = [=](PersonEditForm& f) {
            f.name = name;
            f.rateText = rate;
            f.status = status;
            f.affiliation = affiliation;
            return PersonEditAnswer::save;
        };
    }

    FixedNow now{at(2025, 5, 1, 10)};
    QTemporaryDir tmp;
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedPersonPrompts people;
    ScriptedRateBackfillPrompts backfill;
    std::unique_ptr<Shell> shell;
    size_t auditBefore = 0;
};

}  // namespace

// ---- texts ----

TEST(PersonTexts, RateFieldAndRateLabel) {
    // A blank text can be read and means no rate. Full-width digits, correct groups of three and a
    // single 円 at the end are accepted. A wrong grouping such as "18,00", a fraction, or a number
    // too large for 64 bits is refused as a whole and not read in part.
    const struct {
        const char* text;
        bool readable;
        std::optional<int64_t> rate;  // when readable
    } cases[] = {
        {"18000", true, 18000},
        {"  18000 ", true, 18000},
        {"+500", true, 500},
        {"-5", true, -5},
        {"0", true, 0},
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"18,000", true, 18000},
        {"1,234,567", true, 1234567},
        {"１８０００", true, 18000},
        {"１８，０００", true, 18000},
        {"18000円", true, 18000},
        {"18,000 円", true, 18000},
        {"１８０００円", true, 18000},
        {"18,00", false, {}},
        {"1,8000", false, {}},
        {",000", false, {}},
        {"1.5", false, {}},
        {"¥18000", false, {}},
        {"18 000", false, {}},
        {"-", false, {}},
        {"円", false, {}},
        {"18000円円", false, {}},
        {"abc", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const auto& c : cases) {
        // Starts from a value that no case expects, to show that a refused text leaves the
        // caller's rate untouched. parseRate has only its return value, so it gives no rate for a
        // blank text and for an unreadable one alike; only readYenText tells the two apart.
        std::optional<int64_t> rate = 777;  // left alone when the text cannot be read
        EXPECT_EQ(readYenText(QString::fromUtf8(c.text), rate), c.readable) << c.text;
        EXPECT_EQ(rate, c.readable ? c.rate : std::optional<int64_t>(777)) << c.text;
        EXPECT_EQ(parseRate(QString::fromUtf8(c.text)), c.readable ? c.rate : std::nullopt) << c.text;
    }
    EXPECT_EQ(rateLabel(std::nullopt), "未設定");
    EXPECT_EQ(rateLabel(1234567), "1人工 ¥1,234,567");
}

// ---- edit ----

TEST_F(PersonDialogsTest, EditDialogOpensWithTheCurrentValues) {
    // No answer is prepared, so both dialogs count as cancelled, but the forms they were opened
    // with are still recorded and can be compared.
    editEmployee(ctx(), "e2");
    editSupport(ctx(), "s1");
    ASSERT_EQ(people.forms.size(), 2u);
    const PersonEditForm& e = people.forms[0];
    EXPECT_EQ(e.title, "社員情報を編集");
    EXPECT_EQ(e.name, "佐藤");
    EXPECT_EQ(e.rateText, "15000");
    EXPECT_EQ(e.statusLabels, (QStringList{"在籍", "休止", "対象外"}));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.note, "単価変更は今後取り込む日報に適用され、過去日報の適用単価は変わりません。");
    const PersonEditForm& s = people.forms[1];
    EXPECT_EQ(s.title, "外部応援情報を編集");
    EXPECT_EQ(s.affiliation, "甲建設");
    EXPECT_EQ(s.rateText, "20000");
    EXPECT_EQ(s.statusLabels, (QStringList{"利用中", "利用終了"}));
    EXPECT_EQ(s.note, "単価変更は今後の紐付けに適用され、過去日報の適用単価は変わりません。");
    // Cancelled: nothing logged.
    EXPECT_TRUE(newEntries().empty());
}

// The company field shows the worker's company as it is, also when the
// affiliation text is empty or another text.
TEST_F(PersonDialogsTest, TheCompanyFieldShowsTheWorkersCompany) {
    for (const char* text : {"", "甲"}) {
        SCOPED_TRACE(text);
        people.forms.clear();
        // Only the text is changed; the link to company k1 stays. The form therefore has to find
        // the name through the company id, or it would show an empty field or "甲".
        store.transaction([&] { findExternalSupport(store.data, "s1")->affiliation = QString::fromUtf8(text); });
        editSupport(ctx(), "s1");
        ASSERT_EQ(people.forms.size(), 1u);
        EXPECT_EQ(people.forms[0].affiliation, "甲建設");
    }
}

// The cases share one store and build on each other. 田中 goes from 12000 to 12500 and then to no
// rate, and 鈴木 gets 18000 in the first case and still has it in the last, so changing the order
// changes the expected notes.
TEST_F(PersonDialogsTest, EmployeeEditHistoryNotes) {
    const struct {
        const char* what;
        const char* id;
        const char* name;
        const char* rate;
        int status;
        const char* action;
        const char* target;
        // The part before the arrow is the old name, status and rate. After the arrow stands the
        // new status if that changed, otherwise the new rate. In "status only" the rate stays
        // 15000, so the note ends in 休止.
        const char* note;
        std::optional<int64_t> rateAfter;
    } cases[] = {
        {"rate set", "e3", "鈴木", "18000", 0, "社員情報変更", "鈴木", "鈴木/在籍/単価未設定 → 18000", 18000},
        {"status only", "e2", "佐藤", "15000", 1, "社員状態変更", "佐藤", "佐藤/在籍/15000 → 休止", 15000},
        {"typed with separators and 円", "e4", "田中", "１２，５００円", 0, "社員情報変更", "田中",
         "田中/在籍/12000 → 12500", 12500},
        {"emptied clears the rate", "e4", "田中", " ", 0, "社員情報変更", "田中", "田中/在籍/12500 → 単価未設定",
         std::nullopt},
        {"name trimmed, even to nothing", "e3", "  ", "18000", 0, "社員情報変更", "", "鈴木/在籍/18000 → 18000", 18000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = store.data.audit.size();
        answerEdit(QString::fromUtf8(c.name), QString::fromUtf8(c.rate), c.status);
        editEmployee(ctx(), c.id);
        ASSERT_EQ(store.data.audit.size(), before + 1);
        const AuditEntry& entry = store.data.audit.back();
        EXPECT_EQ(entry.action, QString::fromUtf8(c.action));
        EXPECT_EQ(entry.target, QString::fromUtf8(c.target));
        EXPECT_EQ(entry.note, QString::fromUtf8(c.note));
        const Employee& e = employee(c.id);
        EXPECT_EQ(e.rate, c.rateAfter);
        EXPECT_EQ(e.name, QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(int(e.status), c.status);
        // Compared after each case, so an edit that changes the memory but isn't written, or is
        // written differently, is caught at the case that caused it.
        EXPECT_EQ(onDisk().toJson(), store.data.toJson());
    }
    // None of these people has a past record without a rate, so a new rate must not raise the
    // question about filling in old records.
    EXPECT_TRUE(backfill.questions.empty());
}

// The form is taken as a whole or not at all: because the rate can't be read, the changed name is
// dropped too, nothing is logged and the file keeps its exact bytes. The message quotes the typed
// text.
TEST_F(PersonDialogsTest, ARateThatCannotBeReadIsRefusedAndTheOldOneStays) {
    const QByteArray before = readFile(store.file());
    answerEdit(QStringLiteral("田中 改"), QStringLiteral("一万二千"), 0);
    editEmployee(ctx(), "e4");
    settle();
    EXPECT_EQ(employee("e4").rate, 12000);
    EXPECT_EQ(employee("e4").name, "田中");
    EXPECT_TRUE(newEntries().empty());
    EXPECT_EQ(readFile(store.file()), before);
    ASSERT_EQ(prompts.snacks.size(), 1);
    EXPECT_TRUE(prompts.snacks[0].contains("単価「一万二千」を金額として読み取れません"))
        << prompts.snacks[0].toStdString();
}

TEST_F(PersonDialogsTest, BackfillDecisionDrivesTheEdit) {
    const Json before = store.data.toJson();
    const QByteArray fileBefore = readFile(store.file());
    // The name, rate and status all change at once, so a cancelled question that still let part of
    // the edit through would be noticed. 山田 has two reports without a rate, which is what raises
    // the question.
    answerEdit(QStringLiteral("山田 太郎"), QStringLiteral("18000"), 1);

    // Cancel on the back-fill question drops the whole edit.
    backfill.onChoose = [](const RateBackfillPlan&, int64_t) { return RateBackfillDecision::cancel; };
    editEmployee(ctx(), "e1");
    ASSERT_EQ(backfill.questions.size(), 1u);
    // The question names the person as stored, 山田, and not as just typed, since the edit has not
    // been applied yet.
    EXPECT_EQ(backfill.questions[0].personName, "山田");
    EXPECT_EQ(backfill.questions[0].rate, 18000);
    EXPECT_EQ(store.data.toJson(), before);
    EXPECT_EQ(readFile(store.file()), fileBefore);

    // Only the future: the master rate, one entry, past records stay unrated.
    backfill.onChoose = [](const RateBackfillPlan&, int64_t) { return RateBackfillDecision::futureOnly; };
    editEmployee(ctx(), "e1");
    EXPECT_EQ(employee("e1").rate, 18000);
    EXPECT_FALSE(store.data.reports[0].appliedRate.has_value());
    ASSERT_EQ(newEntries().size(), 1u);
    // The status changed along with the name and the rate, and then only the status stands after
    // the arrow. The new rate 18000 is not in the note.
    EXPECT_EQ(newEntries()[0].note, "山田/在籍/単価未設定 → 休止");
}

// Filling in past records is logged apart from the edit, and the edit comes first. Only records
// without a stored rate are filled.
TEST_F(PersonDialogsTest, BackfillApplyWritesTheEditEntryThenTheFill) {
    answerEdit(QStringLiteral("山田"), QStringLiteral("18000"), 0);
    backfill.onChoose = [](const RateBackfillPlan&, int64_t) { return RateBackfillDecision::apply; };
    editEmployee(ctx(), "e1");
    const auto entries = newEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].action, "社員情報変更");
    EXPECT_EQ(entries[1].action, "過去未設定単価適用");
    EXPECT_EQ(entries[1].target, "山田");
    // Both reports of 山田 are filled: 480 + 240 minutes are 1.50 man-days, and 1.50 × 18000 =
    // 27000. The yen amounts in history notes have no thousands separators, unlike the ones on
    // screen.
    EXPECT_EQ(entries[1].note,
              "適用単価 1人工 ¥18000 / 対象件数 2件 / 対象人工 1.50人工 / 変更前: 単価未設定 / 変更後金額 ¥27000");
    EXPECT_EQ(store.data.reports[0].appliedRate, 18000);
    EXPECT_EQ(store.data.reports[1].appliedRate, 18000);
    // Stored prices of others stay.
    EXPECT_EQ(store.data.reports[2].appliedRate, 15000);
    EXPECT_EQ(onDisk().toJson(), store.data.toJson());
}

TEST_F(PersonDialogsTest, SupportEditSetsAffiliationAndCompany) {
    // The company name is trimmed before it is looked up. 丙組 matches neither 甲建設 nor 乙工業, so a
    // third company is created and the worker is linked to it.
    answerEdit(QStringLiteral("高橋"), QStringLiteral("21000"), 0, QStringLiteral(" 丙組 "));
    editSupport(ctx(), "s1");
    const ExternalSupport& s = support("s1");
    EXPECT_EQ(s.affiliation, "丙組");
    ASSERT_TRUE(s.companyId.has_value());
    ASSERT_EQ(store.data.externalSupportCompanies.size(), 3u);
    EXPECT_EQ(store.data.externalSupportCompanies[2].name, "丙組");
    EXPECT_EQ(*s.companyId, store.data.externalSupportCompanies[2].id);
    ASSERT_EQ(newEntries().size(), 1u);
    EXPECT_EQ(newEntries()[0].action, "外部応援情報変更");
    EXPECT_EQ(newEntries()[0].note, "高橋/甲建設/利用中/20000 → 丙組/21000");

    // A blank affiliation leaves no company; an existing name is reused.
    answerEdit(QStringLiteral("高橋"), QString(), 1, QStringLiteral("  "));
    editSupport(ctx(), "s1");
    EXPECT_FALSE(support("s1").companyId.has_value());
    // Both the affiliation and the rate were emptied, so nothing stands before the slash and 単価未設定
    // after it. The change to inactive is not part of the right-hand side of a support worker's
    // note.
    EXPECT_EQ(store.data.audit.back().note, "高橋/丙組/利用中/21000 → /単価未設定");
    EXPECT_EQ(support("s1").status, ExternalSupportStatus::inactive);
    answerEdit(QStringLiteral("高橋"), QString(), 0, QStringLiteral("乙工業"));
    editSupport(ctx(), "s1");
    EXPECT_EQ(support("s1").companyId, QStringLiteral("k2"));
    EXPECT_EQ(store.data.externalSupportCompanies.size(), 3u);
    // Checked on the file as read back: a worker must not point to a company that was never
    // written.
    EXPECT_TRUE(danglingLinks(onDisk()).isEmpty());
}

TEST_F(PersonDialogsTest, ManageLeavesTheEditWithoutSavingAndOpensTheMenu) {
    const Json before = store.data.toJson();
    // The form is changed before the dialog is left by "manage", so the test would see it if the
    // typed values were saved on the way out.
    people.onEdit = [](PersonEditForm& f) {
        f.name = QStringLiteral("変更した名前");
        f.rateText = QStringLiteral("99999");
        return PersonEditAnswer::manage;
    };
    editEmployee(ctx(), "e2");
    EXPECT_TRUE(people.menuTitles.isEmpty());  // only after the dialog has closed
    settle();
    EXPECT_EQ(people.menuTitles, QStringList{"佐藤さんの管理"});
    EXPECT_EQ(store.data.toJson(), before);

    // The menu leads back to the edit dialog, which shows the stored values.
    people.onEdit = {};
    // The menu answers "edit" and the edit dialog then has no answer, so it counts as cancelled
    // and the chain ends there. The second form must show 佐藤 and 15000, not the values dropped
    // above.
    people.onMenu = [](const QString&) { return PersonMenuChoice::edit; };
    manageEmployee(ctx(), "e2");
    ASSERT_EQ(people.forms.size(), 2u);
    EXPECT_EQ(people.forms[1].name, "佐藤");
    EXPECT_EQ(people.forms[1].rateText, "15000");
}

// ---- delete ----

TEST_F(PersonDialogsTest, DeletingAUsedPersonOffersToRetire) {
    // Being named as a companion in someone else's report is enough to count as used. Such a
    // person can only be retired, and the message, the button label and the history entry differ
    // between employees and support workers.
    const struct {
        const char* what;
        bool support;
        const char* id;
        const char* message;
        const char* action;
        const char* entry;
    } cases[] = {
        {"employee named only as a companion", false, "e4",
         "この社員には過去の実績があります。\n過去の日報・人工集計を保持するため、完全削除できません。", "対象外にする",
         "社員対象外化"},
        {"support worker", true, "s2",
         "この外部応援者には過去の実績があります。\n過去の人工・人工代・単価スナップショットを保持するため、完全削除で"
         "きません。",
         "利用終了にする", "外部応援利用終了"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Json before = store.data.toJson();
        QString offered;
        // The first round declines and keeps the offered label; nothing may change, and the
        // question about permanent deletion must not appear. The second round, below, agrees.
        people.onRetire = [&](const QString&, const QString& label) {
            offered = label;
            return false;
        };
        c.support ? deleteSupport(ctx(), c.id) : deleteEmployee(ctx(), c.id);
        EXPECT_EQ(people.retireMessages.last(), QString::fromUtf8(c.message));
        EXPECT_EQ(offered, QString::fromUtf8(c.action));
        EXPECT_EQ(store.data.toJson(), before);
        EXPECT_TRUE(prompts.deleteMessages.isEmpty());

        people.onRetire = [](const QString&, const QString&) { return true; };
        c.support ? deleteSupport(ctx(), c.id) : deleteEmployee(ctx(), c.id);
        if (c.support)
            EXPECT_EQ(support(c.id).status, ExternalSupportStatus::inactive);
        else
            EXPECT_EQ(employee(c.id).status, EmployeeStatus::excluded);
        EXPECT_EQ(store.data.audit.back().action, QString::fromUtf8(c.entry));
        EXPECT_EQ(store.data.audit.back().note, "過去実績を保持");
        EXPECT_EQ(onDisk().toJson(), store.data.toJson());
    }
    // Retiring removes nothing, so it takes no safety backup, unlike a deletion or a merge.
    for (const AuditEntry& e : newEntries()) EXPECT_NE(e.action, "バックアップ");
}

TEST_F(PersonDialogsTest, DeletingAnUnusedPersonAsksBacksUpAndRemoves) {
    // With no answer prepared the deletion counts as declined. The backup is made only after the
    // confirmation, so not even a backup entry may appear here.
    const Json before = store.data.toJson();
    deleteEmployee(ctx(), "e3");  // declined
    EXPECT_EQ(prompts.deleteMessages, QStringList{"鈴木さんを削除しますか？\nこの操作は元に戻せません。"});
    EXPECT_EQ(store.data.toJson(), before);
    EXPECT_TRUE(newEntries().empty());

    prompts.onConfirmPermanentDelete = [](const QString&) { return true; };
    deleteEmployee(ctx(), "e3");
    deleteSupport(ctx(), "s3");
    // One of five employees and one of three support workers are gone. This reads the file, so it
    // also proves that both deletions were saved.
    const Data disk = onDisk();
    EXPECT_EQ(disk.employees.size(), 4u);
    EXPECT_EQ(disk.externalSupports.size(), 2u);
    const auto entries = newEntries();
    ASSERT_EQ(entries.size(), 4u);  // each deletion: its backup, then the deletion
    EXPECT_EQ(entries[0].action, "バックアップ");
    EXPECT_EQ(entries[2].action, "バックアップ");
    EXPECT_EQ(entries[1].action, "社員削除");
    EXPECT_EQ(entries[1].target, "鈴木");
    EXPECT_EQ(entries[1].note, "未使用マスターを完全削除");
    EXPECT_EQ(entries[3].action, "外部応援削除");
    EXPECT_EQ(entries[3].target, "未使用");
    EXPECT_TRUE(danglingLinks(disk).isEmpty());
}

// The backup before a deletion or merge shows its progress; "キャンセル"
// while it writes leaves no archive and changes nothing.
TEST_F(PersonDialogsTest, SafetyBackupsShowProgressAndCancelChangesNothing) {
    // Two photos give the backup visible steps, 0, 1 and 2 of 2, and so a point at which to
    // cancel. Each file is filled with the second character of its id, '1' or '2', so the contents
    // differ.
    for (const char* id : {"b1", "b2"})
        store.data.reports[0].works[0].photos.push_back(
            writtenPhoto(store.root(), "r1", QLatin1String(id), QByteArray(50000, id[1])));
    store.save();
    ScriptedProgressPrompts progress;
    shell->registry().replace<ProgressPrompts>(&progress);
    prompts.onConfirmPermanentDelete = [](const QString&) { return true; };
    people.onPick = [](const QString&, const QStringList& options) { return optionIndex(options, "佐藤"); };
    people.onConfirmMerge = [](const MergeConfirmation&) { return MergeChoices{}; };

    // Seven regular backups (the first start's among them), which the safety
    // ones never push out.
    QStringList regular = availableBackups(store).filter(QStringLiteral("/backup-"));
    for (int i = 0; regular.size() < 7; ++i) {
        regular << store.backups() + QStringLiteral("/backup-%1.saku-manager-backup").arg(1000 + i);
        writeFile(regular.last(), "old");
    }

    const struct {
        const char* title;
        const char* prefix;
        std::function<void()> run;
        std::function<bool()> done;
    } cases[] = {
        {"削除前の安全バックアップ", "before-delete", [&] { deleteEmployee(ctx(), "e3"); },
         [&] { return store.data.employees.size() == 4; }},
        {"統合前の安全バックアップ", "before-merge", [&] { mergeEmployee(ctx(), "e1"); },
         [&] { return employee("e1").mergedIntoPersonId.has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Taken of the whole data folder, so a leftover temporary file or a half-written archive
        // would show as a difference, not just a changed data file.
        const auto before = snapshotTree(store.root());
        const Json data = store.data.toJson();
        progress.titles.clear();
        progress.texts.clear();
        // Returning true asks for a cancel. It happens at the first photo, so exactly two texts
        // were shown, 0 / 2 and 1 / 2, and the third step is never reached.
        progress.onUpdate = [](const QString& text, int, int) {
            return text.endsWith(QStringLiteral("写真 1 / 2 枚"));
        };
        c.run();
        EXPECT_EQ(progress.titles, QStringList{QString::fromUtf8(c.title)});
        EXPECT_EQ(progress.texts, (QStringList{"バックアップ中… 写真 0 / 2 枚", "バックアップ中… 写真 1 / 2 枚"}));
        EXPECT_FALSE(progress.open);
        EXPECT_EQ(snapshotTree(store.root()), before) << "no archive, no partial file, the same data file";
        EXPECT_EQ(store.data.toJson(), data);

        progress.onUpdate = {};
        // The archive's name contains the time in milliseconds and the clock stands still in these
        // tests. Moving it on by a second gives this run a name of its own, and the check below
        // can work out that name from the clock.
        clock::setFixed(clock::now().addSeconds(1));
        c.run();
        EXPECT_TRUE(c.done());
        EXPECT_EQ(progress.texts.last(), "バックアップ中… 写真 2 / 2 枚");
        EXPECT_TRUE(QFile::exists(
            store.backups() +
            QStringLiteral("/%1-%2.saku-manager-backup").arg(QLatin1String(c.prefix)).arg(clock::now().millis())));
        for (const QString& file : regular) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
}

TEST_F(PersonDialogsTest, APersonUsedMeanwhileIsNotDeleted) {
    // The person was unused when the question was asked. The callback adds a link in memory before
    // it agrees, so the flow has to check again after the answer and not rely on its first look.
    prompts.onConfirmPermanentDelete = [&](const QString&) {
        // Someone links 鈴木 while the question is open.
        store.data.reports[0].works[0].companionDetails.push_back(
            CompanionOf(CompanionType::employee, "鈴木").minutes(60).employee("e3"));
        return true;
    };
    deleteEmployee(ctx(), "e3");
    // The lookup throws for a missing id, so not throwing means 鈴木 is still there. The last entry
    // is the backup, which shows that the refusal came after the backup and before any removal.
    EXPECT_NO_THROW(employee("e3"));
    ASSERT_FALSE(store.data.audit.empty());
    EXPECT_EQ(store.data.audit.back().action, "バックアップ");  // the backup stays, nothing else
}

// ---- merge ----

TEST_F(PersonDialogsTest, TheMergeTargetIsThePersonPickedEvenWhenTheListChangedMeanwhile) {
    // 佐藤 is option 0 of 佐藤, 鈴木, 田中. Once the list is reversed, the same index counted over it
    // would mean 田中. The flow therefore has to remember which person each option stood for, and
    // not count through the list again afterwards.
    people.onPick = [this](const QString&, const QStringList& options) {
        // The list is reordered in place while the picker is open.
        std::reverse(store.data.employees.begin(), store.data.employees.end());
        return optionIndex(options, "佐藤");
    };
    mergeEmployee(ctx(), "e1");
    ASSERT_EQ(people.confirmations.size(), 1u);
    EXPECT_EQ(people.confirmations[0].intro, "「山田」を「佐藤」へ統合します。");
}

TEST_F(PersonDialogsTest, EmployeeMergeFromPickerToHistory) {
    people.onPick = [](const QString&, const QStringList& options) { return optionIndex(options, "佐藤"); };
    // The first choice is about the rate and the second about the affiliation. Employees aren't
    // asked for an affiliation, so only the first one matters here.
    people.onConfirmMerge = [](const MergeConfirmation&) { return MergeChoices{MergeSide::source, MergeSide::target}; };
    mergeEmployee(ctx(), "e1");

    ASSERT_EQ(people.pickers.size(), 1u);
    EXPECT_EQ(people.pickers[0].first, "統合先の社員を選択");
    // Neither the source nor the merged-away 古川; 鈴木 whatever its status.
    EXPECT_EQ(people.pickers[0].second, (QStringList{"佐藤", "鈴木", "田中"}));
    ASSERT_EQ(people.confirmations.size(), 1u);
    const MergeConfirmation& c = people.confirmations[0];
    EXPECT_EQ(c.intro, "「山田」を「佐藤」へ統合します。");
    EXPECT_EQ(c.source.heading, "統合元");
    // 480 and 240 minutes make 1.50 man-days. As the entries have no stored rate, the preview says
    // so instead of giving an amount; for 佐藤 it can show 1.00 × ¥15,000.
    EXPECT_EQ(c.source.lines, (QStringList{"山田　ID: e1", "現在単価: 未設定", "日報 2件 / 同行実績 0件",
                                           "1.50人工 / 人工代に単価未設定あり"}));
    EXPECT_EQ(c.target.heading, "統合先（残す人物）");
    EXPECT_EQ(c.target.lines, (QStringList{"佐藤　ID: e2", "現在単価: 1人工 ¥15,000", "日報 1件 / 同行実績 0件",
                                           "1.00人工 / 人工代 ¥15,000"}));
    EXPECT_EQ(c.rateHeading, "統合後の現在単価を選択");
    EXPECT_EQ(c.rateTargetLabel, "佐藤: 1人工 ¥15,000");
    EXPECT_EQ(c.rateSourceLabel, "山田: 未設定");
    EXPECT_FALSE(c.asksAffiliation);
    EXPECT_EQ(c.closingNote, "過去実績の適用単価は変更されません。");

    const auto entries = newEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].action, "バックアップ");
    // Choosing the side of 山田 takes over his missing rate as well: the ¥15,000 of 佐藤 is cleared
    // and not kept as a fallback.
    EXPECT_FALSE(employee("e2").rate.has_value());  // the source's rate was chosen
    // The identities of the kept person come first and those of the merged one are added after
    // them, p1 and p9 in their own order. The history note lists just the ones that moved.
    EXPECT_EQ(employee("e2").identities, (QStringList{"p2", "p1", "p9"}));
    EXPECT_EQ(employee("e1").mergedIntoPersonId, QStringLiteral("e2"));
    EXPECT_EQ(store.data.reports[0].employeeId, QStringLiteral("e2"));
    EXPECT_EQ(store.data.audit.back().action, "人物統合");
    EXPECT_EQ(store.data.audit.back().target, "山田");
    EXPECT_EQ(store.data.audit.back().note, "統合先: 佐藤 / 現在単価: 未設定 / 移行識別情報: p1、p9");

    // What was saved is what is in memory, and every link still resolves.
    const Data disk = onDisk();
    EXPECT_EQ(disk.toJson(), store.data.toJson());
    EXPECT_TRUE(danglingLinks(disk).isEmpty());
}

TEST_F(PersonDialogsTest, SupportMergeTakesAffiliationAndRateSeparately) {
    // Both workers are called 高橋, so the options carry the affiliation, and the label has to be
    // matched in full to pick s1.
    people.onPick = [](const QString&, const QStringList& options) { return optionIndex(options, "高橋　甲建設"); };
    people.onConfirmMerge = [](const MergeConfirmation&) { return MergeChoices{MergeSide::target, MergeSide::source}; };
    mergeSupport(ctx(), "s2");

    ASSERT_EQ(people.pickers.size(), 1u);
    EXPECT_EQ(people.pickers[0].first, "統合先の外部応援者を選択");
    EXPECT_EQ(people.pickers[0].second, (QStringList{"高橋　甲建設", "未使用　所属未設定"}));
    ASSERT_EQ(people.confirmations.size(), 1u);
    const MergeConfirmation& c = people.confirmations[0];
    // The entry has 240 minutes, so 0.50 man-days. The worker's current rate is ¥18,000, but the
    // entry has no stored rate, and the preview does not fill the gap with the current one.
    EXPECT_EQ(c.source.lines, (QStringList{"高橋　ID: s2", "所属: 乙工業", "現在単価: 1人工 ¥18,000",
                                           "日報 0件 / 同行実績 1件", "0.50人工 / 人工代に単価未設定あり"}));
    EXPECT_EQ(c.rateHeading, "統合後の現在単価");
    EXPECT_TRUE(c.asksAffiliation);
    EXPECT_EQ(c.affiliationTargetLabel, "甲建設");
    EXPECT_EQ(c.affiliationSourceLabel, "乙工業");
    EXPECT_EQ(c.closingNote, "過去の適用単価と所属スナップショットは変更されません。");

    // The two choices work independently: the rate stays with the target at 20000, while the
    // affiliation comes from the source. The company id has to move together with the text, so s1
    // now belongs to k2.
    const ExternalSupport& target = support("s1");
    EXPECT_EQ(target.affiliation, "乙工業");
    EXPECT_EQ(target.companyId, QStringLiteral("k2"));
    EXPECT_EQ(target.rate, 20000);
    EXPECT_EQ(support("s2").status, ExternalSupportStatus::inactive);
    // Applied rates and written affiliations of the entries stay.
    const auto& details = store.data.reports[2].works[0].companionDetails;
    // Index 2 is the former entry of s2. Its link now leads to s1, but it still has no rate: a
    // merge changes who an entry belongs to, not what it cost.
    EXPECT_EQ(details[2].externalSupportId, QStringLiteral("s1"));
    EXPECT_FALSE(details[2].appliedRate.has_value());
    EXPECT_EQ(details[1].appliedRate, 20000);
    EXPECT_EQ(store.data.audit.back().note,
              "統合先: 高橋 / 現在単価: 1人工 ¥20,000 / 現在所属: 乙工業 / 移行識別情報: q2");
    EXPECT_EQ(onDisk().toJson(), store.data.toJson());
}

// Covers both places to back out, the picker and the confirmation. The file must keep its exact
// bytes, since the safety backup starts only once the merge is confirmed.
TEST_F(PersonDialogsTest, CancellingTheMergeChangesNothing) {
    const QByteArray fileBefore = readFile(store.file());
    mergeEmployee(ctx(), "e1");  // picker closed
    EXPECT_TRUE(people.confirmations.empty());
    people.onPick = [](const QString&, const QStringList&) { return 0; };
    mergeEmployee(ctx(), "e1");  // confirmation cancelled
    EXPECT_EQ(people.confirmations.size(), 1u);
    EXPECT_EQ(readFile(store.file()), fileBefore);
    EXPECT_TRUE(newEntries().empty());  // not even a backup
    EXPECT_FALSE(employee("e1").mergedIntoPersonId.has_value());
}

TEST_F(PersonDialogsTest, AFailedMergeRestoresTheKeptCopy) {
    people.onPick = [](const QString&, const QStringList&) { return 0; };
    // The first save after the backup (the merge's own) fails once.
    bool armed = false;
    int failures = 0;
    Json afterBackup;
    QMetaObject::Connection listener;
    // The listener and the fault hook are set up at the last question before the merge starts, so
    // earlier saves can't trigger them. The first change reported after that is the one with the
    // backup's entry.
    people.onConfirmMerge = [&](const MergeConfirmation&) {
        // On the first change it keeps a copy of the data and arms the fault. Later changes must
        // not overwrite that copy, because it is the state the failed merge has to return to.
        listener = QObject::connect(&store, &Store::changed, [&] {
            if (!armed) afterBackup = store.data.toJson();
            armed = true;
        });
        setFileFaultHook([&](const char* stage) {
            // Fails a single time only. If each rename failed, a save made while undoing the merge
            // would fail as well, and the test couldn't tell a missing undo from an unwritable
            // disk.
            if (armed && failures == 0 && std::strcmp(stage, "rename") == 0) {
                ++failures;
                throw Error(QStringLiteral("ディスクがいっぱいです"));
            }
        });
        return MergeChoices{};
    };
    mergeEmployee(ctx(), "e1");
    // The listener refers to local variables of this test, so it must be gone before they are, as
    // the store lives on until after TearDown.
    QObject::disconnect(listener);
    ASSERT_EQ(failures, 1);
    // Back as it was after the backup, in memory and in the file.
    EXPECT_EQ(store.data.toJson(), afterBackup);
    // The file must match as well: after the failed save it still has to hold the backup's entry
    // and the report of 山田 linked to e1.
    EXPECT_EQ(onDisk().toJson(), afterBackup);
    EXPECT_FALSE(employee("e1").mergedIntoPersonId.has_value());
    EXPECT_EQ(store.data.reports[0].employeeId, QStringLiteral("e1"));
    EXPECT_EQ(store.data.audit.back().action, "バックアップ");
    // The window goes on and says why.
    EXPECT_EQ(prompts.snacks, QStringList{"ディスクがいっぱいです"});
}

// ---- the real dialogs ----

TEST_F(PersonDialogsTest, RealEditDialogHandsBackWhatWasTyped) {
    // Registering null takes the scripted prompts away, so the real dialogs open from here on and
    // have to be answered through whenDialogOpens.
    shell->registry().replace<PersonPrompts>(nullptr);
    whenDialogOpens([](QDialog* d) {
        EXPECT_EQ(d->objectName(), "personEditDialog");
        EXPECT_EQ(d->findChild<QToolButton*>("manageIcon")->toolTip(), "管理");
        d->findChild<QLineEdit*>("nameField")->setText(QStringLiteral(" 佐藤 一郎 "));
        d->findChild<QLineEdit*>("rateField")->setText(QStringLiteral("16000"));
        // The second status button is 休止, matching index 1 in the form. The status, name and rate
        // all change, so the history note checked below again names only the status after the
        // arrow.
        d->findChildren<QRadioButton*>("statusButton").at(1)->click();
        QTest::mouseClick(d->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    });
    editEmployee(ctx(), "e2");
    EXPECT_EQ(employee("e2").name, "佐藤 一郎");
    EXPECT_EQ(employee("e2").status, EmployeeStatus::paused);
    EXPECT_EQ(store.data.audit.back().note, "佐藤/在籍/15000 → 休止");

    // The title icon leaves like "管理": nothing saved, the menu follows.
    whenDialogOpens([](QDialog* d) {
        d->findChild<QLineEdit*>("nameField")->setText(QStringLiteral("捨てる名前"));
        d->findChild<QToolButton*>("manageIcon")->click();
    });
    bool menuShown = false;
    // A second handler, for the menu that follows. It is given the name of the edit dialog, which
    // the first handler deals with, so that this one is kept for the menu.
    whenDialogOpens(
        [&](QDialog* d) {
            menuShown = d->objectName() == "personMenuDialog";
            d->reject();
        },
        QStringLiteral("personEditDialog"));
    editEmployee(ctx(), "e2");
    // The menu opens only after editEmployee has returned, so the test has to let events run. It
    // waits in steps of 20 ms and gives up after 50 of them, about one second.
    for (int i = 0; i < 50 && !menuShown; ++i) QTest::qWait(20);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(employee("e2").name, "佐藤 一郎");
}

TEST_F(PersonDialogsTest, RealMergeDialogsPickAndChoose) {
    shell->registry().replace<PersonPrompts>(nullptr);
    QStringList shown;
    // The handlers are nested: the one for the confirmation is armed from inside the picker,
    // before Enter closes it. Armed later, it would miss a dialog that opens within the same call.
    whenDialogOpens([&](QDialog* d) {
        EXPECT_EQ(d->objectName(), "mergePickerDialog");
        auto* list = d->findChild<QListWidget*>("mergeCandidates");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        whenDialogOpens(
            [](QDialog* confirm) {
                EXPECT_EQ(confirm->objectName(), "mergeConfirmDialog");
                EXPECT_EQ(confirm->findChildren<QWidget*>("mergePreview").size(), 2);
                confirm->findChild<QRadioButton*>("rateSource")->click();
                QTest::mouseClick(confirm->findChild<QPushButton*>("mergeButton"), Qt::LeftButton);
            },
            QStringLiteral("mergePickerDialog"));
        // Chosen with the keyboard: down to the second, back up, Enter.
        EXPECT_EQ(d->focusWidget(), list) << "the keys go to the list";
        // Down must lead to row 1, which shows that the first row was current from the start.
        // After Up and Enter the choice is therefore the first candidate, 高橋 of 甲建設.
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
    });
    mergeSupport(ctx(), "s2");
    // Names and companies, never ids.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "高橋　甲建設");
    for (const QString& text : shown) EXPECT_FALSE(text.contains(QStringLiteral("ID"))) << text.toStdString();
    // Only the rate was switched to the source. The affiliation button was left alone, so this
    // also checks that the target's side is selected by default.
    EXPECT_EQ(support("s2").mergedIntoPersonId, QStringLiteral("s1"));
    EXPECT_EQ(support("s1").rate, 18000);            // the source's rate was chosen
    EXPECT_EQ(support("s1").affiliation, "甲建設");  // the target's affiliation stayed
}

// Two computers on one database server edit 佐藤 (¥20,000) at once: the
// other computer saves ¥21,000 while the edit dialog of this window is open,
// and this window hears of it; the ¥22,000 typed over the ¥20,000 the dialog
// showed is refused with the conflict message. The server keeps ¥21,000,
// the history has no "→ 22000", the window shows ¥21,000; opened again, the
// dialog shows ¥21,000 and its ¥22,000 is saved.
// The main window on the people page over `store`, with `prompts`.
std::unique_ptr<Shell> peopleWindow(Store& store, MethodChannel& channel, ScriptedPrompts& prompts) {
    // Replaces just the general prompts, so messages are recorded while the person dialogs stay
    // the real ones. The store, channel and prompts are held by reference or address, so the
    // caller has to keep them alive until the shell is gone.
    auto shell = std::make_unique<Shell>(store, QStringList{}, channel);
    shell->registry().replace<Prompts>(&prompts);
    installPeopleScreen(*shell);
    shell->resize(1400, 900);
    shell->show();
    shell->selectPage(Page::people);
    settle();
    return shell;
}

TEST(PersonDialogsOnADatabase, AnEditTypedOverAnotherComputersChangeIsRefused) {
    // A database of its own on the shared server, so that the records and history here don't mix
    // with those of other tests.
    const QString url = sharedPgServer().createDatabase(QStringLiteral("person_edit_race"));
    initializeDatabase(url);
    QTemporaryDir tmp;
    // Stands for one computer: a separate store with its own folder, connected to the same
    // database. Opened again under a new name, it shows what the server really holds and not what
    // another store remembers.
    const auto open = [&](const char* name) {
        auto store = std::make_unique<Store>();
        store->useDatabase(url);
        store->loadForStart(tmp.filePath(QString::fromLatin1(name)), {});
        return store;
    };
    auto other = open("other");
    // Saved before the second store is opened, so that both start from the same 佐藤 at 20000.
    other->transaction([&] { other->data.employees = {EmployeeOf("e1", "佐藤").rate(20000)}; });
    auto mine = open("mine");

    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    auto shell = peopleWindow(*mine, channel, prompts);
    // Reads the rate as the user sees it, from the visible row and not from the store, to check
    // that the page was redrawn after the change.
    const auto rowSubtitle = [&] {
        QStringList subtitles;
        for (PeopleRowWidget* row : shell->findChildren<PeopleRowWidget*>(QStringLiteral("employeeRow")))
            if (row->isVisibleTo(shell.get())) subtitles << row->subtitle();
        return subtitles.join(QLatin1Char('|'));
    };
    const auto notes = [](const Store& store) {
        QStringList all;
        for (const AuditEntry& e : store.data.audit) all << e.note;
        return all;
    };
    ASSERT_TRUE(rowSubtitle().contains(QStringLiteral("¥20,000"))) << rowSubtitle().toStdString();

    QString shown;
    whenDialogOpens([&](QDialog* d) {
        // The order inside the handler is the race itself: the dialog has read 20000, the other
        // computer saves 21000, this window receives it, and only then is 22000 typed and saved.
        shown = d->findChild<QLineEdit*>("rateField")->text();
        RateBackfillPlan plan = RateBackfillPlan::forEmployee(other->data, *findEmployee(other->data, "e1"));
        changeEmployee(*other, "e1", {"佐藤", 21000, EmployeeStatus::active}, plan, RateBackfillDecision::futureOnly);
        mine->pullChanges();  // what the server's word does by itself
        // This window's data is already up to date before the save. Comparing it with the server
        // would therefore find no conflict; the save has to be checked against the 20000 the
        // dialog was opened with.
        EXPECT_EQ(findEmployee(mine->data, "e1")->rate, 21000) << "heard before the save";
        d->findChild<QLineEdit*>("rateField")->setText(QStringLiteral("22000"));
        QTest::mouseClick(d->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    });
    editEmployee(shell->context(), "e1");
    settle();

    EXPECT_EQ(shown, "20000");
    // Exactly one message, and the one of the conflict error, so the user learns why the edit was
    // refused instead of getting a general failure.
    EXPECT_EQ(prompts.snacks, QStringList{DataConflictError().message()});
    EXPECT_EQ(findEmployee(mine->data, "e1")->rate, 21000);
    EXPECT_TRUE(rowSubtitle().contains(QStringLiteral("¥21,000"))) << rowSubtitle().toStdString();
    {
        // Read through a newly opened store. The history must hold the other computer's change and
        // no trace of the refused one, on the server as well as in this window.
        auto server = open("check");
        EXPECT_EQ(findEmployee(server->data, "e1")->rate, 21000);
        EXPECT_TRUE(notes(*server).contains(QStringLiteral("佐藤/在籍/20000 → 21000")));
        EXPECT_TRUE(notes(*server).filter(QStringLiteral("→ 22000")).isEmpty())
            << notes(*server).join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(notes(*mine).filter(QStringLiteral("→ 22000")).isEmpty());
    }

    // Once more on what the window shows now.
    prompts.snacks.clear();
    whenDialogOpens([&](QDialog* d) {
        shown = d->findChild<QLineEdit*>("rateField")->text();
        d->findChild<QLineEdit*>("rateField")->setText(QStringLiteral("22000"));
        QTest::mouseClick(d->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    });
    editEmployee(shell->context(), "e1");
    settle();
    // The dialog starts from the value that won, so the same 22000 is now a change from 21000 and
    // is accepted. The note is expected exactly once, which also rules out a late save of the
    // refused attempt.
    EXPECT_EQ(shown, "21000");
    EXPECT_TRUE(prompts.snacks.isEmpty());
    auto server = open("again");
    EXPECT_EQ(findEmployee(server->data, "e1")->rate, 22000);
    EXPECT_EQ(notes(*server).filter(QStringLiteral("→ 22000")), QStringList{"佐藤/在籍/21000 → 22000"});
    shell.reset();
    settle();
}

// The server is away when the clerk saves: the strip above the page says
// that nothing was saved until it is closed, and the dialog comes back with
// what was typed; saved again once the server is back, it lands.
TEST(PersonDialogsOnADatabase, AnEditTheServerDidNotTakeComesBackWithWhatWasTyped) {
    // This test stops the server, so it starts one of its own; doing that to the shared one would
    // break other tests.
    PgServer server;
    initializeDatabase(server.connectionString());
    QTemporaryDir tmp;
    Store store;
    store.useDatabase(server.connectionString());
    store.loadForStart(tmp.filePath(QStringLiteral("pc")), {});
    store.transaction([&] { store.data.employees = {EmployeeOf("e1", "田中").rate(24000)}; });

    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    auto shell = peopleWindow(store, channel, prompts);

    // Stopped only after the window has loaded and shows 田中, so that the failure hits the save and
    // not the start.
    server.stop();
    QStringList shown;
    // One handler for each appearance of the dialog, told apart by how many rates have been noted
    // so far. It is a named std::function captured by reference because it has to arm itself
    // again.
    std::function<void(QDialog*)> answer = [&](QDialog* d) {
        auto* field = d->findChild<QLineEdit*>("rateField");
        shown << field->text();
        if (shown.size() == 1) {
            field->setText(QStringLiteral("25000"));
            // Armed before the click, because the failed save brings the dialog back while
            // editEmployee or the following settle() is still running.
            whenDialogOpens(answer);  // the dialog that comes back
            QTest::mouseClick(d->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        } else if (shown.size() == 2) {
            // Back with what was typed; the server is back too.
            server.start();
            whenDialogOpens(answer);
            QTest::mouseClick(d->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        } else {
            // Reached only if the second save fails as well. Cancelling ends the loop, so that the
            // test reports a failure instead of hanging on an open dialog.
            QTest::mouseClick(d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        }
    };
    whenDialogOpens(answer);
    editEmployee(shell->context(), "e1");
    settle();

    // Stops here if the dialog didn't come back, since the next lines read both entries. That
    // there were exactly two is checked further down, with a message of its own.
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[0], "24000");
    EXPECT_EQ(shown[1], "25000");
    EXPECT_TRUE(prompts.snacks.isEmpty()) << prompts.snacks.join(" | ").toStdString();
    // The banner still has its text although the second save went through: a later success doesn't
    // remove it. The failure is reported there and not as a short message as well, so the list of
    // snacks stays empty.
    EXPECT_TRUE(shell->serverBanner()->text().contains(QStringLiteral("変更は保存されていません")))
        << shell->serverBanner()->text().toStdString();
    Store other;
    other.useDatabase(server.connectionString());
    other.loadForStart(tmp.filePath(QStringLiteral("other")), {});
    EXPECT_EQ(shown.size(), 2) << "the second save was refused too";
    // Read from the server through another store, and from this window's store below. Both must
    // have 25000, so the typed value was saved and not just kept in the dialog.
    EXPECT_EQ(findEmployee(other.data, "e1")->rate, std::optional<int64_t>(25000));
    EXPECT_EQ(findEmployee(store.data, "e1")->rate, std::optional<int64_t>(25000));
    shell.reset();
    settle();
}

// Names are data: a name that looks like markup or holds "&" is shown as
// written, in a question's message (with its line break) and on a button.
TEST(NamesAsWritten, MessagesAndButtonsShowTheNameAsWritten) {
    QWidget window;
    window.show();
    WidgetPrompts prompts(&window);
    const QString message = QStringLiteral("<b>本町</b>さんを削除しますか？\nこの操作は元に戻せません。");
    QString shown;
    // Starts with a format other than the expected one, so that the check passes only if the label
    // was found and really is set to plain text. With automatic detection Qt would take the <b>
    // tags as markup.
    Qt::TextFormat format = Qt::AutoText;
    whenDialogOpens([&](QDialog* d) {
        auto* body = d->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        // If the label is missing, the test goes on with an empty text and fails at the comparison
        // instead of using a null pointer. The dialog is rejected either way, which has to count
        // as "don't delete".
        if (body) {
            shown = body->text();
            format = body->textFormat();
        }
        d->reject();
    });
    EXPECT_FALSE(prompts.confirmPermanentDelete(message));
    EXPECT_EQ(shown, message);
    EXPECT_EQ(format, Qt::PlainText);

    WidgetImportPrompts importPrompts(&window);
    QStringList labels;
    whenDialogOpens([&](QDialog* d) {
        for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("option"))) labels.append(b->text());
        d->reject();
    });
    // On a Qt button a single "&" marks the next letter as a shortcut and is not drawn, so "A&B佐藤"
    // would appear without it. The option therefore has to reach the button with the character
    // doubled.
    importPrompts.choose(QStringLiteral("同行者「A&B佐藤」を社員に紐付け"),
                         {QStringLiteral("A&B佐藤"), QStringLiteral("後で確認する")}, 1);
    // A button shows "&&" as one "&".
    EXPECT_EQ(labels, (QStringList{QStringLiteral("A&&B佐藤"), QStringLiteral("後で確認する")}));
}

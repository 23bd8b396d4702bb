/*
 * Checks how the records of the data file are read from JSON and written back as canonical text.
 * Input goes either through a parsed tree into Data::fromJson or through readDataText and
 * readDataFile, which work on the text itself, and the results must agree. Many tests compare
 * whole strings, so key order, indentation and the choice between null and an omitted key are part
 * of the format. Several also read the written text again and expect the same bytes. The tests
 * share no state; each builds its Data from literals through the small helpers at the top.
 */
#include "core/models.h"
#include "formats/data_file.h"
#include "formats/json.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace saku;
using saku::test::pythonCanonical;

namespace {

Json parse(const char* text) { return parseJson(std::string_view(text)); }

// Writes the whole data set through the streaming writer into a string, the counterpart of the
// tree-based overload for single records.
std::string textOf(const Data& d) {
    StringSink sink;
    CanonicalJsonWriter w(sink);
    d.write(w);
    // The flush has to come before sink.out is returned, so that the string holds everything that
    // was written.
    w.flush();
    return sink.out;
}

std::string textOf(const Json& j) { return toCanonicalJson(j); }

// Takes the whole-tree route: parse first, then convert. Tests of the piecewise reader call
// readDataText instead and use this one as the reference.
Data read(const char* text) { return Data::fromJson(parse(text)); }

}  // namespace

// An absent key is never an error at the top level: lists become empty, the two instants stay
// unset and the man-day basis falls back to 480 minutes, which is 8 hours.
TEST(DataFile, EmptyObjectReadsAsEmptyDataSet) {
    const Data d = read("{}");
    EXPECT_TRUE(d.employees.empty() && d.externalSupports.empty() && d.externalSupportCompanies.empty() &&
                d.sites.empty() && d.reports.empty() && d.issues.empty() && d.audit.empty() &&
                d.companyHolidays.empty());
    EXPECT_EQ(d.laborMinutesPerDay, 480);
    EXPECT_FALSE(d.introducedAt.has_value());
    EXPECT_FALSE(d.lastBackupAt.has_value());
    // The full text is spelled out because it fixes the order of the keys, the two-space indent,
    // empty lists on one line, null for unset instants and the lack of a final newline.
    EXPECT_EQ(textOf(d),
              "{\n"
              "  \"employees\": [],\n"
              "  \"externalSupports\": [],\n"
              "  \"externalSupportCompanies\": [],\n"
              "  \"sites\": [],\n"
              "  \"reports\": [],\n"
              "  \"issues\": [],\n"
              "  \"audit\": [],\n"
              "  \"companyHolidays\": [],\n"
              "  \"introducedAt\": null,\n"
              "  \"lastBackupAt\": null,\n"
              "  \"laborMinutesPerDay\": 480\n"
              "}");
}

// An explicit null counts the same as a missing key, for lists as well as for the number.
TEST(DataFile, NullListsAndSettingsReadAsDefaults) {
    const Data d = read(R"({"employees": null, "reports": null, "laborMinutesPerDay": null})");
    EXPECT_TRUE(d.employees.empty());
    EXPECT_EQ(d.laborMinutesPerDay, 480);
}

// Fractions are cut toward zero, not rounded down: -450.9 gives -450, where a floor would give
// -451. Only real numbers pass; the string "480" and the value true are refused, not converted.
TEST(DataFile, LaborMinutesPerDayIsTruncatedNumber) {
    EXPECT_EQ(read(R"({"laborMinutesPerDay": 450.9})").laborMinutesPerDay, 450);
    EXPECT_EQ(read(R"({"laborMinutesPerDay": -450.9})").laborMinutesPerDay, -450);
    EXPECT_EQ(read(R"({"laborMinutesPerDay": 420})").laborMinutesPerDay, 420);
    EXPECT_THROW(read(R"({"laborMinutesPerDay": "480"})"), DataFormatError);
    EXPECT_THROW(read(R"({"laborMinutesPerDay": true})"), DataFormatError);
}

// The settings of the overtime watch and the office name: absent keys stay
// absent, set ones are written after the man-day basis.
TEST(DataFile, OptionalSettingsAreWrittenOnlyWhenPresent) {
    const Data none = read(R"({"legalHolidayWeekday": null, "officeName": null})");
    EXPECT_FALSE(none.legalHolidayWeekday || none.weekStartWeekday || none.agreementYearStartMonth || none.officeName);
    // With all four unset the text equals that of an empty object, so these keys are left out
    // entirely, unlike introducedAt, which is written as null.
    EXPECT_EQ(textOf(none), textOf(read("{}")));

    // The keys are deliberately out of order here; the text checked below follows the writer's
    // fixed order, not the order of the input.
    const Data set = read(R"({"officeName": "本社", "agreementYearStartMonth": 10, "weekStartWeekday": 1,
        "legalHolidayWeekday": 6})");
    EXPECT_EQ(set.legalHolidayWeekday, 6);
    EXPECT_EQ(set.weekStartWeekday, 1);
    EXPECT_EQ(set.agreementYearStartMonth, 10);
    EXPECT_EQ(set.officeName, QStringLiteral("本社"));
    const std::string text = textOf(set);
    EXPECT_NE(text.find("\"laborMinutesPerDay\": 480,\n  \"legalHolidayWeekday\": 6,\n  \"weekStartWeekday\": 1,\n"
                        "  \"agreementYearStartMonth\": 10,\n  \"officeName\": \"本社\"\n}"),
              std::string::npos)
        << text;
    // Goes back through readDataText, so the piecewise reader has to know these optional keys too.
    EXPECT_EQ(textOf(readDataText(text)), text);
    // One key alone, and values outside their range, are kept as written.
    const Data odd = read(R"({"weekStartWeekday": 9})");
    EXPECT_EQ(odd.weekStartWeekday, 9);
    EXPECT_NE(textOf(odd).find("\"laborMinutesPerDay\": 480,\n  \"weekStartWeekday\": 9\n}"), std::string::npos);

    // These settings are stricter than laborMinutesPerDay: 4.5 is an error here, while a
    // fractional man-day basis is truncated.
    EXPECT_THROW(read(R"({"legalHolidayWeekday": "6"})"), DataFormatError);
    EXPECT_THROW(read(R"({"agreementYearStartMonth": 4.5})"), DataFormatError);
    EXPECT_THROW(read(R"({"officeName": 1})"), DataFormatError);
}

// A value that can't be read as an instant leaves the field unset and does not throw. This differs
// from createdAt of a master record, where ReadingFailures expects an error for "yesterday".
TEST(DataFile, InstantsAreReadLeniently) {
    struct Case {
        const char* json;
        std::optional<std::string> written;
    };
    // An empty written value means the field must stay unset. The number 20240501 reads as 1 May
    // 2024 although 12 reads as nothing, and a trailing Z survives, so UTC and local instants
    // remain distinct in the text.
    const Case cases[] = {
        {R"({"introducedAt": 12})", std::nullopt},
        {R"({"introducedAt": true})", std::nullopt},
        {R"({"introducedAt": 12.5})", std::nullopt},
        {R"({"introducedAt": "not a date"})", std::nullopt},
        {R"({"introducedAt": {"a": 1}})", std::nullopt},
        {R"({"introducedAt": "2024-05-01"})", "2024-05-01T00:00:00.000"},
        {R"({"introducedAt": 20240501})", "2024-05-01T00:00:00.000"},
        {R"({"introducedAt": "2024-05-01T12:00:00.000Z"})", "2024-05-01T12:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Data d = read(c.json);
        // ASSERT ends the test on a mismatch, which keeps the dereference of introducedAt below
        // from touching an empty optional.
        ASSERT_EQ(d.introducedAt.has_value(), c.written.has_value());
        if (c.written) {
            EXPECT_EQ(d.introducedAt->toIsoUtf8(), *c.written);
        }
    }
    const Data d = read(R"({"introducedAt": "2024-05-01"})");
    // A date without a time means midnight in local time, which is why its text carries no Z.
    EXPECT_EQ(*d.introducedAt, DateTime::local(2024, 5, 1));
    EXPECT_NE(textOf(d).find("\"introducedAt\": \"2024-05-01T00:00:00.000\""), std::string::npos);
}

// Older supports carry only a company name in affiliation. Reading turns each distinct name into a
// company record with an id derived from the name, so the same name gives the same id on every
// read.
TEST(DataFile, LegacyCompanyConversion) {
    // The id lists the UTF-16 code units of the name in lowercase hex: A is 41 and B is 42. A
    // character outside the basic plane gives two groups, its surrogate pair, as the d83d and de00
    // of the emoji show.
    EXPECT_EQ(legacyCompanyId("AB"), "legacy-41-42");
    EXPECT_EQ(legacyCompanyId("山田"), "legacy-5c71-7530");
    EXPECT_EQ(legacyCompanyId(QString::fromUtf8("\xF0\x9F\x98\x80")), "legacy-d83d-de00");

    const Data d = read(R"({"externalSupports": [
        {"id": "s1", "name": "佐藤", "affiliation": "東和建設", "createdAt": "2024-01-02T03:04:05.000"},
        {"id": "s2", "name": "鈴木", "affiliation": "東和建設", "createdAt": "2024-02-02T03:04:05.000"},
        {"id": "s3", "name": "高橋", "affiliation": "", "companyId": "nowhere", "createdAt": "2024-02-02T03:04:05.000"}
    ]})");
    // Three supports yield one company: s1 and s2 share a name, and s3 has no affiliation to
    // convert.
    ASSERT_EQ(d.externalSupportCompanies.size(), 1u);
    const auto& c = d.externalSupportCompanies[0];
    EXPECT_EQ(c.id, "legacy-6771-548c-5efa-8a2d");
    EXPECT_EQ(c.name, "東和建設");
    EXPECT_EQ(c.status, ExternalSupportCompanyStatus::active);
    // The new company takes its creation time from s1, which is both the first in the list and the
    // earlier of the two supports.
    EXPECT_EQ(c.createdAt, DateTime::local(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(d.externalSupports[0].companyId, c.id);
    EXPECT_EQ(d.externalSupports[1].companyId, c.id);
    // An empty affiliation leaves the support as it is.
    EXPECT_EQ(d.externalSupports[2].companyId, QStringLiteral("nowhere"));

    // Reading the written result again changes nothing.
    const std::string once = textOf(d);
    // The conversion must be idempotent: on the second read the supports already point to the
    // company, so no second one may appear.
    EXPECT_EQ(textOf(Data::fromJson(parseJson(once))), once);
}

TEST(DataFile, LegacyConversionPrefersExistingCompanies) {
    // The companyId "gone" matches no company, so the lookup falls back to the affiliation. It
    // finds c1 by name and replaces the dangling id, and no legacy company is added.
    const Data byName = read(R"({
        "externalSupports": [{"id": "s1", "name": "佐藤", "affiliation": "東和建設", "companyId": "gone",
                              "createdAt": "2024-01-02T03:04:05.000"}],
        "externalSupportCompanies": [{"id": "c1", "name": "東和建設", "createdAt": "2023-01-01T00:00:00.000"}]})");
    ASSERT_EQ(byName.externalSupportCompanies.size(), 1u);
    EXPECT_EQ(byName.externalSupports[0].companyId, QStringLiteral("c1"));

    // The company named by companyId wins over a name match.
    const Data byId = read(R"({
        "externalSupports": [{"id": "s1", "name": "佐藤", "affiliation": "東和建設", "companyId": "c2",
                              "createdAt": "2024-01-02T03:04:05.000"}],
        "externalSupportCompanies": [{"id": "c1", "name": "東和建設", "createdAt": "2023-01-01T00:00:00.000"},
                                     {"id": "c2", "name": "別会社", "createdAt": "2023-01-01T00:00:00.000"}]})");
    // c2 is kept although its name differs from the affiliation, and the count of two shows that
    // the differing name did not create a third company.
    EXPECT_EQ(byId.externalSupportCompanies.size(), 2u);
    EXPECT_EQ(byId.externalSupports[0].companyId, QStringLiteral("c2"));
}

// Only the day counts for a holiday: 15:30 is dropped on the way to the file. A missing name is
// filled with the default text, which is then written out like any other.
TEST(DataFile, CompanyHolidayIsWrittenAtLocalMidnight) {
    const Data d = read(R"({"companyHolidays": [{"date": "2024-05-03T15:30:00.000"}]})");
    ASSERT_EQ(d.companyHolidays.size(), 1u);
    EXPECT_EQ(d.companyHolidays[0].name, "会社休日");
    EXPECT_EQ(textOf(d.companyHolidays[0].toJson()),
              "{\n  \"date\": \"2024-05-03T00:00:00.000\",\n  \"name\": \"会社休日\"\n}");
}

TEST(DataFile, SmallRecords) {
    // An issue must state its reason, whereas the note of an audit entry may be missing and is
    // then read and written as an empty string.
    EXPECT_THROW(read(R"({"issues": [{"id": "i", "file": "f", "at": "2024-01-01T00:00:00.000"}]})"), DataFormatError);
    const Data d = read(R"({"audit": [{"at": "2024-01-01T00:00:00.000", "action": "バックアップ", "target": "x"}],
                            "issues": [{"id": "i", "file": "f", "reason": "理由", "at": "2024-01-01T00:00:00.000", "extra": 1}]})");
    EXPECT_EQ(d.audit[0].note, "");
    EXPECT_EQ(textOf(d.audit[0].toJson()),
              "{\n  \"at\": \"2024-01-01T00:00:00.000\",\n  \"action\": \"バックアップ\",\n"
              "  \"target\": \"x\",\n  \"note\": \"\"\n}");
    // Unknown keys are not written back.
    EXPECT_EQ(textOf(d.issues[0].toJson()),
              "{\n  \"id\": \"i\",\n  \"file\": \"f\",\n  \"reason\": \"理由\",\n"
              "  \"at\": \"2024-01-01T00:00:00.000\"\n}");
}

// Each record is given little more than id, name and createdAt, to show which defaults the reader
// fills in and that they are written out explicitly, as null, an empty string or an empty list.
TEST(MasterRecords, DefaultsAndKeyOrder) {
    const Site s = Site::fromJson(parse(R"({"id": "a", "name": "本町", "createdAt": "2024-04-01T09:00:00.000"})"));
    EXPECT_EQ(s.address, "");
    EXPECT_EQ(s.status, SiteStatus::active);
    EXPECT_TRUE(s.aliases.isEmpty());
    EXPECT_EQ(textOf(s.toJson()),
              "{\n  \"id\": \"a\",\n  \"name\": \"本町\",\n  \"address\": \"\",\n  \"status\": \"active\",\n"
              "  \"createdAt\": \"2024-04-01T09:00:00.000\",\n  \"aliases\": []\n}");

    const Employee e =
        Employee::fromJson(parse(R"({"id": "e", "name": "山田", "createdAt": "2024-04-01T09:00:00.000"})"));
    EXPECT_EQ(
        textOf(e.toJson()),
        "{\n  \"id\": \"e\",\n  \"name\": \"山田\",\n  \"rate\": null,\n  \"status\": \"active\",\n"
        "  \"mergedIntoPersonId\": null,\n  \"createdAt\": \"2024-04-01T09:00:00.000\",\n  \"identities\": []\n}");

    const ExternalSupport x = ExternalSupport::fromJson(parse(
        R"({"id": "x", "name": "佐藤", "createdAt": "2024-04-01T09:00:00.000", "rate": 18000, "identities": ["p1"]})"));
    // The order differs from Employee: here identities come before createdAt, there after it.
    // Making the two alike would change the bytes of existing files.
    EXPECT_EQ(textOf(x.toJson()),
              "{\n  \"id\": \"x\",\n  \"name\": \"佐藤\",\n  \"affiliation\": \"\",\n  \"companyId\": null,\n"
              "  \"rate\": 18000,\n  \"status\": \"active\",\n  \"mergedIntoPersonId\": null,\n"
              "  \"identities\": [\n    \"p1\"\n  ],\n  \"createdAt\": \"2024-04-01T09:00:00.000\"\n}");

    const ExternalSupportCompany c = ExternalSupportCompany::fromJson(
        parse(R"({"id": "c", "name": "東和", "createdAt": "2024-04-01T09:00:00.000"})"));
    EXPECT_EQ(c.status, ExternalSupportCompanyStatus::active);
    EXPECT_EQ(label(c.status), "利用中");
    EXPECT_EQ(textOf(c.toJson()),
              "{\n  \"id\": \"c\",\n  \"name\": \"東和\",\n  \"status\": \"active\",\n"
              "  \"createdAt\": \"2024-04-01T09:00:00.000\"\n}");
}

// Records built in code must start with the same defaults as records read from a file. The third
// argument of ExternalSupport is the affiliation text; it sets no companyId.
TEST(MasterRecords, ConstructorDefaults) {
    const DateTime t = DateTime::local(2024, 4, 1);
    const Site s(QStringLiteral("a"), QStringLiteral("本町"), t);
    EXPECT_EQ(s.status, SiteStatus::active);
    EXPECT_EQ(s.address, "");
    const Employee e(QStringLiteral("e"), QStringLiteral("山田"), t);
    EXPECT_FALSE(e.rate.has_value());
    EXPECT_EQ(e.status, EmployeeStatus::active);
    const ExternalSupport x(QStringLiteral("x"), QStringLiteral("佐藤"), QStringLiteral("東和"), t);
    EXPECT_EQ(x.affiliation, "東和");
    EXPECT_FALSE(x.companyId.has_value());
    EXPECT_EQ(x.status, ExternalSupportStatus::active);
}

// These are the texts for display, separate from the keywords such as "active" that go into the
// file. Changing a label therefore doesn't affect stored data.
TEST(MasterRecords, Labels) {
    const std::pair<QString, const char*> labels[] = {
        {label(SiteStatus::active), "進行中"},
        {label(SiteStatus::completed), "完了"},
        {label(SiteStatus::archived), "保管"},
        {label(EmployeeStatus::active), "在籍"},
        {label(EmployeeStatus::paused), "休止"},
        {label(EmployeeStatus::excluded), "対象外"},
        {label(ExternalSupportStatus::active), "利用中"},
        {label(ExternalSupportStatus::inactive), "利用終了"},
        {label(ExternalSupportCompanyStatus::inactive), "利用終了"},
        {label(CompanionType::employee), "自社"},
        {label(CompanionType::externalSupport), "応援"},
        {label(CompanionType::other), "その他"},
        {label(CompanionType::unknown), "区分：未設定"},
    };
    for (const auto& [got, want] : labels) EXPECT_EQ(got, QString::fromUtf8(want));
}

TEST(ReportRecords, OptionalKeysAreOmittedOnlyForMemoAndCaption) {
    const Work w = Work::fromJson(parse(R"({"id": "w", "sourceSite": "本町", "start": 480, "end": 1020,
        "breakMinutes": 60, "photoMemo": "", "photos": [{"id": "p", "path": "photos/r/p.jpg",
        "takenAt": "2024-05-01T10:00:00.000", "description": ""}]})"));
    // The input holds an empty memo and an empty description. Both disappear on writing, and the
    // memo reads back as an empty string, so omitting it loses nothing.
    EXPECT_EQ(w.photoMemo, "");
    const std::string text = textOf(w.toJson());
    EXPECT_EQ(text.find("photoMemo"), std::string::npos);
    EXPECT_EQ(text.find("description"), std::string::npos);
    EXPECT_EQ(Work::fromJson(parseJson(text)).photoMemo, "");

    Work memo = w;
    memo.photoMemo = QStringLiteral("全景");
    memo.photos[0].description = QStringLiteral("北側");
    const std::string withMemo = textOf(memo.toJson());
    // Also shows the limit of the rule: content was absent from the input and is still written as
    // an empty string, and photoMemo has its fixed place between content and companions.
    EXPECT_NE(withMemo.find("\"content\": \"\",\n  \"photoMemo\": \"全景\",\n  \"companions\""), std::string::npos);
    EXPECT_NE(withMemo.find("\"description\": \"北側\""), std::string::npos);
}

TEST(ReportRecords, CompanionDetailIsLenient) {
    // Even a detail with just a name is accepted, and the keys it lacks are all written out with
    // their defaults.
    const CompanionDetail only = CompanionDetail::fromJson(parse(R"({"name": "田中"})"));
    EXPECT_EQ(only.type, CompanionType::unknown);
    EXPECT_EQ(only.workMinutes, 0);
    EXPECT_FALSE(only.employeeId || only.externalSupportId || only.companionId || only.appliedRate);
    EXPECT_EQ(textOf(only.toJson()),
              "{\n  \"companionId\": null,\n  \"name\": \"田中\",\n  \"type\": \"unknown\",\n"
              "  \"affiliation\": \"\",\n  \"workMinutes\": 0,\n  \"employeeId\": null,\n"
              "  \"externalSupportId\": null,\n  \"appliedRate\": null\n}");

    // Type keywords are case-sensitive, so "Employee" is unknown. A value of the wrong kind, such
    // as 3, also becomes unknown and raises no error; status fields of master records are strict
    // by contrast.
    const std::pair<const char*, CompanionType> types[] = {
        {R"({"type": "Employee"})", CompanionType::unknown},
        {R"({"type": "employee"})", CompanionType::employee},
        {R"({"type": "externalSupport"})", CompanionType::externalSupport},
        {R"({"type": "other"})", CompanionType::other},
        {R"({"type": 3})", CompanionType::unknown},
    };
    for (const auto& [json, type] : types) EXPECT_EQ(CompanionDetail::fromJson(parse(json)).type, type) << json;

    // Leniency ends at money: minutes are truncated from 90.5 to 90, but a fractional rate is
    // refused.
    EXPECT_EQ(CompanionDetail::fromJson(parse(R"({"workMinutes": 90.5})")).workMinutes, 90);
    EXPECT_THROW(CompanionDetail::fromJson(parse(R"({"appliedRate": 1.5})")), DataFormatError);
}

TEST(ReportRecords, ReportKeepsOriginalUnchanged) {
    // The original mixes what a careless round trip would alter: key order, a float with no
    // fraction, an exponent, an empty object, and 18446744073709551615, the largest unsigned
    // 64-bit number, which doesn't fit a signed one.
    const char* text =
        R"({"reports": [{"id": "r1", "personId": "p1", "worker": "山田", "date": "2024-05-01T00:00:00.000",
        "updatedAt": "2024-05-01T18:00:00.000", "receivedAt": "2024-05-02T09:00:00.000Z", "hash": "ab",
        "original": {"z": 1, "a": [1.0, 2.5e-7, {"k": "\u3042\n", "empty": {}}], "photo": "QUJD", "big": 18446744073709551615},
        "works": []}]})";
    const Data d = read(text);
    ASSERT_EQ(d.reports.size(), 1u);
    const Report& r = d.reports[0];
    EXPECT_TRUE(r.works.empty());
    EXPECT_FALSE(r.employeeId.has_value());
    EXPECT_EQ(
        *r.original,
        parse(
            R"({"z": 1, "a": [1.0, 2.5e-7, {"k": "あ\n", "empty": {}}], "photo": "QUJD", "big": 18446744073709551615})"));
    // Reading from an rvalue tree keeps the same original.
    EXPECT_EQ(*Data::fromJson(parse(text)).reports[0].original, *r.original);
    const std::string written = textOf(d);
    EXPECT_EQ(textOf(Data::fromJson(parseJson(written))), written);
}

TEST(DataFile, ReadingFailures) {
    // Holds the required keys except original and works, without braces, so each case can append
    // its own ending. The work fragment below is built the same way.
    const std::string report = R"("id": "r", "personId": "p", "worker": "w", "date": "2024-05-01T00:00:00.000",
        "updatedAt": "2024-05-01T00:00:00.000", "receivedAt": "2024-05-01T00:00:00.000", "hash": "h")";
    const std::string work = R"("id": "w", "sourceSite": "s", "start": 0, "end": 60, "breakMinutes": 0)";
    // Each entry breaks one rule. "paused" and "archived" are valid for employees and sites but
    // not for the records that use them here, and 15000.0 fails because a rate must be written as
    // an integer. The case with "start": 1.0 repeats a key already in the work fragment, so it
    // depends on the later value being the one read.
    const std::string cases[] = {
        R"([])",
        R"("text")",
        R"({"employees": {}})",
        R"({"sites": [1]})",
        R"({"sites": [{"id": "a", "name": "n"}]})",
        R"({"sites": [{"id": "a", "name": "n", "createdAt": null}]})",
        R"({"sites": [{"id": 1, "name": "n", "createdAt": "2024-01-01T00:00:00.000"}]})",
        R"({"sites": [{"id": "a", "name": "n", "createdAt": "yesterday"}]})",
        R"({"sites": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "status": "Active"}]})",
        R"({"sites": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "aliases": ["x", 2]}]})",
        R"({"employees": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "rate": 15000.0}]})",
        R"({"employees": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "rate": "15000"}]})",
        R"({"employees": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "identities": [null]}]})",
        R"({"externalSupports": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "status": "paused"}]})",
        R"({"externalSupportCompanies": [{"id": "a", "name": "n", "createdAt": "2024-01-01T00:00:00.000", "status": "archived"}]})",
        "{\"reports\": [{" + report + R"(, "original": {}}]})",
        "{\"reports\": [{" + report + R"(, "original": [], "works": []}]})",
        "{\"reports\": [{" + report + R"(, "original": {}, "works": {}}]})",
        "{\"reports\": [{" + report + R"(, "original": {}, "works": [], "appliedRate": 1.5}]})",
        "{\"reports\": [{" + report + R"(, "original": {}, "works": [{)" + work + R"(, "start": 1.0}]}]})",
        "{\"reports\": [{" + report + R"(, "original": {}, "works": [{)" + work + R"(, "companions": ["a", 1]}]}]})",
        "{\"reports\": [{" + report +
            R"(, "original": {}, "works": [{"id": "w", "start": 0, "end": 1, "breakMinutes": 0}]}]})",
        "{\"reports\": [{" + report + R"(, "original": {}, "works": [{)" + work +
            R"(, "photos": [{"id": "p", "path": "x"}]}]}]})",
        R"({"audit": [{"at": "2024-01-01T00:00:00.000", "action": "a"}]})",
        R"({"companyHolidays": [{"name": "x"}]})",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(Data::fromJson(parseJson(c)), DataFormatError);
    }
    // The well-formed report of the same shape reads.
    const Data ok =
        Data::fromJson(parseJson("{\"reports\": [{" + report + R"(, "original": {}, "works": [{)" + work + "}]}]}"));
    // Proves that the shared fragments are valid on their own; otherwise the report cases above
    // could pass for the wrong reason.
    EXPECT_EQ(ok.reports[0].works[0].end, 60);
}

// The whole data file text matches Python's json.dumps(indent=2, ensure_ascii=False).
TEST(DataFile, TextFormMatchesPython) {
    // The sample covers the hard parts of the text form: quotes, backslashes, control characters,
    // an emoji, nested empty containers, and numbers at the edge of exponent notation such as 1e16
    // and 0.00001.
    const char* text = R"({
      "employees": [{"id": "e1", "name": "山田 太郎", "rate": 15000, "status": "paused", "createdAt": "2024-04-01T09:00:00.123456",
                     "identities": ["p-1", "p\"2\\"]}],
      "externalSupports": [{"id": "s1", "name": "佐藤", "affiliation": "東和建設", "createdAt": "+010000-01-01T00:00:00.000Z"}],
      "sites": [{"id": "a", "name": "本町\t現場", "aliases": ["ほんまち", "\u0001\u001f\u007f"], "createdAt": "2024-04-01T09:00:00.000"}],
      "reports": [{"id": "r1", "personId": "p-1", "employeeId": "e1", "worker": "山田", "date": "2024-05-01T00:00:00.000",
        "updatedAt": "2024-05-01T18:00:00.000", "receivedAt": "2024-05-02T09:00:00.000Z", "hash": "00ff",
        "original": {"date": "2024-05-01", "works": [{"photos": [{"data": "/9j/4AAQSkZJRg==", "n": 1e16, "m": 0.00001}]}],
                     "nested": {"a": {"b": [[], {}, [1, -2.5, true, false, null]]}}, "emoji": "😀", "ctl": "\b\f\r"},
        "works": [{"id": "w1", "sourceSite": "本町", "siteId": "a", "start": 480, "end": 1020, "breakMinutes": 60,
                   "content": "配線\n工事", "photoMemo": "メモ", "companions": ["田中"],
                   "companionDetails": [{"name": "田中", "type": "employee", "workMinutes": 120}],
                   "photos": [{"id": "ph", "path": "photos/r1/ph.jpg", "takenAt": "2024-05-01T10:00:00.000", "description": "北"}]}],
        "appliedRate": 15000}],
      "issues": [{"id": "i1", "file": "a.saku", "reason": "確認", "at": "2024-05-02T09:00:00.000"}],
      "audit": [{"at": "2024-05-02T09:00:00.000", "action": "日報取り込み", "target": "山田", "note": "1件"}],
      "companyHolidays": [{"date": "2024-08-13T00:00:00.000", "name": "夏季休業"}],
      "introducedAt": "2024-04-01T00:00:00.000", "lastBackupAt": null, "laborMinutesPerDay": 450.5
    })";
    const std::string written = textOf(read(text));
    // Python is given the written text, not the sample, because reading fills in defaults and
    // truncates 450.5 to 450. The check is that Python's formatting leaves our output unchanged.
    EXPECT_EQ(QByteArray::fromStdString(written), pythonCanonical(QByteArray::fromStdString(written)));
    EXPECT_NE(written.find("\"laborMinutesPerDay\": 450\n}"), std::string::npos);
    // A year beyond 9999 keeps its sign and six digits, and the next check shows that microseconds
    // are not cut to milliseconds.
    EXPECT_NE(written.find("\"createdAt\": \"+010000-01-01T00:00:00.000Z\""), std::string::npos);
    EXPECT_NE(written.find("\"createdAt\": \"2024-04-01T09:00:00.123456\""), std::string::npos);
}

// The data file reader keeps each report's original as text and reads the
// rest piece by piece; whatever it is given, it must read exactly what the
// whole-tree reader reads, and fail where that one fails.
TEST(DataFile, PiecewiseReaderMatchesTheTreeReader) {
    // An object left open after works, so that the cases can add an original, several of them, or
    // none.
    const std::string head = R"({"id": "r1", "personId": "p", "worker": "w", "date": "2024-05-01T00:00:00.000",
        "updatedAt": "2024-05-01T00:00:00.000", "receivedAt": "2024-05-01T00:00:00.000", "hash": "h", "works": [])";
    auto withOriginal = [&](const std::string& original) {
        return "{\"reports\": [" + head + ", \"original\": " + original + "}]}";
    };
    // Valid JSON in spellings the canonical writer would not choose, such as 1E2, 1.50, escaped
    // slashes and repeated keys. Copying such text verbatim would make the output differ from that
    // of the tree reader.
    const std::string originals[] = {
        R"({})",
        R"({"a": [], "b": {}, "c": [[], [{}]], "n": null, "t": true, "f": false})",
        R"({"esc": "\/\u00e9\u001F\u0008\ud83d\ude00 \"q\" \\ \n\t\r\b\f\u0000", "raw": "日本語😀"})",
        R"({"numbers": [0, -0, 1E2, 1.50, 1e16, 0.1, -2.5e-7, 9223372036854775807, -9223372036854775808, 18446744073709551615]})",
        R"({"dup": 1, "x": {"k": 1, "k": 2}, "dup": [3]})",
        R"({"photo": "/9j/4AAQSkZJRgABAQ==", "path": "/storage/emulated/0/DCIM/a.jpg"})",
    };
    std::vector<std::string> cases = {"{}", " \n {\t}\r\n ", R"({"reports": null})", R"({"reports": []})"};
    for (const std::string& o : originals) cases.push_back(withOriginal(o));
    // The first original has the wrong type but is replaced by a later one, so the reader must not
    // reject it before it has seen the whole report.
    cases.push_back("{\"reports\": [" + head + R"(, "original": [], "original": {"late": 1}}]})");
    cases.push_back("{\"reports\": [" + head + R"(, "orig\u0069nal": {"escaped key": 1}}]})");
    cases.push_back(R"({"reports": [], "laborMinutesPerDay": 400, "reports": [)" + head +
                    R"(, "original": {"second": 1}}]})");
    // Canonical text of all of the above, and a copy with one line of an
    // original indented differently.
    const size_t plain = cases.size();
    // The count is taken before the loop because the loop appends to the same vector; testing
    // against cases.size() would never end.
    for (size_t i = 0; i < plain; ++i) cases.push_back(textOf(read(cases[i].c_str())));
    std::string shifted = textOf(read(withOriginal(originals[1]).c_str()));
    // Members of an original are indented by eight spaces: two for each of the root, the report
    // list, the report and the original. The extra space makes nine, so the text is no longer
    // canonical although its value is the same.
    const size_t at = shifted.find("\n        \"b\"");
    // Without a match, at + 1 would wrap to 0 and the space would land harmlessly at the start of
    // the file, leaving the case untested.
    ASSERT_NE(at, std::string::npos);
    shifted.insert(at + 1, " ");
    cases.push_back(shifted);

    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::string expected = textOf(Data::fromJson(parseJson(c)));
        const Data piecewise = readDataText(c);
        EXPECT_EQ(textOf(piecewise), expected);
        // Originals compare as values too.
        const Data tree = Data::fromJson(parseJson(c));
        // Must stop the test on a difference, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(piecewise.reports.size(), tree.reports.size());
        for (size_t i = 0; i < tree.reports.size(); ++i)
            EXPECT_EQ(*piecewise.reports[i].original, *tree.reports[i].original);
        // The canonical text comes back byte for byte.
        EXPECT_EQ(textOf(readDataText(expected)), expected);
    }

    // Besides broken syntax, these include faults inside an original, which a reader that merely
    // keeps the text could overlook: a bad literal, a raw control character and invalid UTF-8. The
    // \xc3 case is indented canonically, so a correct layout must not excuse the bad byte.
    const std::string failing[] = {
        "",
        "[]",
        R"("text")",
        "{} x",
        "{,}",
        R"({"a": 1,})",
        R"({"a" 1})",
        R"({"reports": [)",
        R"({"reports": {}})",
        R"({"reports": [1]})",
        withOriginal("[]"),
        withOriginal("{\"a\": tru}"),
        withOriginal("{\"a\": \"\x01\"}"),
        withOriginal("{\"a\": \"\xff\"}"),
        withOriginal("{\n        \"a\": \"\xc3\"\n      }"),
        "{\"reports\": [" + head + "}]}",  // no original
        withOriginal("{}") + " ]",
    };
    for (const std::string& c : failing) {
        SCOPED_TRACE(c);
        // Error is the wider type here: "[]" also appears in ReadingFailures, where
        // DataFormatError is required.
        EXPECT_THROW(readDataText(c), Error);
        EXPECT_THROW(Data::fromJson(parseJson(c)), Error);
    }
}

TEST(DataFile, FileReaderKeepsOriginalsByteForByte) {
    const char* text = R"({"reports": [{"id": "r1", "personId": "p", "worker": "w", "date": "2024-05-01T00:00:00.000",
        "updatedAt": "2024-05-01T00:00:00.000", "receivedAt": "2024-05-01T00:00:00.000", "hash": "h", "works": [],
        "original": {"id": "r1", "photos": [{"data": "QUJD", "n": 1.5}], "memo": "改行\nあり"}}]})";
    // The file must hold canonical text, because only then can the original be kept as it stands.
    const std::string canonical = textOf(read(text));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("data.json");
    {
        // The block ends the life of the QFile, which closes it and flushes its buffer before
        // readDataFile opens the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(canonical.data(), qint64(canonical.size()));
    }
    const Data d = readDataFile(path);
    ASSERT_EQ(d.reports.size(), 1u);
    // The kept text is the very span of the file.
    const std::string_view kept = d.reports[0].original.text();
    // Finding the kept text inside the file's content shows that it was not reformatted on the way
    // in.
    EXPECT_NE(canonical.find(kept), std::string::npos);
    // The kept span contains the file's own indentation, which fits only at one nesting level, so
    // the depth has to be right for the text to be written back unchanged.
    EXPECT_EQ(d.reports[0].original.depth(), Report::kOriginalDepth);
    EXPECT_EQ(textOf(d), canonical);
}

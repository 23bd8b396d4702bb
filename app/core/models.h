#pragma once

// Every record of the managed data set. Each record declares its JSON
// reader and writer; the JSON engine defines them (formats/records_json.cpp).

#include "core/datetime.h"
#include "core/json_text.h"
#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace saku {

class Json;
class JsonWriter;

// Reading a record or the data file failed (the whole reading fails).
class DataFormatError : public Error {
public:
    using Error::Error;
};

// A number that is valid JSON but that the field it stands in cannot hold:
// an integer beyond 64 bits or a number beyond the double range. The text
// is not damaged, so whoever owns it must keep it as it is. The message
// names the record (kind and id) and the field.
class DataRangeError : public Error {
public:
    // The field of the record being read.
    explicit DataRangeError(const QString& field);
    // The same failure seen from the list entry that holds it: `listKey` is
    // the list's key ("employees", "works", …), `entry` the entry's object
    // (named by its id or name, else by its position `index`).
    DataRangeError inList(const char* listKey, const Json& entry, size_t index) const;

private:
    DataRangeError(QString place, int);
    QString place_;
};

enum class SiteStatus { active, completed, archived };
enum class EmployeeStatus { active, paused, excluded };
enum class ExternalSupportStatus { active, inactive };
enum class ExternalSupportCompanyStatus { active, inactive };
enum class CompanionType { employee, externalSupport, other, unknown };

// Labels as the screens show them.
QString label(SiteStatus s);
QString label(EmployeeStatus s);
QString label(ExternalSupportStatus s);
QString label(ExternalSupportCompanyStatus s);
QString label(CompanionType t);

// Value names as the data file holds them.
const char* name(SiteStatus s);
const char* name(EmployeeStatus s);
const char* name(ExternalSupportStatus s);
const char* name(ExternalSupportCompanyStatus s);
const char* name(CompanionType t);

// All values in their order (status selectors list them this way).
const std::vector<SiteStatus>& allSiteStatuses();
const std::vector<EmployeeStatus>& allEmployeeStatuses();
const std::vector<ExternalSupportStatus>& allExternalSupportStatuses();
const std::vector<ExternalSupportCompanyStatus>& allExternalSupportCompanyStatuses();
const std::vector<CompanionType>& allCompanionTypes();

// ---- master records ----

struct Site {
    QString id;
    QString name;
    QString address;
    SiteStatus status = SiteStatus::active;
    DateTime createdAt;
    QStringList aliases;

    Site() = default;
    Site(QString id, QString name, DateTime createdAt, QString address = {}, QStringList aliases = {},
         SiteStatus status = SiteStatus::active);

    static Site fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const Site&) const = default;
};

struct Employee {
    QString id;
    QString name;
    std::optional<int64_t> rate;
    EmployeeStatus status = EmployeeStatus::active;
    std::optional<QString> mergedIntoPersonId;
    DateTime createdAt;
    QStringList identities;

    Employee() = default;
    Employee(QString id, QString name, DateTime createdAt, QStringList identities = {},
             std::optional<QString> mergedIntoPersonId = {}, std::optional<int64_t> rate = {},
             EmployeeStatus status = EmployeeStatus::active);

    static Employee fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const Employee&) const = default;
};

struct ExternalSupport {
    QString id;
    QString name;
    QString affiliation;
    std::optional<QString> companyId;
    std::optional<int64_t> rate;
    ExternalSupportStatus status = ExternalSupportStatus::active;
    std::optional<QString> mergedIntoPersonId;
    QStringList identities;
    DateTime createdAt;

    ExternalSupport() = default;
    ExternalSupport(QString id, QString name, QString affiliation, DateTime createdAt,
                    std::optional<QString> companyId = {}, QStringList identities = {},
                    std::optional<QString> mergedIntoPersonId = {}, std::optional<int64_t> rate = {},
                    ExternalSupportStatus status = ExternalSupportStatus::active);

    static ExternalSupport fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const ExternalSupport&) const = default;
};

struct ExternalSupportCompany {
    QString id;
    QString name;
    ExternalSupportCompanyStatus status = ExternalSupportCompanyStatus::active;
    DateTime createdAt;

    ExternalSupportCompany() = default;
    ExternalSupportCompany(QString id, QString name, ExternalSupportCompanyStatus status, DateTime createdAt);

    static ExternalSupportCompany fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const ExternalSupportCompany&) const = default;
};

// ---- report records ----

struct Photo {
    QString id;
    QString path;
    DateTime takenAt;
    QString description;

    static Photo fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const Photo&) const = default;
};

struct CompanionDetail {
    std::optional<QString> companionId;
    QString name;
    CompanionType type = CompanionType::unknown;
    QString affiliation;
    int64_t workMinutes = 0;
    std::optional<QString> employeeId;
    std::optional<QString> externalSupportId;
    std::optional<int64_t> appliedRate;

    static CompanionDetail fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const CompanionDetail&) const = default;
};

struct Work {
    QString id;
    QString sourceSite;
    std::optional<QString> siteId;
    QString address;
    int64_t start = 0;
    int64_t end = 0;
    int64_t breakMinutes = 0;
    QString content;
    QString photoMemo;
    QStringList companions;
    std::vector<CompanionDetail> companionDetails;
    std::vector<Photo> photos;

    static Work fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const Work&) const = default;
};

struct Report {
    QString id;
    QString personId;
    std::optional<QString> employeeId;
    QString worker;
    DateTime date;
    DateTime updatedAt;
    DateTime receivedAt;
    QString hash;
    // The report object exactly as the package held it, kept as its text
    // in the data file (inside the data set, the report list and the
    // report: three open containers). Shared and never changed after
    // import, so copying a report stays cheap; parse it only where its
    // content is needed.
    static constexpr int kOriginalDepth = 3;
    JsonText original;
    std::vector<Work> works;
    std::optional<int64_t> appliedRate;

    static Report fromJson(const Json& o);
    // Reads the object with the given original in place of the value of its
    // "original" member (which must still be there as an object).
    static Report fromJson(const Json& o, JsonText original);
    void write(JsonWriter& w) const;
    // The same with another original.
    void write(JsonWriter& w, const JsonText& otherOriginal) const;
    Json toJson() const;
};

// ---- small records ----

struct CompanyHoliday {
    DateTime date;
    QString name = QStringLiteral("会社休日");

    static CompanyHoliday fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const CompanyHoliday&) const = default;
};

struct Issue {
    QString id;
    QString file;
    QString reason;
    DateTime at;

    static Issue fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const Issue&) const = default;
};

struct AuditEntry {
    DateTime at;
    QString action;
    QString target;
    QString note;

    static AuditEntry fromJson(const Json& o);
    void write(JsonWriter& w) const;
    Json toJson() const;
    bool operator==(const AuditEntry&) const = default;
};

// ---- the whole data set ----

struct Data {
    std::vector<Employee> employees;
    std::vector<ExternalSupport> externalSupports;
    std::vector<ExternalSupportCompany> externalSupportCompanies;
    std::vector<Site> sites;
    std::vector<Report> reports;
    std::vector<Issue> issues;
    std::vector<AuditEntry> audit;
    std::vector<CompanyHoliday> companyHolidays;
    std::optional<DateTime> introducedAt;
    std::optional<DateTime> lastBackupAt;
    int64_t laborMinutesPerDay = 480;
    // Settings that a data file holds only once a user has set them: absent
    // keys stay absent when the file is written back.
    std::optional<int64_t> legalHolidayWeekday;      // 1 = Monday … 7 = Sunday
    std::optional<int64_t> weekStartWeekday;         // 1 = Monday … 7 = Sunday
    std::optional<int64_t> agreementYearStartMonth;  // 1–12
    std::optional<QString> officeName;

    // Throws DataFormatError.
    static Data fromJson(const Json& o);
    // The same, with the reports read elsewhere (see data_file.h) in place of
    // the "reports" member.
    static Data fromJson(const Json& o, std::vector<Report> reports);
    void write(JsonWriter& w) const;
    // The same with every report's original replaced by what `original`
    // gives for the report (asked for one report at a time, in order).
    void write(JsonWriter& w, const std::function<JsonText(const Report&)>& original) const;
    Json toJson() const;
};

// The "legacy-" company identifier of an affiliation text.
QString legacyCompanyId(const QString& affiliation);

// The text form of date-time values in the data file.
QString dateTimeText(const DateTime& value);
// A calendar date written at local midnight of its year, month and day.
DateTime localMidnight(const DateTime& value);

}  // namespace saku

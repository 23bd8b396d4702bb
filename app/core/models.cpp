/*
 * Supplies the parts of the records that need no JSON: range error messages, the screen labels and
 * data file names of the enumerations, the lists of their values, and the constructors of the
 * master records. Labels and names are separate sets of strings, so the wording on screen can
 * change without touching what the data file holds. The constructors store what they are given
 * without checking it. Two helpers at the end derive a company id from text and reduce a date-time
 * to its day.
 */
#include "core/models.h"

#include <utility>

namespace saku {

// ---- failures ----

namespace {
QString rangeMessage(const QString& place) { return QStringLiteral("%1 が扱える範囲を超える数値です").arg(place); }
}  // namespace

DataRangeError::DataRangeError(const QString& field) : Error(rangeMessage(field)), place_(field) {}

// The unnamed int is never read; it only tells this constructor apart from the public one, which
// also takes a single text. Moving `place` is fine because the base class is initialized before
// place_, so the message is already built.
DataRangeError::DataRangeError(QString place, int) : Error(rangeMessage(place)), place_(std::move(place)) {}

// ---- enumerations ----

QString label(SiteStatus s) {
    // There is no default case, so a compiler with switch warnings can point out an enumerator
    // added later without a label. The return after the switch covers values outside the
    // enumeration.
    switch (s) {
    case SiteStatus::active: return QStringLiteral("進行中");
    case SiteStatus::completed: return QStringLiteral("完了");
    case SiteStatus::archived: return QStringLiteral("保管");
    }
    return {};
}
QString label(EmployeeStatus s) {
    switch (s) {
    case EmployeeStatus::active: return QStringLiteral("在籍");
    case EmployeeStatus::paused: return QStringLiteral("休止");
    case EmployeeStatus::excluded: return QStringLiteral("対象外");
    }
    return {};
}
QString label(ExternalSupportStatus s) {
    // With two values a single test is enough, but a third one added later would silently read as
    // ended here and as "inactive" in name().
    return s == ExternalSupportStatus::active ? QStringLiteral("利用中") : QStringLiteral("利用終了");
}
QString label(ExternalSupportCompanyStatus s) {
    return s == ExternalSupportCompanyStatus::active ? QStringLiteral("利用中") : QStringLiteral("利用終了");
}
QString label(CompanionType t) {
    switch (t) {
    case CompanionType::employee: return QStringLiteral("自社");
    case CompanionType::externalSupport: return QStringLiteral("応援");
    case CompanionType::other: return QStringLiteral("その他");
    case CompanionType::unknown: return QStringLiteral("区分：未設定");
    }
    return {};
}

// These strings are part of the data file format: changing one changes what is written for records
// that already exist. They are literals, so the pointers stay valid and must not be freed.
const char* name(SiteStatus s) {
    switch (s) {
    case SiteStatus::active: return "active";
    case SiteStatus::completed: return "completed";
    case SiteStatus::archived: return "archived";
    }
    return "";
}
const char* name(EmployeeStatus s) {
    switch (s) {
    case EmployeeStatus::active: return "active";
    case EmployeeStatus::paused: return "paused";
    case EmployeeStatus::excluded: return "excluded";
    }
    return "";
}
const char* name(ExternalSupportStatus s) { return s == ExternalSupportStatus::active ? "active" : "inactive"; }
const char* name(ExternalSupportCompanyStatus s) {
    return s == ExternalSupportCompanyStatus::active ? "active" : "inactive";
}
const char* name(CompanionType t) {
    switch (t) {
    case CompanionType::employee: return "employee";
    case CompanionType::externalSupport: return "externalSupport";
    case CompanionType::other: return "other";
    case CompanionType::unknown: return "unknown";
    }
    return "";
}

// The list is built on the first call and then shared, so the reference stays valid while the
// program runs. A new enumerator has to be added by hand, here and in the similar lists below.
const std::vector<SiteStatus>& allSiteStatuses() {
    static const std::vector<SiteStatus> v{SiteStatus::active, SiteStatus::completed, SiteStatus::archived};
    return v;
}
const std::vector<EmployeeStatus>& allEmployeeStatuses() {
    static const std::vector<EmployeeStatus> v{EmployeeStatus::active, EmployeeStatus::paused,
                                               EmployeeStatus::excluded};
    return v;
}
const std::vector<ExternalSupportStatus>& allExternalSupportStatuses() {
    static const std::vector<ExternalSupportStatus> v{ExternalSupportStatus::active, ExternalSupportStatus::inactive};
    return v;
}
const std::vector<ExternalSupportCompanyStatus>& allExternalSupportCompanyStatuses() {
    static const std::vector<ExternalSupportCompanyStatus> v{ExternalSupportCompanyStatus::active,
                                                             ExternalSupportCompanyStatus::inactive};
    return v;
}
const std::vector<CompanionType>& allCompanionTypes() {
    static const std::vector<CompanionType> v{CompanionType::employee, CompanionType::externalSupport,
                                              CompanionType::other, CompanionType::unknown};
    return v;
}

// Parameters are ordered so that those with defaults come last, while the initializers follow the
// member order, which is the order in which they run.
Site::Site(QString id_, QString name_, DateTime createdAt_, QString address_, QStringList aliases_, SiteStatus status_)
    : id(std::move(id_)),
      name(std::move(name_)),
      address(std::move(address_)),
      status(status_),
      createdAt(createdAt_),
      aliases(std::move(aliases_)) {}

// Left at their defaults, `merged` and `rate_` are unset, meaning a person not merged into another
// one and without a rate.
Employee::Employee(QString id_, QString name_, DateTime createdAt_, QStringList identities_,
                   std::optional<QString> merged, std::optional<int64_t> rate_, EmployeeStatus status_)
    : id(std::move(id_)),
      name(std::move(name_)),
      rate(rate_),
      status(status_),
      mergedIntoPersonId(std::move(merged)),
      createdAt(createdAt_),
      identities(std::move(identities_)) {}

// The affiliation text and the company id are stored independently: nothing here checks that the
// company exists or that its name equals the text.
ExternalSupport::ExternalSupport(QString id_, QString name_, QString affiliation_, DateTime createdAt_,
                                 std::optional<QString> companyId_, QStringList identities_,
                                 std::optional<QString> merged, std::optional<int64_t> rate_,
                                 ExternalSupportStatus status_)
    : id(std::move(id_)),
      name(std::move(name_)),
      affiliation(std::move(affiliation_)),
      companyId(std::move(companyId_)),
      rate(rate_),
      status(status_),
      mergedIntoPersonId(std::move(merged)),
      identities(std::move(identities_)),
      createdAt(createdAt_) {}

ExternalSupportCompany::ExternalSupportCompany(QString id_, QString name_, ExternalSupportCompanyStatus status_,
                                               DateTime createdAt_)
    : id(std::move(id_)), name(std::move(name_)), status(status_), createdAt(createdAt_) {}

// Derives the id from the text alone, so the same affiliation gives the same id each time. Each
// UTF-16 code unit becomes lower-case hexadecimal without padding: "AB" gives "legacy-41-42", and
// an empty text gives just "legacy-". Nothing is trimmed, so "AB " is a different id,
// "legacy-41-42-20".
QString legacyCompanyId(const QString& affiliation) {
    QStringList parts;
    parts.reserve(affiliation.size());
    for (QChar c : affiliation) parts.append(QString::number(c.unicode(), 16));
    // The dashes keep the unpadded numbers apart; without them, different texts could run together
    // into the same digits.
    return QStringLiteral("legacy-") + parts.join(QLatin1Char('-'));
}

QString dateTimeText(const DateTime& value) { return value.toIsoString(); }

// Takes the year, month and day as `value` reports them and drops the time: 3 May, 17:45 becomes 3
// May, 00:00 local time.
DateTime localMidnight(const DateTime& value) { return DateTime::local(value.year(), value.month(), value.day()); }

}  // namespace saku

/*
 * Turns the stored data into the dashboard figures, the list of recent reports and the photo wall,
 * and applies two small edits: dropping an open issue and changing the minutes of one man-day. The
 * read functions build a fresh result on each call, but recentReports hands out pointers into
 * data.reports, which hold only until that vector changes. Both edits check their input first,
 * then change and log, and save last. The man-day text passes through parseWholeNumber and
 * laborBasisOf, so applyLaborBasis touches the store only with a value in range.
 */
#include "core/overview.h"

#include "core/data_set.h"
#include "core/labor.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

namespace saku {

namespace {

constexpr int kMaxNotSubmitted = 999;
constexpr size_t kRecentCount = 8;
constexpr int64_t kMinBasis = 1;
constexpr int64_t kMaxBasis = 1440;

// Stops at the nearest limit instead of overflowing, which is undefined for signed integers. A sum
// can only overflow when both operands have the same sign, so the sign of b alone tells which
// limit was crossed.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

}  // namespace

HomeFigures homeFigures(const DataSet& store, const DateTime& now) {
    const Data& data = store.data;
    // Today and this month as ranges of instants, so no report date needs
    // converting into calendar fields.
    const DateTime local = now.toLocal();
    const int year = local.year();
    const int month = local.month();
    const int day = local.day();
    const int64_t dayStart = DateTime::local(year, month, day).micros();
    // The ends are the start of the next day and month and are themselves excluded. On 31 December
    // this asks for day 32 and month 13, so it relies on DateTime::local carrying such fields
    // over.
    const int64_t dayEnd = DateTime::local(year, month, day + 1).micros();
    const int64_t monthStart = DateTime::local(year, month, 1).micros();
    const int64_t monthEnd = DateTime::local(year, month + 1, 1).micros();
    HomeFigures f;

    QSet<QString> reporters;
    QSet<QString> linkedSites;
    QSet<QString> writtenSites;
    for (const Report& r : data.reports) {
        const int64_t at = r.date.micros();
        if (at < monthStart || at >= monthEnd) continue;
        const double days = manDays(reportMinutes(r), data.laborMinutesPerDay);
        f.manDaysMonth += days;
        f.costMonth = saturatingAdd(f.costMonth, reportCost(store.data, r));
        if (at < dayStart || at >= dayEnd) continue;
        f.manDaysToday += days;
        if (r.employeeId) reporters.insert(*r.employeeId);
        for (const Work& w : r.works) {
            // Ids and written names go into separate sets, so a name that happens to equal an id
            // cannot merge with it.
            if (w.siteId)
                linkedSites.insert(*w.siteId);
            else
                writtenSites.insert(w.sourceSite);
        }
    }
    for (const Employee& e : data.employees)
        if (e.status == EmployeeStatus::active) ++f.activeEmployees;
    f.reportersToday = int(reporters.size());
    // Reporters are counted whatever their status, so they can outnumber the active employees: 3
    // active and 5 reporters give -2, shown as 0.
    f.notSubmitted = std::clamp(f.activeEmployees - f.reportersToday, 0, kMaxNotSubmitted);
    f.sitesToday = int(linkedSites.size() + writtenSites.size());
    return f;
}

std::vector<const Report*> recentReports(const Data& data) {
    std::vector<const Report*> list;
    list.reserve(data.reports.size());
    for (const Report& r : data.reports) list.push_back(&r);
    // Newest import first; of one instant, the one stored later (a batch
    // appends in order) first.
    const auto newer = [](const Report* a, const Report* b) {
        if (a->receivedAt != b->receivedAt) return b->receivedAt < a->receivedAt;
        // Both pointers lead into the same vector, so the higher address is the later record. This
        // also makes the order complete: two different reports never compare as equal.
        return a > b;
    };
    const size_t n = std::min(kRecentCount, list.size());
    std::partial_sort(list.begin(), list.begin() + std::ptrdiff_t(n), list.end(), newer);
    list.resize(n);
    return list;
}

std::vector<WallPhoto> photoWall(const Data& data) {
    QHash<QString, QString> siteNames;
    siteNames.reserve(qsizetype(data.sites.size()));
    for (const Site& s : data.sites)
        if (!siteNames.contains(s.id)) siteNames.insert(s.id, s.name);  // the first site of an id counts

    size_t count = 0;
    for (const Report& r : data.reports)
        for (const Work& w : r.works) count += w.photos.size();
    std::vector<WallPhoto> wall;
    wall.reserve(count);
    for (const Report& r : data.reports) {
        for (const Work& w : r.works) {
            if (w.photos.empty()) continue;
            QString site = w.sourceSite;
            // A link whose id is not among the sites falls back to the name written in the report.
            if (w.siteId) {
                const auto it = siteNames.constFind(*w.siteId);
                if (it != siteNames.cend()) site = *it;
            }
            for (const Photo& p : w.photos) wall.push_back({r.id, r.worker, site, p.description, p.path});
        }
    }
    return wall;
}

void dismissIssue(DataSet& store, size_t index) {
    std::vector<Issue>& issues = store.data.issues;
    if (index >= issues.size()) return;
    const Issue issue = issues[index];
    store.log(QStringLiteral("確認項目削除"), issue.file, issue.reason);
    issues.erase(issues.begin() + std::ptrdiff_t(index));
    store.save();
}

std::optional<int64_t> parseWholeNumber(const QString& text) {
    // Only ASCII digits pass: "+480" gives 480, while "1,440" and full-width digits are refused.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok) return std::nullopt;  // too large
    return value;
}

std::optional<int64_t> laborBasisOf(const QString& text) {
    const std::optional<int64_t> value = parseWholeNumber(text);
    if (!value || *value < kMinBasis || *value > kMaxBasis) return std::nullopt;
    return value;
}

bool applyLaborBasis(DataSet& store, const QString& text) {
    const std::optional<int64_t> value = laborBasisOf(text);
    if (!value) return false;
    const int64_t old = store.data.laborMinutesPerDay;
    store.data.laborMinutesPerDay = *value;
    store.log(QStringLiteral("会社設定変更"), QStringLiteral("1人工基準時間"),
              QStringLiteral("%1分 → %2分").arg(old).arg(*value));
    store.save();
    return true;
}

}  // namespace saku

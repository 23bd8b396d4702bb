#pragma once

// The rows of the people list ("社員"): the company's own employees, then the
// external support workers grouped under their companies, each with rate,
// accumulated man-days and labour cost. The screen and the command-line tool
// both show these rows. Adding a person is also here.

#include "core/models.h"
#include "core/person_merge.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

// The all-time figures of every external support worker, from one pass over
// the reports. The figures of a worker equal PersonMerge::supportStats.
class SupportTotals {
public:
    explicit SupportTotals(const Data& data);
    // Zero figures for a worker without entries.
    const PersonMergeStats& of(const QString& supportId) const;

private:
    QHash<QString, PersonMergeStats> totals_;
};

// "単価未設定" without a rate, else "1人工 ¥15,000".
QString peopleRateText(const std::optional<int64_t>& rate);

struct PeopleRow {
    enum class Kind { employee, company, support };
    Kind kind = Kind::employee;
    QString id;
    QString title;
    QString subtitle;
    // The company group a support row is listed under; none for employees,
    // companies and unassigned workers.
    std::optional<QString> companyId;
};

// One company card: its header row and its member rows (shown when unfolded).
struct PeopleGroup {
    PeopleRow header;
    bool expanded = false;
    std::vector<PeopleRow> members;
};

struct PeopleList {
    std::vector<PeopleRow> employees;
    std::vector<PeopleGroup> groups;  // every company, in stored order
    std::vector<PeopleRow> unassigned;

    // The rows in screen order: employees, then each group's header followed
    // by its members when unfolded, then the unassigned workers.
    std::vector<PeopleRow> rows() const;
};

// Builds the list; `expanded` holds the ids of the unfolded company groups.
PeopleList peopleList(const Data& data, const QSet<QString>& expanded);
// The same with every group unfolded.
PeopleList peopleListUnfolded(const Data& data);

// Adds an employee named `name` exactly as typed; nothing for an empty name.
// Logs "社員新規登録" and saves. Returns whether one was added.
bool addEmployee(DataSet& store, const QString& name);

// Adds an external support worker with the trimmed name and affiliation,
// linked to the company of that affiliation (created when no company has
// that name yet); nothing when the trimmed name is empty. Logs
// "外部応援新規登録" and saves. Returns whether one was added.
bool addExternalSupport(DataSet& store, const QString& name, const QString& affiliation);

}  // namespace saku

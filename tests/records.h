#pragma once

// Builders for the records the tests put into a data set. Each starts from
// the model's defaults and sets only what a test names, so a case shows the
// fields it is about:
//
//   Report r = ReportOf("r1").on(DateTime::local(2025, 4, 3)).employee("e1").rate(24000)
//                  .with(WorkOf("w1").site("本町ビル", "s1").time(480, 1020));
//
// A report without `on` is dated 2025-04-28 and written by "山田".

#include "core/datetime.h"
#include "core/models.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace saku::test {

class CompanionOf {
public:
    explicit CompanionOf(CompanionType type, QString name = QStringLiteral("同行")) {
        c_.type = type;
        c_.name = std::move(name);
    }
    CompanionOf& id(QString companionId) {
        c_.companionId = std::move(companionId);
        return *this;
    }
    CompanionOf& affiliation(QString text) {
        c_.affiliation = std::move(text);
        return *this;
    }
    CompanionOf& minutes(int64_t m) {
        c_.workMinutes = m;
        return *this;
    }
    CompanionOf& employee(std::optional<QString> employeeId) {
        c_.employeeId = std::move(employeeId);
        return *this;
    }
    CompanionOf& support(std::optional<QString> supportId) {
        c_.externalSupportId = std::move(supportId);
        return *this;
    }
    CompanionOf& rate(std::optional<int64_t> r) {
        c_.appliedRate = r;
        return *this;
    }

    operator CompanionDetail() const { return c_; }

private:
    CompanionDetail c_;
};

class WorkOf {
public:
    explicit WorkOf(QString id = {}) { w_.id = std::move(id); }
    // The site as the report wrote it, and the master site it is linked to.
    WorkOf& site(QString sourceSite, std::optional<QString> siteId = std::nullopt) {
        w_.sourceSite = std::move(sourceSite);
        w_.siteId = std::move(siteId);
        return *this;
    }
    // Copied, not moved: moving into the optional draws a false "may be used
    // uninitialized" from GCC 12 in some callers.
    WorkOf& siteId(const std::optional<QString>& id) {
        w_.siteId = id;
        return *this;
    }
    WorkOf& address(QString text) {
        w_.address = std::move(text);
        return *this;
    }
    // Start and end in minutes after midnight.
    WorkOf& time(int64_t start, int64_t end, int64_t breakMinutes = 0) {
        w_.start = start;
        w_.end = end;
        w_.breakMinutes = breakMinutes;
        return *this;
    }
    WorkOf& content(QString text) {
        w_.content = std::move(text);
        return *this;
    }
    WorkOf& photoMemo(QString text) {
        w_.photoMemo = std::move(text);
        return *this;
    }
    WorkOf& names(QStringList companions) {
        w_.companions = std::move(companions);
        return *this;
    }
    WorkOf& with(CompanionDetail c) {
        w_.companionDetails.push_back(std::move(c));
        return *this;
    }
    WorkOf& with(std::vector<CompanionDetail> cs) {
        for (CompanionDetail& c : cs) w_.companionDetails.push_back(std::move(c));
        return *this;
    }
    WorkOf& photo(Photo p) {
        w_.photos.push_back(std::move(p));
        return *this;
    }

    operator Work() const { return w_; }

private:
    Work w_;
};

class ReportOf {
public:
    explicit ReportOf(QString id) {
        r_.id = std::move(id);
        r_.worker = QStringLiteral("山田");
        r_.date = DateTime::local(2025, 4, 28);
    }
    ReportOf& on(DateTime date) {
        r_.date = date;
        return *this;
    }
    ReportOf& by(QString worker) {
        r_.worker = std::move(worker);
        return *this;
    }
    ReportOf& person(QString personId) {
        r_.personId = std::move(personId);
        return *this;
    }
    ReportOf& employee(std::optional<QString> employeeId) {
        r_.employeeId = std::move(employeeId);
        return *this;
    }
    ReportOf& rate(std::optional<int64_t> r) {
        r_.appliedRate = r;
        return *this;
    }
    ReportOf& updated(DateTime at) {
        r_.updatedAt = at;
        return *this;
    }
    ReportOf& received(DateTime at) {
        r_.receivedAt = at;
        return *this;
    }
    ReportOf& with(Work w) {
        r_.works.push_back(std::move(w));
        return *this;
    }
    ReportOf& with(std::vector<Work> ws) {
        for (Work& w : ws) r_.works.push_back(std::move(w));
        return *this;
    }

    operator Report() const { return r_; }

private:
    Report r_;
};

}  // namespace saku::test

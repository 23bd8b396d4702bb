#pragma once

// Builders for the records the tests put into a data set. Each starts from
// the model's defaults and sets only what a test names, so a case shows the
// fields it is about:
//
//   Report r = ReportOf("r1").on(DateTime::local(2025, 4, 3)).employee("e1").rate(24000)
//                  .with(WorkOf("w1").site("本町ビル", "s1").time(480, 1020));
//
// A report without `on` is dated 2025-04-28 and written by "山田".
//
// The master records follow the same pattern; an id and a name, the rest as
// the model leaves it (active, no rate, no aliases or identities, created at
// the epoch) unless a case says otherwise:
//
//   Site s = SiteOf("s1", "本町ビル").status(SiteStatus::completed).aliases({"旧本町"});
//   Employee e = EmployeeOf("e1", "山田").identities({"p1"}).rate(24000);
//   ExternalSupport x = SupportOf("x1", "佐藤").company("c1").affiliation("田中工業");
//   ExternalSupportCompany c = CompanyOf("c1", "田中工業");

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
    // The site as the report wrote it, and the master site it is linked to
    // (copied: see below).
    WorkOf& site(QString sourceSite, const std::optional<QString>& siteId = std::nullopt) {
        w_.sourceSite = std::move(sourceSite);
        w_.siteId = siteId;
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

class SiteOf {
public:
    explicit SiteOf(QString id, QString name) {
        s_.id = std::move(id);
        s_.name = std::move(name);
    }
    SiteOf& address(QString text) {
        s_.address = std::move(text);
        return *this;
    }
    SiteOf& aliases(QStringList names) {
        s_.aliases = std::move(names);
        return *this;
    }
    SiteOf& status(SiteStatus st) {
        s_.status = st;
        return *this;
    }
    SiteOf& created(DateTime at) {
        s_.createdAt = at;
        return *this;
    }

    operator Site() const { return s_; }

private:
    Site s_;
};

class EmployeeOf {
public:
    explicit EmployeeOf(QString id, QString name) {
        e_.id = std::move(id);
        e_.name = std::move(name);
    }
    EmployeeOf& identities(QStringList personIds) {
        e_.identities = std::move(personIds);
        return *this;
    }
    EmployeeOf& rate(std::optional<int64_t> r) {
        e_.rate = r;
        return *this;
    }
    EmployeeOf& status(EmployeeStatus st) {
        e_.status = st;
        return *this;
    }
    // The person this record was merged into.
    EmployeeOf& mergedInto(std::optional<QString> personId) {
        e_.mergedIntoPersonId = std::move(personId);
        return *this;
    }
    EmployeeOf& created(DateTime at) {
        e_.createdAt = at;
        return *this;
    }

    operator Employee() const { return e_; }

private:
    Employee e_;
};

class SupportOf {
public:
    explicit SupportOf(QString id, QString name) {
        x_.id = std::move(id);
        x_.name = std::move(name);
    }
    SupportOf& affiliation(QString text) {
        x_.affiliation = std::move(text);
        return *this;
    }
    SupportOf& company(std::optional<QString> companyId) {
        x_.companyId = std::move(companyId);
        return *this;
    }
    SupportOf& identities(QStringList personIds) {
        x_.identities = std::move(personIds);
        return *this;
    }
    SupportOf& rate(std::optional<int64_t> r) {
        x_.rate = r;
        return *this;
    }
    SupportOf& status(ExternalSupportStatus st) {
        x_.status = st;
        return *this;
    }
    // The person this record was merged into.
    SupportOf& mergedInto(std::optional<QString> personId) {
        x_.mergedIntoPersonId = std::move(personId);
        return *this;
    }
    SupportOf& created(DateTime at) {
        x_.createdAt = at;
        return *this;
    }

    operator ExternalSupport() const { return x_; }

private:
    ExternalSupport x_;
};

class CompanyOf {
public:
    explicit CompanyOf(QString id, QString name) {
        c_.id = std::move(id);
        c_.name = std::move(name);
    }
    CompanyOf& status(ExternalSupportCompanyStatus st) {
        c_.status = st;
        return *this;
    }
    CompanyOf& created(DateTime at) {
        c_.createdAt = at;
        return *this;
    }

    operator ExternalSupportCompany() const { return c_; }

private:
    ExternalSupportCompany c_;
};

}  // namespace saku::test

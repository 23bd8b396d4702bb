#pragma once

// The records a dialog showed, as it showed them, for the change it asks
// for. On a database server several computers share, another computer's
// change reaches this one while a dialog is open and is merged into the data
// set (the window is rebuilt, the dialog is not). A change built on what the
// dialog showed would then write over that change without a word: the
// store's own version check passes, since the data set already holds the
// newest version. So the dialog remembers the records when it opens, and the
// change checks them first: when one of them is no longer as shown (changed,
// removed, or there now while it was not), the change is refused with
// DataConflictError before anything is changed, and the window shows the
// newest data.
//
// Only what a screen shows of a record counts: the identities a person
// gathers when reports are linked to them, a report's original, the photos
// and companions of a work are not compared. Kept by value; copying is
// cheap (texts are shared).

#include "core/models.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace saku {

class ShownRecords {
public:
    // Each remembers the record as `data` holds it now; one that is not
    // there is remembered as absent. A record that is remembered already
    // keeps what was remembered first.
    ShownRecords& employee(const Data& data, const QString& id);
    ShownRecords& externalSupport(const Data& data, const QString& id);
    ShownRecords& company(const Data& data, const QString& id);
    ShownRecords& site(const Data& data, const QString& id);
    // The report's own fields (its worker, the worker's link and rate, its
    // version and dates), without its works.
    ShownRecords& report(const Data& data, const QString& reportId);
    // A work of a report: its site name, address, site link, times and
    // content, without its companions and photos.
    ShownRecords& work(const Data& data, const QString& reportId, int work);
    // A companion entry of a work.
    ShownRecords& companion(const Data& data, const QString& reportId, int work, int detail);

    bool isEmpty() const { return entries_.empty(); }
    // Whether every remembered record is in `data` as it was shown.
    bool unchangedIn(const Data& data) const;
    // Throws DataConflictError unless unchangedIn(data).
    void ensureUnchanged(const Data& data) const;

private:
    enum class Kind { employee, externalSupport, company, site, report, work, companion };

    // What a report shows of itself apart from its works.
    struct ReportHead {
        QString personId;
        std::optional<QString> employeeId;
        QString worker;
        DateTime date;
        DateTime updatedAt;
        DateTime receivedAt;
        QString hash;
        std::optional<int64_t> appliedRate;
        bool operator==(const ReportHead&) const = default;
    };

    using Shown =
        std::variant<Employee, ExternalSupport, ExternalSupportCompany, Site, ReportHead, Work, CompanionDetail>;

    // A record: its kind, its id (the report's for the parts of a report)
    // and the positions of a work and a companion entry (-1 when unused).
    struct Key {
        Key(Kind k, QString i, int w = -1, int d = -1) : kind(k), id(std::move(i)), work(w), detail(d) {}
        Kind kind;
        QString id;
        int work;
        int detail;
        bool operator==(const Key&) const = default;
    };

    struct Entry {
        Key key;
        std::optional<Shown> shown;  // absent: the record was not there
    };

    static std::optional<Shown> look(const Data& data, const Key& key);
    ShownRecords& remember(const Data& data, Key key);

    std::vector<Entry> entries_;
};

}  // namespace saku

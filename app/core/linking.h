#pragma once

// Linking the names of an imported report to the master records: the worker
// to an employee, a work to a site, a companion to an employee or external
// support worker, and a companion's kind. A question gives the title and
// options of its choice dialog; answering it changes the records, writes the
// history, removes the items needing confirmation that it resolved, and
// saves. Reports are addressed by id and works and companions by index,
// because the data set may change while a dialog is open.

#include "core/models.h"
#include "core/shown_records.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace saku {

// The reasons of the items needing confirmation that committing records for
// missing links: the worker, a work's site, and a companion of kind employee
// or external support.
QString workerItemReason(const QString& worker);
QString siteItemReason(const QString& sourceSite);
QString companionItemReason(const QString& name, CompanionType kind);

// Makes the automatic links for whatever of the report is still unlinked:
// the worker and companions by identity (persons merged into another one are
// never linked to), works by site name or alias (exact). Links already made
// stay as they are.
void linkAutomatically(const Data& data, Report& report);

class DataSet;

struct LinkOption {
    enum class Action {
        take,     // link to the record `recordId`
        create,   // register a new record and link to it
        later,    // leave it as it is ("後で確認する", "キャンセル")
        setKind,  // set the companion's kind to `kind`
    };
    QString text;
    Action action = Action::later;
    QString recordId;
    CompanionType kind = CompanionType::unknown;
};

struct LinkQuestion {
    enum class Subject { worker, site, companion, companionKind };
    Subject subject = Subject::worker;
    QString reportId;
    int work = -1;
    int detail = -1;
    QString title;  // may span two lines
    std::vector<LinkOption> options;
    // The option that has the focus when the dialog opens, so that Enter
    // takes it: the one record named as in the report (spaces ignored), else
    // the option that leaves everything as it is.
    int focus = 0;
    // What the question is about as it showed it: the report's worker, the
    // work or the companion entry.
    ShownRecords shown;

    QStringList optionTexts() const;
};

// The questions; none when the report, work or companion no longer exists or
// (for a companion) its kind has nothing to link. Each ends with an option
// that leaves the link for later; persons merged into another one are not
// offered.
std::optional<LinkQuestion> workerQuestion(const Data& data, const QString& reportId);
std::optional<LinkQuestion> siteQuestion(const Data& data, const QString& reportId, int work);
std::optional<LinkQuestion> companionQuestion(const Data& data, const QString& reportId, int work, int detail);
std::optional<LinkQuestion> companionKindQuestion(const Data& data, const QString& reportId, int work, int detail);

// Applies the answer and saves when something changed. Closing the dialog
// without a choice (nullopt) changes nothing, as "後で確認する" does: the
// name stays unlinked and its item needing confirmation stays. A chosen
// person that has been merged away or removed meanwhile is not linked. An
// answer that would change something is refused with DataConflictError,
// before anything changes, when what the question is about is no longer as
// it showed it (question.shown). Returns the question that follows: the
// companion's link after its kind was set to employee or external support.
// Throws what saving throws; the data set is then put back as it was saved.
std::optional<LinkQuestion> answerLink(DataSet& store, const LinkQuestion& question, std::optional<int> choice);

// Whether a companion still waits for its link (and has an item for it).
bool awaitsLink(const CompanionDetail& detail);
// Whether a companion still needs the user: kinds other and unknown always
// (to set the kind), employee and external support while unlinked.
bool companionNeedsAction(const CompanionDetail& detail);

// Removes the stored report's items needing confirmation for links that
// exist now (or for entries the report no longer has): an item of these
// kinds stays exactly while its link is missing. Other items are left.
// Writes no history and does not save. True when an item went.
bool settleItems(Data& data, const QString& reportId);

// Makes the automatic links that the data set allows now for the stored
// report, and removes the items they resolve. Writes no history and does not
// save. True when anything was linked.
bool linkStoredAutomatically(Data& data, const QString& reportId);
// The same for each stored report whose id is in `reportIds`.
bool linkStoredAutomatically(Data& data, const QSet<QString>& reportIds);

}  // namespace saku

#pragma once

// Figures and changes behind the overview screens: the home dashboard, the
// photo wall, the items needing confirmation and the man-day setting.

#include "core/datetime.h"
#include "core/models.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

// The dashboard's figures for the day and month of `now`.
struct HomeFigures {
    int reportersToday = 0;  // distinct linked employees with a report today, any status
    int activeEmployees = 0;
    int notSubmitted = 0;     // active − reporters, limited to 0–999
    int sitesToday = 0;       // by linked site, else by the written site name
    double manDaysToday = 0;  // reporters' own time only
    double manDaysMonth = 0;
    int64_t costMonth = 0;
};

HomeFigures homeFigures(const DataSet& store, const DateTime& now);

// The reports the dashboard lists as recently received: the eight imported
// last, newest first.
std::vector<const Report*> recentReports(const Data& data);

// One tile of the photo wall. The texts are shared with the data set's
// records, so a wall of many photos is cheap to make.
struct WallPhoto {
    QString reportId;
    QString worker;
    QString site;         // the linked site's name, else the written one
    QString description;  // as stored
    QString path;         // the stored photo path (resolve with DataSet::resolveManagedPath)

    // Worker, one space, site name.
    QString caption() const { return worker + QLatin1Char(' ') + site; }
    // The description without blanks around it; empty when blank.
    QString shownDescription() const { return description.trimmed(); }
};

// Every photo of every work of every report, in stored order.
std::vector<WallPhoto> photoWall(const Data& data);

// Removes the item at `index` of data.issues, logged as "確認項目削除", and
// saves. An index outside the list changes nothing.
void dismissIssue(DataSet& store, size_t index);

// A whole number written with an optional sign and blanks around it.
std::optional<int64_t> parseWholeNumber(const QString& text);

// The minutes of one man-day written in `text` when it is a whole number from
// 1 to 1440.
std::optional<int64_t> laborBasisOf(const QString& text);

// Sets the minutes of one man-day from the text of the settings dialog when
// it is a whole number from 1 to 1440, logs "会社設定変更" (also when the value
// stays the same) and saves. Returns whether the text was taken.
bool applyLaborBasis(DataSet& store, const QString& text);

}  // namespace saku

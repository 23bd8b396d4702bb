#pragma once

// What one day cell of the calendar shows, made from the data set.

#include "core/datetime.h"
#include "core/models.h"

#include <QString>
#include <optional>

namespace saku {

// What one day cell shows.
struct CalendarDayCellContent {
    enum class NumberColor { normal, red, blue };

    DateTime date;  // local midnight
    int dayNumber = 0;
    NumberColor numberColor = NumberColor::normal;
    bool today = false;     // "今日" after the number, today's frame
    QString holidayLine;    // red line under the number; empty for none
    QString submittedLine;  // "提出 2/3人" or "提出 1件"; empty for none
    QString missingLine;    // "未提出 1人" in orange; empty for none
    bool dimmed = false;    // future, or before the data set was introduced
    bool tinted = false;    // faint red background of a day off (not today)
};

// The content of the cell of `date` under an employee filter, at `now`.
CalendarDayCellContent calendarDayCellContent(const Data& data, const DateTime& date,
                                              const std::optional<QString>& employeeFilter, const DateTime& now);

}  // namespace saku

#pragma once

// Date pickers coloured like the calendar screen.

#include "core/models.h"

#include <vector>

class QCalendarWidget;

namespace saku::calendar {

// Colours the days of `calendar` as the calendar screen does: days off
// (Sundays, national holidays, the company holidays given) red, other
// Saturdays blue. The month shown and the days of its neighbours in view are
// coloured, anew whenever the page turns.
void markDaysOff(QCalendarWidget* calendar, std::vector<CompanyHoliday> companyHolidays);

}  // namespace saku::calendar

#pragma once

// The company settings that the month-end figures depend on: the three
// settings of the overtime watch and the office name of the statements.
// Each is kept in the data file only once a user has set it.

#include "core/models.h"
#include "core/month_end.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace saku {

class DataSet;

// The rules of the overtime watch as the data set holds them: a setting that
// is absent or outside its range gives its default (Sunday, Sunday, April).
OvertimeRules overtimeRules(const Data& data);

// The office name when one is set and not blank.
std::optional<QString> officeName(const Data& data);

// "月曜日" … "日曜日" for 1 (Monday) … 7 (Sunday); empty for anything else.
QString weekdayName(int weekday);
// The seven weekdays from Sunday to Saturday, as the settings dialog lists
// them, and the weekday (1–7) of a position in that list.
QStringList weekdayChoices();
int weekdayOfChoice(int index);
int choiceOfWeekday(int weekday);
// "4月".
QString monthName(int month);

// The settings' subtitles on the settings screen.
QString legalHolidayText(const Data& data);
QString weekStartText(const Data& data);
QString agreementYearStartText(const Data& data);
QString officeNameText(const Data& data);

// Each sets its value, logs "会社設定変更" with the setting's name and
// "old → new", and saves; a failing save leaves the data set as it was.
// A value outside its range (weekday 1–7, month 1–12) changes nothing and
// gives false.
bool applyLegalHoliday(DataSet& store, int weekday);
bool applyWeekStart(DataSet& store, int weekday);
bool applyAgreementYearStart(DataSet& store, int month);
// The name without blanks around it; a blank text sets an empty name.
void applyOfficeName(DataSet& store, const QString& text);

}  // namespace saku

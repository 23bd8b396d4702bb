#pragma once

// The destination "設定": the company settings, each row opening its dialog.

class QWidget;

namespace saku {

class Shell;
class ShellContext;

QWidget* buildSettings(ShellContext& ctx);

// Asks for the minutes of one man-day and stores a valid answer.
void editLaborBasis(ShellContext& ctx);
// The settings of the overtime watch, each asked with a drop-down: the
// weekday of the legal holiday, the weekday a week starts on and the month
// the agreement year starts in.
void editLegalHoliday(ShellContext& ctx);
void editWeekStart(ShellContext& ctx);
void editAgreementYearStart(ShellContext& ctx);
// The office name printed on the statements.
void editOfficeName(ShellContext& ctx);

// Registers the screen as the settings destination.
void installSettingsScreen(Shell& shell);

}  // namespace saku

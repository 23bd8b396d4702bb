#pragma once

// The destination "社員": the company's own employees, then the external
// support workers grouped under their companies, with the two add flows.

class QWidget;

namespace saku {

class Shell;
class ShellContext;

// The screen of the destination, from the data set and the unfolded groups
// of the window state.
QWidget* buildPeopleScreen(ShellContext& ctx);

// "社員を追加": asks for the name; an employee is added when it is not empty.
void addEmployeeFlow(ShellContext& ctx);
// "外部応援を追加": asks for name and affiliation; a worker is added when the
// trimmed name is not empty.
void addExternalSupportFlow(ShellContext& ctx);

// Registers the screen as the destination "社員".
void installPeopleScreen(Shell& shell);

}  // namespace saku

#pragma once

// The destinations "確認が必要", "操作履歴" and "設定", and the installation of
// all overview screens (with "ホーム" and "写真").

class QWidget;

namespace saku {

class Shell;
class ShellContext;

QWidget* buildIssues(ShellContext& ctx);
QWidget* buildAudit(ShellContext& ctx);
QWidget* buildSettings(ShellContext& ctx);

// Asks for the minutes of one man-day and stores a valid answer.
void editLaborBasis(ShellContext& ctx);

void installOverviewScreens(Shell& shell);

}  // namespace saku

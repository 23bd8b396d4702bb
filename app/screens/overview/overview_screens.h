#pragma once

// The destinations "確認が必要" and "操作履歴", and the installation of the
// overview screens (with "ホーム" and "写真").

class QWidget;

namespace saku {

class Shell;
class ShellContext;

QWidget* buildIssues(ShellContext& ctx);
QWidget* buildAudit(ShellContext& ctx);
void installOverviewScreens(Shell& shell);

}  // namespace saku

#pragma once

// The destination "ホーム": today's and this month's figures, the reports
// received first and the count of items needing confirmation.

#include <QString>

class QFrame;
class QWidget;

namespace saku {

class ShellContext;

QWidget* buildHome(ShellContext& ctx);

// One figure card: the label above the value, 220 × 105.
QFrame* metricCard(const QString& label, const QString& value, QWidget* parent = nullptr);

}  // namespace saku

#pragma once

// Texts shared by the logic and the screens.

#include <QChar>
#include <QString>

namespace saku {

// The program's name, also the title of its main window and its messages.
inline const QString kAppTitle = QStringLiteral("サクモル！ PC管理");

// The ideographic space that separates the parts of one line of text
// (a name and its address, a date and a worker).
inline constexpr QChar kWideSpace{u'\u3000'};

}  // namespace saku

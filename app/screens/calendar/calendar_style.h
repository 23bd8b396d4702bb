#pragma once

// What the pieces of the calendar share: the grid's measures, its colours and
// its labels.

#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"

#include <QColor>
#include <QLabel>
#include <QString>

namespace saku::calendar {

// Seven days to a row, from Sunday to Saturday.
inline constexpr int kColumns = 7;
// Below this row height the page scrolls instead of squeezing the days.
inline constexpr int kMinRowHeight = 84;

inline const QColor kRed(0xE5, 0x39, 0x35);
inline const QColor kBlue(0x1E, 0x88, 0xE5);
inline const QColor kOrange(0xEF, 0x6C, 0x00);

// A label of the calendar's font at `size`.
inline QLabel* calendarLabel(const QString& text, int size, QWidget* parent, const QString& objectName = {}) {
    QLabel* label = saku::textLabel(text, size, parent);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

}  // namespace saku::calendar

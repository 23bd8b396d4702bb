/*
 * Prints the holidays of one year, after checking that the argument is a whole number within the
 * calendar's first and last year.
 */
#include "cli.h"
#include "core/calendar_logic.h"

namespace saku::cli {

namespace {

// One line per holiday of the year, in the calendar's own order:
// the date as yyyy-MM-dd, one blank, the name.
int holidays(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("年を1つ指定してください"));
        return 2;
    }
    bool ok = false;
    // Blanks around the number are accepted, while an empty or non-numeric argument leaves ok
    // false. The range is tested before forYear is called.
    const int year = inv.positional.first().trimmed().toInt(&ok);
    if (!ok || year < JapaneseHolidayCalendar::firstYear || year > JapaneseHolidayCalendar::lastYear) {
        err(QStringLiteral("年は%1〜%2の整数で指定してください: %3")
                .arg(JapaneseHolidayCalendar::firstYear)
                .arg(JapaneseHolidayCalendar::lastYear)
                .arg(inv.positional.first()));
        return 2;
    }
    // Month and day are padded with zeros, so 5 March 2024 starts the line with 2024-03-05. The
    // name is inserted last, so a percent sign in it is not taken for a placeholder.
    for (const HolidayMap::Entry& e : JapaneseHolidayCalendar::forYear(year))
        out(QStringLiteral("%1-%2-%3 %4")
                .arg(e.date.year(), 4, 10, QLatin1Char('0'))
                .arg(e.date.month(), 2, 10, QLatin1Char('0'))
                .arg(e.date.day(), 2, 10, QLatin1Char('0'))
                .arg(e.name));
    return 0;
}

}  // namespace

std::vector<Command> calendarCommands() {
    return {
        {QStringLiteral("holidays"), QStringLiteral("holidays YEAR"), {}, {}, holidays},
    };
}

}  // namespace saku::cli

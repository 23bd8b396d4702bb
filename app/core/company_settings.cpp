/*
 * Reads the optional company settings with their defaults, turns them into display text and stores
 * changes to them. The rules and the subtitles both read through overtimeRules and officeName, so
 * they fall back alike. The apply functions make their change and its log entry inside
 * DataSet::transaction, which then saves.
 */
#include "core/company_settings.h"

#include "core/data_set.h"

namespace saku {

namespace {

// Qt counts weekdays from 1 (Monday) to 7 (Sunday), so a stored value in that range casts
// directly; a missing value, 0 or 8 gives the fallback.
Qt::DayOfWeek weekdayOr(const std::optional<int64_t>& value, Qt::DayOfWeek fallback) {
    if (value && *value >= 1 && *value <= 7) return Qt::DayOfWeek(*value);
    return fallback;
}

const QString kSettingChange = QStringLiteral("会社設定変更");

void logChange(DataSet& store, const QString& setting, const QString& from, const QString& to) {
    store.log(kSettingChange, setting, from + QStringLiteral(" → ") + to);
}

// The member pointer selects the setting to change. The old name is read through the fallback:
// with nothing stored and Sunday as fallback, weekday 1 is logged as "日曜日 → 月曜日".
bool applyWeekday(DataSet& store, std::optional<int64_t> Data::*field, const QString& setting, Qt::DayOfWeek fallback,
                  int weekday) {
    if (weekday < 1 || weekday > 7) return false;
    store.transaction([&] {
        const QString old = weekdayName(weekdayOr(store.data.*field, fallback));
        store.data.*field = weekday;
        logChange(store, setting, old, weekdayName(weekday));
    });
    return true;
}

}  // namespace

OvertimeRules overtimeRules(const Data& data) {
    // The default-constructed rules supply the defaults; only a usable stored value replaces one.
    OvertimeRules rules;
    rules.legalHoliday = weekdayOr(data.legalHolidayWeekday, rules.legalHoliday);
    rules.weekStart = weekdayOr(data.weekStartWeekday, rules.weekStart);
    if (data.agreementYearStartMonth && *data.agreementYearStartMonth >= 1 && *data.agreementYearStartMonth <= 12)
        rules.agreementYearStartMonth = int(*data.agreementYearStartMonth);
    return rules;
}

std::optional<QString> officeName(const Data& data) {
    if (!data.officeName || data.officeName->trimmed().isEmpty()) return std::nullopt;
    return data.officeName->trimmed();
}

QString weekdayName(int weekday) {
    static const char16_t* const names[] = {u"月曜日", u"火曜日", u"水曜日", u"木曜日",
                                            u"金曜日", u"土曜日", u"日曜日"};
    if (weekday < 1 || weekday > 7) return {};
    return QString::fromUtf16(names[weekday - 1]);
}

QStringList weekdayChoices() {
    QStringList list;
    for (int i = 0; i < 7; ++i) list.append(weekdayName(weekdayOfChoice(i)));
    return list;
}

// Only Sunday moves: position 0 is weekday 7, while positions 1 to 6 already equal Monday to
// Saturday. choiceOfWeekday is the inverse.
int weekdayOfChoice(int index) { return index == 0 ? 7 : index; }

int choiceOfWeekday(int weekday) { return weekday == 7 ? 0 : weekday; }

QString monthName(int month) { return QStringLiteral("%1月").arg(month); }

QString legalHolidayText(const Data& data) { return weekdayName(overtimeRules(data).legalHoliday); }

QString weekStartText(const Data& data) { return weekdayName(overtimeRules(data).weekStart); }

QString agreementYearStartText(const Data& data) { return monthName(overtimeRules(data).agreementYearStartMonth); }

QString officeNameText(const Data& data) { return officeName(data).value_or(QStringLiteral("未設定")); }

bool applyLegalHoliday(DataSet& store, int weekday) {
    // The fallback has to match the default in OvertimeRules, or the log would give another old
    // value than the settings screen showed.
    return applyWeekday(store, &Data::legalHolidayWeekday, QStringLiteral("法定休日"), Qt::Sunday, weekday);
}

bool applyWeekStart(DataSet& store, int weekday) {
    return applyWeekday(store, &Data::weekStartWeekday, QStringLiteral("週の起算日"), Qt::Sunday, weekday);
}

bool applyAgreementYearStart(DataSet& store, int month) {
    if (month < 1 || month > 12) return false;
    store.transaction([&] {
        const QString old = agreementYearStartText(store.data);
        store.data.agreementYearStartMonth = month;
        logChange(store, QStringLiteral("36協定の起算月"), old, monthName(month));
    });
    return true;
}

void applyOfficeName(DataSet& store, const QString& text) {
    store.transaction([&] {
        const QString old = officeNameText(store.data);
        store.data.officeName = text.trimmed();
        // The new text is read back after the assignment, so that a blank name is logged as "未設定".
        logChange(store, QStringLiteral("事業所名"), old, officeNameText(store.data));
    });
}

}  // namespace saku

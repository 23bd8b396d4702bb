/*
 * Turns instants, calendar dates, minute counts, amounts and texts into the strings shown to
 * users. Instants are first converted to local time and then written by one small pattern walker,
 * which the date and date-time formats share by passing different patterns. Minute counts are
 * split by 60, and man-days and amounts go through Qt's number formatting. Nothing is kept between
 * calls except one fixed locale, created on first use.
 */
#include "core/format.h"

#include <QLocale>

namespace saku {

namespace {

void appendPadded(QString& out, int value, int width) {
    // Widened before negating, since the smallest int has no positive counterpart. The sign does
    // not count towards the width: −5 at width 4 gives "-0005".
    QString digits = QString::number(value < 0 ? -static_cast<int64_t>(value) : value);
    if (value < 0) out += QLatin1Char('-');
    for (qsizetype i = digits.size(); i < width; ++i) out += QLatin1Char('0');
    out += digits;
}

// Fields of one local date-time, read once.
struct LocalFields {
    int year, month, day, hour, minute, second;
    explicit LocalFields(const DateTime& value) {
        // Changes only the zone kind, not the instant, so a UTC value also yields local calendar
        // fields.
        const DateTime local = value.toLocal();
        year = local.year();
        month = local.month();
        day = local.day();
        hour = local.hour();
        minute = local.minute();
        second = local.second();
    }
};

// A fixed locale keeps the separators and digits the same whatever the system's regional settings.
const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

}  // namespace

QString formatLocal(const DateTime& value, QStringView pattern) {
    const LocalFields f(value);
    QString out;
    out.reserve(pattern.size() + 4);
    qsizetype i = 0;
    while (i < pattern.size()) {
        // Two-letter fields must be tested before "M" and "d"; otherwise "MM" in March would give
        // "33" instead of "03".
        const QStringView rest = pattern.mid(i);
        if (rest.startsWith(u"yyyy")) {
            appendPadded(out, f.year, 4);
            i += 4;
        } else if (rest.startsWith(u"MM")) {
            appendPadded(out, f.month, 2);
            i += 2;
        } else if (rest.startsWith(u"dd")) {
            appendPadded(out, f.day, 2);
            i += 2;
        } else if (rest.startsWith(u"HH")) {
            appendPadded(out, f.hour, 2);
            i += 2;
        } else if (rest.startsWith(u"mm")) {
            appendPadded(out, f.minute, 2);
            i += 2;
        } else if (rest.startsWith(u"ss")) {
            appendPadded(out, f.second, 2);
            i += 2;
        } else if (rest.startsWith(u'M')) {
            appendPadded(out, f.month, 1);
            i += 1;
        } else if (rest.startsWith(u'd')) {
            appendPadded(out, f.day, 1);
            i += 1;
        } else {
            out += pattern[i];
            i += 1;
        }
    }
    return out;
}

QString formatDate(const DateTime& value) { return formatLocal(value, u"yyyy/MM/dd"); }

// Takes the date as it stands, with no zone conversion. An invalid date has zero for each field
// and comes out as "0000/00/00".
QString formatDate(const QDate& date) {
    QString out;
    out.reserve(10);
    appendPadded(out, date.year(), 4);
    out += QLatin1Char('/');
    appendPadded(out, date.month(), 2);
    out += QLatin1Char('/');
    appendPadded(out, date.day(), 2);
    return out;
}

QString formatDateTime(const DateTime& value) { return formatLocal(value, u"yyyy/MM/dd HH:mm:ss"); }
QString formatFileDate(const DateTime& value) { return formatLocal(value, u"yyyyMMdd"); }

QDate localDate(const DateTime& value) {
    const DateTime local = value.toLocal();
    const int year = local.year();
    // QDate has no year 0, so earlier years give a null date that callers can detect with
    // isValid().
    if (year < 1) return {};
    return QDate(year, local.month(), local.day());
}

QString formatHm(int64_t minutes) {
    // Hours are not wrapped at 24, so a time past midnight can stay on the starting day's count.
    const int64_t hours = minutes / 60;
    const int64_t rest = ((minutes % 60) + 60) % 60;
    return QString::number(hours).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') +
           QString::number(rest).rightJustified(2, QLatin1Char('0'));
}

QString formatWorkEnd(int64_t start, int64_t end) {
    // From 1320 (22:00), an end of 300 gives "翌日05:00", while 1740 is not before the start and
    // gives "29:00".
    if (endsNextDay(start, end)) return QStringLiteral("翌日") + formatHm(end);
    return formatHm(end);
}

QString formatDuration(int64_t minutes) {
    const int64_t hours = minutes / 60;
    const int64_t rest = ((minutes % 60) + 60) % 60;
    if (rest == 0) return QStringLiteral("%1時間").arg(hours);
    return QStringLiteral("%1時間%2分").arg(hours).arg(rest);
}

QString formatHoursMinutes(int64_t minutes) {
    // The magnitude in unsigned arithmetic: the smallest value has no positive twin.
    const uint64_t magnitude = minutes < 0 ? 0 - uint64_t(minutes) : uint64_t(minutes);
    // The sign is written separately because the hour part can be zero: −30 gives "-0:30".
    return (minutes < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 60) + QLatin1Char(':') +
           QString::number(magnitude % 60).rightJustified(2, QLatin1Char('0'));
}

QString shortenedText(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    if (limit <= 0) return QString();
    // One unit is set aside for the ellipsis, so a limit of 1 leaves only "…".
    qsizetype keep = limit - 1;
    // A high surrogate at the cut would lose its other half, so it is dropped too and the result
    // is one unit shorter than the limit.
    if (keep > 0 && text[keep - 1].isHighSurrogate()) --keep;
    return text.left(keep) + QChar(0x2026);
}

QString formatGrouped(int64_t value) { return english().toString(static_cast<qlonglong>(value)); }

QString formatYen(int64_t yen) { return QStringLiteral("¥") + formatGrouped(yen); }

QString formatManDays(double value, int decimals) {
    // Tests the rounded text, not the value: −0.001 with two decimals becomes "-0.00" and loses
    // its sign, while −0.01 keeps it.
    QString text = QString::number(value, 'f', decimals);
    // A tiny negative value must not show as "-0.00".
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0) text.remove(0, 1);
    return text;
}

QString formatManDayText(double value, int decimals) { return formatManDays(value, decimals) + QStringLiteral("人工"); }

}  // namespace saku

/*
 * Presents month-end figures as cells for Qt item views through three read-only table models. Each
 * model takes its data by value at construction and has no setter, so other figures need a new
 * model. A view asks for the row and column counts first, then calls data() and headerData() once
 * per cell and role, and an empty QVariant leaves that role at the view's default. The attendance
 * model derives each cell from its position, the statement model goes through a flattened row list
 * built in its constructor, and the overtime model goes through a sorted list of row pointers.
 */
#include "screens/month_end/month_end_tables.h"

#include "core/format.h"
#include "screens/calendar/calendar_style.h"
#include "screens/widgets/theme.h"

#include <QBrush>
#include <QFont>
#include <QTextDocument>

namespace saku {

namespace {

// Alignments are kept as int because data() hands them out inside a QVariant as plain integers.
constexpr int kRight = int(Qt::AlignRight | Qt::AlignVCenter);
constexpr int kLeft = int(Qt::AlignLeft | Qt::AlignVCenter);

// Works on a copy, so the shared calendar colours stay opaque. An alpha of 0.08 leaves 8 % of the
// colour over the cell's background.
QColor tinted(const QColor& color, double alpha) {
    QColor c = color;
    c.setAlphaF(float(alpha));
    return c;
}

QFont boldFont() {
    QFont f = theme::font(13, true);
    return f;
}

}  // namespace

// ---- attendance sheet ----

AttendanceTableModel::AttendanceTableModel(AttendanceSheet sheet, QObject* parent)
    : QAbstractTableModel(parent), sheet_(std::move(sheet)) {}

// The extra row is the totals row, so a sheet without people still has one row. A valid parent
// gives 0 because table cells have no children.
int AttendanceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(sheet_.rows.size()) + 1;
}

// The width follows the length of the month: 31 days give 3 + 31 + 3 = 37 columns, with the days
// in columns 3 to 33 and the trailing ones in 34 to 36.
int AttendanceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kLeadingColumns + int(sheet_.days.size()) + kTrailingColumns;
}

QVariant AttendanceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int column = index.column();
    const int days = int(sheet_.days.size());
    // The totals row sits one past the last person. Its index must not be used on sheet_.rows, so
    // each role tests this flag before reading a person's row.
    const bool totals = size_t(index.row()) == sheet_.rows.size();
    const bool dayColumn = column >= kLeadingColumns && column < kLeadingColumns + days;
    switch (role) {
    case Qt::DisplayRole: {
        if (totals) {
            if (column == 0) return QStringLiteral("合計");
            if (dayColumn) return sheet_.dayText(sheet_.totals.minutes[size_t(column - kLeadingColumns)]);
            if (column == kLeadingColumns + days) return QString::number(sheet_.totals.days);
            if (column == kLeadingColumns + days + 1) return sheet_.manDayTotalText(sheet_.totals.totalMinutes);
            // Company, name and cost stay blank in the totals row.
            return QString();
        }
        const AttendanceRow& row = sheet_.rows[size_t(index.row())];
        if (column == 0) return label(row.kind);
        if (column == 1) return row.company;
        if (column == 2) return row.name;
        // The minutes are looked up by the day's position in sheet_.days, so a row needs one entry
        // for each day of the sheet, in the same order.
        if (dayColumn) return sheet_.dayText(row.minutes[size_t(column - kLeadingColumns)]);
        if (column == kLeadingColumns + days) return QString::number(row.days);
        if (column == kLeadingColumns + days + 1) return sheet_.manDayTotalText(row.totalMinutes);
        // Only the last column, the cost, is left at this point.
        return AttendanceSheet::costText(row);
    }
    case Qt::TextAlignmentRole: return column < kLeadingColumns ? kLeft : kRight;
    case Qt::BackgroundRole:
        // Tested before the day columns, so the totals row keeps one even background without the
        // day tints.
        if (totals) return QBrush(theme::colors().background);
        if (dayColumn) {
            // Days off and Saturdays are tinted as the calendar colours them.
            const MonthDay& day = sheet_.days[size_t(column - kLeadingColumns)];
            // The day-off test comes first, so a Saturday that is also a day off is red and not
            // blue.
            if (day.dayOff()) return QBrush(tinted(calendar::kRed, 0.08));
            if (day.saturday()) return QBrush(tinted(calendar::kBlue, 0.08));
        }
        return {};
    case Qt::ForegroundRole:
        // Marks the cost cell of a person whose cost is missing. Rows of kind "other" are exempt
        // and keep the default colour, and the totals test guards the row lookups that follow.
        if (!totals && column == kLeadingColumns + days + 2 &&
            sheet_.rows[size_t(index.row())].kind != AttendanceKind::other && !sheet_.rows[size_t(index.row())].cost)
            return QBrush(calendar::kOrange);
        return {};
    case Qt::FontRole:
        if (totals) return boldFont();
        return {};
    default: return {};
    }
}

QVariant AttendanceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    const int days = int(sheet_.days.size());
    const bool dayColumn = section >= kLeadingColumns && section < kLeadingColumns + days;
    // Null for the leading and trailing sections, which is why the roles below check the pointer
    // before using it.
    const MonthDay* day = dayColumn ? &sheet_.days[size_t(section - kLeadingColumns)] : nullptr;
    switch (role) {
    case Qt::DisplayRole: {
        static const QString fixed[] = {QStringLiteral("区分"), QStringLiteral("会社"), QStringLiteral("氏名")};
        if (section < kLeadingColumns) return fixed[section];
        if (day) return QStringLiteral("%1\n%2").arg(day->day()).arg(day->weekdayText());
        static const QString trailing[] = {QStringLiteral("出面日数"), QStringLiteral("人工計"),
                                           QStringLiteral("人工代")};
        // Counts from the first column after the days: with 31 days, sections 34, 35 and 36 give
        // 0, 1 and 2. The clamp keeps a section beyond the last column on the last title.
        return trailing[std::clamp(section - kLeadingColumns - days, 0, 2)];
    }
    case Qt::ForegroundRole:
        if (day && day->dayOff()) return QBrush(calendar::kRed);
        if (day && day->saturday()) return QBrush(calendar::kBlue);
        return {};
    case Qt::ToolTipRole: {
        // A company holiday's name is typed by the user: shown as plain text
        // (a tool tip would take markup for rich text).
        if (day && day->nationalHoliday) return Qt::convertFromPlainText(*day->nationalHoliday, Qt::WhiteSpaceNoWrap);
        // Reached only without a national holiday, so a day that has both names shows the national
        // one.
        if (day && day->companyHoliday) return Qt::convertFromPlainText(*day->companyHoliday, Qt::WhiteSpaceNoWrap);
        return {};
    }
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    default: return {};
    }
}

// ---- support company statement ----

StatementTableModel::StatementTableModel(std::vector<SupportStatement> statements, QObject* parent)
    : QAbstractTableModel(parent), statements_(std::move(statements)) {
    // Flattens the statements into one row list that stores indices, not pointers. A statement
    // with 3 lines, 2 workers, 1 site and 1 unrated line takes 1 + 3 + 2 + 1 + 1 + 1 = 9 rows. One
    // without lines still gets its heading and total.
    for (size_t s = 0; s < statements_.size(); ++s) {
        const SupportStatement& st = statements_[s];
        rows_.push_back({LineKind::heading, s, 0});
        for (size_t i = 0; i < st.lines.size(); ++i) rows_.push_back({LineKind::line, s, i});
        for (size_t i = 0; i < st.workers.size(); ++i) rows_.push_back({LineKind::workerSubtotal, s, i});
        for (size_t i = 0; i < st.sites.size(); ++i) rows_.push_back({LineKind::siteSubtotal, s, i});
        rows_.push_back({LineKind::total, s, 0});
        if (st.unratedLines > 0) rows_.push_back({LineKind::unratedNote, s, 0});
    }
}

int StatementTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int StatementTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

// Gives the display text of one cell. What row.item indexes depends on row.kind: lines, workers or
// sites. Headings, totals and notes don't use it.
QString StatementTableModel::text(const Row& row, int column) const {
    const SupportStatement& st = statements_[row.statement];
    // Shared by the subtotal and total rows, so that their sums stand under the same columns as
    // the lines. Column 6 stays blank there, since the rate is shown only per line. Man-days are
    // converted through the statement the row belongs to.
    auto figures = [&](int64_t minutes, int64_t amount) -> QString {
        if (column == 4) return formatHoursMinutes(minutes);
        if (column == 5) return formatManDays(st.manDays(minutes));
        if (column == 7) return formatYen(amount);
        return QString();
    };
    switch (row.kind) {
    case LineKind::heading:
        return column == 0 ? st.companyName + QStringLiteral("　") + monthTitle(st.month) : QString();
    case LineKind::line: {
        const StatementLine& line = st.lines[row.item];
        switch (column) {
        case 0: return formatDate(line.date);
        case 1: return line.siteName;
        case 2: return line.name;
        case 3: return line.reporter;
        case 4: return formatHoursMinutes(line.minutes);
        case 5: return formatManDays(st.manDays(line.minutes));
        // A missing rate is spelled out, while a missing amount in the last column is left blank.
        case 6: return line.rate ? formatYen(*line.rate) : QStringLiteral("未設定");
        default: return line.amount ? formatYen(*line.amount) : QString();
        }
    }
    case LineKind::workerSubtotal: {
        const StatementSubtotal& w = st.workers[row.item];
        if (column == 0) return QStringLiteral("氏名別小計");
        // A worker's name goes in column 2 and a site's in column 1, under the matching column of
        // the detail lines.
        if (column == 2) return w.name;
        return figures(w.minutes, w.amount);
    }
    case LineKind::siteSubtotal: {
        const StatementSubtotal& s = st.sites[row.item];
        if (column == 0) return QStringLiteral("現場別小計");
        if (column == 1) return s.name;
        return figures(s.minutes, s.amount);
    }
    case LineKind::total:
        if (column == 0) return QStringLiteral("合計");
        return figures(st.minutes, st.amount);
    case LineKind::unratedNote:
        return column == 0 ? QStringLiteral("単価未設定の%1件は金額に含みません").arg(st.unratedLines) : QString();
    }
    return QString();
}

QVariant StatementTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return text(row, column);
    case Qt::TextAlignmentRole:
        // Columns from 4 on hold figures and are right-aligned, except in headings and notes,
        // whose only text is in column 0.
        return column >= 4 && row.kind != LineKind::heading && row.kind != LineKind::unratedNote ? kRight : kLeft;
    case Qt::FontRole:
        if (row.kind == LineKind::heading || row.kind == LineKind::total) return boldFont();
        return {};
    case Qt::ForegroundRole:
        // Lines without a rate, and the note on them, stand out.
        if (row.kind == LineKind::unratedNote ||
            (row.kind == LineKind::line && column == 6 && !statements_[row.statement].lines[row.item].rate))
            return QBrush(theme::colors().error);
        if (row.kind == LineKind::heading) return QBrush(theme::colors().primary);
        return {};
    case Qt::BackgroundRole:
        // Shades the summed rows to set them apart from the detail lines.
        if (row.kind == LineKind::workerSubtotal || row.kind == LineKind::siteSubtotal || row.kind == LineKind::total)
            return QBrush(theme::colors().background);
        return {};
    default: return {};
    }
}

QVariant StatementTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must match the column numbers used in text().
    static const QString titles[] = {QStringLiteral("日付"),   QStringLiteral("現場"),     QStringLiteral("氏名"),
                                     QStringLiteral("報告者"), QStringLiteral("作業時間"), QStringLiteral("人工"),
                                     QStringLiteral("単価"),   QStringLiteral("金額")};
    return section >= 0 && section < 8 ? titles[section] : QVariant();
}

// ---- overtime watch ----

OvertimeTableModel::OvertimeTableModel(OvertimeWatch watch, QObject* parent)
    : QAbstractTableModel(parent), watch_(std::move(watch)), order_(watch_.tableOrder()) {}

// Counts order_, which the constructor fills from watch_ after the move. watch_ therefore has to
// stay declared before order_ in the class.
int OvertimeTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(order_.size()); }

int OvertimeTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

QVariant OvertimeTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(order_.size())) return {};
    // order_ holds pointers, not copies, so the rows they point to must stay in place as long as
    // the model lives.
    const OvertimeRow& row = *order_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0: return row.name;
        case 1: return formatHoursMinutes(row.overtimeMinutes);
        case 2: return formatHoursMinutes(row.holidayMinutes);
        case 3: return formatHoursMinutes(row.totalMinutes());
        case 4: return formatHoursMinutes(row.maxAverageMinutes);
        case 5: return formatHoursMinutes(row.yearOvertimeMinutes);
        case 6: return QString::number(row.monthsOver45);
        // The flags share one line here, and the tool tip of the same cell lists them one per
        // line.
        default: return row.flagTexts().join(QStringLiteral("、"));
        }
    case Qt::ToolTipRole:
        if (column == 7 && !row.flags.empty()) return row.flagTexts().join(QLatin1Char('\n'));
        return {};
    case Qt::TextAlignmentRole: return column == 0 || column == 7 ? kLeft : kRight;
    case Qt::ForegroundRole:
        // Only the flag text is coloured, so the figures of a flagged employee look like the
        // others.
        if (!row.flags.empty() && column == 7) return QBrush(theme::colors().error);
        return {};
    default: return {};
    }
}

QVariant OvertimeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must match the column cases in data().
    static const QString titles[] = {QStringLiteral("氏名"),
                                     QStringLiteral("時間外"),
                                     QStringLiteral("休日労働"),
                                     QStringLiteral("合計"),
                                     QStringLiteral("2〜6か月平均の最大"),
                                     QStringLiteral("年累計"),
                                     QStringLiteral("45時間超の回数"),
                                     QStringLiteral("注意")};
    return section >= 0 && section < 8 ? titles[section] : QVariant();
}

}  // namespace saku

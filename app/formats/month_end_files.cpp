/*
 * Writes the month-end sheets as Excel and PDF files. The Excel writers check the path, fill an
 * XlsxBook row by row and save it last. The PDF writers pass a render function to writePdfFile,
 * which checks the path and lets the function draw into the sink of the new file. Both render
 * functions settle the columns and the pages before they draw, because each footer shows the page
 * count. Day colours and the wording for missing rates are shared, so that the two formats agree.
 */
#include "formats/month_end_files.h"

#include "core/data_set.h"
#include "core/format.h"
#include "core/lookup.h"
#include "formats/output_paths.h"
#include "formats/pdf_text.h"
#include "formats/xlsx_book.h"
#include "platform/error.h"
#include "platform/file_io.h"

#include <QHash>

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace saku {

namespace {

// The calendar's marks: days off (Sundays, national and company holidays)
// red, other Saturdays blue; the tints colour their columns on paper.
constexpr uint32_t kDayOffRgb = 0xE53935;
constexpr uint32_t kSaturdayRgb = 0x1E88E5;
constexpr uint32_t kDayOffTint = 0xFDECEA;
constexpr uint32_t kSaturdayTint = 0xE3F2FD;
constexpr uint32_t kHeaderTint = 0xEEEEEE;
constexpr uint32_t kRuleRgb = 0xBDBDBD;

// Stands in the place of an amount that has no value, so that the cell can't be taken for zero
// yen.
QString unratedCost() { return QStringLiteral("算出未完了"); }
QString unratedRate() { return QStringLiteral("未設定"); }

// The day off is tested first, so a Saturday that is also a holiday turns red, not blue. No value
// means an ordinary day, which keeps the default colour.
std::optional<uint32_t> dayColor(const MonthDay& day) {
    if (day.dayOff()) return kDayOffRgb;
    if (day.saturday()) return kSaturdayRgb;
    return std::nullopt;
}

// Man-days as the CSV shows them, so the files and the CSV hold the same values.
double shownManDays(double value) { return formatManDays(value).toDouble(); }

// Adds the site when the sheet is limited to one. If the id is not found among the sites, the id
// itself is shown, so the title still tells that the sheet is not the whole month.
QString attendanceTitle(const DataSet& data, const AttendanceSheet& sheet) {
    QString title = QStringLiteral("出面表　") + monthTitle(sheet.month);
    if (sheet.siteId) {
        const Site* site = findSite(data.data, *sheet.siteId);
        title += QStringLiteral("　") + (site ? site->name : *sheet.siteId);
    }
    return title;
}

QString unratedNote(int lines) { return QStringLiteral("単価未設定の%1件は金額に含みません").arg(lines); }

}  // namespace

// ---- Excel ----

void writeAttendanceXlsx(const QString& path, const DataSet& data, const AttendanceSheet& sheet) {
    // The path is checked before any work is done, so a refused path ends the call before the book
    // is built.
    checkOutputPath(data, path);
    XlsxBook book;
    XlsxSheet& ws = book.addSheet(QStringLiteral("出面表 ") + monthText(sheet.month));
    ws.setOrientation(XlsxSheet::Orientation::landscape);
    ws.row().text(attendanceTitle(data, sheet)).bold();
    QStringList header{QStringLiteral("区分"), QStringLiteral("会社"), QStringLiteral("氏名")};
    for (const MonthDay& day : sheet.days) header << day.header();
    header << QStringLiteral("出面日数") << QStringLiteral("人工計") << QStringLiteral("人工代");
    ws.header(header);
    // Columns count from 0 and three of them come before the days, so the first day is column 3
    // and the 31st is column 33.
    for (size_t i = 0; i < sheet.days.size(); ++i)
        if (const std::optional<uint32_t> color = dayColor(sheet.days[i])) ws.setHeaderColor(3 + int(i), *color);
    // The title runs on over the empty cells beside it.
    ws.setColumnWidth(0, 8);

    // A day without minutes gets an empty cell instead of a 0. The cell still has to be added, or
    // the later days would slide to the left under the wrong headings.
    auto dayCells = [&](XlsxRow& row, const std::vector<int64_t>& minutes) {
        for (int64_t m : minutes) {
            if (m > 0)
                row.manDays(shownManDays(sheet.manDays(m)));
            else
                row.empty();
        }
    };
    for (const AttendanceRow& r : sheet.rows) {
        XlsxRow row = ws.row();
        row.text(label(r.kind)).text(r.company).text(r.name);
        dayCells(row, r.minutes);
        row.integer(r.days).manDays(shownManDays(sheet.manDays(r.totalMinutes)));
        // Three cases: kind other has no cost by its nature and stays empty, a known cost is
        // written as a number, and a missing one as text.
        if (r.kind == AttendanceKind::other)
            row.empty();
        else if (r.cost)
            row.yen(*r.cost);
        else
            row.text(unratedCost());
    }
    // The row stops at the man-day total. No sum of costs is given, just as the CSV leaves that
    // field blank.
    XlsxRow totals = ws.row();
    totals.bold().text(QStringLiteral("合計")).empty().empty();
    dayCells(totals, sheet.totals.minutes);
    totals.integer(sheet.totals.days).manDays(shownManDays(sheet.manDays(sheet.totals.totalMinutes)));
    book.save(path);
}

void writeStatementsXlsx(const QString& path, const DataSet& data, const std::vector<SupportStatement>& statements) {
    checkOutputPath(data, path);
    const QStringList header{QStringLiteral("日付"),   QStringLiteral("現場"),     QStringLiteral("氏名"),
                             QStringLiteral("報告者"), QStringLiteral("作業時間"), QStringLiteral("人工"),
                             QStringLiteral("単価"),   QStringLiteral("金額")};
    XlsxBook book;
    // Without statements the book still gets one sheet with the headings, since an Excel file
    // needs at least one.
    if (statements.empty()) book.addSheet(QStringLiteral("応援会社別明細")).header(header);
    for (const SupportStatement& st : statements) {
        // The id steps in for an empty name, so that both the sheet's tab and its title have
        // something to show.
        const QString company = st.companyName.isEmpty() ? st.companyId : st.companyName;
        XlsxSheet& ws = book.addSheet(company);
        ws.row().text(QStringLiteral("応援会社別明細　%1　%2").arg(company, monthTitle(st.month))).bold();
        ws.header(header);
        ws.setColumnWidth(0, 13);  // dates and "氏名別小計"; the title runs on beside it
        for (const StatementLine& line : st.lines) {
            XlsxRow row = ws.row();
            row.date(line.date).text(line.siteName).text(line.name).text(line.reporter);
            row.minutes(line.minutes).manDays(shownManDays(st.manDays(line.minutes)));
            // Rate and amount are tested separately, each with its own text when missing, so
            // neither cell depends on the other being there.
            if (line.rate)
                row.yen(*line.rate);
            else
                row.text(unratedRate());
            if (line.amount)
                row.yen(*line.amount);
            else
                row.text(unratedCost());
        }
        // Fills the eight columns in the order of the header, leaving reporter and rate empty. The
        // row is returned so that the caller can still format it, as is done for the bold total.
        auto subtotal = [&](const QString& what, const QString& site, const QString& person, int64_t minutes,
                            int64_t amount) {
            XlsxRow row = ws.row();
            row.text(what).text(site).text(person).empty();
            row.minutes(minutes).manDays(shownManDays(st.manDays(minutes))).empty().yen(amount);
            return row;
        };
        for (const StatementSubtotal& w : st.workers)
            subtotal(QStringLiteral("氏名別小計"), QString(), w.name, w.minutes, w.amount);
        for (const StatementSubtotal& s : st.sites)
            subtotal(QStringLiteral("現場別小計"), s.name, QString(), s.minutes, s.amount);
        subtotal(QStringLiteral("合計"), QString(), QString(), st.minutes, st.amount).bold();
        if (st.unratedLines > 0) ws.row().text(unratedNote(st.unratedLines));
    }
    book.save(path);
}

void writeOvertimeXlsx(const QString& path, const DataSet& data, const OvertimeWatch& watch) {
    checkOutputPath(data, path);
    XlsxBook book;
    XlsxSheet& ws = book.addSheet(QStringLiteral("時間外の目安 ") + monthText(watch.month));
    ws.row().text(QStringLiteral("時間外の目安　") + monthTitle(watch.month)).bold();
    ws.row().text(overtimeNote());
    ws.header({QStringLiteral("氏名"), QStringLiteral("時間外"), QStringLiteral("休日労働"), QStringLiteral("合計"),
               QStringLiteral("2〜6か月平均の最大"), QStringLiteral("年累計"), QStringLiteral("45時間超の回数"),
               QStringLiteral("注意")});
    // The name column as wide as the names; the title and the note run on
    // over the empty cells beside them.
    int nameWidth = XlsxBook::textWidth(QStringLiteral("氏名")) + 1;
    // The widest name decides, with the heading as the lower bound. Two are added as a margin and
    // the result is held between 8 and 40: a widest name of 12 gives 14, one of 45 gives 40.
    for (const OvertimeRow& row : watch.rows) nameWidth = std::max(nameWidth, XlsxBook::textWidth(row.name));
    ws.setColumnWidth(0, std::clamp(nameWidth + 2, 8, 40));
    for (const OvertimeRow* r : watch.tableOrder()) {
        XlsxRow row = ws.row();
        row.text(r->name)
            .minutes(r->overtimeMinutes)
            .minutes(r->holidayMinutes)
            .minutes(r->totalMinutes())
            .minutes(r->maxAverageMinutes)
            .minutes(r->yearOvertimeMinutes)
            .integer(r->monthsOver45)
            .text(r->flagTexts().join(QStringLiteral("、")));
    }
    book.save(path);
}

// ---- PDF ----

namespace {

using pdf::Layout;

enum class Align { left, right, center };

// Splits 0xRRGGBB into the 0 to 1 channels cairo takes: 0xE53935 gives 229, 57 and 53, each
// divided by 255, so about 0.90, 0.22 and 0.21. The colour stays set on the context until the next
// call.
void setColor(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, double((rgb >> 16) & 0xFF) / 255.0, double((rgb >> 8) & 0xFF) / 255.0,
                         double(rgb & 0xFF) / 255.0);
}

// Leaves its colour behind as the current one, so text drawn afterwards has to set its own. Fills
// cover what lies under them, so they come before the texts of the same area.
void fillRect(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb) {
    setColor(cr, rgb);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Cairo centres a stroke on its path, so half the width falls on each side of the given
// coordinates. Colour and line width both stay changed afterwards.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, uint32_t rgb) {
    setColor(cr, rgb);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// Kept free at the left and at the right of each cell, so a column 28 wide leaves 24 for its text.
constexpr double kCellPadding = 2;

// The texts of the table cells, each laid out once per size, weight and
// width: the day cells of a large sheet repeat a few values thousands of times.
class CellTexts {
public:
    // Keeps a reference, so the fonts must outlive this object. The render functions declare their
    // fonts first for that reason.
    explicit CellTexts(const pdf::Fonts& fonts) : fonts_(fonts) {}

    // Draws `text` on one line in the box, `figure`s made smaller until they
    // fit (a figure cut short would be wrong), other texts ending with "…".
    void draw(cairo_t* cr, const QString& text, double size, bool bold, Align align, bool figure, double x, double y,
              double w, double h, uint32_t rgb = 0) {
        if (text.isEmpty()) return;
        // At least 1 remains for a very narrow column, so that the scaling never works with a zero
        // or negative width.
        const double room = std::max(w - 2 * kCellPadding, 1.0);
        // The reference points into the cache, and a later insert may move the entries. It is used
        // up before the next call.
        const Fitted& f = fitted(text, size, bold, room, figure);
        double left = x + kCellPadding;
        // Alignment works with the measured width of the finished layout, not with the room,
        // because a shrunk or cut text can be narrower than the room.
        if (align == Align::right) left = x + w - kCellPadding - f.width;
        if (align == Align::center) left = x + (w - f.width) / 2;
        setColor(cr, rgb);
        pdf::drawLayout(cr, f.layout.get(), left, y + (h - f.height) / 2);
    }

private:
    struct Fitted {
        Layout layout;
        double width = 0;
        double height = 0;
    };

    const Fitted& fitted(const QString& text, double size, bool bold, double room, bool figure) {
        // Holds whatever changes the layout. Colour and alignment are left out because they apply
        // only while drawing, so one entry serves red and black alike. The text comes last, where
        // a bar inside it can't be mixed up with the separators.
        const QString key = QStringLiteral("%1|%2|%3|%4|").arg(size).arg(bold).arg(room).arg(figure) + text;
        auto it = cache_.find(key);
        if (it != cache_.end()) return *it;
        Fitted f;
        if (figure) {
            f.layout = fonts_.layout(text, size, bold);
            const double natural = pdf::layoutWidth(f.layout.get());
            // Scales the size by the ratio of room to natural width: size 7 with a width of 30 in
            // a room of 24 becomes 7 * 24 / 30 = 5.6. The size doesn't go below 1, so an extremely
            // long figure may still stick out.
            if (natural > room) f.layout = fonts_.layout(text, std::max(size * room / natural, 1.0), bold);
        } else {
            f.layout = fonts_.line(text, size, bold, room);
        }
        // The ink of a shrunk or cut line, not the box Pango was given.
        PangoRectangle logical;
        pango_layout_get_extents(f.layout.get(), nullptr, &logical);
        // Pango reports extents in units of 1/1024, so 24576 becomes 24.
        f.width = double(logical.width) / PANGO_SCALE;
        f.height = pdf::layoutHeight(f.layout.get());
        // Returns the stored entry, not the local one, which ends with this call. The entry is a
        // copy, so Layout has to remain copyable.
        return *cache_.insert(key, f);
    }

    const pdf::Fonts& fonts_;
    QHash<QString, Fitted> cache_;
};

// A title at the top left, the office's name at the right, and a footer
// with the program's name and the page number.
struct PageFrame {
    // The last four are margins, not coordinates: the right edge of the content is width - right
    // and its lower edge is height - bottom.
    double width, height;
    double left, top, right, bottom;
    double contentWidth() const { return width - left - right; }
};

// The bands kept for title and footer. The table areas are reckoned from them, so a change here
// also changes how many rows fit on a page.
constexpr double kTitleHeight = 18;
constexpr double kFooterHeight = 10;

void paintTitle(cairo_t* cr, const pdf::Fonts& fonts, const PageFrame& page, const QString& title,
                const QString& officeName) {
    // The office gets 30 percent of the width, but only if it has a name. With a content width of
    // 500 that is 150 for the office and 500 - 150 - 8 = 342 for the title, so the two can't run
    // into each other.
    const double officeRoom = officeName.isEmpty() ? 0 : page.contentWidth() * 0.3;
    const Layout t = fonts.line(title, 11, true, page.contentWidth() - officeRoom - 8);
    setColor(cr, 0);
    pdf::drawLayout(cr, t.get(), page.left, page.top + (kTitleHeight - pdf::layoutHeight(t.get())) / 2);
    if (!officeName.isEmpty()) {
        const Layout o = fonts.line(officeName, 9, false, officeRoom);
        PangoRectangle logical;
        pango_layout_get_extents(o.get(), nullptr, &logical);
        // Set against the right margin by its measured width, since a short name does not fill the
        // room it was given.
        pdf::drawLayout(cr, o.get(), page.width - page.right - double(logical.width) / PANGO_SCALE,
                        page.top + (kTitleHeight - pdf::layoutHeight(o.get())) / 2);
    }
}

// `number` counts from 1. The band sits directly above the bottom margin, where the render
// functions end their rows early enough to leave it free.
void paintFooter(cairo_t* cr, const pdf::Fonts& fonts, const PageFrame& page, int number, int count) {
    const Layout name = fonts.layout(QStringLiteral("サクモル！"), 7, false);
    const Layout pages = fonts.layout(QStringLiteral("%1 / %2").arg(number).arg(count), 7, false);
    const double top = page.height - page.bottom - kFooterHeight;
    setColor(cr, 0);
    pdf::drawLayout(cr, name.get(), page.left, top + (kFooterHeight - pdf::layoutHeight(name.get())) / 2);
    pdf::drawLayout(cr, pages.get(), page.width - page.right - pdf::layoutWidth(pages.get()),
                    top + (kFooterHeight - pdf::layoutHeight(pages.get())) / 2);
}

// Writes a document made by `render`; a failure that does not name the file
// is told with its name.
void writePdfFile(const QString& path, const DataSet& data, const std::function<void(ByteSink&)>& render) {
    // Outside the try block, so an error about the path itself reaches the caller unchanged.
    checkOutputPath(data, path);
    try {
        writeFileAtomically(path, render, FileAccess::shared);
    } catch (const Error& e) {
        // A message that already has the path is passed on as it is, or the user would read the
        // path twice. Exceptions of other types are not caught and go through unchanged.
        if (e.message().contains(path)) throw;
        throw Error(QStringLiteral("PDFを作成できませんでした: %1（%2）").arg(path, e.message()));
    }
}

// ---- the attendance sheet on paper ----

constexpr double kAttendanceRowHeight = 13;
// Day columns split this height into two halves of 11, for the day's number and its weekday.
constexpr double kAttendanceHeaderHeight = 22;
constexpr double kAttendanceFontSize = 7;

// Works out column edges and page count first, then paints the pages one by one on landscape A4.
// The header is repeated on each page; the totals row comes once, after the last row.
void renderAttendance(ByteSink& sink, const QString& title, const AttendanceSheet& sheet, const QString& officeName) {
    const std::shared_ptr<const pdf::Fonts> fonts = pdf::loadFonts();
    CellTexts texts(*fonts);
    const PageFrame page{pdf::kA4LongSide, pdf::kA4ShortSide, 20, 20, 20, 18};

    // Columns: 区分, 会社, 氏名, the days, 出面日数, 人工計, 人工代; the days
    // share what the others leave of the page's width.
    const double leading[] = {28, 58, 66};
    const double trailing[] = {26, 32, 50};
    const size_t dayCount = sheet.days.size();
    double fixed = 0;
    for (double w : leading) fixed += w;
    for (double w : trailing) fixed += w;
    // The other columns take 152 + 108 = 260. With a content width of 800 and 30 days, each day
    // gets 540 / 30 = 18. Without days the width is 0, which avoids a division by zero.
    const double dayWidth = dayCount > 0 ? (page.contentWidth() - fixed) / double(dayCount) : 0;
    std::vector<double> xs{page.left};  // left edge of each column, then the right edge
    auto addColumn = [&xs](double w) { xs.push_back(xs.back() + w); };
    for (double w : leading) addColumn(w);
    for (size_t i = 0; i < dayCount; ++i) addColumn(dayWidth);
    for (double w : trailing) addColumn(w);
    // There is one more edge than there are columns: 31 days give 37 columns and 38 edges, so xs[c
    // + 1] is valid for each column.
    const size_t columns = xs.size() - 1;
    const size_t firstDay = 3;

    const double tableTop = page.top + kTitleHeight + 4;
    const double bodyTop = tableTop + kAttendanceHeaderHeight;
    const double bodyBottom = page.height - page.bottom - kFooterHeight - 2;
    // The cast drops a row that would fit only in part. The minimum of 1 keeps the division in the
    // page count valid and makes sure each page takes a row.
    const int perPage = std::max(1, int((bodyBottom - bodyTop) / kAttendanceRowHeight));
    const int lines = int(sheet.rows.size()) + 1;  // and the totals row
    // Rounds up: 61 lines at 30 per page give (61 + 29) / 30 = 3 pages. The totals row makes at
    // least one line, so a sheet without rows still has a page.
    const int pageCount = (lines + perPage - 1) / perPage;

    const QStringList leadingTitles{QStringLiteral("区分"), QStringLiteral("会社"), QStringLiteral("氏名")};
    const QStringList trailingTitles{QStringLiteral("出面日数"), QStringLiteral("人工計"), QStringLiteral("人工代")};

    auto paintHeader = [&](cairo_t* cr) {
        fillRect(cr, xs.front(), tableTop, xs.back() - xs.front(), kAttendanceHeaderHeight, kHeaderTint);
        for (size_t c = 0; c < columns; ++c) {
            const double x = xs[c], w = xs[c + 1] - xs[c];
            // Day columns hold two texts one above the other, both in the day's colour; the
            // remaining headings use the full height. All are drawn as figures, so a long heading
            // shrinks instead of losing its end.
            if (c >= firstDay && c < firstDay + dayCount) {
                const MonthDay& day = sheet.days[c - firstDay];
                const uint32_t rgb = dayColor(day).value_or(0);
                const double half = kAttendanceHeaderHeight / 2;
                texts.draw(cr, QString::number(day.day()), kAttendanceFontSize, true, Align::center, true, x, tableTop,
                           w, half, rgb);
                texts.draw(cr, day.weekdayText(), kAttendanceFontSize, false, Align::center, true, x, tableTop + half,
                           w, half, rgb);
            } else {
                const QString t =
                    c < firstDay ? leadingTitles[qsizetype(c)] : trailingTitles[qsizetype(c - firstDay - dayCount)];
                texts.draw(cr, t, kAttendanceFontSize, true, Align::center, true, x, tableTop, w,
                           kAttendanceHeaderHeight);
            }
        }
    };

    // `lead` and `trail` must hold three texts each, as they are read by index without a check.
    auto paintRow = [&](cairo_t* cr, double y, const QStringList& lead, const std::vector<int64_t>& minutes,
                        const QStringList& trail, bool bold, bool unrated) {
        for (size_t c = 0; c < firstDay; ++c)
            texts.draw(cr, lead[qsizetype(c)], kAttendanceFontSize, bold, Align::left, false, xs[c], y,
                       xs[c + 1] - xs[c], kAttendanceRowHeight);
        // Stops at the shorter of the two, so a row with fewer minutes than days leaves its last
        // day cells blank instead of reading past the end.
        for (size_t d = 0; d < dayCount && d < minutes.size(); ++d) {
            const size_t c = firstDay + d;
            texts.draw(cr, sheet.dayText(minutes[d]), kAttendanceFontSize, bold, Align::right, true, xs[c], y,
                       xs[c + 1] - xs[c], kAttendanceRowHeight);
        }
        for (size_t t = 0; t < 3; ++t) {
            const size_t c = firstDay + dayCount + t;
            // Only the last column, the cost, can carry the mark. Being words and not a figure, it
            // is centred, printed in red and may be cut with an ellipsis.
            const bool mark = t == 2 && unrated;
            texts.draw(cr, trail[qsizetype(t)], kAttendanceFontSize, bold, mark ? Align::center : Align::right, !mark,
                       xs[c], y, xs[c + 1] - xs[c], kAttendanceRowHeight, mark ? kDayOffRgb : 0);
        }
    };

    pdf::writeDocument(sink, page.width, page.height, title, [&](cairo_t* cr) {
        for (int p = 0; p < pageCount; ++p) {
            const int first = p * perPage;
            const int last = std::min(lines, first + perPage);
            // Reckoned from the rows really on this page, so tints, column rules and frame end
            // with the last row on a page that is not full.
            const double tableBottom = bodyTop + double(last - first) * kAttendanceRowHeight;
            paintTitle(cr, *fonts, page, title, officeName);
            // The columns of the days off and Saturdays keep the calendar's tint.
            for (size_t d = 0; d < dayCount; ++d) {
                const MonthDay& day = sheet.days[d];
                if (!day.dayOff() && !day.saturday()) continue;
                // Painted before the rows, because cairo lays later drawing over earlier and a
                // fill afterwards would hide the figures.
                fillRect(cr, xs[firstDay + d], bodyTop, dayWidth, tableBottom - bodyTop,
                         day.dayOff() ? kDayOffTint : kSaturdayTint);
            }
            paintHeader(cr);
            for (int i = first; i < last; ++i) {
                const double y = bodyTop + double(i - first) * kAttendanceRowHeight;
                // Lines count one more than the rows, so the index equal to rows.size() is reached
                // once, on the last page, and stands for the totals.
                if (i < int(sheet.rows.size())) {
                    const AttendanceRow& r = sheet.rows[size_t(i)];
                    paintRow(
                        cr, y, {label(r.kind), r.company, r.name}, r.minutes,
                        {QString::number(r.days), sheet.manDayTotalText(r.totalMinutes), AttendanceSheet::costText(r)},
                        false, r.kind != AttendanceKind::other && !r.cost);
                } else {
                    line(cr, xs.front(), y, xs.back(), y, 0.8, 0);
                    paintRow(cr, y, {QStringLiteral("合計"), QString(), QString()}, sheet.totals.minutes,
                             {QString::number(sheet.totals.days), sheet.manDayTotalText(sheet.totals.totalMinutes),
                              QString()},
                             true, false);
                }
            }
            // The rules: one under each row, one between the columns.
            for (int i = 0; i <= last - first; ++i) {
                // The loop includes last - first, so n rows get n + 1 rules, the first one
                // directly under the header.
                const double y = bodyTop + double(i) * kAttendanceRowHeight;
                line(cr, xs.front(), y, xs.back(), y, 0.3, kRuleRgb);
            }
            for (size_t c = 0; c <= columns; ++c) line(cr, xs[c], tableTop, xs[c], tableBottom, 0.3, kRuleRgb);
            // The rules left their grey and their thin width on the context, so both are set again
            // for the black frame, which goes on top of them.
            setColor(cr, 0);
            cairo_set_line_width(cr, 0.6);
            cairo_rectangle(cr, xs.front(), tableTop, xs.back() - xs.front(), tableBottom - tableTop);
            cairo_stroke(cr);
            paintFooter(cr, *fonts, page, p + 1, pageCount);
            // Ends the page, so the footer and everything else belonging to it must be drawn
            // before this call.
            cairo_show_page(cr);
        }
    });
}

// ---- the statements on paper ----

constexpr double kStatementRowHeight = 14;
constexpr double kStatementHeaderHeight = 16;
constexpr double kStatementFontSize = 8;
// Less than a row's height, and the page breaks below rely on that.
constexpr double kStatementGap = 6;

// One row of a statement's table: a line, a subtotal, the total, a gap or a
// note across the whole width.
struct StatementRow {
    // The kind decides what `cells` holds: eight texts in column order for cells, a single one for
    // a note, none for a gap.
    enum class Kind { cells, gap, note };
    Kind kind = Kind::cells;
    QStringList cells;
    bool bold = false;
    // Set on a line without a rate; it turns the rate and amount columns red.
    bool unrated = false;
    double height() const { return kind == Kind::gap ? kStatementGap : kStatementRowHeight; }
};

// Flattens a statement into one list from top to bottom: lines, subtotals by worker, subtotals by
// site, total and note. Heights are known from the kinds alone, so the list can be split into
// pages before anything is drawn.
std::vector<StatementRow> statementRows(const SupportStatement& st) {
    std::vector<StatementRow> rows;
    auto gap = [&rows] { rows.push_back({StatementRow::Kind::gap, {}, false, false}); };
    auto note = [&rows](const QString& text) { rows.push_back({StatementRow::Kind::note, {text}, false, false}); };
    if (st.lines.empty()) note(QStringLiteral("この月の明細はありません"));
    for (const StatementLine& l : st.lines)
        rows.push_back({StatementRow::Kind::cells,
                        {formatDate(l.date), l.siteName, l.name, l.reporter, formatHoursMinutes(l.minutes),
                         formatManDays(st.manDays(l.minutes)), l.rate ? formatYen(*l.rate) : unratedRate(),
                         l.amount ? formatYen(*l.amount) : unratedCost()},
                        false,
                        !l.rate.has_value()});
    auto subtotal = [&](const QString& what, const QString& site, const QString& person, int64_t minutes,
                        int64_t amount, bool bold) {
        rows.push_back({StatementRow::Kind::cells,
                        {what, site, person, QString(), formatHoursMinutes(minutes), formatManDays(st.manDays(minutes)),
                         QString(), formatYen(amount)},
                        bold,
                        false});
    };
    // A group without subtotals brings no gap, so two gaps don't follow each other. The gap before
    // the total is added in any case.
    if (!st.workers.empty()) gap();
    for (const StatementSubtotal& w : st.workers)
        subtotal(QStringLiteral("氏名別小計"), QString(), w.name, w.minutes, w.amount, false);
    if (!st.sites.empty()) gap();
    for (const StatementSubtotal& s : st.sites)
        subtotal(QStringLiteral("現場別小計"), s.name, QString(), s.minutes, s.amount, false);
    gap();
    subtotal(QStringLiteral("合計"), QString(), QString(), st.minutes, st.amount, true);
    if (st.unratedLines > 0) note(unratedNote(st.unratedLines));
    return rows;
}

// Works in two passes: the first gives each row a page and a top, the second paints. The page
// count has to be known before the first footer is drawn.
void renderStatements(ByteSink& sink, const QString& title, const std::vector<SupportStatement>& statements,
                      const QString& officeName) {
    const std::shared_ptr<const pdf::Fonts> fonts = pdf::loadFonts();
    CellTexts texts(*fonts);
    const PageFrame page{pdf::kA4ShortSide, pdf::kA4LongSide, 28, 24, 28, 22};
    // Fixed widths that add up to 539, not fitted to the page, so widening one column means
    // narrowing another. Widths, alignments and headings are matched by index and must keep the
    // same length and order.
    const double widths[] = {58, 110, 80, 80, 46, 38, 58, 69};
    const Align aligns[] = {Align::left,  Align::left,  Align::left,  Align::left,
                            Align::right, Align::right, Align::right, Align::right};
    const QStringList headers{QStringLiteral("日付"),   QStringLiteral("現場"),     QStringLiteral("氏名"),
                              QStringLiteral("報告者"), QStringLiteral("作業時間"), QStringLiteral("人工"),
                              QStringLiteral("単価"),   QStringLiteral("金額")};
    std::vector<double> xs{page.left};
    for (double w : widths) xs.push_back(xs.back() + w);
    const double tableWidth = xs.back() - xs.front();
    const double headingHeight = 22;
    const double tableTop = page.top + kTitleHeight + headingHeight;
    const double bodyTop = tableTop + kStatementHeaderHeight;
    const double bodyBottom = page.height - page.bottom - kFooterHeight - 4;

    // The pages: the statement each belongs to, whether it goes on from the
    // page before, and its rows with their tops.
    struct Placed {
        // Points into rowsOf, which must therefore stay alive and unchanged until painting is
        // done.
        const StatementRow* row;
        double y;
    };
    struct Page {
        const SupportStatement* statement = nullptr;
        bool continued = false;
        std::vector<Placed> rows;
    };
    // Filled completely before the first page takes a pointer to a row.
    std::vector<std::vector<StatementRow>> rowsOf;
    for (const SupportStatement& st : statements) rowsOf.push_back(statementRows(st));
    std::vector<Page> pages;
    for (size_t s = 0; s < statements.size(); ++s) {
        // Each statement begins on a new page, so no page mixes two companies and each can be
        // handed out separately.
        pages.push_back({&statements[s], false, {}});
        double y = bodyTop;
        for (const StatementRow& row : rowsOf[s]) {
            // A row may end exactly at the bottom. Rows start at 24 + 18 + 22 + 16 = 80; with a
            // bottom of 780 the fiftieth starts at 766, ends at 780 and stays, and the next opens
            // a new page.
            if (y + row.height() > bodyBottom) {
                // Dropping the gap leaves y where it was. The row after it is taller than a gap,
                // so it doesn't fit either and starts the new page itself.
                if (row.kind == StatementRow::Kind::gap) continue;  // no gap at the top of a page
                pages.push_back({&statements[s], true, {}});
                y = bodyTop;
            }
            pages.back().rows.push_back({&row, y});
            y += row.height();
        }
    }
    // A page without a statement, so that an empty list still gives a document with one page,
    // which carries a message instead of a table.
    if (pages.empty()) pages.push_back({});

    pdf::writeDocument(sink, page.width, page.height, title, [&](cairo_t* cr) {
        const int count = int(pages.size());
        for (int p = 0; p < count; ++p) {
            const Page& pg = pages[size_t(p)];
            paintTitle(cr, *fonts, page, QStringLiteral("応援会社別明細"), officeName);
            if (!pg.statement) {
                texts.draw(cr, QStringLiteral("明細はありません"), 10, false, Align::left, false, page.left,
                           page.top + kTitleHeight, page.contentWidth(), headingHeight);
            } else {
                const SupportStatement& st = *pg.statement;
                QString heading = (st.companyName.isEmpty() ? st.companyId : st.companyName) + QStringLiteral("　") +
                                  monthTitle(st.month);
                // Tells a reader holding a single sheet that the table began on an earlier page.
                if (pg.continued) heading += QStringLiteral("（続き）");
                texts.draw(cr, heading, 12, true, Align::left, false, page.left, page.top + kTitleHeight,
                           page.contentWidth(), headingHeight);
                fillRect(cr, xs.front(), tableTop, tableWidth, kStatementHeaderHeight, kHeaderTint);
                for (size_t c = 0; c < size_t(headers.size()); ++c)
                    texts.draw(cr, headers[qsizetype(c)], kStatementFontSize, true, Align::center, true, xs[c],
                               tableTop, xs[c + 1] - xs[c], kStatementHeaderHeight);
                line(cr, xs.front(), bodyTop, xs.back(), bodyTop, 0.6, 0);
                for (const Placed& placed : pg.rows) {
                    const StatementRow& row = *placed.row;
                    const double y = placed.y;
                    // Nothing to paint: the gap has done its work by moving the tops of the rows
                    // after it.
                    if (row.kind == StatementRow::Kind::gap) continue;
                    if (row.kind == StatementRow::Kind::note) {
                        texts.draw(cr, row.cells.value(0), kStatementFontSize, false, Align::left, false, xs.front(), y,
                                   tableWidth, kStatementRowHeight);
                        continue;
                    }
                    // Only the total is bold, so this is the stronger line that sets it off from
                    // the subtotals.
                    if (row.bold) line(cr, xs.front(), y, xs.back(), y, 0.8, 0);
                    for (size_t c = 0; c < size_t(headers.size()); ++c) {
                        // Columns 6 and 7 are rate and amount. Their replacement texts are words,
                        // so they are cut rather than shrunk when too long, but stay aligned to
                        // the right.
                        const bool mark = row.unrated && c >= 6;
                        texts.draw(cr, row.cells.value(qsizetype(c)), kStatementFontSize, row.bold, aligns[c],
                                   aligns[c] == Align::right && !mark, xs[c], y, xs[c + 1] - xs[c], kStatementRowHeight,
                                   mark ? kDayOffRgb : 0);
                    }
                    // Reached by table rows alone, as gaps and notes have already left the loop; a
                    // note has no rule under it.
                    line(cr, xs.front(), y + kStatementRowHeight, xs.back(), y + kStatementRowHeight, 0.3, kRuleRgb);
                }
            }
            paintFooter(cr, *fonts, page, p + 1, count);
            cairo_show_page(cr);
        }
    });
}

}  // namespace

void writeAttendancePdf(const QString& path, const DataSet& data, const AttendanceSheet& sheet,
                        const QString& officeName) {
    // Built before the file is begun and used twice: as the document's title and as the heading on
    // each page.
    const QString title = attendanceTitle(data, sheet);
    writePdfFile(path, data, [&](ByteSink& sink) { renderAttendance(sink, title, sheet, officeName); });
}

void writeStatementsPdf(const QString& path, const DataSet& data, const std::vector<SupportStatement>& statements,
                        const QString& officeName) {
    QString title = QStringLiteral("応援会社別明細");
    // Only the document's title takes the month of the first statement; the pages show the month
    // of their own.
    if (!statements.empty()) title += QStringLiteral(" ") + monthTitle(statements.front().month);
    // The function captures by reference, which is enough because it runs before writePdfFile
    // returns.
    writePdfFile(path, data, [&](ByteSink& sink) { renderStatements(sink, title, statements, officeName); });
}

}  // namespace saku

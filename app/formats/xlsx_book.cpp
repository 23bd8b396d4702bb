/*
 * Collects sheets of typed cells in memory and writes them out as one Excel workbook through
 * libxlsxwriter. Row calls append cells left to right to the sheet they belong to, and nothing
 * reaches the library until the book is saved. Saving walks the sheets in order, turns each cell
 * into a library call with a shared format, sets column widths and page setup, and closes the
 * workbook in a temporary folder. The finished bytes are then written to the target path, so a
 * failure before that step leaves the target untouched. Failures are thrown as exceptions carrying
 * the path and a Japanese message.
 */
#include "formats/xlsx_book.h"

#include "platform/error.h"
#include "platform/file_io.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace saku {

namespace {

// Excel's limits: characters of a cell's text, of a sheet name.
constexpr qsizetype kMaxCellChars = 32767;
constexpr qsizetype kMaxSheetNameChars = 31;
// Bounds for a measured width, counted in half-width characters. Widths set by hand don't pass
// through them.
constexpr double kMinColumnWidth = 4;
constexpr double kMaxColumnWidth = 60;

// True for characters counted as two columns wide. It only affects the measured column width, not
// the text written.
bool isFullWidth(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// `text` cut to at most `units` UTF-16 units, never between a surrogate pair.
QString cut(const QString& text, qsizetype units) {
    if (text.size() <= units) return text;
    qsizetype keep = units;
    // Example: with units 31 and a pair in positions 30 and 31, text[30] is a high surrogate, so
    // 30 units are kept and the whole pair is dropped.
    if (keep > 0 && text[keep - 1].isHighSurrogate()) --keep;
    return text.left(keep);
}

// Mirrors the "#,##0" format for measuring: 1234567 has 7 digits, so commas go in at 4 and then at
// 1, giving 1,234,567. Working from the right keeps the earlier positions valid.
QString yenText(double value) {
    QString digits = QString::number(std::llround(std::fabs(value)));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

// The text Excel shows for a cell, for the width of its column.
int shownWidth(const XlsxCell& cell) {
    using K = XlsxCell::Kind;
    switch (cell.kind) {
    case K::empty: return 0;
    case K::text: return XlsxBook::textWidth(cell.text);
    case K::integer:
    case K::number: return int(QString::number(cell.number, 'g', 15).size());
    case K::yen: return int(yenText(cell.number).size());
    case K::manDays: return int(QString::number(cell.number, 'f', 2).size());
    // The cell holds a fraction of a day, so it is turned back into minutes first. 1500 minutes
    // gives 25 hours, two digits, plus three characters for ":mm".
    case K::minutes: return int(QString::number(std::llround(cell.number * 1440) / 60).size()) + 3;
    case K::date: return 10;
    case K::dateTime: return 16;
    }
    return 0;
}

// nullptr means the kind needs no number format of its own; Formats relies on this to share
// formats between such kinds.
const char* numberFormat(XlsxCell::Kind kind) {
    using K = XlsxCell::Kind;
    switch (kind) {
    case K::yen: return "#,##0";
    case K::manDays: return "0.00";
    case K::minutes: return "[h]:mm";
    case K::date: return "yyyy/mm/dd";
    case K::dateTime: return "yyyy/mm/dd hh:mm";
    default: return nullptr;
    }
}

// Excel's day numbers start in 1900; other years are written as text.
bool inExcelRange(const QDate& date) { return date.isValid() && date.year() >= 1900 && date.year() <= 9999; }

// Gives the likely failures a Japanese message; any other error falls back to the library's own
// text.
QString errorText(lxw_error error) {
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("メモリが足りません");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE: return QStringLiteral("一時ファイルを作成できません");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE: return QStringLiteral("行数または列数がExcelの上限を超えています");
    default: return QString::fromUtf8(lxw_strerror(error));
    }
}

// The workbook of the library, closed (and so freed) however the writing ends.
struct WorkbookHandle {
    lxw_workbook* book = nullptr;
    ~WorkbookHandle() {
        // Reached with an open book only when an exception unwinds. The result of closing is
        // dropped, as an error is already on its way.
        if (book) workbook_close(book);
    }
    lxw_error close() {
        lxw_workbook* b = book;
        // Cleared before closing, because the library frees the book there and the destructor
        // would otherwise close it a second time.
        book = nullptr;
        return workbook_close(b);
    }
};

// The formats of a book: one per kind of value, bold or not, colour.
class Formats {
public:
    explicit Formats(lxw_workbook* book) : book_(book) {}

    // Returns a cached format, or nullptr for a cell that needs none. Colour 0 stands for "no
    // colour". The workbook owns the formats, so the pointers are valid only until it is closed.
    lxw_format* get(XlsxCell::Kind kind, bool bold, uint32_t color = 0) {
        const char* number = numberFormat(kind);
        if (!number && !bold && color == 0) return nullptr;
        // Kinds without a number format share the key -1, so bold text and a bold integer use the
        // same format.
        const auto key = std::make_tuple(number ? int(kind) : -1, bold, color);
        auto it = formats_.find(key);
        if (it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(book_);
        if (number) format_set_num_format(f, number);
        if (bold) format_set_bold(f);
        if (color != 0) format_set_font_color(f, color);
        formats_.emplace(key, f);
        return f;
    }

private:
    lxw_workbook* book_;
    std::map<std::tuple<int, bool, uint32_t>, lxw_format*> formats_;
};

}  // namespace

// ---- rows ----

XlsxRow& XlsxRow::add(XlsxCell cell) {
    // The row is looked up by index each time, since adding rows can move the vector's storage. An
    // XlsxRow can therefore still be filled after later rows were started.
    sheet_->rows_[size_t(row_)].cells.push_back(std::move(cell));
    return *this;
}

XlsxRow& XlsxRow::text(const QString& value) {
    XlsxCell c;
    c.kind = XlsxCell::Kind::text;
    // The library refuses longer strings with an error, which would make the whole save fail;
    // cutting here keeps the rest of the book.
    c.text = cut(value, kMaxCellChars);
    return add(std::move(c));
}

namespace {
XlsxCell numberCell(XlsxCell::Kind kind, double value) {
    XlsxCell c;
    // The returned cell is empty rather than left out, so the cells after it stay in their
    // columns.
    if (!std::isfinite(value)) return c;  // Excel has no such number
    c.kind = kind;
    c.number = value;
    return c;
}
}  // namespace

// Through double, integers are exact up to 2^53; larger ones may be rounded.
XlsxRow& XlsxRow::integer(int64_t value) { return add(numberCell(XlsxCell::Kind::integer, double(value))); }
XlsxRow& XlsxRow::number(double value) { return add(numberCell(XlsxCell::Kind::number, value)); }
XlsxRow& XlsxRow::yen(int64_t value) { return add(numberCell(XlsxCell::Kind::yen, double(value))); }
XlsxRow& XlsxRow::manDays(double value) { return add(numberCell(XlsxCell::Kind::manDays, value)); }
// Excel counts time in days: 90 minutes is stored as 0.0625 and "[h]:mm" shows it as 1:30. The
// brackets let hours run past 24.
XlsxRow& XlsxRow::minutes(int64_t value) { return add(numberCell(XlsxCell::Kind::minutes, double(value) / 1440.0)); }

// An invalid date still takes up its column as an empty cell.
XlsxRow& XlsxRow::date(const QDate& value) {
    if (!value.isValid()) return empty();
    if (!inExcelRange(value)) return text(value.toString(QStringLiteral("yyyy/MM/dd")));
    XlsxCell c;
    c.kind = XlsxCell::Kind::date;
    c.date = value;
    return add(std::move(c));
}

// Follows the same rules as date(). Seconds are kept in the stored value, though the cell's format
// doesn't show them.
XlsxRow& XlsxRow::dateTime(const QDateTime& value) {
    if (!value.isValid()) return empty();
    if (!inExcelRange(value.date())) return text(value.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    XlsxCell c;
    c.kind = XlsxCell::Kind::dateTime;
    c.dateTime = value;
    return add(std::move(c));
}

XlsxRow& XlsxRow::empty() { return add(XlsxCell{}); }

// Marks the whole row, so cells added before or after this call are both bold when saved.
XlsxRow& XlsxRow::bold() {
    sheet_->rows_[size_t(row_)].bold = true;
    return *this;
}

// ---- sheets ----

void XlsxSheet::header(const QStringList& titles) {
    XlsxRow r = row();
    r.bold();
    for (const QString& t : titles) r.text(t);
    // Only one header row is remembered. A second call moves the freezing, the print repeat and
    // the header colours to the newer row.
    headerRow_ = r.index();
}

// The mask drops an alpha byte: 0xFFCC0000 becomes 0xCC0000. If a column is given twice, the later
// colour wins.
void XlsxSheet::setHeaderColor(int column, uint32_t rgb) { headerColors_.emplace_back(column, rgb & 0xFFFFFF); }

XlsxRow XlsxSheet::row() {
    rows_.emplace_back();
    return XlsxRow(*this, int(rows_.size()) - 1);
}

void XlsxSheet::setColumnWidth(int column, double width) { fixedWidths_.emplace_back(column, width); }

// Measures each column by its longest shown cell, then lets widths set by hand replace the result.
// A bold title of four kanji counts 8 + 1, and with 2 for padding the column becomes 11 wide.
std::vector<double> XlsxSheet::columnWidths() const {
    std::vector<int> longest;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        // Rows may differ in length, so the list grows to the longest row seen so far.
        if (longest.size() < row.cells.size()) longest.resize(row.cells.size(), 0);
        for (size_t c = 0; c < row.cells.size(); ++c) {
            // Bold characters take a little more room.
            const int extra = row.bold && row.cells[c].kind != XlsxCell::Kind::empty ? 1 : 0;
            longest[c] = std::max(longest[c], shownWidth(row.cells[c]) + extra);
        }
    }
    std::vector<double> widths;
    for (int w : longest) widths.push_back(std::clamp(double(w) + 2, kMinColumnWidth, kMaxColumnWidth));
    for (const auto& [column, width] : fixedWidths_) {
        // A negative column would turn into a huge index once cast to size_t.
        if (column < 0) continue;
        // Columns skipped on the way get a width of 8. Setting column 5 on a sheet with three
        // columns gives 3 and 4 that width.
        if (size_t(column) >= widths.size()) widths.resize(size_t(column) + 1, kMinColumnWidth + 4);
        widths[size_t(column)] = width;
    }
    return widths;
}

// ---- the book ----

int XlsxBook::textWidth(const QString& text) {
    int best = 0;
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is one character on screen. A lone surrogate is passed on as it is and
        // counts as 1.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c == U'\n') {
            best = std::max(best, width);
            width = 0;
            continue;
        }
        width += isFullWidth(c) ? 2 : 1;
    }
    return std::max(best, width);
}

// Makes a name Excel accepts and that differs from the taken ones without regard to case: with
// "Data" taken, "data" becomes "data (2)".
QString XlsxBook::safeSheetName(const QString& name, const QStringList& taken) {
    QString base = name;
    for (QChar& c : base) {
        switch (c.unicode()) {
        case u'[':
        case u']':
        case u':':
        case u'*':
        case u'?':
        case u'/':
        case u'\\': c = QLatin1Char('_'); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('_');
            break;
        }
    }
    base = cut(base, kMaxSheetNameChars);
    // Excel allows no apostrophe at either end of a sheet name. This comes after the cut, which
    // can bring one to the end.
    if (base.startsWith(QLatin1Char('\''))) base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\''))) base[base.size() - 1] = QLatin1Char('_');
    if (base.trimmed().isEmpty()) base = QStringLiteral("Sheet");
    // Excel keeps "History" for itself.
    auto used = [&taken](const QString& candidate) {
        if (candidate.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0) return true;
        return std::any_of(taken.begin(), taken.end(),
                           [&](const QString& t) { return t.compare(candidate, Qt::CaseInsensitive) == 0; });
    };
    if (!used(base)) return base;
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // The base is shortened to make room for the suffix: 31 characters with " (2)" keep 27, so
        // the result is again 31.
        QString candidate = cut(base, kMaxSheetNameChars - suffix.size());
        if (candidate.endsWith(QLatin1Char('\''))) candidate[candidate.size() - 1] = QLatin1Char('_');
        candidate += suffix;
        if (!used(candidate)) return candidate;
    }
}

// The sheet's name can differ from the one asked for, so a caller that refers to it later should
// read name().
XlsxSheet& XlsxBook::addSheet(const QString& name) {
    QStringList taken;
    for (const XlsxSheet& s : sheets_) taken << s.name();
    sheets_.push_back(XlsxSheet(safeSheetName(name, taken)));
    return sheets_.back();
}

void XlsxBook::save(const QString& path) const {
    const QString failure = QStringLiteral("Excelファイルを作成できませんでした: %1（%2）");
    // The library writes a whole file by name: it writes into a private
    // folder first, and the finished file is then put in place like every
    // other output.
    QTemporaryDir stage;
    if (!stage.isValid()) throw FileSystemError(failure.arg(path, QStringLiteral("一時フォルダを作成できません")));
    const QByteArray staged = QFile::encodeName(stage.filePath(QStringLiteral("book.xlsx")));
    QByteArray tmpdir = QFile::encodeName(stage.path());
    lxw_workbook_options options{};
    options.tmpdir = tmpdir.data();

    // Declared after the folder and its path, so it is destroyed before them: closing during an
    // exception still finds the folder in place.
    WorkbookHandle handle;
    handle.book = workbook_new_opt(staged.constData(), &options);
    if (!handle.book) throw Error(failure.arg(path, errorText(LXW_ERROR_MEMORY_MALLOC_FAILED)));
    Formats formats(handle.book);
    // Throwing here ends the save; the handle then closes the book and the temporary folder is
    // removed.
    auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR) throw Error(failure.arg(path, errorText(e)));
    };

    for (const XlsxSheet& sheet : sheets_) {
        lxw_worksheet* ws = workbook_add_worksheet(handle.book, sheet.name().toUtf8().constData());
        if (!ws) throw Error(failure.arg(path, QStringLiteral("シート名を使えません: ") + sheet.name()));
        const auto& rows = sheet.rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            const XlsxSheet::Row& row = rows[r];
            // A negative headerRow() means there is no header, and then no row matches.
            const bool isHeader = int(r) == sheet.headerRow();
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const XlsxCell& cell = row.cells[c];
                uint32_t color = 0;
                if (isHeader)
                    for (const auto& [column, rgb] : sheet.headerColors())
                        if (size_t(column) == c) color = rgb;
                lxw_format* format = formats.get(cell.kind, row.bold, color);
                const auto rr = lxw_row_t(r);
                const auto cc = lxw_col_t(c);
                // Must come before any write, because the casts narrow the values: column 65536
                // would wrap to 0 in the library's 16-bit type and overwrite the first column.
                if (r >= LXW_ROW_MAX || c >= LXW_COL_MAX) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
                switch (cell.kind) {
                case XlsxCell::Kind::empty:
                    // An empty cell is written only to carry a format, such as in a bold row;
                    // otherwise it is left out of the file.
                    if (format) check(worksheet_write_blank(ws, rr, cc, format));
                    break;
                case XlsxCell::Kind::text:
                    check(worksheet_write_string(ws, rr, cc, cell.text.toUtf8().constData(), format));
                    break;
                case XlsxCell::Kind::date: {
                    lxw_datetime d{cell.date.year(), cell.date.month(), cell.date.day(), 0, 0, 0};
                    check(worksheet_write_datetime(ws, rr, cc, &d, format));
                    break;
                }
                case XlsxCell::Kind::dateTime: {
                    const QDate day = cell.dateTime.date();
                    const QTime time = cell.dateTime.time();
                    lxw_datetime d{day.year(),  day.month(),   day.day(),
                                   time.hour(), time.minute(), double(time.second())};
                    check(worksheet_write_datetime(ws, rr, cc, &d, format));
                    break;
                }
                // Covers every numeric kind. The value goes out as a plain number, and the format
                // alone makes it yen, man-days or hours.
                default: check(worksheet_write_number(ws, rr, cc, cell.number, format)); break;
                }
            }
        }
        const std::vector<double> widths = sheet.columnWidths();
        // Widths set by hand may lie beyond Excel's last column; these are ignored instead of
        // failing the save.
        for (size_t c = 0; c < widths.size() && c < LXW_COL_MAX; ++c)
            check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr));
        if (sheet.headerRow() >= 0) {
            // The split lies below the header, so with a header at row 2, rows 0 to 2 stay in view
            // and are also repeated on each printed page.
            worksheet_freeze_panes(ws, lxw_row_t(sheet.headerRow() + 1), 0);
            check(worksheet_repeat_rows(ws, 0, lxw_row_t(sheet.headerRow())));
        }
        worksheet_set_paper(ws, 9);  // A4
        if (sheet.orientation() == XlsxSheet::Orientation::landscape)
            worksheet_set_landscape(ws);
        else
            worksheet_set_portrait(ws);
        worksheet_fit_to_pages(ws, 1, 0);  // one page wide, as many pages down as needed
    }
    // The library writes the file only on closing, so this must come before reading it back, and
    // disk errors show up here.
    check(handle.close());

    QFile file(QFile::decodeName(staged));
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(failure.arg(path, QStringLiteral("一時ファイルを読めません")));
    const QByteArray bytes = file.readAll();
    file.close();
    writeFileAtomically(
        path, [&](ByteSink& sink) { sink.write(bytes.constData(), size_t(bytes.size())); }, FileAccess::shared);
}

}  // namespace saku

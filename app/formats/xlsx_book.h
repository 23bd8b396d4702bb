#pragma once

// Excel workbooks (.xlsx): named sheets of typed cells, a bold header row
// that stays in view and is printed on every page, columns as wide as their
// content, A4 pages one page wide. The cells are kept here and the file is
// made only by save(), so a sheet can be filled in any order.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <vector>

namespace saku {

class XlsxSheet;

// One cell's value and how Excel shows it.
struct XlsxCell {
    enum class Kind {
        empty,
        text,      // as written, never read as a formula or a number
        integer,   // General
        number,    // General
        yen,       // "#,##0"
        manDays,   // "0.00"
        minutes,   // a duration shown as "[h]:mm" (the value is days: minutes / 1440)
        date,      // a date serial shown as "yyyy/mm/dd"
        dateTime,  // a date and time serial shown as "yyyy/mm/dd hh:mm"
    };
    Kind kind = Kind::empty;
    QString text;
    double number = 0;   // the value of every kind but text and empty
    QDate date;          // date
    QDateTime dateTime;  // dateTime (its wall-clock time, as given)
};

// Appends cells to one row of a sheet, left to right.
class XlsxRow {
public:
    XlsxRow& text(const QString& value);
    XlsxRow& integer(int64_t value);
    XlsxRow& number(double value);
    XlsxRow& yen(int64_t value);
    XlsxRow& manDays(double value);
    XlsxRow& minutes(int64_t value);
    // An invalid date or date-time gives an empty cell.
    XlsxRow& date(const QDate& value);
    XlsxRow& dateTime(const QDateTime& value);
    XlsxRow& empty();
    // The whole row in bold (a total line).
    XlsxRow& bold();

    int index() const { return row_; }

private:
    friend class XlsxSheet;
    XlsxRow(XlsxSheet& sheet, int row) : sheet_(&sheet), row_(row) {}
    XlsxRow& add(XlsxCell cell);
    XlsxSheet* sheet_;
    int row_;
};

class XlsxSheet {
public:
    enum class Orientation { portrait, landscape };

    // The name in the workbook, already made safe and unique.
    const QString& name() const { return name_; }

    // The header: a bold row of titles appended at the current end of the
    // sheet (row 1 on a new sheet). The rows above it and the header stay in
    // view when scrolling and are printed at the top of every page. Once per
    // sheet.
    void header(const QStringList& titles);
    // The header cell of `column` (from 0) in the colour 0xRRGGBB (days off
    // in a calendar header).
    void setHeaderColor(int column, uint32_t rgb);
    // A new row below the last one.
    XlsxRow row();
    // Printed in landscape instead of portrait (A4 either way, one page wide).
    void setOrientation(Orientation orientation) { orientation_ = orientation; }
    // A fixed width (in characters) for a column instead of the estimate.
    void setColumnWidth(int column, double width);

    // What was written, for the writer and for tests.
    struct Row {
        std::vector<XlsxCell> cells;
        bool bold = false;
    };
    const std::vector<Row>& rows() const { return rows_; }
    int headerRow() const { return headerRow_; }  // -1 without a header
    Orientation orientation() const { return orientation_; }
    // The width of each used column: a fixed one, else from the longest
    // shown value (a full-width character counts as two), 4…60.
    std::vector<double> columnWidths() const;
    const std::vector<std::pair<int, uint32_t>>& headerColors() const { return headerColors_; }

private:
    friend class XlsxBook;
    friend class XlsxRow;
    explicit XlsxSheet(QString name) : name_(std::move(name)) {}

    QString name_;
    std::vector<Row> rows_;
    int headerRow_ = -1;
    Orientation orientation_ = Orientation::portrait;
    std::vector<std::pair<int, uint32_t>> headerColors_;
    std::vector<std::pair<int, double>> fixedWidths_;
};

class XlsxBook {
public:
    XlsxBook() = default;
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    // A new sheet at the end. The name is made safe (see safeSheetName) and
    // unique in the book. The reference stays valid while the book lives.
    XlsxSheet& addSheet(const QString& name);
    const std::deque<XlsxSheet>& sheets() const { return sheets_; }

    // Writes the book to `path`: the file appears under its name only when
    // complete and replaces an existing one then; on failure nothing is left
    // under the name. A book without sheets gets one empty sheet. Throws
    // Error with a message naming the file.
    void save(const QString& path) const;

    // A sheet name Excel accepts: each of [ ] : * ? / \ and every control
    // character as "_", no apostrophe at either end, at most 31 characters
    // (a pair of surrogates is never split), "Sheet" for an empty name; when
    // `taken` already has it (letter case aside) or it is "History" (which
    // Excel keeps for itself), " (2)", " (3)", … is added, the name shortened
    // to keep within 31.
    static QString safeSheetName(const QString& name, const QStringList& taken);
    // Display width of a text in Excel's character units: two for a
    // full-width character, one for the others (of the longest line).
    static int textWidth(const QString& text);

private:
    std::deque<XlsxSheet> sheets_;
};

}  // namespace saku

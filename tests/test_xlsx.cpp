/*
 * Builds workbooks in memory, saves them into a temporary directory and checks them through
 * readXlsx, which describes the saved file as JSON. The small helpers pick sheets, cells and names
 * out of that JSON. Case tables drive most checks, and in several of them the order of the entries
 * matters, because rows and sheet names build up in one shared book.
 */
#include "formats/xlsx_book.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

using namespace saku;
using namespace saku::test;

namespace {

// An index past the end gives an empty object rather than a crash, so a missing sheet shows up as
// failed comparisons.
QJsonObject sheetOf(const QJsonObject& book, int index) {
    return book.value(QStringLiteral("sheets")).toArray().at(index).toObject();
}

// Row and column count from zero, so the header of a plain sheet is row 0. A position past the end
// comes back as undefined, which the cell test accepts as "no cell".
QJsonValue cellOf(const QJsonObject& sheet, int row, int column) {
    return sheet.value(QStringLiteral("rows")).toArray().at(row).toArray().at(column);
}

// Keeps the order of the sheets in the file, so comparing the list checks order as well as names.
QStringList sheetNames(const QJsonObject& book) {
    QStringList names;
    for (const QJsonValue& s : book.value(QStringLiteral("sheets")).toArray())
        names << s.toObject().value(QStringLiteral("name")).toString();
    return names;
}

}  // namespace

// Every kind of cell as another program reads it back: its type, value and
// number format. Texts come back exactly as written, never as a formula.
TEST(XlsxBook, CellsReadBackWithTheirTypesAndFormats) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("cells.xlsx"));
    XlsxBook book;
    XlsxSheet& sheet = book.addSheet(QStringLiteral("型"));
    sheet.header({QStringLiteral("種類"), QStringLiteral("値")});

    // One cell to write and what must be read back. The write function adds exactly one cell,
    // which lands in column 1 because the case name already fills column 0.
    struct Case {
        const char* name;
        std::function<void(XlsxRow&)> write;
        const char* type;  // nullptr: no cell at all
        // For a duration this is the count of minutes: 2970 is 49 hours 30 minutes, which the
        // [h]:mm format shows as 49:30 instead of wrapping at 24 hours.
        QJsonValue value;
        const char* format;
        const char* dataType;
    };
    // Holds the characters that XML needs escaped, both kinds of quote included. One case captures
    // it by reference, so it has to outlive the loop that runs the cases.
    const QString markup = QStringLiteral("<b>A&B</b> \"引用\" 'x'");
    const Case cases[] = {
        {"japanese text", [](XlsxRow& r) { r.text(QStringLiteral("山田 太郎（新）")); }, "text", "山田 太郎（新）",
         "General", "s"},
        {"markup-like text", [&](XlsxRow& r) { r.text(markup); }, "text", markup, "General", "s"},
        {"text like a formula", [](XlsxRow& r) { r.text(QStringLiteral("=SUM(A1:A2)")); }, "text", "=SUM(A1:A2)",
         "General", "s"},
        {"text like a number", [](XlsxRow& r) { r.text(QStringLiteral("0012")); }, "text", "0012", "General", "s"},
        {"text with lines", [](XlsxRow& r) { r.text(QStringLiteral("一行目\n二行目")); }, "text", "一行目\n二行目",
         "General", "s"},
        // Excel holds at most 32767 characters in a cell.
        {"text over the cell limit", [](XlsxRow& r) { r.text(QString(40000, QChar(u'あ'))); }, "text",
         QString(32767, QChar(u'あ')), "General", "s"},
        {"integer", [](XlsxRow& r) { r.integer(-42); }, "number", -42, "General", "n"},
        {"number", [](XlsxRow& r) { r.number(2.5); }, "number", 2.5, "General", "n"},
        {"yen", [](XlsxRow& r) { r.yen(1234567); }, "number", 1234567, "#,##0", "n"},
        {"man-days", [](XlsxRow& r) { r.manDays(1.75); }, "number", 1.75, "0.00", "n"},
        {"minutes", [](XlsxRow& r) { r.minutes(2970); }, "duration", 2970, "[h]:mm", "d"},
        {"date", [](XlsxRow& r) { r.date(QDate(2024, 2, 29)); }, "date", "2024-02-29T00:00:00", "yyyy/mm/dd", "d"},
        {"date and time", [](XlsxRow& r) { r.dateTime(QDateTime(QDate(2024, 5, 3), QTime(18, 5), Qt::UTC)); }, "date",
         "2024-05-03T18:05:00", "yyyy/mm/dd hh:mm", "d"},
        // Excel has no day before 1900: the date is written as its text.
        {"date before 1900", [](XlsxRow& r) { r.date(QDate(1899, 12, 31)); }, "text", "1899/12/31", "General", "s"},
        {"invalid date", [](XlsxRow& r) { r.date(QDate()); }, nullptr, {}, nullptr, nullptr},
        {"empty", [](XlsxRow& r) { r.empty(); }, nullptr, {}, nullptr, nullptr},
        {"not a number", [](XlsxRow& r) { r.number(std::nan("")); }, nullptr, {}, nullptr, nullptr},
    };
    // Case i goes to row i + 1, below the header. The reading loop further down relies on the same
    // order.
    for (const Case& c : cases) {
        XlsxRow row = sheet.row();
        row.text(QString::fromUtf8(c.name));
        c.write(row);
    }
    // The yen cell is the one checked later, so bold has to reach past the first cell of the row
    // and combine with the yen number format.
    sheet.row().bold().text(QStringLiteral("合計")).yen(5);
    book.save(path);

    const QJsonObject s = sheetOf(readXlsx(path), 0);
    EXPECT_EQ(s.value(QStringLiteral("name")).toString(), QStringLiteral("型"));
    const QJsonObject head = cellOf(s, 0, 1).toObject();
    EXPECT_EQ(head.value(QStringLiteral("value")).toString(), QStringLiteral("値"));
    EXPECT_TRUE(head.value(QStringLiteral("bold")).toBool());
    // Starts below the header and moves on once per case, so after the loop it points at the total
    // row.
    int row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name proves that the row belongs to this case. A mismatch ends the test, since the
        // comparisons after it would be looking at the wrong row.
        ASSERT_EQ(cellOf(s, row, 0).toObject().value(QStringLiteral("value")).toString(), QString::fromUtf8(c.name));
        // The bold of the header must not spill over into ordinary rows.
        EXPECT_FALSE(cellOf(s, row, 0).toObject().value(QStringLiteral("bold")).toBool());
        const QJsonValue cell = cellOf(s, row, 1);
        // Nothing may be stored for these cases: the reader gives null for a gap, or undefined
        // when the row ends before column 1. The message prints whatever cell was found instead.
        if (!c.type) {
            EXPECT_TRUE(cell.isNull() || cell.isUndefined()) << QJsonDocument(cell.toObject()).toJson().toStdString();
        } else {
            const QJsonObject o = cell.toObject();
            EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QString::fromUtf8(c.type));
            EXPECT_EQ(o.value(QStringLiteral("value")), c.value);
            EXPECT_EQ(o.value(QStringLiteral("format")).toString(), QString::fromUtf8(c.format));
            EXPECT_EQ(o.value(QStringLiteral("dataType")).toString(), QString::fromUtf8(c.dataType));
        }
        ++row;
    }
    const QJsonObject total = cellOf(s, row, 1).toObject();
    EXPECT_TRUE(total.value(QStringLiteral("bold")).toBool());
    EXPECT_EQ(total.value(QStringLiteral("format")).toString(), QStringLiteral("#,##0"));
}

// The header stays in view and is printed on every A4 page; each sheet is one
// page wide, in its own orientation. A header below a title line keeps both.
TEST(XlsxBook, FrozenHeaderAndPrintSetUp) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("print.xlsx"));
    XlsxBook book;
    XlsxSheet& portrait = book.addSheet(QStringLiteral("縦"));
    portrait.header({QStringLiteral("日付"), QStringLiteral("金額")});
    portrait.row().date(QDate(2024, 5, 1)).yen(100);
    XlsxSheet& landscape = book.addSheet(QStringLiteral("横"));
    landscape.setOrientation(XlsxSheet::Orientation::landscape);
    // This title takes the first row, so the header lands on the second. The frozen area therefore
    // ends above A3, and rows 1 to 2 repeat in print.
    landscape.row().text(QStringLiteral("2024年5月　出面表"));
    landscape.header({QStringLiteral("氏名"), QStringLiteral("1")});
    // Column 1 is the second header cell, the one with the text "1". Its neighbour in column 0 is
    // checked below to keep its own colour.
    landscape.setHeaderColor(1, 0xC62828);
    landscape.row().text(QStringLiteral("山田")).manDays(1);
    // Without a header there is nothing to freeze or repeat, but the page set-up still applies.
    XlsxSheet& plain = book.addSheet(QStringLiteral("見出しなし"));
    plain.row().text(QStringLiteral("x"));
    book.save(path);

    const QJsonObject read = readXlsx(path);
    struct Expected {
        const char* freeze;  // nullptr: none
        const char* orientation;
        const char* titleRows;  // nullptr: none
    };
    const Expected expected[] = {
        {"A2", "portrait", "$1:$1"}, {"A3", "landscape", "$1:$2"}, {nullptr, "portrait", nullptr}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject s = sheetOf(read, i);
        const Expected& e = expected[i];
        // A missing entry reads as an empty string, which equals QString(), so "none" and "absent"
        // compare alike.
        EXPECT_EQ(s.value(QStringLiteral("freeze")).toString(), e.freeze ? QString::fromUtf8(e.freeze) : QString());
        EXPECT_EQ(s.value(QStringLiteral("orientation")).toString(), QString::fromUtf8(e.orientation));
        EXPECT_EQ(s.value(QStringLiteral("paper")).toInt(), 9);
        EXPECT_TRUE(s.value(QStringLiteral("fitToPage")).toBool());
        EXPECT_EQ(s.value(QStringLiteral("fitToWidth")).toInt(), 1);
        // Zero leaves the height free: the sheet is squeezed to one page across but may run over
        // as many pages down as it needs.
        EXPECT_EQ(s.value(QStringLiteral("fitToHeight")).toInt(), 0);
        const QString titles = s.value(QStringLiteral("titleRows")).toString();
        EXPECT_EQ(titles, e.titleRows ? QString::fromUtf8(e.titleRows) : QString());
    }
    const QJsonObject marked = cellOf(sheetOf(read, 1), 1, 1).toObject();
    // Only the end is compared, so a leading alpha pair, as in FFC62828, does not matter.
    EXPECT_TRUE(marked.value(QStringLiteral("color")).toString().endsWith(QStringLiteral("C62828")));
    EXPECT_FALSE(cellOf(sheetOf(read, 1), 1, 0)
                     .toObject()
                     .value(QStringLiteral("color"))
                     .toString()
                     .endsWith(QStringLiteral("C62828")));
}

// Forbidden characters become underscores, names are cut to 31 UTF-16 units, and a name already
// taken gets a number. All cases go into one book, so each result depends on the names before it:
// "Sheet" and "sHEET (2)" are taken, so the empty name becomes "Sheet (3)" and the blank one
// "Sheet (4)".
TEST(XlsxBook, SheetNamesAreMadeSafeAndUnique) {
    // Used twice: the first is cut to 31 characters, the second to 27 so that the four characters
    // of " (2)" still fit within 31.
    const QString longName = QString(40, QLatin1Char('x'));
    // The text is 32 units long. A cut at 31 would leave half of the pair, so the whole emoji goes
    // and 30 letters remain.
    const QString emoji = QString(30, QLatin1Char('a')) + QString::fromUtf8("😀");  // a pair at the 31st unit
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("a[b]c:d*e?f/g\\h"), QStringLiteral("a_b_c_d_e_f_g_h")},
        {QStringLiteral("現場"), QStringLiteral("現場")},
        {QStringLiteral("現場"), QStringLiteral("現場 (2)")},
        {QStringLiteral("現場"), QStringLiteral("現場 (3)")},
        {QStringLiteral("Sheet"), QStringLiteral("Sheet")},
        {QStringLiteral("sHEET"), QStringLiteral("sHEET (2)")},  // Excel ignores letter case
        {QString(), QStringLiteral("Sheet (3)")},
        {QStringLiteral("  "), QStringLiteral("Sheet (4)")},
        {QStringLiteral("'引用'"), QStringLiteral("_引用_")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QStringLiteral("history"), QStringLiteral("history (2)")},
        {longName, QString(31, QLatin1Char('x'))},
        {longName, QString(27, QLatin1Char('x')) + QStringLiteral(" (2)")},
        {emoji, QString(30, QLatin1Char('a'))},
    };
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("names.xlsx"));
    XlsxBook book;
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The final name is known as soon as the sheet is added; the file is compared with the
        // same list afterwards.
        EXPECT_EQ(book.addSheet(c.name).name(), c.expected);
        expected << c.expected;
    }
    book.save(path);
    EXPECT_EQ(sheetNames(readXlsx(path)), expected);

    // A book without sheets still opens, with one empty sheet.
    const QString empty = tmp.filePath(QStringLiteral("empty.xlsx"));
    XlsxBook().save(empty);
    EXPECT_EQ(sheetNames(readXlsx(empty)).size(), 1);
}

// Width counts half-width columns: a full-width character takes two, a half-width one takes one.
// For text with line breaks the widest line decides, so "ab" over three kanji gives 6.
TEST(XlsxBook, ColumnWidthsFitTheContent) {
    const struct {
        QString text;
        int width;
    } texts[] = {
        {QStringLiteral("abc"), 3},
        {QStringLiteral("山田"), 4},
        {QStringLiteral("ｱｲｳ"), 3},         // half-width katakana
        {QStringLiteral("Ａ１"), 4},        // full-width letters
        {QStringLiteral("ab\n日本語"), 6},  // the longest line
        {QString::fromUtf8("𠮷"), 2},       // outside the basic plane
        {QString(), 0},
    };
    for (const auto& t : texts) EXPECT_EQ(XlsxBook::textWidth(t.text), t.width) << t.text.toStdString();

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("widths.xlsx"));
    XlsxBook book;
    XlsxSheet& sheet = book.addSheet(QStringLiteral("幅"));
    sheet.header({QStringLiteral("氏名"), QStringLiteral("name"), QStringLiteral("金額"), QStringLiteral("日付"),
                  QStringLiteral("備考"), QStringLiteral("固定")});
    // Each column takes its widest cell plus a margin of 2: twelve letters give 14, "123,456,789"
    // gives 11 + 2 = 13, and a date of ten characters gives 12.
    sheet.row()
        .text(QStringLiteral("山田山田山田山田"))
        .text(QStringLiteral("yamadayamada"))
        .yen(123456789)
        .date(QDate(2024, 5, 1))
        .text(QString(500, QLatin1Char('x')))
        .text(QStringLiteral("x"));
    // A width set by hand replaces the computed one, which would be far smaller for this short
    // content.
    sheet.setColumnWidth(5, 25);
    const std::vector<double> widths = sheet.columnWidths();
    // Has to stop the test on a mismatch, because the lines below index the vector directly.
    ASSERT_EQ(widths.size(), 6u);
    EXPECT_EQ(widths[0], 18);  // eight full-width characters + margin
    EXPECT_EQ(widths[1], 14);
    EXPECT_EQ(widths[2], 13);  // "123,456,789"
    EXPECT_EQ(widths[3], 12);
    EXPECT_EQ(widths[4], 60);  // capped
    EXPECT_EQ(widths[5], 25);
    book.save(path);
    const QJsonObject read = readXlsx(path);
    const QJsonObject fileWidths = sheetOf(read, 0).value(QStringLiteral("widths")).toObject();
    const char* letters[] = {"A", "B", "C", "D", "E", "F"};
    // The file is allowed to differ by up to one unit from the computed width, so this checks that
    // the widths arrive in the right columns, not their exact stored form.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(fileWidths.value(QString::fromUtf8(letters[i])).toDouble(), widths[size_t(i)], 1.0) << letters[i];
}

// A book that cannot be written says why in Japanese, names the file and
// leaves nothing under its name (an older file stays as it was).
TEST(XlsxBook, FailedWriteLeavesNoFile) {
    QTemporaryDir tmp;
    // A plain file used as a parent folder below, so that creating anything under it must fail.
    writeFile(tmp.filePath(QStringLiteral("a-file")), "x");
    QDir().mkpath(tmp.filePath(QStringLiteral("ro")));
    // Declared after tmp, so it is destroyed before the directory that contains it is removed.
    SmallFileSystem readOnly(tmp.filePath(QStringLiteral("ro")), 1 << 20, true);
    // The same book goes through every failed save and is finally saved for real, so a failure
    // must leave it usable.
    XlsxBook book;
    book.addSheet(QStringLiteral("台帳")).row().text(QStringLiteral("内容"));
    const struct {
        const char* name;
        QString path;
        bool needsMount;
    } cases[] = {
        {"missing folder", tmp.filePath(QStringLiteral("no-such-folder/台帳.xlsx")), false},
        {"folder is a file", tmp.filePath(QStringLiteral("a-file/台帳.xlsx")), false},
        {"read-only folder", tmp.filePath(QStringLiteral("ro/台帳.xlsx")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsMount && !readOnly.mounted()) continue;  // may not mount here
        try {
            book.save(c.path);
            // Does not end the test, so the checks for leftover files still run.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(c.path)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("できませんでした"))) << e.message().toStdString();
        }
        EXPECT_FALSE(QFile::exists(c.path));
        // The temporary file beside the target has to be gone too, not just the target itself.
        EXPECT_FALSE(QFile::exists(c.path + QStringLiteral(".tmp")));
    }

    // A failure at the last step keeps the file that was there.
    const QString existing = tmp.filePath(QStringLiteral("台帳.xlsx"));
    writeFile(existing, "older file");
    // The hook is called with the name of each stage and throws only at "rename", so the earlier
    // stages run normally.
    setFileFaultHook([](const char* stage) {
        if (QByteArray(stage) == "rename") throw FileSystemError(QStringLiteral("書き込めませんでした"));
    });
    EXPECT_THROW(book.save(existing), Error);
    // Must be cleared before the last save, which would otherwise fail as well, and so that the
    // hook does not stay active for later tests.
    setFileFaultHook({});
    EXPECT_EQ(readFile(existing), QByteArray("older file"));
    EXPECT_FALSE(QFile::exists(existing + QStringLiteral(".tmp")));
    // With the hook gone, the same call replaces the older file.
    book.save(existing);
    EXPECT_EQ(sheetNames(readXlsx(existing)), QStringList{QStringLiteral("台帳")});
}

/*
 * Checks ledger, photo archive, report PDF and site bundle output by building reports in a
 * temporary store, writing real files and reading them back with independent tools: Python's csv
 * and zipfile modules, unzip and pdftotext. One fixture calls the exporters directly on a store in
 * memory, the other saves a small data directory and runs the command line on it. Expected values
 * are worked out by hand from the minutes and rates of the test reports, so a change in rounding,
 * column order or naming shows up here. The last tests compare the data folder before and after
 * refused writes. Python 3, unzip and pdftotext have to be installed for the tests to pass.
 */
#include "formats/exporter.h"
#include "formats/json.h"
#include "formats/ledger.h"
#include "formats/pdf_service.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

using namespace saku;
using namespace saku::test;

namespace {

// A function: the local time is computed after main() has set the time zone.
DateTime kNow() { return DateTime::local(2024, 5, 20, 9, 0); }
// Output names carry only the first eight characters of a report's id, here 3f2a9c1e.
const QString kReportId = QStringLiteral("3f2a9c1e-7b4d-4e21-9a0b-5c6d7e8f9012");

// The rows of a CSV file as Python's csv module reads them.
QJsonArray readWithPython(const QString& path) {
    // "utf-8-sig" strips the byte order mark, which would otherwise stick to the first header
    // cell, and newline='' keeps line breaks inside quoted cells as they were written. The rows
    // come back as pure ASCII JSON, so the encoding of Python's standard output doesn't matter.
    const QByteArray json = runPython(QStringLiteral("import csv, json, sys\n"
                                                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                                     "    rows = list(csv.reader(f))\n"
                                                     "print(json.dumps(rows, ensure_ascii=True))\n"),
                                      {path});
    // Output that isn't a JSON array becomes an empty array here, so callers assert the number of
    // rows before they look into them.
    return QJsonDocument::fromJson(json).array();
}

// An index past the end gives an empty list, not a crash, because QJsonArray::at() then returns an
// undefined value.
QStringList row(const QJsonArray& rows, int index) {
    QStringList out;
    for (const QJsonValue& v : rows.at(index).toArray()) out << v.toString();
    return out;
}

// The rows of an .xlsx file's first sheet as the CSV shows their values:
// dates and times as "yyyy/MM/dd" and "yyyy/MM/dd HH:mm", man-days with two
// decimals, yen as whole numbers, an empty cell as "". `formats` gets each
// cell's type and number format ("date yyyy/mm/dd", "number 0.00", "text
// General", "empty").
std::vector<QStringList> xlsxAsCsv(const QString& path, std::vector<QStringList>* formats = nullptr) {
    std::vector<QStringList> rows;
    // Only the first sheet is read; the ledger test checks its name separately.
    const QJsonObject sheet = readXlsx(path).value("sheets").toArray().at(0).toObject();
    for (const QJsonValue& r : sheet.value("rows").toArray()) {
        QStringList texts, kinds;
        for (const QJsonValue& c : r.toArray()) {
            const QJsonObject cell = c.toObject();
            const QString type = cell.value("type").toString();
            const QString format = cell.value("format").toString();
            QString text;
            // A null cell leaves the text as a null QString, which compares equal to the "" read
            // from the CSV.
            if (c.isNull()) {
                kinds << "empty";
            } else {
                kinds << type + " " + format;
                // The number format decides the text, as it would in a spreadsheet program: a date
                // shows its time only if the format has "hh", and a number gets two decimals only
                // under "0.00". Other numbers are truncated to whole ones, so a yen amount stored
                // as 17812.5 would read 17812 and fail against the CSV's 17813.
                if (type == "date")
                    text = QDateTime::fromString(cell.value("value").toString(), Qt::ISODate)
                               .toString(format.contains("hh") ? "yyyy/MM/dd HH:mm" : "yyyy/MM/dd");
                else if (type == "number" && format == "0.00")
                    text = QString::number(cell.value("value").toDouble(), 'f', 2);
                else if (type == "number")
                    text = QString::number(qint64(cell.value("value").toDouble()));
                else
                    text = cell.value("value").toString();
            }
            texts << text;
        }
        rows.push_back(texts);
        // Kinds are appended, one list per row, so the caller has to pass an empty vector for the
        // row indexes of both results to match.
        if (formats) formats->push_back(kinds);
    }
    return rows;
}

// Entry names (decoded as Python's zipfile does, honouring the UTF-8 flag),
// whether each carries the flag, and a digest of each entry's bytes.
QJsonArray zipEntries(const QString& path) {
    // Bit 0x800 of an entry's flags says that its name is UTF-8; without it zipfile decodes the
    // name as a legacy code page and Japanese names come out garbled. infolist() keeps the order
    // of the archive's directory, which lets tests compare entries by position.
    const QByteArray json =
        runPython(QStringLiteral("import hashlib, json, sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                 "    print(json.dumps([[i.filename, bool(i.flag_bits & 0x800),\n"
                                 "        hashlib.sha256(z.read(i)).hexdigest()] for i in z.infolist()]))\n"),
                  {path});
    return QJsonDocument::fromJson(json).array();
}

// Lower-case hex, the same form as Python's hexdigest(), so the two can be compared as strings.
QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The order is part of the format: tests address cells by position, for example 8 for the man-days
// of the company's own companions and 12 for the company's own labour cost.
const QStringList kHeader = {"日付",       "社員",     "現場",       "作業内容",     "人工",
                             "人工代",     "受信日時", "本人人工",   "自社同行人工", "応援人工",
                             "その他人工", "総人工",   "自社人工代", "応援人工代",   "合計人工代"};

class ExporterTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the store is gone before the temporary directory
    // is deleted.
    QTemporaryDir tmp;
    FixedNow now{kNow()};
    Store store;

    // The data folder is a subfolder of tmp, which leaves room beside it for outputs and for files
    // that lie outside the managed data.
    void SetUp() override { store.load(tmp.filePath(QStringLiteral("data"))); }

    Photo photo(const QString& reportId, const QString& photoId, const QString& fileName, const QByteArray& bytes) {
        Photo p;
        p.id = photoId;
        p.path = QStringLiteral("photos/%1/%2").arg(reportId, fileName);
        // A null array means a photo that is recorded but has no file on disk. An empty array that
        // isn't null would still write a file, so tests for missing photos pass QByteArray().
        if (!bytes.isNull()) writeFile(store.root() + QLatin1Char('/') + p.path, bytes);
        return p;
    }

    // The hand-checked ledger: a linked report with two works and companions
    // of every kind, and an unrated report whose employee link is dangling.
    void fillLedger() {
        Data& d = store.data;
        // The registered names differ from those typed in the reports (山田太郎, 本社) on purpose: the
        // ledger has to show the registered name where the link resolves. The companion's e2 is
        // not registered at all.
        d.employees.push_back(EmployeeOf(QStringLiteral("e1"), QStringLiteral("山田 太郎（新）")));
        d.sites.push_back(SiteOf(QStringLiteral("s1"), QStringLiteral("本社ビル")));

        // 480 to 1020 less a break of 60 is 480 minutes, one man-day. The companions add 90/480 =
        // 0.1875, 240/480 = 0.5 and 30/480 = 0.0625, 1.75 in total. The external support has no
        // rate, so its cost can't be worked out.
        const Work w1 = WorkOf()
                            .site("本社", "s1")
                            .time(480, 1020, 60)
                            .content("say \"hi\"\nnext line")
                            .with({CompanionOf(CompanionType::employee).minutes(90).rate(15000).employee("e2"),
                                   CompanionOf(CompanionType::externalSupport).minutes(240),
                                   CompanionOf(CompanionType::other).minutes(30)});
        // 90 minutes are 0.1875 man-days, 2812.5 yen at the report's 15000. The support's 60
        // minutes are 0.125 man-days, 1500 yen at 12000. This work has no site id, so it drops out
        // of a ledger filtered by site.
        const Work w2 = WorkOf().site("倉庫").time(780, 870).content("片付け").with(
            CompanionOf(CompanionType::externalSupport).minutes(60).rate(12000));
        // The 42 seconds of the receipt time are there to show that the ledger gives hours and
        // minutes only.
        const Report r1 = ReportOf("r1")
                              .by("山田太郎")
                              .employee("e1")
                              .rate(15000)
                              .on(DateTime::local(2024, 5, 3))
                              .received(DateTime::local(2024, 5, 3, 18, 5, 42))
                              .with({w1, w2});
        // "ghost" matches no employee, so the ledger falls back to the name in the report. Without
        // a rate the worker's own cost stays empty, while the cost totals read 0.
        const Report r2 = ReportOf("r2")
                              .by("佐藤")
                              .employee("ghost")
                              .on(DateTime::local(2024, 5, 4))
                              .received(DateTime::local(2024, 5, 5, 7, 9))
                              .with(WorkOf().site("本社", "s1").time(540, 600));
        d.reports = {r1, r2};
    }
};

}  // namespace

TEST(ExporterSafe, ReplacesTheNineCharacters) {
    EXPECT_EQ(Exporter::safe(QStringLiteral("a\\b/c:d*e?f\"g<h>i|j")), QStringLiteral("a_b_c_d_e_f_g_h_i_j"));
    EXPECT_EQ(Exporter::safe(QStringLiteral("山田 太郎.-_（株）")), QStringLiteral("山田 太郎.-_（株）"));
    EXPECT_EQ(Exporter::safe(QString()), QString());
    // Control characters, NUL included, can be no part of a file name either.
    EXPECT_EQ(Exporter::safe(QStringLiteral("a") + QChar(0) + "b\tc\nd\x7f" + "e"), QStringLiteral("a_b_c_d_e"));
    // No file name holds more than 255 characters: a name of megabytes is cut
    // first, never in the middle of a surrogate pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 255 is the longest name that passes unchanged. The limit counts UTF-16 units: 253 letters
    // and an emoji (two units) just fit, while 254 letters and an emoji make 256, and the whole
    // emoji goes so that no half pair is left.
    EXPECT_EQ(Exporter::safe(QString(255, QLatin1Char('a'))), QString(255, QLatin1Char('a')));
    EXPECT_EQ(Exporter::safe(QString(4 * 1024 * 1024, QLatin1Char('/'))), QString(255, QLatin1Char('_')));
    EXPECT_EQ(Exporter::safe(QString(253, QLatin1Char('a')) + emoji), QString(253, QLatin1Char('a')) + emoji);
    EXPECT_EQ(Exporter::safe(QString(254, QLatin1Char('a')) + emoji), QString(254, QLatin1Char('a')));
}

// The stem is cut by UTF-8 bytes and the tail kept whole, so that stem and tail take at most 251
// bytes, four short of the usual limit of 255 for one name.
TEST(ExporterFileName, FitsTheFileSystemsLimitBeforeTheExtension) {
    struct Case {
        QString stem;
        QString tail;
        int bytes;  // UTF-8 bytes of the result
        QString ends;
    };
    const QString kanji300 = QString(300, QChar(0x5C71));         // 3 bytes each
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair, 4 bytes
    // For the 300 kanji the tail "_1.jpg" takes 6 of the 251 bytes, leaving 245; 81 characters of
    // 3 bytes fill 243, so the result has 249 and not 251. In the last case 247 bytes remain for
    // the stem: 243 letters and one emoji of 4 bytes fill them exactly, and the second emoji is
    // dropped.
    const Case cases[] = {
        {QStringLiteral("short"), QStringLiteral(".pdf"), 9, QStringLiteral("short.pdf")},
        // Room is left for the ".tmp" a file is first written under.
        {QString(300, QLatin1Char('a')), QStringLiteral(".pdf"), 251, QStringLiteral("a.pdf")},
        {kanji300, QStringLiteral("_1.jpg"), 249, QString(QChar(0x5C71)) + "_1.jpg"},
        {QString(243, QLatin1Char('a')) + emoji + emoji, QStringLiteral(".zip"), 251, QString(emoji) + ".zip"},
    };
    for (const Case& c : cases) {
        const QString name = Exporter::fileName(c.stem, c.tail);
        EXPECT_EQ(name.toUtf8().size(), c.bytes) << name.toStdString();
        EXPECT_TRUE(name.endsWith(c.ends)) << name.toStdString();
        EXPECT_FALSE(name.back().isHighSurrogate());
    }
}

// Hostile worker and site names still give usable, distinct names in the
// photo ZIP and in the bundle's folders.
TEST_F(ExporterTest, HostileNamesGiveSafeDistinctOutputNames) {
    // 300 characters of 3 bytes make 900 bytes, well over what one file name can hold.
    const Site site = SiteOf(QStringLiteral("s1"), QString(300, QChar(0x73FE)));
    store.data.sites.push_back(site);
    const QString worker = QStringLiteral("山") + QChar(0) + QStringLiteral("田\n") + QString(300, QLatin1Char('x'));
    std::vector<Report> reports;
    const DateTime day = DateTime::local(2024, 5, 3);
    // Both ids start with the same eight characters, and site, worker, day and photo id are equal
    // too, so the two entries would get the same name. Only the added "_2" tells them apart.
    for (const QString& id : {QStringLiteral("aaaaaaaa-1"), QStringLiteral("aaaaaaaa-2")}) {
        Work w = WorkOf().site(QString(300, QChar(0x73FE)), "s1").time(480, 1020, 60);
        w.photos = {photo(id, "p1", "p1.jpg", id.toUtf8())};
        reports.push_back(ReportOf(id).by(worker).on(day).received(day).with(w));
    }
    // allReports() returns pointers to reports, so the list goes into the store first and must not
    // change while those pointers are in use.
    store.data.reports = reports;

    const QString zip = tmp.filePath(QStringLiteral("photos.zip"));
    Exporter::writePhotoZip(zip, store, allReports(store.data));
    const QJsonArray entries = zipEntries(zip);
    ASSERT_EQ(entries.size(), 2);
    QSet<QString> names;
    for (const QJsonValue& e : entries) {
        const QString name = e.toArray().at(0).toString();
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_FALSE(name.contains(QChar(0)) || name.contains(QLatin1Char('\n')));
        // The cut has to take its bytes from the site and worker names in front: the report id,
        // photo id, number and extension at the end must survive, since they identify the photo.
        EXPECT_TRUE(name.endsWith(QStringLiteral("_aaaaaaaa_p1_1.jpg")) ||
                    name.endsWith(QStringLiteral("_aaaaaaaa_p1_1_2.jpg")))
            << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2);

    const QString folder = Exporter::bundle(DateTime::local(2024, 5, 1), tmp.filePath(QStringLiteral("out")), site,
                                            store, DateTime::local(2024, 5, 31));
    EXPECT_LE(QFileInfo(folder).fileName().toUtf8().size(), 255);
    EXPECT_EQ(QDir(folder + "/PDF").entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(folder + "/Photos").entryList(QDir::Files).size(), 2);
    // The same bundle again gets a new folder. The month and the "_2" must outlast the cut of the
    // long site name, or the second run would end up with the first folder's name.
    const QString again = Exporter::bundle(DateTime::local(2024, 5, 1), tmp.filePath(QStringLiteral("out")), site,
                                           store, DateTime::local(2024, 5, 31));
    EXPECT_TRUE(again.endsWith(QStringLiteral("_2024-05_2")));
    EXPECT_LE(QFileInfo(again).fileName().toUtf8().size(), 255);
}

// Names and texts of megabytes: the bundle finishes with names that fit,
// its PDF shows the texts cut, and its ledger keeps them whole.
TEST_F(ExporterTest, BundleOfHugeNamesAndTexts) {
    // Texts of 3M characters each, for the site, worker and content. Converting them whole for a
    // file name or laying them all out in the PDF would be very slow or fail.
    const qsizetype mb = 1024 * 1024;
    const QString siteName = QStringLiteral("巨大現場") + QString(3 * mb, QChar(0x73FE));
    const Site site = SiteOf(QStringLiteral("s1"), siteName);
    store.data.sites.push_back(site);
    // The two characters at the very end show whether the ledger was cut: the search for the whole
    // content below fails if even they are missing.
    const QString content = QString(3 * mb, QChar(u'工')) + QStringLiteral("末尾");
    Work w = WorkOf().site(siteName).siteId(QStringLiteral("s1")).time(480, 1020, 60).content(content);
    w.photos = {photo(kReportId, "p1", "p1.jpg", "photo")};
    const DateTime day = DateTime::local(2024, 5, 3);
    store.data.reports = {ReportOf(kReportId)
                              .by(QStringLiteral("作業者") + QString(3 * mb, QLatin1Char('x')))
                              .on(day)
                              .received(day)
                              .with(w)};

    const QString folder = Exporter::bundle(DateTime::local(2024, 5, 1), tmp.filePath(QStringLiteral("out")), site,
                                            store, DateTime::local(2024, 5, 31));
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("巨大現場")));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("_2024-05")));
    const QStringList pdfs = QDir(folder + "/PDF").entryList(QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_TRUE(pdfs[0].startsWith(QStringLiteral("20240503_作業者xxx")));
    EXPECT_LE(pdfs[0].toUtf8().size(), 255);
    // The content alone is about 9 MB in UTF-8, so a PDF under 2 MB fits only with texts cut
    // before they are drawn.
    EXPECT_LT(QFileInfo(folder + "/PDF/" + pdfs[0]).size(), 2 * mb);
    const QStringList photos = QDir(folder + "/Photos").entryList(QDir::Files);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_LE(photos[0].toUtf8().size(), 255);
    const QString ledger = QString::fromUtf8(readFile(folder + QStringLiteral("/CSV/日報台帳.csv")));
    EXPECT_TRUE(ledger.contains(content));
}

// Compares the ledger cell by cell with values worked out by hand, then checks the raw bytes for
// what a CSV reader hides: the byte order mark, the quoting and the line ends.
TEST_F(ExporterTest, LedgerReadsBackWithPythonsCsvModule) {
    fillLedger();
    const QString path = tmp.filePath(QStringLiteral("ledger.csv"));
    Exporter::writeCsv(path, store, allReports(store.data));
    const QJsonArray rows = readWithPython(path);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(row(rows, 0), kHeader);
    // Man-days are rounded for display only and halves go up: 0.1875 shows as 0.19 and 0.125 as
    // 0.13, yet the total of the second line is 0.3125, shown as 0.31, not 0.19 + 0.13 = 0.32. Yen
    // round the same way: 15000 + 0.1875 * 15000 = 17812.5 gives 17813. One companion without a
    // rate turns both the support cost and the grand total into 単価未設定, since a number there would
    // look complete.
    const QStringList expected[] = {
        {"2024/05/03", "山田 太郎（新）", "本社ビル", "say \"hi\"\nnext line", "1.00", "15000", "2024/05/03 18:05",
         "1.00", "0.19", "0.50", "0.06", "1.75", "17813", "単価未設定", "単価未設定"},
        {"2024/05/03", "山田 太郎（新）", "倉庫", "片付け", "0.19", "2813", "2024/05/03 18:05", "0.19", "0.00", "0.13",
         "0.00", "0.31", "2813", "1500", "4313"},
        {"2024/05/04", "佐藤", "本社ビル", "", "0.13", "", "2024/05/05 07:09", "0.13", "0.00", "0.00", "0.00", "0.13",
         "0", "0", "0"},
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row(rows, i + 1), expected[i]) << "line " << i + 1;

    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"日付\",\"社員\",\"現場\""));
    // CRLF separates lines and does not end the last one, so a ledger of n lines holds n - 1 of
    // them.
    EXPECT_FALSE(bytes.endsWith("\n"));
    EXPECT_EQ(bytes.count("\r\n"), 3);  // between the four lines; the one in the content is "\n"
    EXPECT_TRUE(bytes.contains("\"say \"\"hi\"\"\nnext line\""));
    EXPECT_TRUE(bytes.contains(",\"\",\"2024/05/05 07:09\","));  // the empty cost is quoted too
}

// Names from workers' phones that a spreadsheet program would run as
// formulas are written as text (a leading apostrophe); numbers, a negative
// amount too, stay numbers. Every CSV of the program goes through this line.
TEST(CsvCells, FormulasAreWrittenAsText) {
    // The first character decides (=, @, +, -, tab or carriage return), unless the whole field is
    // a number: "-18000" and "+81" stay as they are, "-1+cmd..." does not. An equals sign further
    // inside, as in "山田 = 班長", is harmless. Quotes are doubled after the apostrophe is added, and
    // an empty field is still written as a quoted one.
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\"&A1,\"詳細\")", "\"'=HYPERLINK(\"\"http://x\"\"&A1,\"\"詳細\"\")\""},
        {"@SUM(1+1)", "\"'@SUM(1+1)\""},
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
        {"-1+cmd|' /C calc'!A0", "\"'-1+cmd|' /C calc'!A0\""},
        {"\tTAB", "\"'\tTAB\""},
        {"\rCR", "\"'\rCR\""},
        {"-18000", "\"-18000\""},
        {"+81", "\"+81\""},
        {"1.50", "\"1.50\""},
        {"山田 = 班長", "\"山田 = 班長\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(Exporter::csvLine({QString::fromUtf8(c.field)}), QString::fromUtf8(c.written));
    }
}

// The ledger of a report whose worker, site and content look like formulas,
// read back as a spreadsheet program reads a CSV: every such cell is text;
// the Excel ledger keeps them as plain strings.
TEST_F(ExporterTest, FormulaNamesInTheLedgerStayText) {
    const QString worker = QStringLiteral("=HYPERLINK(\"http://x\"&A1,\"詳細\")");
    const QString site = QStringLiteral("@SUM(1+1)");
    store.data.reports.push_back(ReportOf("r1")
                                     .by(worker)
                                     .on(DateTime::local(2024, 5, 3))
                                     .received(DateTime::local(2024, 5, 3, 18, 5))
                                     .with(WorkOf().site(site).time(480, 1020, 60).content("-1+cmd|' /C calc'!A0")));
    const QString csvPath = tmp.filePath(QStringLiteral("ledger.csv"));
    Exporter::writeCsv(csvPath, store, allReports(store.data));
    const QStringList line = row(readWithPython(csvPath), 1);
    ASSERT_GE(line.size(), 4);
    // The apostrophe is part of the cell's text when the CSV is read back. The man-day cell next
    // to these stays a plain 1.00, so the column can still be summed.
    EXPECT_EQ(line[1], QStringLiteral("'") + worker);
    EXPECT_EQ(line[2], QStringLiteral("'") + site);
    EXPECT_EQ(line[3], QStringLiteral("'-1+cmd|' /C calc'!A0"));
    EXPECT_EQ(line[4], QStringLiteral("1.00"));

    const QString xlsxPath = tmp.filePath(QStringLiteral("ledger.xlsx"));
    writeLedgerXlsx(xlsxPath, store, allReports(store.data));
    std::vector<QStringList> formats;
    const std::vector<QStringList> xlsx = xlsxAsCsv(xlsxPath, &formats);
    ASSERT_EQ(xlsx.size(), 2u);
    EXPECT_EQ(xlsx[1][1], worker);
    // A typed text cell is not evaluated as a formula, so the Excel ledger needs no apostrophe and
    // holds the name exactly as it was sent.
    EXPECT_EQ(formats[1][1], QStringLiteral("text General"));
    EXPECT_EQ(xlsx[1][2], site);
}

// The Excel ledger holds the CSV's values, typed: one line with an unrated
// support companion, one rated, one of a report without a rate.
TEST_F(ExporterTest, ExcelLedgerHoldsTheCsvsValuesAsNumbersAndDates) {
    fillLedger();
    // The second pass, for one site, overwrites the files of the first, so it also covers
    // replacing an existing ledger of either kind.
    for (const std::optional<QString>& site : {std::optional<QString>(), std::optional<QString>("s1")}) {
        SCOPED_TRACE(site.value_or("all").toStdString());
        const QString csvPath = tmp.filePath("ledger.csv");
        const QString xlsxPath = tmp.filePath("ledger.xlsx");
        Exporter::writeCsv(csvPath, store, allReports(store.data), site);
        writeLedgerXlsx(xlsxPath, store, allReports(store.data), site);
        const QJsonArray csv = readWithPython(csvPath);
        std::vector<QStringList> formats;
        const std::vector<QStringList> xlsx = xlsxAsCsv(xlsxPath, &formats);
        ASSERT_EQ(xlsx.size(), size_t(csv.size()));
        // Both files are reduced to the same texts before they are compared, so a difference here
        // means that the two writers disagree on a value, a rounding or the order of lines.
        for (int i = 0; i < csv.size(); ++i) EXPECT_EQ(xlsx[size_t(i)], row(csv, i)) << "line " << i;
        // The types below describe the three lines of the full ledger. The ledger of site s1 has
        // two lines, the first and third of them.
        if (site) continue;

        const QString date = "date yyyy/mm/dd", time = "date yyyy/mm/dd hh:mm", days = "number 0.00",
                      yen = "number #,##0", text = "text General";
        // The last two columns change type by line: text for 単価未設定 where a support companion has
        // no rate, yen otherwise. In the third line the missing content and the missing cost are
        // cells without a value, not empty strings or zeros.
        const QStringList expected[] = {
            {date, text, text, text, days, yen, time, days, days, days, days, days, yen, text, text},
            {date, text, text, text, days, yen, time, days, days, days, days, days, yen, yen, yen},
            {date, text, text, "empty", days, "empty", time, days, days, days, days, days, yen, yen, yen},
        };
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(formats[i + 1], expected[i]) << "line " << i + 1;
        EXPECT_EQ(formats[0], QStringList(15, text));
        EXPECT_EQ(readXlsx(xlsxPath).value("sheets").toArray().at(0).toObject().value("name").toString(), "日報台帳");
    }
}

// The site filter works on single works, not on reports: r1 has a work at s1 and one at 倉庫, and
// only the first gets a line. That makes three lines with the header.
TEST_F(ExporterTest, LedgerOfOneSiteAndEmptyLedgers) {
    fillLedger();
    const QString text = Exporter::csv(store, allReports(store.data), QStringLiteral("s1"));
    // Splitting at CRLF is enough here because the line break inside the first work's content is a
    // bare line feed.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"本社ビル\"")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\"2024/05/04\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("倉庫")));

    const QString headerOnly =
        QChar(0xFEFF) + QStringLiteral("\"") + kHeader.join(QStringLiteral("\",\"")) + QStringLiteral("\"");
    // With no reports, or with a site that matches none, the result is the byte order mark and the
    // header with no line break after it, not an empty string.
    EXPECT_EQ(Exporter::csv(store, {}, std::nullopt), headerOnly);
    EXPECT_EQ(Exporter::csv(store, allReports(store.data), QStringLiteral("elsewhere")), headerOnly);
}

TEST_F(ExporterTest, DuplicateCompanionIsLeftOutOfItsLine) {
    fillLedger();
    // e2 sent an own report for 3 May at the same site: the companion time of
    // the first line is counted there, not again.
    store.data.reports.push_back(ReportOf("r3")
                                     .by("鈴木")
                                     .employee("e2")
                                     .on(DateTime::local(2024, 5, 3, 12, 0))
                                     .with(WorkOf().site("本社", "s1").time(480, 540)));
    // Splitting at "," with its quotes leaves a stray quote on the first and last fields only, so
    // the inner ones can be compared directly. Without the duplicate's 0.19 man-days the company's
    // cost falls from 17813 to 15000.
    const QStringList first =
        Exporter::csv(store, allReports(store.data)).split(QStringLiteral("\r\n"))[1].split(QStringLiteral("\",\""));
    EXPECT_EQ(first[8], QStringLiteral("0.00"));    // 自社同行人工
    EXPECT_EQ(first[12], QStringLiteral("15000"));  // 自社人工代
}

TEST_F(ExporterTest, WriteCsvReplacesWholeOrNotAtAll) {
    const QString path = tmp.filePath(QStringLiteral("ledger.csv"));
    // 5000 bytes are far more than the header line needs, so a writer that overwrote in place
    // without truncating would leave a tail of x behind.
    writeFile(path, QByteArray(5000, 'x'));
    Exporter::writeCsv(path, store, {});
    EXPECT_EQ(readFile(path), Exporter::csv(store, {}).toUtf8());

    // A ledger's folder is not created for it, unlike the output folder of a bundle: a path in a
    // missing folder throws and leaves nothing there.
    const QString missing = tmp.filePath(QStringLiteral("no-such-folder/ledger.csv"));
    EXPECT_THROW(Exporter::writeCsv(missing, store, {}), Error);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(ExporterTest, PhotoZipNamesNumbersAndBytes) {
    // The registered name must not show up in the archive: photo names use the site name typed in
    // the work, while the id s1 serves only for filtering.
    store.data.sites.push_back(SiteOf(QStringLiteral("s1"), QStringLiteral("登録名")));
    Work w = WorkOf().site("現場:1/東", "s1").time(480, 1020, 60);
    const QByteArray first("first photo bytes"), third("third photo bytes");
    // The three photos cover an upper-case extension, which is lowered, a photo without a file,
    // which is skipped, and a file name without an extension, which gets ".jpg".
    w.photos = {photo(kReportId, "a1b2c3d4-0000-4000-8000-000000000001", "one.JPG", first),
                photo(kReportId, "b1b2c3d4-0000-4000-8000-000000000002", "two.jpg", QByteArray()),
                photo(kReportId, "c1", "three", third)};
    Work other = WorkOf().site("別現場", "s2").time(480, 540);
    const QByteArray elsewhere("elsewhere");
    other.photos = {photo(kReportId, "d1", "four.png", elsewhere)};
    store.data.reports = {
        ReportOf(kReportId).by("山田/太郎:A").on(DateTime::local(2024, 5, 3, 10, 0)).with({w, other})};

    const QString path = tmp.filePath(QStringLiteral("photos.zip"));
    Exporter::writePhotoZip(path, store, allReports(store.data));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
    // -1 waits without a time limit. The call also returns false if unzip could not be started, so
    // a missing program fails here and not at the exit code.
    ASSERT_TRUE(unzip.waitForFinished(-1));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();

    const QString prefix = QStringLiteral("20240503_現場_1_東_山田_太郎_A_3f2a9c1e_");
    const QJsonArray entries = zipEntries(path);
    ASSERT_EQ(entries.size(), 3);
    // The number is the photo's position within its own work and starts again at 1 for the next
    // one. Skipping the missing second photo must not renumber the third, or names would change
    // once the file turns up. Photo ids are cut to eight characters, and a shorter one such as c1
    // is used whole.
    const std::tuple<QString, bool, QByteArray> expected[] = {
        {prefix + QStringLiteral("a1b2c3d4_1.jpg"), true, first},
        {prefix + QStringLiteral("c1_3.jpg"), true, third},  // the missing second keeps its number
        {QStringLiteral("20240503_別現場_山田_太郎_A_3f2a9c1e_d1_1.png"), true, elsewhere},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonArray e = entries.at(i).toArray();
        EXPECT_EQ(e.at(0).toString(), std::get<0>(expected[i]));
        EXPECT_EQ(e.at(1).toBool(), std::get<1>(expected[i]));
        EXPECT_EQ(e.at(2).toString(), sha(std::get<2>(expected[i])));
    }

    Exporter::writePhotoZip(path, store, allReports(store.data), QStringLiteral("s1"));
    EXPECT_EQ(zipEntries(path).size(), 2);
}

TEST_F(ExporterTest, PhotoZipWithoutPhotosIsAnEmptyArchive) {
    Report r;
    r.id = QStringLiteral("r");
    r.works = {WorkOf().site("現場").time(0, 60)};
    r.works[0].photos = {photo("r", "p", "p.jpg", QByteArray())};
    store.data.reports = {r};
    // Nothing to export comes in two forms, no reports at all and a report whose only photo has no
    // file. Both must give an archive that opens, not an error.
    for (const std::vector<const Report*>& reports : {std::vector<const Report*>{}, allReports(store.data)}) {
        const QString path = tmp.filePath(QStringLiteral("empty.zip"));
        Exporter::writePhotoZip(path, store, reports);
        EXPECT_EQ(zipEntries(path).size(), 0);
    }
}

TEST_F(ExporterTest, RefusedPhotoPathWritesNothing) {
    Report r;
    r.id = QStringLiteral("r");
    r.works = {WorkOf().site("現場").time(0, 60)};
    // A good photo comes first, so the archive may already be under way when the second one is
    // refused.
    r.works[0].photos = {photo("r", "p1", "p1.jpg", "ok")};
    Photo outside;
    outside.id = QStringLiteral("p2");
    outside.path = QStringLiteral("photos/../../secret.jpg");
    // The path leads from the data folder's photos up to this file, which really exists. A missing
    // file would just be skipped, so without it the test could not tell a refused path from an
    // absent photo.
    writeFile(tmp.filePath(QStringLiteral("secret.jpg")), "secret");
    r.works[0].photos.push_back(outside);
    store.data.reports = {r};
    const QString path = tmp.filePath(QStringLiteral("photos.zip"));
    writeFile(path, "previous archive");
    EXPECT_THROW(Exporter::writePhotoZip(path, store, allReports(store.data)), Error);
    // The old archive has to survive byte for byte, so a new one may take its place only once it
    // is complete.
    EXPECT_EQ(readFile(path), QByteArray("previous archive"));
}

TEST_F(ExporterTest, PhotoEntriesThatWouldShareANameKeepBoth) {
    Work a = WorkOf().site("現場").time(0, 60);
    // Both photo ids shorten to "same-id-" and both photos are number 1 of their work, so the
    // names collide. The second gets "_2" before the extension, which keeps the file type
    // readable.
    a.photos = {photo("r", "same-id-1", "x.jpg", "one")};
    Work b = a;
    b.photos = {photo("r", "same-id-2", "y.jpg", "two")};
    store.data.reports = {ReportOf("r").by("w").on(DateTime::local(2024, 5, 3)).with({a, b})};
    const QString path = tmp.filePath(QStringLiteral("photos.zip"));
    Exporter::writePhotoZip(path, store, allReports(store.data));
    const QJsonArray entries = zipEntries(path);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toArray().at(0).toString(), QStringLiteral("20240503_現場_w_r_same-id-_1.jpg"));
    EXPECT_EQ(entries.at(1).toArray().at(0).toString(), QStringLiteral("20240503_現場_w_r_same-id-_1_2.jpg"));
}

TEST_F(ExporterTest, BundleSelectsThePeriodAndTheSite) {
    const Site site = SiteOf(QStringLiteral("s1"), QStringLiteral("東/西:ビル"));
    store.data.sites.push_back(site);
    const QString worker = QStringLiteral("山田:太郎");
    // The name typed in the work differs from the registered one: photo files are named after the
    // former, the bundle's folder after the latter.
    const Work atSite = WorkOf().site("東西ビル", "s1").time(480, 1020, 60).content("内装");
    const Work elsewhere = WorkOf().site("別の現場", "s2").time(1020, 1080).content("搬入");
    const QString inId = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    const DateTime first = DateTime::local(2024, 5, 1);
    Report twoSites = ReportOf(inId).by(worker).on(first).received(first).with({atSite, elsewhere});
    twoSites.works[0].photos = {photo(inId, "p1", "p1.jpg", "site photo")};
    twoSites.works[1].photos = {photo(inId, "p2", "p2.jpg", "other photo")};
    // These dates sit on the edges of the period. The end is given as 20 May 00:00 but means the
    // whole day, so a report of 23:30 is in and one of 21 May 00:00 is out, as is 30 April 23:59,
    // a minute before the start.
    const DateTime before = DateTime::local(2024, 4, 30, 23, 59), late = DateTime::local(2024, 5, 20, 23, 30),
                   after = DateTime::local(2024, 5, 21), otherDay = DateTime::local(2024, 5, 10);
    store.data.reports = {
        ReportOf("before").by(worker).on(before).received(before).with(atSite),
        twoSites,
        ReportOf("bbbbbbbb-late").by(worker).on(late).received(late).with(atSite),
        ReportOf("after").by(worker).on(after).received(after).with(atSite),
        ReportOf("other-site").by(worker).on(otherDay).received(otherDay).with(elsewhere),
    };
    const DateTime start = DateTime::local(2024, 5, 1), end = DateTime::local(2024, 5, 20);
    const QString out = tmp.filePath(QStringLiteral("out"));

    const QString base = Exporter::bundle(start, out, site, store, end);
    // The folder takes its month from the start of the period, and the slash and colon in the
    // site's name become underscores, so the name stays a single folder.
    EXPECT_EQ(base, out + QStringLiteral("/東_西_ビル_2024-05"));
    EXPECT_EQ(QDir(base + "/PDF").entryList(QDir::Files),
              (QStringList{"20240501_山田_太郎_aaaaaaaa.pdf", "20240520_山田_太郎_bbbbbbbb.pdf"}));
    // The site filter applies to photos and ledger lines within a report too: p2 belongs to the
    // same report but to the work at the other site.
    EXPECT_EQ(QDir(base + "/Photos").entryList(QDir::Files),
              QStringList{"20240501_東西ビル_山田_太郎_aaaaaaaa_p1_1.jpg"});
    EXPECT_EQ(readFile(base + "/Photos/20240501_東西ビル_山田_太郎_aaaaaaaa_p1_1.jpg"), QByteArray("site photo"));
    EXPECT_FALSE(QFile::exists(base + "/photos.zip"));
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"CSV", "PDF", "Photos"}));
    const QJsonArray rows = readWithPython(base + QStringLiteral("/CSV/日報台帳.csv"));
    // The header and one line for each of the two works at this site; the first report's second
    // work has none.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(row(rows, 1)[3], QStringLiteral("内装"));
    EXPECT_EQ(row(rows, 2)[0], QStringLiteral("2024/05/20"));
    // The PDF holds the whole report, the other site's work included.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", base + "/PDF/20240501_山田_太郎_aaaaaaaa.pdf", "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(-1));
    EXPECT_TRUE(QString::fromUtf8(pdftotext.readAllStandardOutput()).contains(QStringLiteral("搬入")));

    // A second run never writes into the first folder.
    const auto firstRun = snapshotTree(base);
    // The snapshot compares the whole first folder, so a single file added or rewritten there by
    // the second run would fail the next check.
    EXPECT_EQ(Exporter::bundle(start, out, site, store, end), base + QStringLiteral("_2"));
    EXPECT_EQ(snapshotTree(base), firstRun);
    // A file of the next name is passed over as well.
    writeFile(base + QStringLiteral("_3"), "a file");
    EXPECT_EQ(Exporter::bundle(start, out, site, store, end), base + QStringLiteral("_4"));
}

TEST_F(ExporterTest, BundleOfAnEmptyPeriod) {
    const Site site = SiteOf(QStringLiteral("s1"), QStringLiteral("現場"));
    // Neither "new" nor "out" exists yet; the bundle creates the whole path. A period without
    // reports still gives a folder with a ledger of the header only.
    const QString base = Exporter::bundle(DateTime::local(2023, 1, 1), tmp.filePath(QStringLiteral("new/out")), site,
                                          store, DateTime::local(2023, 1, 31));
    EXPECT_EQ(base, tmp.filePath(QStringLiteral("new/out/現場_2023-01")));
    EXPECT_TRUE(QDir(base + "/PDF").isEmpty());
    EXPECT_TRUE(QDir(base + "/Photos").isEmpty());
    EXPECT_EQ(readFile(base + QStringLiteral("/CSV/日報台帳.csv")), Exporter::csv(store, {}).toUtf8());
}

TEST_F(ExporterTest, BundlePdfNamesCannotLeaveTheFolder) {
    const Report r = ReportOf("../../x").by("a/b").on(DateTime::local(2024, 5, 3));
    // The id has seven characters, so it is used whole. Its dots stay, but with the slashes
    // replaced ".._.._x" is ordinary text inside one file name and no longer a way up.
    EXPECT_EQ(Exporter::bundlePdfName(r), QStringLiteral("20240503_a_b_.._.._x.pdf"));
}

namespace {

// A data directory with one site and two reports, one of them with a photo.
class OutputCliTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString dir;

    void SetUp() override {
        dir = tmp.filePath(QStringLiteral("data"));
        // The store is local to this method, so the commands can only find what save() has put on
        // disk.
        Store store;
        store.load(dir);
        store.data.sites.push_back(SiteOf(QStringLiteral("s1"), QStringLiteral("本社ビル")));
        Work w = WorkOf().site("本社", "s1").time(480, 1020, 60).content("配管");
        Photo p;
        p.id = QStringLiteral("p1");
        p.path = QStringLiteral("photos/r-one/p1.jpg");
        writeFile(dir + QStringLiteral("/photos/r-one/p1.jpg"), "photo");
        w.photos = {p};
        const Report a = ReportOf("r-one").by("山田太郎").on(DateTime::local(2024, 5, 3)).with(w);
        // The copy shares worker and day with the first report. Its works are replaced, so it
        // brings neither a photo nor a work at s1, and exports for that site have exactly one line
        // and one photo.
        Report b = a;
        b.id = QStringLiteral("r-two");
        b.works = {WorkOf().site("倉庫").time(480, 540).content("片付け")};
        store.data.reports = {a, b};
        store.save();
    }

    QString out(const QString& name) const { return tmp.filePath(name); }
};

}  // namespace

TEST_F(OutputCliTest, CsvAndPhotoZipWithAndWithoutSite) {
    const CliRun all = runCli({"csv", "--data-dir", dir, out("all.csv")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    // On success a command prints the path it wrote and a line feed, nothing else, so a script can
    // use the output directly.
    EXPECT_EQ(all.out, out("all.csv") + QLatin1Char('\n'));
    EXPECT_EQ(readWithPython(out("all.csv")).size(), 3);

    // Options may stand before or after the output path; the runs in this test use both orders.
    const CliRun site = runCli({"csv", out("site.csv"), "--site", "s1", "--data-dir", dir});
    ASSERT_EQ(site.exitCode, 0) << site.err.toStdString();
    const QJsonArray rows = readWithPython(out("site.csv"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(row(rows, 1)[2], QStringLiteral("本社ビル"));

    const CliRun zip = runCli({"photo-zip", "--data-dir", dir, "--site", "s1", out("p.zip")});
    ASSERT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    EXPECT_EQ(zip.out, out("p.zip") + QLatin1Char('\n'));
    EXPECT_EQ(zipEntries(out("p.zip")).size(), 1);
    // An unknown site is only a filter that matches nothing here: the command succeeds with an
    // empty archive. The bundle command, which needs the site's name, fails instead.
    const CliRun none = runCli({"photo-zip", "--data-dir", dir, "--site", "s9", out("none.zip")});
    ASSERT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_EQ(zipEntries(out("none.zip")).size(), 0);
}

TEST_F(OutputCliTest, ExcelLedgerWithAndWithoutSite) {
    const CliRun all = runCli({"xlsx", "--data-dir", dir, out("all.xlsx")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(all.out, out("all.xlsx") + QLatin1Char('\n'));
    const CliRun csv = runCli({"csv", "--data-dir", dir, out("all.csv")});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const QJsonArray csvRows = readWithPython(out("all.csv"));
    const std::vector<QStringList> rows = xlsxAsCsv(out("all.xlsx"));
    ASSERT_EQ(rows.size(), 3u);
    // The Excel and CSV commands must agree on lines and order, so the CSV checked elsewhere
    // serves as the expected result.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[size_t(i)], row(csvRows, i));

    const CliRun site = runCli({"xlsx", out("site.xlsx"), "--site", "s1", "--data-dir", dir});
    ASSERT_EQ(site.exitCode, 0) << site.err.toStdString();
    const std::vector<QStringList> siteRows = xlsxAsCsv(out("site.xlsx"));
    ASSERT_EQ(siteRows.size(), 2u);
    EXPECT_EQ(siteRows[1][2], QStringLiteral("本社ビル"));

    // Exit code 2 stands for wrong arguments, here a missing output file, and 1 for a command that
    // was understood but failed, such as writing into a folder that doesn't exist.
    const CliRun none = runCli({"xlsx", "--data-dir", dir});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("xlsx には出力するファイルを1つ指定してください")) << none.err.toStdString();
    const CliRun missing = runCli({"xlsx", "--data-dir", dir, out("no-such-folder/a.xlsx")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(out("no-such-folder/a.xlsx"))) << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(out("no-such-folder/a.xlsx")));
}

TEST_F(OutputCliTest, PdfOfOneReport) {
    const CliRun ok = runCli({"pdf", "--data-dir", dir, "r-two", out("r.pdf")});
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, out("r.pdf") + QLatin1Char('\n'));
    EXPECT_TRUE(readFile(out("r.pdf")).startsWith("%PDF-"));

    const CliRun missing = runCli({"pdf", "--data-dir", dir, "r-none", out("x.pdf")});
    // The report is looked up by its full id before the output is touched, so a mistyped id leaves
    // no empty PDF behind.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, QStringLiteral("日報が見つかりません: r-none\n"));
    EXPECT_FALSE(QFile::exists(out("x.pdf")));
}

TEST_F(OutputCliTest, BundleAndItsFailures) {
    const CliRun ok = runCli({"bundle", "--data-dir", dir, "s1", "2024-05-01", "2024-05-31", out("b")});
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // The path printed is the folder that was made inside the given one, which the caller can't
    // know beforehand because a number may be added to it.
    EXPECT_EQ(ok.out, out("b/本社ビル_2024-05") + QLatin1Char('\n'));
    EXPECT_EQ(QDir(out("b/本社ビル_2024-05/PDF")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(out("b/本社ビル_2024-05/Photos")).entryList(QDir::Files).size(), 1);

    struct Case {
        QStringList args;
        int exitCode;
        QString message;
    } cases[] = {
        {{"s1", "2024/05/01", "2024-05-31"}, 2, "日付は yyyy-MM-dd で指定してください: 2024/05/01\n"},
        {{"s1", "2024-05-01", "2024-02-30"}, 2, "日付は yyyy-MM-dd で指定してください: 2024-02-30\n"},
        {{"s9", "2024-05-01", "2024-05-31"}, 1, "現場が見つかりません: s9\n"},
    };
    for (const Case& c : cases) {
        const CliRun r = runCli(QStringList{"bundle", "--data-dir", dir} + c.args + QStringList{out("c")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.message);
    }
    // Arguments and site are checked before the output folder is created, so none of the failed
    // runs leaves one behind.
    EXPECT_FALSE(QFile::exists(out("c")));
}

// No output lands on the managed data: the data file and its transient
// names, the lock, anything under "photos" and "backups", the data folder
// itself, also when reached through a symbolic link or "..".
TEST_F(ExporterTest, OutputsNeverReplaceTheManagedData) {
    Report r = reportWithPhotos(kReportId, {{"p1", "photos/r1/p1.jpg"}});
    writeFile(store.root() + "/photos/r1/p1.jpg", "\xFF\xD8\xFF photo");
    store.data.reports = {r};
    store.save();
    const QString backupFile = backup(store);
    const QString root = store.root();
    // link() takes the existing file first and the new link second. The link lies outside the data
    // folder, so comparing path texts would miss it; the path has to be resolved first.
    QFile::link(root + "/data.json", tmp.filePath("link-to-data.json"));
    // This folder has to exist so that "exports/../data.json" below leads to the data file and is
    // not just a broken path.
    QDir().mkpath(root + "/exports");

    const QStringList refused = {
        root + "/data.json",
        root + "/data.json.tmp",
        root + "/data.json.broken",
        root + "/data.json.pre-restore",
        root + "/" + Store::lockFileName(),
        root + "/database.json",
        root + "/database.json.tmp",
        root + "/last-backup.txt",
        root + "/photos/r1/p1.jpg",
        root + "/photos/new.pdf",
        root + "/photos.pre-restore/x.csv",
        root + "/.restore-stage-1/photos/x.zip",
        backupFile,
        root + "/backups/ledger.csv",
        root + "/exports/../data.json",
        tmp.filePath("link-to-data.json"),
    };
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> outputs = {
        {"csv", [&](const QString& p) { Exporter::writeCsv(p, store, allReports(store.data)); }},
        {"photo zip", [&](const QString& p) { Exporter::writePhotoZip(p, store, allReports(store.data)); }},
        {"pdf", [&](const QString& p) { ReportPdfService::write(p, store, store.data.reports[0]); }},
        {"excel", [&](const QString& p) { writeLedgerXlsx(p, store, allReports(store.data)); }},
    };
    // Taken after the last step of the setup, so any difference later comes from the refused
    // writes.
    const auto before = snapshotTree(root);
    for (const auto& [kind, write] : outputs) {
        for (const QString& path : refused) {
            SCOPED_TRACE(std::string(kind) + " " + path.toStdString());
            try {
                write(path);
                ADD_FAILURE() << "written";
            } catch (const Error& e) {
                // The message matters, not just the exception: a path in a folder that doesn't
                // exist throws an Error as well, and such a failure would pass for a refusal.
                EXPECT_TRUE(e.message().startsWith("データフォルダの管理ファイル")) << e.message().toStdString();
            }
        }
    }
    // For a bundle the target is a folder, so the data folder itself is refused, and so are its
    // photos and backups. The last two spellings, with a trailing slash and with "..", must count
    // as the same folders.
    for (const QString& folder : {root, root + "/photos", root + "/backups/", root + "/photos/r1/.."}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_THROW(
            Exporter::bundle(kNow(), folder, SiteOf(QStringLiteral("s1"), QStringLiteral("現場")), store, kNow()),
            Error);
    }
    EXPECT_EQ(snapshotTree(root), before);

    // Elsewhere in the data folder, and outside it, outputs are written.
    Exporter::writeCsv(root + "/exports/ledger.csv", store, allReports(store.data));
    // Being inside the data folder is not enough for a refusal: a name that the store doesn't use
    // may stand right beside data.json. These writes come after the comparison because they change
    // the tree.
    Exporter::writeCsv(root + "/ledger.csv", store, allReports(store.data));
    Exporter::writePhotoZip(tmp.filePath("photos.zip"), store, allReports(store.data));
    EXPECT_TRUE(QFile::exists(root + "/exports/ledger.csv"));
    EXPECT_TRUE(QFile::exists(root + "/ledger.csv"));
    EXPECT_TRUE(QFile::exists(tmp.filePath("photos.zip")));
}

TEST_F(OutputCliTest, OutputsOverTheDataAreRefused) {
    const QByteArray data = readFile(dir + "/data.json");
    // One run for each output command, aimed at a file or folder that the store manages. The
    // arguments themselves are valid, so the refusal ends with exit code 1, not 2.
    const std::vector<QStringList> runs = {
        {"csv", "--data-dir", dir, dir + "/data.json"},
        {"xlsx", "--data-dir", dir, dir + "/data.json"},
        {"photo-zip", "--data-dir", dir, dir + "/photos/r-one/p1.jpg"},
        {"pdf", "--data-dir", dir, "r-one", dir + "/data.json"},
        {"bundle", "--data-dir", dir, "s1", "2024-05-01", "2024-05-31", dir + "/backups"},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("データフォルダの管理ファイル")) << r.err.toStdString();
    }
    EXPECT_EQ(readFile(dir + "/photos/r-one/p1.jpg"), "photo");
    // Parsing the file and finding both reports shows that data.json is still the store's data and
    // not the output of one of the commands.
    EXPECT_TRUE(Data::fromJson(parseJson(readFile(dir + "/data.json").toStdString())).reports.size() == 2u);
}

/*
 * Checks the PDF made from a daily report on two levels. The PdfLayout tests call the layout and
 * image-header functions directly and compare their results with worked figures. The PdfTest cases
 * build a report, write it into a temporary folder and read the result back from outside: as raw
 * bytes, or through the poppler command-line tools, which have to be installed for these tests to
 * pass. The fixture supplies a fixed clock and a fresh store, photo files have to be in the store
 * before the document is written, and page positions are judged by the text or pixels found on a
 * page.
 */
#include "formats/pdf_service.h"
#include "platform/assets.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace saku;
using namespace saku::test;

namespace {

// Functions: the local time is computed after main() has set the time zone.
DateTime kNow() { return DateTime::local(2024, 5, 20, 9, 0); }
// The report's day differs from the clock's 20 May, so a page showing 3 May must have taken it
// from the report and not from the current time.
DateTime kDay() { return DateTime::local(2024, 5, 3); }
const QString kReportId = QStringLiteral("3f2a9c1e-0000-4000-8000-000000000001");

// Runs a poppler tool and returns its standard output (the test fails when
// the tool fails).
QByteArray tool(const QString& program, const QStringList& args) {
    // QProcess gathers the output while it waits, so a tool that prints much does not block on a
    // full pipe.
    QProcess p;
    p.start(program, args);
    // The wait has no time limit. It also returns false when the program could not be started, so
    // a missing tool ends up here as well as a crash or an exit code other than 0.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        // ADD_FAILURE does not stop the test. The caller goes on with empty output, so text()
        // gives an empty string and pageCount() gives -1.
        return {};
    }
    return p.readAllStandardOutput();
}

// Page numbers start at 1, as pdftotext counts them; 0 reads the whole document. The encoding is
// set by option because the bytes are decoded as UTF-8 below, whatever the locale, and the closing
// "-" sends the text to standard output instead of a file.
QString text(const QString& pdf, int page = 0) {
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << pdf << QStringLiteral("-");
    return QString::fromUtf8(tool(QStringLiteral("pdftotext"), args));
}

// The small footer's spaces are too narrow for pdftotext to see.
QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

// Takes the number from pdfinfo's "Pages:" line. Without such a line the result is -1, which no
// expected page count equals.
int pageCount(const QString& pdf) {
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A picture of one colour, encoded in memory. Black is the default because the grid test finds
// photos as dark areas on the light page.
QByteArray jpeg(int width, int height, const QColor& color = Qt::black) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// The JPEG with an EXIF block holding only the orientation tag.
QByteArray withOrientation(const QByteArray& jpegBytes, int orientation) {
    // The sizes are given explicitly since these literals hold zero bytes, at which the
    // constructor would otherwise stop. "MM" announces big-endian numbers, so the high byte comes
    // first throughout.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                          // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);  // orientation, SHORT, 1
    // A SHORT takes the first two bytes of the four-byte value field and the rest is padding:
    // orientation 6 is stored as 00 06 00 00.
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');  // no next IFD
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker before it. The TIFF part has
    // 26 bytes and the Exif prefix 6, so the length is 32 + 2 = 34, written as 00 22.
    const int length = int(app1.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += app1;
    // The block goes straight after the two-byte start marker of the JPEG; the rest of the picture
    // follows unchanged.
    return jpegBytes.left(2) + segment + jpegBytes.mid(2);
}

// Gives each test its own folder, clock and store. A test puts its pictures into the store with
// photo(), adds the returned records to a work, and only then calls writePdf(), since the photo
// files are read from the store.
class PdfTest : public ::testing::Test {
protected:
    // Declared before the store, so it is destroyed after it and the folder outlives the object
    // that works in it.
    QTemporaryDir tmp;
    // Initialised when the fixture is built for a test, which is after main() has set the time
    // zone that kNow() depends on.
    FixedNow now{kNow()};
    Store store;

    // The store gets a subfolder rather than tmp itself. That leaves room beside it for the
    // written documents and for a file that lies outside the store.
    void SetUp() override { store.load(tmp.filePath(QStringLiteral("data"))); }

    // Makes the record and, unless the bytes are null, the file it points to. A null array gives a
    // record without a file, while bytes that are no picture are written as they are. The report
    // id only forms the folder name and need not match the report that uses the photo: many tests
    // pass "r".
    Photo photo(const QString& reportId, const QString& photoId, const QByteArray& bytes,
                const QString& description = {}) {
        Photo p;
        p.id = photoId;
        p.path = QStringLiteral("photos/%1/%2.jpg").arg(reportId, photoId);
        p.description = description;
        if (!bytes.isNull()) writeFile(store.root() + QLatin1Char('/') + p.path, bytes);
        return p;
    }

    // Returns the path so that calls can be chained into text(). A test that writes several
    // documents passes a name for each, or the later one would replace the earlier. An exception
    // from the service passes through and fails the test.
    QString writePdf(const Report& r, const QString& name = QStringLiteral("report.pdf")) {
        const QString path = tmp.filePath(name);
        ReportPdfService::write(path, store, r);
        return path;
    }
};

}  // namespace

TEST(PdfLayout, GridShapes) {
    // Expected grid for n photos. Rows are the count divided by the columns, rounded up: 7 photos
    // in 3 columns need 3 rows. Four photos make 2 × 2 rather than a row of three and a lone one,
    // and no photos give zeros throughout.
    struct Case {
        int n, columns, rows;
        double maxRow;
    } cases[] = {
        {1, 1, 1, 300}, {2, 2, 1, 260}, {3, 3, 1, 220}, {4, 2, 2, 230},
        {5, 3, 2, 230}, {6, 3, 2, 230}, {7, 3, 3, 230}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const ReportPdfService::Grid g = ReportPdfService::grid(c.n);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.maxRowHeight, c.maxRow);
    }
}

TEST(PdfLayout, DedicatedPhotoPageAndAreaHeight) {
    // Builds photos that carry a description and no picture data, which is enough for the
    // calculations below.
    auto photos = [](std::vector<QString> descriptions) {
        std::vector<PdfPhoto> list;
        for (QString& d : descriptions) {
            PdfPhoto p;
            p.description = std::move(d);
            list.push_back(std::move(p));
        }
        return list;
    };
    Work w;
    // 900 trimmed characters in all is not enough; 901 is.
    w.content = QStringLiteral("  ") + QString(500, QChar(u'あ')) + QStringLiteral("\n");
    w.photoMemo = QString(300, QChar(u'い'));
    // 500 + 300 + 100 = 900 characters. The two spaces and the line break around the content would
    // make it 903, so this fails if the text is counted untrimmed.
    EXPECT_FALSE(ReportPdfService::requiresDedicatedPhotoPage(w, photos({QString(100, u'う')})));
    EXPECT_TRUE(ReportPdfService::requiresDedicatedPhotoPage(w, photos({QString(101, u'う')})));
    Work small;
    small.content = QStringLiteral("短い");
    // The total stays far below 900 here, so the length of a single description decides: 120 is
    // still allowed, 121 is not.
    EXPECT_FALSE(ReportPdfService::requiresDedicatedPhotoPage(small, photos({QString(120, u'え')})));
    EXPECT_TRUE(ReportPdfService::requiresDedicatedPhotoPage(small, photos({QString(121, u'え')})));
    // With its spaces this description has 125 characters; it passes because 120 remain after
    // trimming.
    EXPECT_FALSE(ReportPdfService::requiresDedicatedPhotoPage(
        small, photos({QStringLiteral("   ") + QString(120, u'え') + QStringLiteral("  ")})));

    // Little text: 4 lines, 743.89 − 144 = 599.89, clamped to 500; one row of 300.
    EXPECT_DOUBLE_EQ(ReportPdfService::photoAreaHeight(small, photos({{}})), 500);
    EXPECT_DOUBLE_EQ(ReportPdfService::photoRowHeight(1, 500), 300);
    // Without photos the area is 0, not the 500 that so little text would otherwise give.
    EXPECT_DOUBLE_EQ(ReportPdfService::photoAreaHeight(small, {}), 0);

    // Much text: 22 lines leave 743.89 − 378 = 365.89. Four photos (two rows)
    // need 2 × 120 + 6 = 246, or 2 × 220 + 6 = 446 with a description over 80.
    Work wordy;
    // 1560 characters would fill 30 lines of 52, yet the height counts 22 lines: 22 × 13 + 92 =
    // 378. The line count is therefore capped, just as the short text above is raised to 4 lines:
    // 4 × 13 + 92 = 144.
    wordy.content = QString(52 * 30, QChar(u'お'));
    EXPECT_NEAR(ReportPdfService::photoAreaHeight(wordy, photos({QString(80, u'か'), {}, {}, {}})), 365.89, 1e-9);
    // The 446 needed for long descriptions exceeds the 365.89 left by the text, and the need wins.
    // In the case before, 246 fits into what is left, so the remainder is used.
    EXPECT_DOUBLE_EQ(ReportPdfService::photoAreaHeight(wordy, photos({QString(81, u'か'), {}, {}, {}})), 446);
    EXPECT_DOUBLE_EQ(ReportPdfService::photoRowHeight(4, 446), 220);
    // Text amount counts untrimmed: 52 × 11 + 1 characters make 12 lines.
    Work counted;
    // 300 + 100 + 100 + 50 + 23 = 573 characters, one more than 11 full lines of 52. The separator
    // between the two companions belongs to the 50.
    counted.sourceSite = QString(300, u'a');
    counted.address = QString(100, u'b');
    counted.content = QString(100, u'c');
    counted.companions = QStringList{QString(24, u'd'), QString(25, u'e')};  // 50 with "、"
    counted.photoMemo = QString(20, u' ') + QStringLiteral("mem");           // 23; trimmed it would give 11 lines
    // Twelve lines leave 743.89 − 248 = 495.89, just under the limit of 500. Eleven lines would
    // leave 508.89, which would be clamped to 500, so a miscount shows up here.
    EXPECT_NEAR(ReportPdfService::photoAreaHeight(counted, photos({{}})), 743.89 - (13 * 12 + 92), 1e-9);

    // The area, less 6 points between rows, is shared among the rows and then held between 96 and
    // the grid's own maximum. Six photos in 200 points get (200 − 6) ÷ 2 = 97, and two photos in
    // 150 points form one row that takes it whole.
    struct Rows {
        int n;
        double area, expected;
    } rows[] = {
        {6, 500, 230},                // (500 − 6) ÷ 2 = 247 → at most 230
        {6, 200, 97},  {6, 150, 96},  // 72 → at least 96
        {3, 500, 220}, {2, 150, 150},
    };
    for (const Rows& r : rows)
        EXPECT_DOUBLE_EQ(ReportPdfService::photoRowHeight(r.n, r.area), r.expected) << r.n << " " << r.area;
}

TEST(PdfLayout, ReadsImageHeaders) {
    // Width and height differ so that a mix-up of the two would be noticed.
    const QByteArray plain = jpeg(40, 20);
    const std::optional<PdfPhoto> p = ReportPdfService::readImage(plain);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->jpeg);
    EXPECT_EQ(p->width, 40);
    EXPECT_EQ(p->height, 20);
    // A JPEG without an orientation tag counts as upright, which is value 1.
    EXPECT_EQ(p->orientation, 1);
    const std::optional<PdfPhoto> turned = ReportPdfService::readImage(withOrientation(plain, 6));
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->orientation, 6);
    // Orientation 6 is a quarter turn, so the 40 × 20 picture is displayed as 20 × 40.
    EXPECT_EQ(turned->displayWidth(), 20);
    EXPECT_EQ(turned->displayHeight(), 40);

    QImage png(7, 9, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    const std::optional<PdfPhoto> fromPng = ReportPdfService::readImage(pngBytes);
    ASSERT_TRUE(fromPng.has_value());
    // Other formats are accepted as well, but the flag tells them from a JPEG, whose bytes can go
    // into the document as they are.
    EXPECT_FALSE(fromPng->jpeg);
    EXPECT_EQ(fromPng->width, 7);

    // Bad input has to give an empty result, not an exception. The last entry has a correct PNG
    // signature with nonsense behind it, so recognising the first bytes is not enough.
    const QByteArray notImages[] = {
        QByteArray(),
        QByteArray("not an image"),
        plain.left(30),  // cut before the frame header
        QByteArray("\x89PNG\r\n\x1a\nbroken", 14),
    };
    for (const QByteArray& bytes : notImages) EXPECT_FALSE(ReportPdfService::readImage(bytes).has_value());
}

TEST_F(PdfTest, EmbedsBothFacesAndTextReadsBack) {
    // Times are minutes from midnight, followed by the break: 480 and 1020 print as 08:00 - 17:00,
    // and 1020 − 480 − 60 = 480 minutes print as 8.0 hours.
    const Work w = WorkOf()
                       .site("東京駅前ビル")
                       .address("東京都千代田区丸の内1-1")
                       .time(480, 1020, 60)
                       .content("配管工事")
                       .names({"佐藤", "鈴木"});
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w));

    const QString fonts = QString::fromUtf8(tool(QStringLiteral("pdffonts"), {pdf}));
    for (const char* face : {"NotoSansJP-Regular", "NotoSansJP-Bold"}) {
        SCOPED_TRACE(face);
        // cairo may split a face into a CID subset and a Latin subset; each
        // must be embedded.
        const QStringList lines = fonts.split(QLatin1Char('\n')).filter(QString::fromLatin1(face));
        // Without this check a face missing from the document would leave the list empty, and the
        // loop below would pass without testing anything.
        ASSERT_GE(lines.size(), 1) << fonts.toStdString();
        for (const QString& line : lines) {
            // Columns: name, type…, encoding, emb, sub, uni, object, generation.
            const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The font type may consist of several words, so a column's index from the left
            // varies. The code below counts from the right, where "emb" is the fifth from the end;
            // this check keeps that index within the list.
            ASSERT_GE(columns.size(), 7);
            EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << line.toStdString();
        }
    }

    const QString body = text(pdf);
    for (const QString& expected :
         {QStringLiteral("日報"), QStringLiteral("2024年5月3日"), QStringLiteral("作成者"), QStringLiteral("山田太郎"),
          QStringLiteral("東京駅前ビル"), QStringLiteral("住所: 東京都千代田区丸の内1-1"),
          QStringLiteral("08:00 - 17:00"), QStringLiteral("休憩 60分"), QStringLiteral("実作業 8.0時間"),
          QStringLiteral("作業内容"), QStringLiteral("配管工事"), QStringLiteral("応援・同行者"),
          QStringLiteral("佐藤、鈴木"), QStringLiteral("サクモル！")})
        EXPECT_TRUE(body.contains(expected)) << expected.toStdString() << "\n" << body.toStdString();
    EXPECT_FALSE(body.contains(QChar(0x2F47)));  // the Kangxi radical that looks like 日
    EXPECT_TRUE(withoutSpaces(body).contains(QStringLiteral("1/1")));
    // These characters open the photo heading whatever the count, so their absence shows that no
    // photo section was begun.
    EXPECT_FALSE(body.contains(QStringLiteral("写真（")));
    EXPECT_EQ(pageCount(pdf), 1);
}

TEST_F(PdfTest, LinkedSiteNameAndEmptyContent) {
    // The work below refers to this site by its id. The registered name then has to replace the
    // name that the work itself carries.
    store.data.sites.push_back(SiteOf(QStringLiteral("s1"), QStringLiteral("登録済みの現場")));
    // No content, no companions and no photos: the content shows a dash, the companions' heading
    // is left out, and the photo memo is printed even though there is no photo.
    const Work w = WorkOf().site("パッケージの現場名", "s1").time(480, 1020, 60).photoMemo("  全体の様子  ");
    const QString body = text(writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w)));
    EXPECT_TRUE(body.contains(QStringLiteral("登録済みの現場")));
    EXPECT_FALSE(body.contains(QStringLiteral("パッケージの現場名")));
    EXPECT_TRUE(body.contains(QStringLiteral("―")));
    EXPECT_TRUE(body.contains(QStringLiteral("写真全体メモ")));
    EXPECT_TRUE(body.contains(QStringLiteral("全体の様子")));
    EXPECT_FALSE(body.contains(QStringLiteral("応援・同行者")));
}

TEST_F(PdfTest, NightShiftEndsOnTheNextDay) {
    // The end, 300, lies before the start, 1320, and so belongs to the next day: 300 + 1440 − 1320
    // − 60 = 360 minutes, or 6.0 hours.
    const Work w = WorkOf().site("夜間工事").time(1320, 300, 60).content("舗装");
    const QString body = text(writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w)));
    EXPECT_TRUE(body.contains(QStringLiteral("22:00 - 翌日05:00"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("実作業 6.0時間"))) << body.toStdString();
}

TEST_F(PdfTest, PhotosAreEmbeddedAsTheirJpegBytes) {
    const QString id = QStringLiteral("r1");
    const QByteArray a = jpeg(64, 48, Qt::darkBlue), b = jpeg(48, 64, Qt::darkRed);
    Work w = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    // Of the five photos given to this work two can be shown. The others stand for a missing file,
    // a file that is no picture, and a path that leads out of the store.
    w.photos = {photo(id, "p1", a, QStringLiteral("北側")), photo(id, "p2", QByteArray()),  // no file
                photo(id, "p3", "this is not an image"), photo(id, "p4", b, QStringLiteral("  南側  "))};
    Photo outside;
    outside.id = QStringLiteral("p5");
    outside.path = QStringLiteral("../outside.jpg");  // refused by the store
    // The file exists and holds a good picture, so it is the path alone that has to keep it out of
    // the document.
    writeFile(tmp.filePath(QStringLiteral("outside.jpg")), a);
    w.photos.push_back(outside);
    const QString pdf = writePdf(ReportOf(id).by("山田太郎").on(kDay()).with(w));

    const QByteArray bytes = readFile(pdf);
    // The complete JPEG file must appear as one run of bytes, which proves that it was neither
    // encoded again nor packed into another compression.
    EXPECT_TRUE(bytes.contains(a));
    EXPECT_TRUE(bytes.contains(b));
    // pdfimages -list prints two head lines, which mid(2) drops, and then one line per image.
    const QStringList images = QString::fromUtf8(tool(QStringLiteral("pdfimages"), {"-list", pdf}))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .mid(2);
    ASSERT_EQ(images.size(), 2);
    for (const QString& line : images) EXPECT_TRUE(line.contains(QStringLiteral(" jpeg "))) << line.toStdString();
    const QString body = text(pdf);
    // The heading counts the photos that are shown, 2, and not the five records.
    EXPECT_TRUE(body.contains(QStringLiteral("写真（2枚）")));
    EXPECT_TRUE(body.contains(QStringLiteral("北側")));
    EXPECT_TRUE(body.contains(QStringLiteral("南側")));
}

// Photos in other picture formats than JPEG are embedded too (re-encoded);
// the JPEG beside them keeps its bytes.
TEST_F(PdfTest, PicturesInOtherFormatsAreEmbeddedToo) {
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // Checked at once, because a failed save would otherwise look like a picture that the PDF
    // service had left out.
    ASSERT_TRUE(picture.save(&buffer, "BMP"));
    // One red pixel as GIF (Qt reads GIF but does not write it).
    const QByteArray gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    const QByteArray a = jpeg(64, 48, Qt::darkBlue);
    const QString id = QStringLiteral("r1");
    Work w = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    w.photos = {photo(id, "p1", bmp, QStringLiteral("BMP")), photo(id, "p2", a),
                photo(id, "p3", gif, QStringLiteral("GIF"))};
    const QString pdf = writePdf(ReportOf(id).by("山田太郎").on(kDay()).with(w));

    EXPECT_TRUE(readFile(pdf).contains(a));
    const QStringList images = QString::fromUtf8(tool(QStringLiteral("pdfimages"), {"-list", pdf}))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .mid(2);
    ASSERT_EQ(images.size(), 3);
    // The JPEG is listed as such; the BMP and the GIF have to appear under another encoding.
    EXPECT_EQ(images.filter(QStringLiteral(" jpeg ")).size(), 1);
    EXPECT_TRUE(text(pdf).contains(QStringLiteral("写真（3枚）")));
}

TEST_F(PdfTest, WorkWhosePhotosAreAllMissingHasNoPhotoSection) {
    Work w = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    // The work does have photo records, but neither has a file. The section must disappear
    // altogether instead of showing a heading for no pictures.
    w.photos = {photo("r", "p1", QByteArray()), photo("r", "p2", QByteArray())};
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w));
    EXPECT_FALSE(text(pdf).contains(QStringLiteral("写真（")));
    EXPECT_EQ(tool(QStringLiteral("pdfimages"), {"-list", pdf}).count('\n'), 2);  // the table head only
}

// Renders page 1 and finds the dark photos on the light page: a 5-photo grid
// has three cells in its first row and two in its second, the third empty;
// a photo stored sideways with EXIF orientation 6 is shown upright.
TEST_F(PdfTest, PhotoGridAndOrientationOnThePage) {
    Work grid = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    // Five black squares of equal size, so their rows and columns can be compared directly.
    for (int i = 1; i <= 5; ++i) grid.photos.push_back(photo("r", QStringLiteral("g%1").arg(i), jpeg(40, 40)));
    Work turned = WorkOf().site("現場B").time(480, 1020, 60).content("配管工事");
    // Stored as 200 × 100 and marked with orientation 6, so upright it is twice as high as wide.
    turned.photos = {photo("r", "t1", withOrientation(jpeg(200, 100), 6))};
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with({grid, turned}));
    // At 36 dpi one pixel covers two points. The tool adds the page number to the given prefix,
    // which yields page-1.png and so on as long as the document has fewer than ten pages.
    tool(QStringLiteral("pdftoppm"), {"-r", "36", "-gray", "-png", pdf, tmp.filePath(QStringLiteral("page"))});

    // Dark runs along each pixel row, and the boxes they form.
    auto darkRuns = [](const QImage& image, int y) {
        // Each pair is a start and the position just after the end, so their difference is the
        // width.
        std::vector<std::pair<int, int>> runs;
        int start = -1;
        // Goes one step past the last pixel, where dark is false, so that a run touching the right
        // edge is closed too. The bounds test comes first and keeps pixel() inside the image.
        for (int x = 0; x <= image.width(); ++x) {
            const bool dark = x < image.width() && qGray(image.pixel(x, y)) < 100;
            if (dark && start < 0) start = x;
            if (!dark && start >= 0) {
                // Runs under 3 pixels are dropped as thin strokes, which would otherwise be
                // counted as photos.
                if (x - start >= 3) runs.emplace_back(start, x);
                start = -1;
            }
        }
        return runs;
    };
    // A block of neighbouring pixel rows that show the same number of photos. Top and bottom are
    // both included, and the runs are those of its first row.
    struct Band {
        int top, bottom;
        std::vector<std::pair<int, int>> runs;
    };
    auto bands = [&](const QImage& image) {
        std::vector<Band> list;
        for (int y = 0; y < image.height(); ++y) {
            const auto runs = darkRuns(image, y);
            // A row counts as part of a photo when its first dark run is at least 15 pixels wide,
            // that is 30 points; this separates pictures from lettering.
            const bool photoRow = !runs.empty() && runs.front().second - runs.front().first >= 15;
            if (!photoRow) continue;
            // The band grows while rows follow without a gap and the number of runs stays the
            // same. The positions of the runs are not compared.
            if (!list.empty() && list.back().bottom == y - 1 && list.back().runs.size() == runs.size())
                list.back().bottom = y;
            else
                list.push_back({y, y, runs});
        }
        return list;
    };
    QImage page1(tmp.filePath(QStringLiteral("page-1.png")));
    ASSERT_FALSE(page1.isNull());
    std::vector<Band> found = bands(page1);
    QImage page2(tmp.filePath(QStringLiteral("page-2.png")));
    // The second work's photo may land on either page. Bands are appended in page order, so it
    // comes last in both cases.
    if (!page2.isNull())
        for (const Band& b : bands(page2)) found.push_back(b);
    // Expected from top to bottom: the grid's row of three, its row of two, and the turned photo.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].runs.size(), 3u);
    ASSERT_EQ(found[1].runs.size(), 2u);
    // The second row's cells sit under the first two cells of the first row.
    for (size_t c = 0; c < 2; ++c) EXPECT_NEAR(found[1].runs[c].first, found[0].runs[c].first, 2);
    ASSERT_EQ(found[2].runs.size(), 1u);
    const int width = found[2].runs[0].second - found[2].runs[0].first;
    // The bottom row is included in the band, hence the + 1, which the width does not need because
    // its end is exclusive.
    const int height = found[2].bottom - found[2].top + 1;
    // Shown upright the ratio is about 2, shown as stored it would be about one half; the limit of
    // 1.5 tells them apart with room for rounding.
    EXPECT_GT(height, width * 3 / 2) << width << "×" << height;
}

// What the page shows of a photo is the JPEG's own picture.
TEST_F(PdfTest, PhotoPixelsComeFromTheJpeg) {
    Work w = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    w.photos = {photo("r", "red", jpeg(120, 90, QColor(220, 20, 20)))};
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w));
    tool(QStringLiteral("pdftoppm"), {"-r", "36", "-png", pdf, tmp.filePath(QStringLiteral("colour"))});
    const QImage page(tmp.filePath(QStringLiteral("colour-1.png")));
    ASSERT_FALSE(page.isNull());
    int red = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The photo is 220, 20, 20. The limits are looser because JPEG coding and scaling
            // shift the colours a little.
            if (c.red() > 180 && c.green() < 70 && c.blue() < 70) ++red;
            if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++dark;
        }
    // One photo of 4 : 3 in a 300-point row: about 400 × 300 points, at half
    // a pixel per point.
    EXPECT_GT(red, 200 * 150 * 8 / 10);
    EXPECT_LT(dark, red / 10);  // text only, no black stand-in
}

TEST_F(PdfTest, LongReportFlowsWithHeaderAndFooterOnEveryPage) {
    // Each work: content of more than 900 characters, so its one photo starts
    // a page of its own; the next work's frame does not fit below the photo.
    std::vector<Work> works;
    for (int i = 0; i < 3; ++i) {
        Work w =
            WorkOf().site(QStringLiteral("現場%1").arg(i + 1)).time(480, 1020, 60).content(QString(901, QChar(u'工')));
        w.photos = {photo("r", QStringLiteral("p%1").arg(i), jpeg(80, 60))};
        works.push_back(w);
    }
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(works));
    // Three works with a text page and a photo page each. The test stops here on another count,
    // since the loop asks for pages by number.
    ASSERT_EQ(pageCount(pdf), 6);
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        const QString t = text(pdf, page);
        EXPECT_TRUE(t.contains(QStringLiteral("日報")));
        EXPECT_TRUE(t.contains(QStringLiteral("2024年5月3日")));
        EXPECT_TRUE(t.contains(QStringLiteral("サクモル！")));
        EXPECT_TRUE(withoutSpaces(t).contains(QStringLiteral("%1/6").arg(page)));
        // Frames on odd pages, photo sections on even ones under their
        // site's name.
        EXPECT_EQ(t.contains(QStringLiteral("写真（1枚）")), page % 2 == 0);
        // (page + 1) / 2 in whole numbers gives 1, 1, 2, 2, 3, 3, the work to which each page
        // belongs.
        EXPECT_TRUE(t.contains(QStringLiteral("現場%1").arg((page + 1) / 2)));
        EXPECT_EQ(t.contains(QStringLiteral("現場%1（続き）").arg((page + 1) / 2)), page % 2 == 0);
    }
}

TEST_F(PdfTest, PhotoSectionStartsANewPageForMuchText) {
    // Short enough that the frame, the heading and the first photo row fit on
    // page 1 unless the section has to start a page of its own.
    struct Case {
        const char* name;
        // Six descriptions of 120 characters make 720, so 180 of content gives 900 and 181 gives
        // 901. The site's name is not part of this count, or the first case would already be over
        // the limit.
        int contentLength;
        int photoCount;
        int descriptionLength;
        int headingPage;
    } cases[] = {
        {"900 characters in all", 180, 6, 120, 1},
        {"901 characters in all", 181, 6, 120, 2},
        {"description of 120", 10, 1, 120, 1},
        {"description of 121", 10, 1, 121, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work w = WorkOf().site("現場A").time(480, 1020, 60).content(QString(c.contentLength, QChar(u'工')));
        for (int i = 0; i < c.photoCount; ++i)
            w.photos.push_back(
                photo("r", QStringLiteral("p%1").arg(i), jpeg(80, 60), QString(c.descriptionLength, QChar(u'説'))));
        const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w),
                                     QString::fromUtf8(c.name) + QStringLiteral(".pdf"));
        const QString heading = QStringLiteral("写真（%1枚）").arg(c.photoCount);
        EXPECT_TRUE(text(pdf, c.headingPage).contains(heading));
        EXPECT_TRUE(text(pdf, 1).contains(QStringLiteral("現場A")));
        // A section that starts a new page repeats the site's name with the mark for "continued".
        // On page 1 the work's own frame carries the name, so the mark must not appear there.
        if (c.headingPage == 2) {
            EXPECT_FALSE(text(pdf, 1).contains(heading));
            EXPECT_TRUE(text(pdf, 2).contains(QStringLiteral("現場A（続き）")));
        }
        EXPECT_FALSE(text(pdf, 1).contains(QStringLiteral("（続き）")));
    }
}

TEST_F(PdfTest, PhotoHeadingMovesOnWithItsFirstRow) {
    // The first work fills most of page 1: the second work's frame still fits
    // below it, its heading would too, but its photo row would not.
    const Work first = WorkOf().site("現場A").time(480, 1020, 60).content(QString(36 * 22, QChar(u'工')));
    Work second = WorkOf().site("現場B").time(480, 1020, 60).content("配管工事");
    second.photos = {photo("r", "p", jpeg(80, 60))};
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with({first, second}));
    // The second work is split between the pages: its frame stays on page 1, and heading and photo
    // go to page 2 together. A heading placed without regard to its row would be left at the foot
    // of page 1.
    ASSERT_EQ(pageCount(pdf), 2);
    EXPECT_TRUE(text(pdf, 1).contains(QStringLiteral("現場B")));
    EXPECT_TRUE(text(pdf, 2).contains(QStringLiteral("写真（1枚）")));
}

TEST_F(PdfTest, PhotosGoingOnToTheNextPageKeepTheirSiteName) {
    // Many photos of one site, then a second site whose photos fit below it.
    Work many = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    for (int i = 0; i < 30; ++i) many.photos.push_back(photo("r", QStringLiteral("a%1").arg(i), jpeg(80, 60)));
    Work few = WorkOf().site("現場B").time(480, 1020, 60).content("点検");
    few.photos = {photo("r", "b", jpeg(80, 60))};
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with({many, few}));
    const int pages = pageCount(pdf);
    // Makes sure that the first site's photos have pages to run on to; with a single page the loop
    // below would check nothing.
    ASSERT_GE(pages, 3);
    EXPECT_FALSE(text(pdf, 1).contains(QStringLiteral("（続き）")));
    for (int page = 2; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString t = text(pdf, page);
        // The page on which the second site begins ends the loop. It may also hold the last photos
        // of the first site, so that site's mark is not counted there.
        if (t.contains(QStringLiteral("現場B"))) {
            EXPECT_FALSE(t.contains(QStringLiteral("現場B（続き）"))) << "below its own frame";
            break;
        }
        // Exactly one mark per page: the name is repeated at the page break, not at each row of
        // photos.
        EXPECT_EQ(t.count(QStringLiteral("現場A（続き）")), 1) << t.toStdString();
    }
}

TEST_F(PdfTest, ContentLongerThanAPageFlowsOnWithoutLoss) {
    QString content;
    // The lines are numbered, so text lost or cut at a page break can be traced to its place.
    for (int i = 0; i < 120; ++i) content += QStringLiteral("第%1行の作業内容です。\n").arg(i + 1);
    content += QStringLiteral("最後の行");
    const Work w = WorkOf().site("現場A").time(480, 1020, 60).content(content);
    const QString pdf = writePdf(ReportOf(kReportId).by("山田太郎").on(kDay()).with(w));
    const int pages = pageCount(pdf);
    EXPECT_GE(pages, 3);
    const QString all = text(pdf);
    EXPECT_TRUE(all.contains(QStringLiteral("第1行の作業内容です。")));
    EXPECT_TRUE(all.contains(QStringLiteral("第120行の作業内容です。")));
    EXPECT_TRUE(all.contains(QStringLiteral("最後の行")));
    // arg() fills both places with the same number, so the last page of three must read 3/3.
    EXPECT_TRUE(withoutSpaces(text(pdf, pages)).contains(QStringLiteral("%1/%1").arg(pages)));
}

TEST_F(PdfTest, HugeTextsAreCutToWhatThePageCanShow) {
    // Fields of megabytes, as a package may carry: each begins with a marker
    // and ends with another, which the document must not reach.
    auto huge = [](const char* first, qsizetype size, const char* last) {
        QString text = QString::fromUtf8(first);
        text += QString(size, QChar(u'工'));
        return text + QString::fromUtf8(last);
    };
    // The sizes count characters, not bytes: this character takes two bytes in a QString and three
    // in UTF-8.
    const qsizetype mb = 1024 * 1024;
    store.data.sites.push_back(SiteOf(QStringLiteral("s1"), huge("現場名先頭", 2 * mb, "現場名末尾")));
    // The name given here is replaced by the registered one of s1, so the cut is tested on a name
    // that comes from the store.
    Work w = WorkOf()
                 .site("パッケージの現場名")
                 .siteId(QStringLiteral("s1"))
                 .address(huge("住所先頭", mb, "住所末尾"))
                 .time(480, 1020, 60)
                 .content(huge("内容先頭", 3 * mb, "内容末尾"))
                 .photoMemo(huge("メモ先頭", 3 * mb, "メモ末尾"))
                 .names({huge("同行先頭", mb, "同行末尾")});
    w.photos = {photo("r", "p", jpeg(80, 60), huge("説明先頭", mb, "説明末尾"))};
    const QString pdf = writePdf(ReportOf(kReportId).by(huge("作成者先頭", 2 * mb, "作成者末尾")).on(kDay()).with(w));

    const QString body = text(pdf);
    // For each field the beginning must be there and the end must not, which shows that the text
    // was cut and not left out.
    for (const char* marker : {"現場名", "住所", "内容", "メモ", "同行", "説明", "作成者"}) {
        SCOPED_TRACE(marker);
        EXPECT_TRUE(body.contains(QString::fromUtf8(marker) + QStringLiteral("先頭")));
        EXPECT_FALSE(body.contains(QString::fromUtf8(marker) + QStringLiteral("末尾")));
    }
    // The ellipsis directly after the filler marks the place of a cut.
    EXPECT_TRUE(body.contains(QStringLiteral("工…")));
    EXPECT_TRUE(body.contains(QStringLiteral("写真（1枚）")));
    // Three texts of 20,000 characters and four names of 2,000 fill some 45
    // pages; the whole texts would fill thousands.
    EXPECT_LE(pageCount(pdf), 60);
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {pdf}));
    // The author's name also goes into the document's properties, which pdfinfo prints. It has to
    // be cut there too: uncut, it would add some two million characters to this output.
    EXPECT_TRUE(info.contains(QStringLiteral("作成者先頭")));
    EXPECT_LT(info.size(), 20000);
}

TEST_F(PdfTest, WriteFailureLeavesNothing) {
    // The folder does not exist and write() is expected to throw rather than create it.
    const QString target = tmp.filePath(QStringLiteral("missing-folder/report.pdf"));
    const Work w = WorkOf().site("現場A").time(480, 1020, 60).content("配管工事");
    const Report r = ReportOf(kReportId).by("山田太郎").on(kDay()).with(w);
    EXPECT_THROW(ReportPdfService::write(target, store, r), Error);
    EXPECT_FALSE(QFile::exists(target));

    // An existing file is replaced whole.
    const QString existing = tmp.filePath(QStringLiteral("old.pdf"));
    writeFile(existing, "old content");
    ReportPdfService::write(existing, store, r);
    EXPECT_TRUE(readFile(existing).startsWith("%PDF-"));
}

TEST_F(PdfTest, CreationDateCarriesTheOffsetFromUtc) {
    // The clock is fixed at one instant, 09:00 on 20 May in Tokyo. The cases write that instant in
    // three zones: 00:00 in UTC, and 21:30 on the day before at an offset of −02:30.
    const Report r = ReportOf(kReportId).by("山田太郎").on(kDay()).with(WorkOf().site("現場A").time(480, 1020, 60));
    struct Case {
        const char* zone;
        // Inserted into a regular expression below, which is why the plus sign is escaped.
        const char* stored;  // the local time and offset of the document's date
        const char* read;    // as a reader gives it back
    } cases[] = {
        {"Asia/Tokyo", "20240520090000\\+09'00", "2024-05-20T09:00:00+09"},
        {"UTC", "20240520000000\\+00'00", "2024-05-20T00:00:00Z"},
        // West of UTC, with half an hour, in summer time.
        {"America/St_Johns", "20240519213000-02'30", "2024-05-19T21:30:00-02:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        QString pdf;
        {
            // tzset() makes the C library take up the changed variable. The document has to be
            // written while the guard is alive, and the second tzset() follows once the guard is
            // gone.
            const EnvGuard zone("TZ", c.zone);
            tzset();
            // The slash in a zone name would be read as a folder that does not exist, so
            // Asia/Tokyo becomes Asia-Tokyo.pdf.
            pdf = writePdf(r, QString::fromUtf8(c.zone).replace(QLatin1Char('/'), QLatin1Char('-')) + ".pdf");
        }
        tzset();
        // The PDF form D:YYYYMMDDHHmmSS+HH'mm' (cairo leaves out the prefix
        // and the last apostrophe, which readers accept).
        const QByteArray bytes = readFile(pdf);
        const QRegularExpression date(QStringLiteral("/CreationDate \\((D:)?%1'?\\)").arg(QString::fromUtf8(c.stored)));
        // Latin-1 turns each byte into one character, so the binary parts of the file do not
        // disturb the search.
        EXPECT_TRUE(date.match(QString::fromLatin1(bytes)).hasMatch())
            << bytes.mid(bytes.indexOf("/CreationDate"), 40).toStdString();
        const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {QStringLiteral("-isodates"), pdf}));
        EXPECT_TRUE(info.contains(QStringLiteral("CreationDate:    ") + QString::fromUtf8(c.read)))
            << info.toStdString();
    }
}

TEST(PdfAssets, FindsTheFontsNextToTheProgram) {
    QTemporaryDir tmp;
    // One font file with dummy content is enough: the search goes by the file's presence and does
    // not open it as a font.
    writeFile(tmp.filePath(QStringLiteral("app/assets/fonts/NotoSansJP-Regular.ttf")), "x");
    QDir().mkpath(tmp.filePath(QStringLiteral("app/bin")));
    EXPECT_EQ(findAssetsDirectory(tmp.filePath(QStringLiteral("app"))),
              QDir::cleanPath(tmp.filePath(QStringLiteral("app/assets"))));
    // Started from app/bin, the search has to go one level up. The expected path is cleaned, so a
    // result still containing ".." would not match.
    EXPECT_EQ(findAssetsDirectory(tmp.filePath(QStringLiteral("app/bin"))),
              QDir::cleanPath(tmp.filePath(QStringLiteral("app/assets"))));
    // Elsewhere the source tree's folder is used.
    EXPECT_FALSE(findAssetsDirectory(tmp.filePath(QStringLiteral("none"))).isEmpty());
}

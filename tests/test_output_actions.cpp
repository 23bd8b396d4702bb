/*
 * Checks the saving of reports as PDF, CSV, Excel, photo ZIP and site bundle, from the proposed
 * file name to the message shown afterwards. Most tests build the application over two reports in
 * a temporary store and answer its dialogs from scripts; others open the real Qt dialogs and
 * operate them from a timer, because a modal dialog holds the calling line until it is closed.
 * Such a handler must therefore be armed before the call that opens the dialog. Further tests
 * cover the folders that file dialogs remember, the colours of the date picker, and the review
 * steps that environment variables switch on at start-up.
 */
#include "core/format.h"
#include "formats/exporter.h"
#include "platform/background.h"
#include "platform/file_io.h"
#include "platform/save_folder.h"
#include "records.h"
#include "screens/application.h"
#include "screens/calendar/calendar_style.h"
#include "screens/frame/shell.h"
#include "screens/import/review_steps.h"
#include "screens/reports/output_actions.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>

#include <memory>
#include <ostream>

using namespace saku;
using namespace saku::test;

namespace {

// A function: the local time is computed after main() has set the time zone.
DateTime kNow() { return DateTime::local(2024, 5, 20, 9, 0); }

// Runs `action` on the modal dialog named `objectName` as soon as it is the
// active one. Should the action not close it, it is closed so the test goes on.
void whenDialogOpens(const QString& objectName, std::function<void(QDialog*)> action) {
    // A modal dialog runs its own event loop inside the call that opens it, so the test can reach
    // it only from a timer started beforehand. Handlers usually capture the caller's locals by
    // reference, so the dialog has to open while those still exist.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, objectName, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Other modal dialogs are left alone and the polling goes on, which lets one handler wait
        // for an inner dialog while the outer one is open.
        if (!dialog || dialog->objectName() != objectName) return;
        // Stopped before the action runs: the action may open another dialog, and its event loop
        // would otherwise fire this timer again. The timer is inside its own signal here, so it is
        // deleted later and not at once.
        poll->stop();
        poll->deleteLater();
        // Set up before the action, since the action itself can block in a nested dialog. With the
        // dialog as context, the call is dropped if the dialog has been destroyed by then.
        QTimer::singleShot(5000, dialog, [dialog] { dialog->done(QDialog::Rejected); });
        action(dialog);
    });
    poll->start();
}

// When the button opens a modal dialog, this returns only after that dialog is closed. The ASSERT
// leaves this helper, not the calling test.
void click(QWidget* root, const char* objectName) {
    auto* button = root->findChild<QPushButton*>(QString::fromLatin1(objectName));
    ASSERT_NE(button, nullptr) << objectName;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A missing label gives a text that no expectation uses, so the comparison fails readably instead
// of crashing.
QString labelText(QWidget* root, const char* objectName) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QStringLiteral("<none>");
}

// Needs the pdftotext program on the search path; "-" sends the text to standard output. If the
// program cannot be started the result is empty, and the checks that look for a name fail. The
// wait has no time limit.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class OutputActionsTest : public ::testing::Test {
protected:
    // The data is set in memory after the load and is not saved here. The slash in the first
    // worker's name is deliberate: file names must replace it while documents keep it. Tests rely
    // on the order, aa11 at index 0 and bb22 at index 1.
    void SetUp() override {
        store.load(tmp.filePath(QStringLiteral("data")));
        store.data.sites.push_back(SiteOf(QStringLiteral("s1"), QStringLiteral("現場A")));
        // Two reports of 3 May 2024, one work each on 現場A.
        const Work work = WorkOf(QStringLiteral("w1"))
                              .site(QStringLiteral("現場A"), QStringLiteral("s1"))
                              .time(480, 1020, 60)
                              .content(QStringLiteral("内装"));
        const DateTime day = DateTime::local(2024, 5, 3);
        const DateTime received = DateTime::local(2024, 5, 3, 18, 0);
        store.data.reports = {
            ReportOf(QStringLiteral("aa11")).by(QStringLiteral("山田/太郎")).on(day).received(received).with(work),
            ReportOf(QStringLiteral("bb22")).by(QStringLiteral("佐藤花子")).on(day).received(received).with(work)};
    }

    // One test closes the application itself, and resetting an empty pointer is harmless.
    // Otherwise the window goes here, while the store and the scripted dialogs still exist.
    void TearDown() override {
        app.reset();
        settle();
    }

    // The window with scripted general dialogs; the output dialogs are
    // scripted unless `realOutputDialogs`.
    ShellContext& open(bool realOutputDialogs = false) {
        // The dialogs are replaced before the window is shown, so whatever runs at start-up meets
        // the scripted ones. The returned context belongs to this application and must not be used
        // once app is reset.
        app = std::make_unique<App>(store, QStringList{}, channel);
        app->shell().registry().replace<Prompts>(&prompts);
        if (!realOutputDialogs) app->shell().registry().replace<OutputPrompts>(&output);
        app->resize(1000, 700);
        app->show();
        settle();
        return app->shell().context();
    }

    QString path(const QString& name) const { return tmp.filePath(name); }

    QTemporaryDir tmp;
    // Fixes "today" as 20 May 2024. The date in the proposed ledger and ZIP names and the default
    // end of a bundle come from it.
    FixedNow now{kNow()};
    // These three guards keep the review step at start-up switched off, whatever the machine's
    // environment says. Tests that want it set their own guards on top.
    EnvGuard noReviewDetail{"SAKU_MANAGER_REVIEW_REPORT_DETAIL", nullptr};
    EnvGuard noReviewId{"SAKU_MANAGER_REVIEW_REPORT_ID", nullptr};
    EnvGuard noReviewPdf{"SAKU_MANAGER_REVIEW_PDF_PATH", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedOutputPrompts output;
    // Declared last so that it is destroyed first, ahead of the store and the dialogs it refers
    // to.
    std::unique_ptr<App> app;
};

}  // namespace

// Characters that file names cannot carry become "_", and the time of day is dropped: 23:59 on 9
// January still gives 20240109, so the date is the local one.
TEST(OutputNames, ProposedFileNames) {
    Report r;
    r.worker = QStringLiteral("山田:太郎");
    r.date = DateTime::local(2024, 5, 3, 15, 0);
    EXPECT_EQ(proposedPdfName(r), QStringLiteral("日報_20240503_山田_太郎.pdf"));
    EXPECT_EQ(proposedCsvName(DateTime::local(2024, 1, 9, 23, 59)), QStringLiteral("日報台帳_20240109.csv"));
    EXPECT_EQ(proposedZipName(DateTime::local(2024, 1, 9)), QStringLiteral("日報写真_20240109.zip"));
    EXPECT_EQ(proposedXlsxName(DateTime::local(2024, 1, 9, 23, 59)), QStringLiteral("日報台帳_20240109.xlsx"));
}

// Without a proposal the period runs from the first of the month to today, both without a time of
// day. The scripted picker records the limits it is offered, which are examined after the three
// picks.
TEST(OutputBundlePeriod, StartsWithTheMonthAndLimitsThePickers) {
    BundlePeriod period(DateTime::local(2024, 5, 20, 9, 30));
    EXPECT_EQ(period.start(), DateTime::local(2024, 5, 1));
    EXPECT_EQ(period.end(), DateTime::local(2024, 5, 20));

    ScriptedOutputPrompts prompts;
    // This day lies after the last one offered, 20 May, and is taken over as it is: the limits
    // bind the picker, and the period does not check the answer again.
    std::optional<DateTime> answer = DateTime::local(2024, 5, 25);
    prompts.onPickDate = [&](const ScriptedOutputPrompts::DateQuestion&) { return answer; };
    period.pickStart(prompts);  // a start after the end is allowed; the end stays
    EXPECT_EQ(period.start(), DateTime::local(2024, 5, 25));
    EXPECT_EQ(period.end(), DateTime::local(2024, 5, 20));
    answer = std::nullopt;  // closed without a pick
    // Closing the picker changes nothing, but the question is still recorded, so it is number 1 in
    // the list below.
    period.pickEnd(prompts);
    EXPECT_EQ(period.end(), DateTime::local(2024, 5, 20));
    answer = DateTime::local(2024, 4, 2);
    period.pickStart(prompts);

    ASSERT_EQ(prompts.dateQuestions.size(), 3u);
    // The questions are examined in the order asked: first start, end, second start. The end
    // cannot be earlier than the chosen start, so its first day has moved to 25 May, and its
    // initial day is lifted from 20 May to the same date.
    const auto& start = prompts.dateQuestions[0];
    EXPECT_EQ(start.first, DateTime::local(2000, 1, 1));
    EXPECT_EQ(start.last, DateTime::local(2024, 5, 20));
    EXPECT_EQ(start.initial, DateTime::local(2024, 5, 1));
    const auto& end = prompts.dateQuestions[1];
    EXPECT_EQ(end.first, DateTime::local(2024, 5, 25));
    EXPECT_EQ(end.last, DateTime::local(2024, 5, 20));
    EXPECT_EQ(end.initial, DateTime::local(2024, 5, 25));  // the end lies before the start
    // The second start question opens at the start chosen before, not at the first of the month.
    EXPECT_EQ(prompts.dateQuestions[2].initial, DateTime::local(2024, 5, 25));
    EXPECT_EQ(period.start(), DateTime::local(2024, 4, 2));
}

// A proposed period opens as its days, kept within 2000/01/01 … today.
TEST(OutputBundlePeriod, StartsWithAProposedPeriod) {
    const DateTime now = DateTime::local(2024, 5, 20, 9, 30);
    struct Case {
        // The first case only loses its times of day. In the second the start is raised from 1999
        // to 2000/01/01 and 18:00 today counts as today. The third lies wholly in the future, so
        // both ends become today and the period is a single day.
        DateTime start, end, expectedStart, expectedEnd;
    } cases[] = {
        {DateTime::local(2024, 3, 4, 15), DateTime::local(2024, 4, 10, 23, 59), DateTime::local(2024, 3, 4),
         DateTime::local(2024, 4, 10)},
        {DateTime::local(1999, 12, 31), DateTime::local(2024, 5, 20, 18), DateTime::local(2000, 1, 1),
         DateTime::local(2024, 5, 20)},
        {DateTime::local(2024, 6, 1), DateTime::local(2024, 7, 1), DateTime::local(2024, 5, 20),
         DateTime::local(2024, 5, 20)},
    };
    for (const Case& c : cases) {
        const BundlePeriod period(now, ProposedPeriod{c.start, c.end});
        EXPECT_EQ(period.start(), c.expectedStart) << formatDate(c.start).toStdString();
        EXPECT_EQ(period.end(), c.expectedEnd) << formatDate(c.end).toStdString();
        EXPECT_EQ(period.today(), DateTime::local(2024, 5, 20));
    }
}

// Goes through the three outcomes in turn: cancelled, written, failed. Messages are not cleared in
// between, so the count also shows that the cancel added none.
TEST_F(OutputActionsTest, PdfSaveDialogAndSnack) {
    ShellContext& ctx = open();
    // Cancelled: nothing is written, nothing is said.
    saveReportPdf(ctx, store.data.reports[0]);
    ASSERT_EQ(output.saveQuestions.size(), 1u);
    EXPECT_EQ(output.saveQuestions[0].title, QStringLiteral("日報PDFを保存"));
    EXPECT_EQ(output.saveQuestions[0].proposedName, QStringLiteral("日報_20240503_山田_太郎.pdf"));
    EXPECT_EQ(output.saveQuestions[0].suffix, QStringLiteral("pdf"));
    EXPECT_TRUE(prompts.snacks.isEmpty());

    // The second report is used from here on, so finding its worker in the PDF proves that the
    // report passed in was written and not simply the first one.
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path("a.pdf"); };
    saveReportPdf(ctx, store.data.reports[1]);
    EXPECT_TRUE(pdfText(path("a.pdf")).contains(QStringLiteral("佐藤花子")));
    EXPECT_EQ(prompts.snacks, QStringList{"PDFを保存しました"});

    // A failed write says so instead of claiming success.
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path("none/a.pdf"); };
    saveReportPdf(ctx, store.data.reports[1]);
    // The folder "none" does not exist and is not created for the user; the first message still
    // stands at index 0.
    ASSERT_EQ(prompts.snacks.size(), 2);
    EXPECT_TRUE(prompts.snacks[1].startsWith(QStringLiteral("PDFを保存できませんでした: ")));
}

TEST_F(OutputActionsTest, CsvAndZipSaveDialogs) {
    ShellContext& ctx = open();
    // These pointers refer to the reports inside the store, so the report list must not change
    // while they are in use.
    const std::vector<const Report*> all = allReports(store.data);
    // One answer serves both outputs and tells them apart by the suffix in the question.
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion& q) {
        return path(q.suffix == QLatin1String("csv") ? "ledger.csv" : "photos.zip");
    };
    saveCsvLedger(ctx, all);
    savePhotoZip(ctx, all);
    ASSERT_EQ(output.saveQuestions.size(), 2u);
    EXPECT_EQ(output.saveQuestions[0].title, QStringLiteral("CSVを保存"));
    EXPECT_EQ(output.saveQuestions[0].proposedName, QStringLiteral("日報台帳_20240520.csv"));
    EXPECT_EQ(output.saveQuestions[1].title, QStringLiteral("写真ZIPを保存"));
    EXPECT_EQ(output.saveQuestions[1].proposedName, QStringLiteral("日報写真_20240520.zip"));
    // The expected bytes come from the exporter itself, so this checks that the ledger reaches the
    // file whole and unchanged, not its layout.
    EXPECT_EQ(readFile(path("ledger.csv")), Exporter::csv(store, all).toUtf8());
    // These four bytes begin the end record of a ZIP file. They stand at the very start only when
    // no entry comes before them.
    EXPECT_TRUE(readFile(path("photos.zip")).startsWith("PK\x05\x06"));  // no photos: an empty archive
    // Success is confirmed, as for the PDF.
    EXPECT_EQ(prompts.snacks, (QStringList{"CSVを保存しました", "写真ZIPを保存しました"}));
    prompts.snacks.clear();

    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path("none/x"); };
    saveCsvLedger(ctx, all);
    savePhotoZip(ctx, all);
    // One message for each output, in the order of the calls, each naming its own kind.
    ASSERT_EQ(prompts.snacks.size(), 2);
    EXPECT_TRUE(prompts.snacks[0].startsWith(QStringLiteral("CSVを保存できませんでした: ")));
    EXPECT_TRUE(prompts.snacks[1].startsWith(QStringLiteral("写真ZIPを保存できませんでした: ")));
}

// "Excel出力" beside "CSV出力": its own save dialog, the ledger as a workbook,
// and a failure (no folder, the data folder) said in Japanese with nothing
// written.
TEST_F(OutputActionsTest, ExcelLedgerFromTheLedgerScreen) {
    ShellContext& ctx = open();
    // The button belongs to the ledger page, which has to be showing before it is looked for.
    app->shell().selectPage(Page::reports);
    settle();
    auto* button = app->findChild<QPushButton*>("xlsxButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Excel出力"));
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path("ledger.xlsx"); };
    button->click();
    settle();
    ASSERT_EQ(output.saveQuestions.size(), 1u);
    EXPECT_EQ(output.saveQuestions[0].title, QStringLiteral("Excelを保存"));
    EXPECT_EQ(output.saveQuestions[0].proposedName, QStringLiteral("日報台帳_20240520.xlsx"));
    EXPECT_EQ(output.saveQuestions[0].suffix, QStringLiteral("xlsx"));
    EXPECT_EQ(prompts.snacks, QStringList{"Excelを保存しました"});
    const QJsonArray rows =
        readXlsx(path("ledger.xlsx")).value("sheets").toArray().at(0).toObject().value("rows").toArray();
    // A heading row and the two reports. The first of them keeps the slash in the worker's name,
    // which is replaced only in file names.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(1).toArray().at(1).toObject().value("value").toString(), QStringLiteral("山田/太郎"));
    prompts.snacks.clear();

    // Taken after the successful save, which went outside the store's folder. Comparing the whole
    // tree at the end also reveals a stray temporary file, not just a changed data.json.
    const auto before = snapshotTree(store.root());
    for (const QString& target : {path("none/ledger.xlsx"), store.root() + QStringLiteral("/data.json")}) {
        SCOPED_TRACE(target.toStdString());
        output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return target; };
        // Called directly, since the button's path to this function was covered above. Of the two
        // targets one has no folder and the other is the store's own file, and both must end in
        // the same kind of message.
        saveXlsxLedger(ctx, allReports(store.data));
        ASSERT_EQ(prompts.snacks.size(), 1);
        EXPECT_TRUE(prompts.snacks[0].startsWith(QStringLiteral("Excelを保存できませんでした: ")));
        prompts.snacks.clear();
    }
    EXPECT_FALSE(QFile::exists(path("none/ledger.xlsx")));
    EXPECT_EQ(snapshotTree(store.root()), before);
}

TEST_F(OutputActionsTest, BundleDialogFlow) {
    ShellContext& ctx = open();
    // A copy, so the calls below do not depend on the store's list staying as it is.
    const Site site = store.data.sites[0];
    const QString folder = path("out");

    // Cancelled dialog: no folder question, nothing written.
    openBundleDialog(ctx, site);
    // The bundle dialog was opened once with the site's name in its title. Without an answer
    // function it counts as cancelled, so the folder is not asked for.
    EXPECT_EQ(output.bundleTitles, QStringList{"現場A　一括出力"});
    EXPECT_TRUE(output.folderQuestions.isEmpty());

    // Chosen, but the folder chooser cancelled.
    output.onBundleDialog = [](const QString&, BundlePeriod&, OutputPrompts&) { return true; };
    openBundleDialog(ctx, site);
    // The count is over both calls, which shows that the cancelled dialog asked for no folder and
    // the confirmed one asked once.
    EXPECT_EQ(output.folderQuestions.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The start moved back to April; the bundle covers the new period.
    output.onBundleDialog = [](const QString&, BundlePeriod& period, OutputPrompts& self) {
        // The script does what the start row of the real dialog does: it lets the period ask for a
        // date. The question reaches the answer function set just below and moves the start to 1
        // April.
        period.pickStart(self);
        return true;
    };
    output.onPickDate = [](const ScriptedOutputPrompts::DateQuestion&) { return DateTime::local(2024, 4, 1); };
    output.onChooseFolder = [&](const QString&) { return folder; };
    openBundleDialog(ctx, site);
    // The folder is named after the month of the start, so it says 2024-04 although both reports
    // are from 3 May. They lie between 1 April and 20 May, hence two PDFs.
    const QString base = folder + QStringLiteral("/現場A_2024-04");
    EXPECT_EQ(QDir(base + "/PDF").entryList(QDir::Files).size(), 2);
    // A single message after three calls: the two cancelled ones said nothing.
    EXPECT_EQ(prompts.snacks, QStringList{QStringLiteral("一括出力しました: ") + base});
}

// The photo ZIP and the bundle are written off the window's thread with the
// progress dialog; "キャンセル" leaves no partial output and no message.
TEST_F(OutputActionsTest, LongOutputsRunOffTheWindowThreadAndCancelLeavesNothing) {
    // Three photos of 100,000 bytes each go to the only work of the first report, giving the
    // cancel a point between the first photo and the last. They are added before the application
    // is built.
    for (const char* id : {"p1", "p2", "p3"})
        store.data.reports[0].works[0].photos.push_back(
            writtenPhoto(store.root(), "aa11", QLatin1String(id), QByteArray(100000, id[1])));
    ShellContext& ctx = open();
    ScriptedProgressPrompts progress;
    app->shell().registry().replace<ProgressPrompts>(&progress);
    std::vector<bool> writesOnWindowThread;
    // The hook is called at the stages of file writing, on the thread that does the work. It
    // refers to a local list, so it must be taken off again before the test ends.
    setFileFaultHook([&](const char* stage) {
        if (QLatin1String(stage) == QLatin1String("write")) writesOnWindowThread.push_back(onUserInterfaceThread());
    });
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path("photos.zip"); };
    output.onBundleDialog = [](const QString&, BundlePeriod&, OutputPrompts&) { return true; };
    output.onChooseFolder = [&](const QString&) { return path("out"); };
    const std::vector<const Report*> all = allReports(store.data);
    const Site site = store.data.sites[0];

    // Each case lists the progress texts of a full run, in order and without repeats. The ZIP
    // counts 0 to 3 photos. The bundle counts its PDFs first, 0 and 1 of 2, and then the photos
    // from 0 to 3.
    const struct {
        const char* name;
        std::function<void()> run;
        QString title;
        QStringList steps;  // of a whole run
        QString output;     // what a whole run writes
    } cases[] = {
        {"zip",
         [&] { savePhotoZip(ctx, all); },
         "写真ZIP",
         {"写真ZIPを作成中… 写真 0 / 3 枚", "写真ZIPを作成中… 写真 1 / 3 枚", "写真ZIPを作成中… 写真 2 / 3 枚",
          "写真ZIPを作成中… 写真 3 / 3 枚"},
         path("photos.zip")},
        {"bundle",
         [&] { openBundleDialog(ctx, site); },
         "現場A　一括出力",
         {"PDFを作成中… 日報 0 / 2 件", "PDFを作成中… 日報 1 / 2 件", "写真を書き出し中… 写真 0 / 3 枚",
          "写真を書き出し中… 写真 1 / 3 枚", "写真を書き出し中… 写真 2 / 3 枚", "写真を書き出し中… 写真 3 / 3 枚"},
         path("out/現場A_2024-05/Photos/20240503_現場A_山田_太郎_aa11_p3_3.jpg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progress.titles.clear();
        progress.texts.clear();
        writesOnWindowThread.clear();
        prompts.snacks.clear();

        // Cancelled once the first photo is in: nothing of the output is left.
        progress.onUpdate = [](const QString& text, int, int) {
            // Returning true means the user has pressed cancel. In the bundle the PDFs come before
            // the photos, so at this moment finished PDFs exist too and have to be removed again.
            return text.endsWith(QStringLiteral("写真 1 / 3 枚"));
        };
        c.run();
        EXPECT_EQ(progress.titles, QStringList{c.title});
        // Compares with a list of the same length filled with true, so cancelling must have been
        // possible at every recorded step.
        EXPECT_EQ(progress.cancellable, std::vector<bool>(progress.cancellable.size(), true));
        EXPECT_FALSE(progress.open);
        EXPECT_FALSE(QFileInfo::exists(path("photos.zip")));
        // The unfinished archive must be gone under its temporary name as well.
        EXPECT_FALSE(QFileInfo::exists(path("photos.zip.tmp")));
        // Hidden entries are included so that a leftover working folder would be seen. A folder
        // that does not exist also gives an empty list.
        EXPECT_TRUE(QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_TRUE(prompts.snacks.isEmpty()) << prompts.snacks.join('|').toStdString();

        // A whole run, every file written off the window's thread.
        progress.texts.clear();
        // Cleared so that the list holds the threads of the complete run alone.
        writesOnWindowThread.clear();
        progress.onUpdate = {};
        c.run();
        EXPECT_EQ(progress.texts, c.steps);
        EXPECT_TRUE(QFileInfo::exists(c.output));
        // Without this check the comparison below would also hold for two empty lists, that is,
        // when the hook was not called.
        ASSERT_FALSE(writesOnWindowThread.empty());
        EXPECT_EQ(writesOnWindowThread, std::vector<bool>(writesOnWindowThread.size(), false));
        EXPECT_EQ(prompts.snacks.size(), 1);
        // Removed because the next case begins by expecting that no photos.zip exists.
        QFile::remove(path("photos.zip"));
    }
    setFileFaultHook({});
}

// The real dialogs: the save dialog's chosen file, the bundle dialog's rows
// with the date picker, its main button and the folder chooser.
TEST_F(OutputActionsTest, RealDialogsAreWired) {
    // The file and bundle dialogs are the real ones here, while the messages are still recorded by
    // the script.
    ShellContext& ctx = open(/*realOutputDialogs=*/true);
    const QString pdf = path("real.pdf");
    QString proposed;
    whenDialogOpens(QStringLiteral("saveFileDialog"), [&](QDialog* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("日報PDFを保存"));
        // Read before the selection is changed, so this is the name the application suggested.
        proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->selectFile(path("real"));  // the suffix is added
        d->accept();                       // QFileDialog::accept through the public base
    });
    saveReportPdf(ctx, store.data.reports[0]);
    EXPECT_EQ(proposed, QStringLiteral("日報_20240503_山田_太郎.pdf"));
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("山田/太郎")));
    EXPECT_EQ(prompts.snacks, QStringList{"PDFを保存しました"});

    const QString folder = path("bundles");
    // The folder chooser can select only an existing folder.
    QDir().mkpath(folder);
    QString title, startBefore, startAfter, endText;
    // The dialogs nest: the date picker and then the folder chooser open while the bundle dialog
    // is still active. Each inner handler is armed just before the click that needs it, because
    // the click does not return until the inner dialog has closed.
    whenDialogOpens(QStringLiteral("bundleDialog"), [&](QDialog* dialog) {
        title = labelText(dialog, "dialogTitle");
        startBefore = labelText(dialog, "startRowValue");
        endText = labelText(dialog, "endRowValue");
        whenDialogOpens(QStringLiteral("datePicker"), [&](QDialog* picker) {
            auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
            ASSERT_NE(calendar, nullptr);
            EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
            EXPECT_EQ(calendar->maximumDate(), QDate(2024, 5, 20));
            EXPECT_EQ(calendar->selectedDate(), QDate(2024, 5, 1));
            calendar->setSelectedDate(QDate(2024, 4, 10));
            click(picker, "okButton");
        });
        // Back here the picker has been confirmed, so the row already shows the new start.
        click(dialog, "startRow");
        startAfter = labelText(dialog, "startRowValue");
        whenDialogOpens(QStringLiteral("folderDialog"), [&](QDialog* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(chooser, nullptr);
            // The directory is set and the folder also selected, so that accepting the dialog
            // returns this very folder.
            chooser->setDirectory(folder);
            chooser->selectFile(folder);
            d->accept();
        });
        click(dialog, "chooseButton");
    });
    openBundleDialog(ctx, store.data.sites[0]);
    // The texts were collected inside the handlers and are compared once the whole flow is over.
    // The start goes from 1 May to 10 April, and so the bundle's folder carries 2024-04.
    EXPECT_EQ(title, QStringLiteral("現場A　一括出力"));
    EXPECT_EQ(startBefore, QStringLiteral("2024/05/01"));
    EXPECT_EQ(endText, QStringLiteral("2024/05/20"));
    EXPECT_EQ(startAfter, QStringLiteral("2024/04/10"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/現場A_2024-04/CSV/日報台帳.csv")).isFile());
    ASSERT_EQ(prompts.snacks.size(), 2);
    EXPECT_EQ(prompts.snacks[1], QStringLiteral("一括出力しました: ") + folder + QStringLiteral("/現場A_2024-04"));
}

// Each kind of file dialog opens in the folder it was last left in, apart
// from the other kinds; a folder that is gone gives the usual one again.
TEST(FileDialogFolders, EachKindOpensWhereItWasLastLeft) {
    QTemporaryDir tmp, config;
    // Sends the user settings to a temporary folder, so the test starts with nothing remembered
    // and leaves the developer's own settings alone.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    QWidget window;
    window.show();
    WidgetOutputPrompts output(&window);
    WidgetPrompts prompts(&window);
    // The package dialog opens existing files, so it needs one to select before it can be
    // accepted. The save dialogs do not.
    writeFile(tmp.filePath("packages/a.saku"), "x");

    struct Kind {
        const char* what;
        QString objectName;
        QString folder;  // where it is left
        std::function<void()> run;
        std::function<void(QFileDialog*, const QString&)> leave;
    };
    // Selecting a file that does not exist yet is enough to leave a save dialog in that folder.
    const auto saveIn = [](QFileDialog* d, const QString& folder) { d->selectFile(folder + "/out"); };
    const Kind kinds[] = {
        {"PDF", "saveFileDialog", tmp.filePath("pdfs"), [&] { output.saveFile("PDF", "a.pdf", "pdf"); }, saveIn},
        {"CSV", "saveFileDialog", tmp.filePath("csvs"), [&] { output.saveFile("CSV", "a.csv", "csv"); }, saveIn},
        {"ZIP", "saveFileDialog", tmp.filePath("zips"), [&] { output.saveFile("ZIP", "a.zip", "zip"); }, saveIn},
        {"Excel", "saveFileDialog", tmp.filePath("xlsxs"), [&] { output.saveFile("Excel", "a.xlsx", "xlsx"); }, saveIn},
        {"bundle folder", "folderDialog", tmp.filePath("bundles"), [&] { output.chooseFolder("出力先を選ぶ"); },
         [](QFileDialog* d, const QString& folder) {
             d->setDirectory(folder);
             d->selectFile(folder);
         }},
        {"packages", "openPackagesDialog", tmp.filePath("packages"), [&] { prompts.pickSakuFiles(); },
         [](QFileDialog* d, const QString& folder) { d->selectFile(folder + "/a.saku"); }},
    };
    // Opens the dialog once and returns the folder it started in. With leave set it is accepted in
    // the kind's own folder; otherwise it is cancelled. The folder is read before anything is
    // selected, since a selection moves the dialog.
    const auto openedIn = [](const Kind& k, bool leave) {
        QString opened;
        whenDialogOpens(k.objectName, [&](QDialog* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(dialog, nullptr);
            opened = dialog->directory().absolutePath();
            if (!leave) return d->reject();
            k.leave(dialog, k.folder);
            d->accept();
        });
        k.run();
        return opened;
    };
    // By the time a kind is opened here, the ones before it have been left in folders of their
    // own. Starting in the usual folder all the same shows that they do not share one memory, even
    // though four of them use the same dialog name.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        QDir().mkpath(k.folder);
        EXPECT_EQ(openedIn(k, true), QDir(defaultSaveFolder()).absolutePath()) << "the first time";
    }
    // A second loop, so every kind is asked again after all the others have been used. The first
    // opening is itself cancelled, and the second shows that this did not disturb the memory.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(openedIn(k, false), k.folder);
        EXPECT_EQ(openedIn(k, false), k.folder) << "a cancel keeps it";
    }
    // The remembered path is still stored but leads nowhere now, so the dialog must fall back to
    // the usual folder.
    QDir(kinds[0].folder).removeRecursively();
    EXPECT_EQ(openedIn(kinds[0], false), QDir(defaultSaveFolder()).absolutePath()) << "the folder is gone";
}

// The package dialog names its files and shows their pattern as "*.saku";
// the pattern matches the suffix in any mix of cases.
TEST(FileDialogFolders, PackageDialogShowsItsPattern) {
    QTemporaryDir tmp, config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    // Three files differ only in the case of the suffix. The last one has ".saku" in the middle of
    // its name and must not match.
    for (const char* name : {"a.saku", "b.SAKU", "c.Saku", "d.txt", "e.saku.txt"}) writeFile(tmp.filePath(name), "x");
    // Points the dialog at the folder with the test files, so it starts there without being
    // navigated.
    rememberDialogFolder("package", tmp.path());
    QWidget window;
    window.show();
    WidgetPrompts prompts(&window);
    QStringList filters, listed;
    whenDialogOpens("openPackagesDialog", [&](QDialog* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // The list is read from the model inside Qt's own file dialog; a dialog drawn by the
        // operating system would have no such child.
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QModelIndex root = model->index(tmp.path());
        // The model reads folders in the background, so its rows arrive some time after the dialog
        // opens. The wait ends at three rows, or after 200 turns of 10 ms, about two seconds.
        for (int i = 0; i < 200 && model->rowCount(root) < 3; ++i) QTest::qWait(10);
        for (int i = 0; i < model->rowCount(root); ++i) listed << model->index(i, 0, root).data().toString();
        d->reject();
    });
    EXPECT_TRUE(prompts.pickSakuFiles().isEmpty());
    EXPECT_EQ(filters, QStringList{"サクモル日報パッケージ (*.saku)"});
    // Sorted because the order of the rows is not what this test is about.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a.saku", "b.SAKU", "c.Saku"}));
}

// The date picker colours days off like the calendar screen: Sundays,
// national holidays and company holidays red, other Saturdays blue, on
// every page the user turns to.
TEST(DatePicker, MarksDaysOffLikeTheCalendar) {
    // One picker is opened and turned from May to September 2024, so the marks are checked both
    // when they appear and when the page changes.
    QWidget window;
    window.show();
    std::vector<CompanyHoliday> holidays(2);
    holidays[0].date = DateTime::local(2024, 5, 10);  // a Friday
    holidays[1].date = DateTime::local(2024, 9, 21);  // a Saturday
    WidgetOutputPrompts output(&window, [&] { return holidays; });
    const auto colour = [](const QTextCharFormat& f) {
        // Asking a format without a foreground for its colour would give a default one. Checking
        // the property first keeps "no mark" apart from a mark in that colour.
        return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
    };
    struct Day {
        QDate date;
        QColor colour;  // of the date's own mark; none for an ordinary day
    };
    // Ordinary Saturdays get their blue from the format of the weekday and so have no mark of
    // their own, as on 11 May. A holiday on a Saturday needs a mark, because red has to cover that
    // blue. The September page also asks for a May date, to see that marks are taken off again.
    const struct Page {
        int year, month;
        std::vector<Day> days;
    } pages[] = {
        {2024,
         5,
         {{QDate(2024, 4, 29), calendar::kRed},  // 昭和の日, shown before May
          {QDate(2024, 5, 3), calendar::kRed},   // 憲法記念日
          {QDate(2024, 5, 4), calendar::kRed},   // みどりの日 on a Saturday
          {QDate(2024, 5, 6), calendar::kRed},   // 振替休日
          {QDate(2024, 5, 10), calendar::kRed},  // company holiday
          {QDate(2024, 5, 8), QColor()},
          {QDate(2024, 5, 11), QColor()}}},  // a Saturday: blue as any
        {2024,
         9,
         {{QDate(2024, 9, 16), calendar::kRed},  // 敬老の日
          {QDate(2024, 9, 21), calendar::kRed},  // company holiday on a Saturday
          {QDate(2024, 9, 23), calendar::kRed},  // 振替休日
          {QDate(2024, 9, 24), QColor()},
          {QDate(2024, 5, 3), QColor()}}},  // the old page's marks are gone
    };
    // Set at the end of the handler. Without it the test would pass if the dialog did not open or
    // an ASSERT left the handler early.
    bool checked = false;
    whenDialogOpens(QStringLiteral("datePicker"), [&](QDialog* picker) {
        auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(colour(calendar->weekdayTextFormat(Qt::Saturday)), calendar::kBlue);
        EXPECT_EQ(colour(calendar->weekdayTextFormat(Qt::Sunday)), calendar::kRed);
        EXPECT_EQ(colour(calendar->weekdayTextFormat(Qt::Monday)), QColor());
        for (const Page& page : pages) {
            // Turning the page is what makes the picker mark the days in view, so the formats are
            // read after it.
            calendar->setCurrentPage(page.year, page.month);
            for (const Day& day : page.days)
                EXPECT_EQ(colour(calendar->dateTextFormat(day.date)), day.colour)
                    << day.date.toString(Qt::ISODate).toStdString();
        }
        checked = true;
        picker->reject();
    });
    // The limits reach past both pages, so September can be shown although the day first selected
    // is in May. The call returns once the handler has closed the dialog.
    output.pickDate(DateTime::local(2000, 1, 1), DateTime::local(2025, 12, 31), DateTime::local(2024, 5, 20));
    EXPECT_TRUE(checked);
}

TEST_F(OutputActionsTest, ReviewStepsRunInOrderAndStop) {
    ShellContext& ctx = open();
    QStringList ran;
    // The error thrown by the second step ends the run: its text becomes the message, and the
    // third step is not carried out.
    runReviewSteps(ctx, {[&](ShellContext&) { ran << "a"; },
                         [&](ShellContext&) {
                             ran << "b";
                             throw Error(QStringLiteral("失敗しました"));
                         },
                         [&](ShellContext&) { ran << "c"; }});
    EXPECT_EQ(ran, (QStringList{"a", "b"}));
    EXPECT_EQ(prompts.snacks, QStringList{"失敗しました"});

    // Once the window is gone the remaining steps are skipped.
    ran.clear();
    // The first step destroys the application and with it the context that the steps are given.
    // The runner has to notice this before it starts the next step, and ctx must not be used after
    // this call.
    runReviewSteps(ctx, {[&](ShellContext&) {
                             ran << "a";
                             app.reset();
                         },
                         [&](ShellContext&) { ran << "b"; }});
    EXPECT_EQ(ran, QStringList{"a"});
}

TEST_F(OutputActionsTest, ReviewReportDetailChoosesTheReportAndWritesItsPdf) {
    struct Case {
        const char* idPrefix;  // nullptr: not set
        QString worker;
    } cases[] = {
        {"bb", QStringLiteral("佐藤花子")},
        {"zz", QStringLiteral("山田/太郎")},  // no match: the first report
        {nullptr, QStringLiteral("山田/太郎")},
    };
    // Opened while the variables are still unset, so the review step does not run by itself at
    // start-up and the calls below are the only ones.
    ShellContext& ctx = open();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idPrefix ? c.idPrefix : "unset");
        // A new file for each case, so a PDF left by an earlier one cannot satisfy the checks.
        const QString pdf = path(QStringLiteral("review-%1.pdf").arg(++run));
        // The guards are created anew in each pass and hold for that pass. The first switches the
        // step on, the second chooses the report by the start of its id, the third names the file
        // to write.
        EnvGuard detail("SAKU_MANAGER_REVIEW_REPORT_DETAIL", "1");
        EnvGuard id("SAKU_MANAGER_REVIEW_REPORT_ID", c.idPrefix);
        EnvGuard target("SAKU_MANAGER_REVIEW_PDF_PATH", pdf.toUtf8().constData());
        bool pdfBeforeDetail = false;
        QStringList shown;
        // Takes whichever modal dialog is active, without asking for its name. It is started
        // before the call below, which does not return until the dialog has been closed.
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll->stop();
            poll->deleteLater();
            // Whether the file exists is noted while the dialog is open; checked after the call,
            // it would no longer tell which came first.
            pdfBeforeDetail = QFileInfo(pdf).isFile();
            shown << dialog->windowTitle();
            // Gathers the title and the labels' texts, so the worker's name may stand anywhere in
            // the detail.
            for (QLabel* l : dialog->findChildren<QLabel*>()) shown << l->text();
            dialog->reject();
        });
        poll->start();
        reviewReportDetail(ctx);
        EXPECT_TRUE(pdfBeforeDetail);
        EXPECT_TRUE(pdfText(pdf).contains(c.worker));
        EXPECT_TRUE(shown.join('\n').contains(c.worker)) << shown.join('|').toStdString();
    }

    // Not asked for, or nothing to show: no dialog and no PDF.
    for (const char* flag : {"0", static_cast<const char*>(nullptr)}) {
        // No timer is waiting in these passes, so a dialog opened by mistake would hold the test
        // here.
        EnvGuard detail("SAKU_MANAGER_REVIEW_REPORT_DETAIL", flag);
        EnvGuard target("SAKU_MANAGER_REVIEW_PDF_PATH", path("never.pdf").toUtf8().constData());
        reviewReportDetail(ctx);
    }
    // With the step switched on but no report left, there is nothing to choose. The check at the
    // end covers this call and the two before it, since they name the same file.
    store.data.reports.clear();
    EnvGuard detail("SAKU_MANAGER_REVIEW_REPORT_DETAIL", "1");
    EnvGuard target("SAKU_MANAGER_REVIEW_PDF_PATH", path("never.pdf").toUtf8().constData());
    reviewReportDetail(ctx);
    EXPECT_FALSE(QFile::exists(path("never.pdf")));
}

// The whole start-up: after "ready" the review step writes the PDF and opens
// the detail of the chosen report.
TEST_F(OutputActionsTest, StartupRunsTheReviewStep) {
    const QString pdf = path("startup.pdf");
    // Set before the application is built, because start-up reads them. They take the place of the
    // fixture's own guards, which hold the same variables unset.
    EnvGuard detail("SAKU_MANAGER_REVIEW_REPORT_DETAIL", "1");
    EnvGuard id("SAKU_MANAGER_REVIEW_REPORT_ID", "bb");
    EnvGuard target("SAKU_MANAGER_REVIEW_PDF_PATH", pdf.toUtf8().constData());
    bool opened = false;
    // Started before open(), since the detail may already appear while open() is still handling
    // events, and the dialog would then block inside it.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            opened = true;
            dialog->reject();
        }
    });
    poll->start();
    open();
    // A bound only so a broken start-up cannot hang the suite.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 60000));
    // The PDF is written before the detail opens, so once the dialog has been seen the file can be
    // read without a further wait.
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("佐藤花子")));
}

/*
 * Exercises the import of .saku packages from the file to the window: packages are written to a
 * temporary directory, run through the import flow, and the outcome is read back from memory, the
 * data file, the photo directory, the audit trail and the open issues. The fixture puts scripted
 * dialogs in the shell's registry; a test queues its answers with expect() in the order the
 * dialogs must come, then starts the import or a link call, and TearDown() demands that the queue
 * was used up. Tests of linking after an import commit a report through Importer first, which asks
 * nothing and leaves unknown names open. Later tests swap in the real widgets and drive them by
 * mouse and keyboard.
 */
#include "core/clock.h"
#include "core/data_set.h"
#include "core/lookup.h"
#include "formats/json.h"
#include "package_builder.h"
#include "platform/background.h"
#include "platform/file_io.h"
#include "records.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/import/import_flow.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/importer.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>
#include <ostream>

namespace saku {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// SummaryLine. The context is not printed, so a failure that concerns the context must be read
// from its own expectation.
inline void PrintTo(const SummaryLine& l, std::ostream* os) {
    *os << (l.error ? "error " : "ok ") << l.message.toStdString();
}
}  // namespace saku

using namespace saku;
using namespace saku::test;

namespace {

// A function: the local time is computed after main() has set the time zone.
DateTime kNow() { return DateTime::local(2024, 5, 4, 9, 30); }

// Gives a real picture that an image reader can decode, which the report detail needs for its
// photo tiles. Different colours give different bytes, so two photos that were swapped on the way
// to disk would be noticed.
QByteArray jpeg(const QColor& color) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save() needs a device that is open for writing; the buffer then fills bytes
    // directly, so no temporary file is needed.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Keeps the order of the audit trail, so a comparison with a list checks the sequence of steps as
// well as their number. Tests cut off earlier entries with mid().
QStringList actions(const Data& d) {
    QStringList list;
    for (const AuditEntry& e : d.audit) list.append(e.action);
    return list;
}

// Keeps the order of the issue list and its duplicates: two reports that leave the same name open
// give the same text twice, which the tests count.
QStringList reasons(const Data& d) {
    QStringList list;
    for (const Issue& i : d.issues) list.append(i.reason);
    return list;
}

// The lines get an empty context, yet the tests compare them with summary lines that do carry one.
// Equality of SummaryLine must therefore leave the context out; where it matters it is checked by
// itself.
QList<SummaryLine> okLines(std::initializer_list<const char*> messages) {
    QList<SummaryLine> lines;
    for (const char* m : messages) lines.append({false, QString::fromUtf8(m), QString()});
    return lines;
}

// One store, one window and one queue of answers per test. Members are destroyed in reverse order
// of declaration, so the window, which works on the store and the prompts, is declared last and
// the temporary directory first.
class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so no test goes
        // on without a usable directory.
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath("data"));
        store.data.audit.clear();  // start-up steps are not what these tests look at
        QDir().mkpath(inbox());
        app = std::make_unique<App>(store, QStringList(), channel);
        // The replacements are registered under the interface type the program asks for. They are
        // members of the fixture, so the fixture keeps owning them and tests can read what they
        // recorded.
        shell().registry().replace<Prompts>(&prompts);
        shell().registry().replace<ImportPrompts>(&dialogs);
        // Each choice dialog must be the next one expected, with its title.
        dialogs.onChoose = [this](const QString& title, const QStringList& options) -> std::optional<int> {
            // An ASSERT macro cannot be used in a function that returns a value, so the failure is
            // recorded and the dialog counts as closed. The import then runs to its end instead of
            // hanging on a question nobody answers.
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected dialog: " << title.toStdString();
                return std::nullopt;
            }
            // The entry is copied, not referenced, because pop_front() destroys it while its title
            // and option are still needed below.
            const auto [expectedTitle, option] = answers.front();
            answers.pop_front();
            EXPECT_EQ(title, expectedTitle);
            // A queued entry without an option means that the user closes the dialog. That differs
            // from choosing "後で確認する", which is an option like the others and is looked up by its
            // text.
            if (!option) return std::nullopt;
            // Options are named by their full text, so the test also checks how the label is put
            // together. A text that is not offered fails the test and then acts like a closed
            // dialog.
            const std::optional<int> index = ScriptedImportPrompts::optionNamed(options, *option);
            EXPECT_TRUE(index.has_value()) << option->toStdString() << " not in " << options.join('|').toStdString();
            return index;
        };
    }

    // Runs even when an ASSERT ended the test early, so here the answers left in the queue are
    // reported and global state is put back.
    void TearDown() override {
        EXPECT_TRUE(answers.empty()) << "dialogs that never came: " << answers.size();
        // The hook is global, not part of the fixture. A test that stopped before clearing it
        // would otherwise make file operations fail in the tests after it.
        setFileFaultHook({});
        // The window goes first, and settle() runs while the store and the scripted prompts still
        // exist, so work left in the event loop does not meet destroyed members.
        app.reset();
        settle();
    }

    Shell& shell() { return app->shell(); }
    // Gives the flow that belongs to the window's context, for tests that call a single link step
    // on a stored report instead of running a whole import.
    ImportFlow& flow() { return ImportFlow::of(shell().context()); }
    QString inbox() const { return tmp.filePath("in"); }
    // Returns the path to hand to the import. The packages lie in a directory next to the data
    // directory, so they never mix with what the store writes.
    QString write(const Package& p, const QString& name) { return writePackage(inbox(), name, p.bytes()); }
    // Queues one dialog. The calls must be made in the order in which the dialogs will come, and
    // std::nullopt as the option closes the dialog without a choice.
    void expect(const QString& title, std::optional<QString> option) { answers.emplace_back(title, option); }
    // The reference points into the store's list of reports. Fetch it again after another import,
    // since adding a report may move the elements.
    const Report& stored(const QString& id) {
        for (const Report& r : store.data.reports)
            if (r.id == id) return r;
        // A missing report ends the test with a message, so callers can use the result without
        // testing for null.
        throw std::runtime_error("report not stored");
    }

    QTemporaryDir tmp;
    // Holds the time at kNow(). It is declared before the store and the window, so both are
    // already built under the fixed time.
    FixedNow now{kNow()};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedImportPrompts dialogs;
    // Title and option of the dialogs still to come, first one in front. An entry leaves the queue
    // when its dialog is answered, whether or not the title matched.
    std::deque<std::pair<QString, std::optional<QString>>> answers;
    // A pointer, because the window can only be built in SetUp() once the store is loaded, and has
    // to be gone before settle() runs in TearDown().
    std::unique_ptr<App> app;
};

}  // namespace

// ---- the whole way through the window ----

TEST_F(FlowTest, LinksByDialogThenAutomaticallyThenReplacesOrKeepsUpdates) {
    Data& d = store.data;
    d.employees = {EmployeeOf(uuid(), "佐藤一郎").rate(16000)};
    d.sites = {SiteOf(uuid(), "本町ビル改修").address("大阪市中央区本町1-1")};
    // The ids are copied as strings: the import registers a second employee, and growing the list
    // could invalidate a reference to the first one.
    const QString sato = d.employees[0].id;
    const QString site = d.sites[0].id;
    store.save();
    app->resize(1200, 800);
    app->show();
    shell().selectPage(Page::reports);
    settle();

    // First package: a new worker, a site under another name, a companion.
    Package first;
    first.name = QStringLiteral("山田太郎");
    PackageSite& record = first.reports[0].sites[0];
    // The stored site is called "本町ビル改修", so this name matches nothing and has to be asked about.
    // The answer leaves it behind as an alias, which the second package relies on.
    record.siteName = QStringLiteral("本町ビル");
    record.address = QStringLiteral("本町1-1");
    // 480 to 1020 minutes is 08:00 to 17:00; less the break of 60 that leaves 480 minutes, which
    // the ledger shows below as 1.00人工.
    record.startMinutes = 480;
    record.endMinutes = 1020;
    record.breakMinutes = 60;
    PackagePhoto photoA, photoB;
    photoA.bytes = jpeg(Qt::red);
    photoB.bytes = jpeg(Qt::blue);
    record.photos = {photoA, photoB};
    // The first companion brings an id that can be remembered on the employee. The second has the
    // type "other" and no id, and causes neither a dialog nor an issue.
    record.companionDetails = {{QStringLiteral("c-sato"), "佐藤", "employee", {}, 480},
                               {std::nullopt, "田中", "other", {}, 0}};
    // The questions come in the order worker, site, companion. The title of the site question
    // carries the address on its second line, and the option for a known site is its name, a
    // full-width space and its address.
    expect(QStringLiteral("「山田太郎」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「本町ビル」の登録先\n本町1-1"), QStringLiteral("本町ビル改修　大阪市中央区本町1-1"));
    expect(QStringLiteral("同行者「佐藤」を社員に紐付け"), QStringLiteral("佐藤一郎"));
    shell().runImport({write(first, "first.saku")});

    ASSERT_EQ(dialogs.summaries.size(), 1);
    EXPECT_EQ(dialogs.summaries[0], okLines({"取り込み可能"}));
    ASSERT_EQ(d.employees.size(), 2u);
    // The reference stays usable to the end of the test because no later import here registers
    // another employee.
    const Employee& yamada = d.employees[1];
    EXPECT_EQ(yamada.name, QStringLiteral("山田太郎"));
    // The package's person id is now kept on the employee. This is what links the worker's next
    // package without a question.
    EXPECT_EQ(yamada.identities, QStringList{first.personId});
    const QString r1 = first.reports[0].id;
    EXPECT_EQ(stored(r1).employeeId, yamada.id);
    EXPECT_EQ(stored(r1).works[0].siteId, site);
    EXPECT_EQ(d.sites[0].aliases, QStringList{QStringLiteral("本町ビル")});
    EXPECT_EQ(stored(r1).works[0].companionDetails[0].employeeId, sato);
    // The rate of the employee, 16000, is copied into the companion entry at the moment of
    // linking.
    EXPECT_EQ(stored(r1).works[0].companionDetails[0].appliedRate, 16000);
    EXPECT_EQ(d.employees[0].identities, QStringList{QStringLiteral("c-sato")});
    // One entry for the import and one for each of the three answers. Linking the worker and
    // linking a companion share the same action, so the notes below tell them apart.
    EXPECT_EQ(actions(d), (QStringList{"日報取り込み", "社員紐付け", "現場Alias紐付け", "社員紐付け"}));
    EXPECT_EQ(d.audit[1].note, QStringLiteral("→ 山田太郎 / 適用単価 未設定"));
    EXPECT_EQ(d.audit[2].note, QStringLiteral("→ 本町ビル改修"));
    EXPECT_EQ(d.audit[3].note, QStringLiteral("同行者 → 佐藤一郎"));
    EXPECT_TRUE(d.issues.empty()) << reasons(d).join('|').toStdString();
    // Photos are stored under the report's id and the photo's own id, and their bytes must arrive
    // unchanged.
    for (const PackagePhoto& p : record.photos)
        EXPECT_EQ(readFile(QDir(store.root()).filePath(QStringLiteral("photos/%1/%2.jpg").arg(r1, p.id))), p.bytes);
    // Everything answered is on disk.
    const Data onDisk = Data::fromJson(parseJsonFile(store.file()));
    // The file is parsed afresh into a separate Data, so these checks cannot be satisfied by what
    // is merely in memory.
    EXPECT_EQ(onDisk.reports.size(), 1u);
    EXPECT_EQ(onDisk.sites[0].aliases, QStringList{QStringLiteral("本町ビル")});
    EXPECT_EQ(onDisk.audit.size(), 4u);

    // The ledger shows it with its man-days.
    settle();
    auto* list = app->findChild<QListView*>("reportList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    const QModelIndex row = list->model()->index(0, 0);
    // The title shows the name of the linked site, not the name "本町ビル" that the package used.
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("山田太郎　本町ビル改修"));
    EXPECT_EQ(row.data(reportSubtitleRole).toString(), QStringLiteral("2024/05/03　1.00人工"));
    EXPECT_EQ(row.data(reportDayRole).toInt(), 3);
    EXPECT_EQ(app->findChild<QLabel*>("reportCount")->text(), QStringLiteral("1件"));

    // Second package of the same worker: the identity and the alias link it, no dialog.
    Package second = first;
    second.packageId = uuid();
    second.reports[0].id = uuid();
    second.reports[0].date = QStringLiteral("2024-05-04");
    second.reports[0].sites[0].id = uuid();
    second.reports[0].sites[0].photos.clear();
    shell().runImport({write(second, "second.saku")});
    // Three questions were recorded during the first import, so an unchanged total shows that this
    // one asked nothing.
    EXPECT_EQ(dialogs.questions.size(), 3) << "no new question";
    ASSERT_EQ(dialogs.summaries.size(), 2);
    EXPECT_EQ(dialogs.summaries[1], okLines({"取り込み可能"}));
    const QString r2 = second.reports[0].id;
    EXPECT_EQ(stored(r2).employeeId, yamada.id);
    EXPECT_EQ(stored(r2).works[0].siteId, site);
    EXPECT_EQ(stored(r2).works[0].companionDetails[0].employeeId, sato);
    EXPECT_TRUE(d.issues.empty());
    settle();
    EXPECT_EQ(app->findChild<QLabel*>("reportCount")->text(), QStringLiteral("2件"));

    // Newer versions of both: the first replaced, the second declined; plus
    // a duplicate and a broken file in the same batch.
    Package newer1 = first;
    // The report id stays the same and only the update time moves forward, which is what makes the
    // file a correction of the stored report rather than a duplicate.
    newer1.reports[0].updatedAt = QStringLiteral("2024-05-05T08:00:00");
    newer1.reports[0].sites[0].workContent = QStringLiteral("追記あり");
    Package newer2 = second;
    newer2.reports[0].updatedAt = QStringLiteral("2024-05-05T08:00:00");
    newer2.reports[0].sites[0].workContent = QStringLiteral("断る修正");
    // One answer for each correction in the batch, used up from the front: n1.saku is accepted and
    // n2.saku declined.
    std::deque<bool> replaceAnswers{true, false};
    dialogs.onConfirmReplace = [&] {
        const bool answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        return answer;
    };
    // The summary keeps the order of the files given here, so the expectations below can index the
    // lines: two corrections, the duplicate, then the file that cannot be read.
    shell().runImport({write(newer1, "n1.saku"), write(newer2, "n2.saku"), write(first, "again.saku"),
                       writePackage(inbox(), "broken.saku", "{")});
    EXPECT_EQ(dialogs.replaceQuestions, 2);
    // Each question and line says which report and file it is about.
    EXPECT_EQ(dialogs.replacedReports, (QStringList{"2024/05/03　山田太郎　n1.saku", "2024/05/04　山田太郎　n2.saku"}));
    ASSERT_EQ(dialogs.summaries.size(), 3);
    const QList<SummaryLine>& lines = dialogs.summaries[2];
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].context, QStringLiteral("2024/05/03　山田太郎　n1.saku"));
    EXPECT_EQ(lines[2].context, QStringLiteral("again.saku")) << "a duplicate is named by its file";
    EXPECT_EQ(lines[3].context, QStringLiteral("broken.saku"));
    // A declined correction gets the same line as an accepted one. The summary says what the file
    // is, not what the user decided.
    EXPECT_EQ(lines.mid(0, 3), okLines({"新しい修正版です", "新しい修正版です", "この日報は取り込み済みです"}));
    EXPECT_TRUE(lines[3].error);
    // The four files spread as 0 new, 2 corrections, 1 known and 1 error. The declined correction
    // counts among the two.
    EXPECT_EQ(summaryCounts(lines), QStringLiteral("取り込み 0件・修正版 2件・取り込み済み 1件・エラー 1件"));
    // The broken file is the last of the four in the batch and must move to the front, so that an
    // error is not overlooked below good lines.
    EXPECT_EQ(errorsFirst(lines).first().context, QStringLiteral("broken.saku"));
    EXPECT_FALSE(lines[3].message.isEmpty());
    ASSERT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(d.reports[0].id, r1) << "replaced in place";
    EXPECT_EQ(d.reports[0].works[0].content, QStringLiteral("追記あり"));
    EXPECT_EQ(d.reports[0].employeeId, yamada.id) << "the new version links by itself";
    EXPECT_TRUE(d.reports[1].works[0].content.isEmpty()) << "declined: the stored version stays";
    // The first four entries belong to the first package. After them come the second package's
    // import and one replacement; the declined correction, the duplicate and the broken file leave
    // no entry.
    EXPECT_EQ(actions(d).mid(4), (QStringList{"日報取り込み", "修正版置き換え"}));
    // The issue kept for the failed file has the same text as its summary line, so the user meets
    // the same wording in both places.
    EXPECT_EQ(reasons(d), QStringList{lines[3].message});
    EXPECT_EQ(d.issues[0].file, QStringLiteral("broken.saku"));
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).issues.size(), 1u) << "the failed file's item is saved";
}

// A file is judged when its turn comes, after the files before it in the batch are stored. The
// second copy is therefore a known report, although the store held nothing when the import began.
TEST_F(FlowTest, TwoFilesOfOneBatchWithTheSameReportStoreItOnceAndAskOnce) {
    Package p;
    p.name = QStringLiteral("山田");
    // The bytes are taken once and written twice, so the two files are identical.
    const QByteArray bytes = p.bytes();
    // Two answers for two files: the second copy must not ask again, or the fixture would report
    // an unexpected dialog.
    expect(QStringLiteral("「山田」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「本町ビル」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    shell().runImport({writePackage(inbox(), "a.saku", bytes), writePackage(inbox(), "b.saku", bytes)});

    ASSERT_EQ(dialogs.summaries.size(), 1);
    EXPECT_EQ(dialogs.summaries[0], okLines({"取り込み可能", "この日報は取り込み済みです"}))
        << "the second copy is judged against the first one, stored by the same batch";
    ASSERT_EQ(store.data.reports.size(), 1u);
    EXPECT_TRUE(store.data.reports[0].employeeId);
    EXPECT_TRUE(store.data.reports[0].works[0].siteId);
    EXPECT_EQ(actions(store.data).count(QStringLiteral("日報取り込み")), 1);
    // The second copy links to what the first one's answers made, so it
    // records no item for links that exist.
    EXPECT_TRUE(store.data.issues.empty()) << reasons(store.data).join('|').toStdString();
}

// A report and its correction named in one import: whichever comes first is
// stored, and the other is judged against it as against any stored version.
TEST_F(FlowTest, ACorrectionInTheSameBatchAsItsOriginalIsOfferedOrKnownAsImported) {
    // The employee already carries the person id and the site has the name the packages use, so
    // all rounds link by themselves and no dialog is queued.
    const QString person = uuid();
    store.data.employees = {EmployeeOf(uuid(), "山田").identities({person})};
    store.data.sites = {SiteOf(uuid(), "本町ビル")};
    // secondLine is the summary message of the file that comes second, and correctionStored says
    // which of the two versions must be in the store afterwards.
    struct Case {
        const char* name;
        bool correctionFirst;
        bool replaceAnswer;
        int replaceQuestions;
        const char* secondLine;
        bool correctionStored;
    };
    const Case cases[] = {
        {"original, then correction, replaced", false, true, 1, "新しい修正版です", true},
        {"original, then correction, declined", false, false, 1, "新しい修正版です", false},
        {"correction, then original", true, true, 0, "この日報は取り込み済みです", true},
    };
    // The rounds share one store. Each builds a new package whose report is not stored yet, and
    // counters that keep growing are compared as differences.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package small;
        small.personId = person;
        PackageSite& record = small.reports[0].sites[0];
        record.endMinutes = 1020;
        // The original has two photos and the correction adds a third, so the number of photos
        // shows which version was stored, independently of the end time.
        record.photos = {PackagePhoto{}, PackagePhoto{}};
        record.photos[1].bytes = fakeJpeg(2);
        Package fix = small;
        fix.packageId = uuid();
        // Later than the update time of 18:00 that the original has. Together with the unchanged
        // report id this makes it the newer version of the same report.
        fix.reports[0].updatedAt = QStringLiteral("2024-05-03T21:00:00");
        fix.reports[0].sites[0].endMinutes = 1080;
        PackagePhoto third;
        third.bytes = fakeJpeg(3);
        fix.reports[0].sites[0].photos.push_back(third);
        const QString smallPath = write(small, "small.saku");
        const QString fixPath = write(fix, "small_fix.saku");

        // dialogs is shared by all rounds, so the number of questions in this round is the growth
        // since this point.
        const int questionsBefore = dialogs.replaceQuestions;
        const qsizetype auditBefore = actions(store.data).size();
        dialogs.onConfirmReplace = [&] { return c.replaceAnswer; };
        shell().runImport(c.correctionFirst ? QStringList{fixPath, smallPath} : QStringList{smallPath, fixPath});

        EXPECT_EQ(dialogs.replaceQuestions - questionsBefore, c.replaceQuestions);
        // The first file of the batch is imported as new in all three cases, even when it is the
        // correction: with nothing stored yet there is nothing to correct.
        EXPECT_EQ(dialogs.summaries.last(), okLines({"取り込み可能", c.secondLine}));
        const Report& r = stored(small.reports[0].id);
        EXPECT_EQ(r.works[0].end, c.correctionStored ? 1080 : 1020);
        EXPECT_EQ(r.works[0].photos.size(), c.correctionStored ? 3u : 2u);
        EXPECT_EQ(r.updatedAt, c.correctionStored ? DateTime::local(2024, 5, 3, 21) : DateTime::local(2024, 5, 3, 18));
        // A replacement is recorded only if the correction met a stored original. When it came
        // first it was an ordinary import, and the older file after it changed nothing.
        const bool replaced = c.correctionStored && !c.correctionFirst;
        EXPECT_EQ(actions(store.data).mid(auditBefore),
                  replaced ? QStringList({"日報取り込み", "修正版置き換え"}) : QStringList{"日報取り込み"});
        EXPECT_TRUE(store.data.issues.empty()) << reasons(store.data).join('|').toStdString();
        const Data onDisk = Data::fromJson(parseJsonFile(store.file()));
        // A new report is added at the end and a replacement keeps its place, so the last report
        // on disk is the one of this round.
        EXPECT_EQ(onDisk.reports.back().works[0].end, r.works[0].end);
    }
}

// The packages are read and checked off the window's thread with the progress
// dialog. "キャンセル" before the questions leaves the data file, the photos
// and the items as they were, unreadable packages included.
TEST_F(FlowTest, PackagesAreInspectedOffTheWindowThreadAndACancelLeavesNothing) {
    // Records the progress dialog's title, texts and open state, and lets the test decide through
    // onUpdate whether the user cancels.
    ScriptedProgressPrompts progress;
    shell().registry().replace<ProgressPrompts>(&progress);
    Package yamada, sato;
    yamada.name = QStringLiteral("山田");
    sato.name = QStringLiteral("佐藤");
    yamada.reports[0].sites[0].photos = {PackagePhoto{}};
    PackagePhoto satoPhoto;
    satoPhoto.bytes = fakeJpeg(2);
    sato.reports[0].sites[0].photos = {satoPhoto};
    // The unreadable package comes first, so it has been inspected by the time the import is
    // cancelled. An issue stored too early for it would show up below.
    const QStringList files = {writePackage(inbox(), "broken.saku", "not a package"), write(yamada, "a.saku"),
                               write(sato, "b.saku")};
    // The file and the photo tree are captured before the import and compared afterwards, which
    // also catches stray photos that no record refers to.
    const QByteArray dataBefore = readFile(store.file());
    const auto photosBefore = snapshotTree(store.photos());

    // Returning true stands for pressing cancel. It happens when two of three files are checked,
    // so the texts run 0 / 3, 1 / 3, 2 / 3 and the last step never appears.
    progress.onUpdate = [](const QString&, int done, int) { return done == 2; };
    shell().runImport(files);
    EXPECT_EQ(progress.titles, QStringList{"日報の取り込み"});
    EXPECT_EQ(progress.cancellable, std::vector<bool>{true});
    EXPECT_EQ(progress.texts, (QStringList{"日報を確認中… 0 / 3 ファイル", "日報を確認中… 1 / 3 ファイル",
                                           "日報を確認中… 2 / 3 ファイル"}));
    EXPECT_FALSE(progress.open);
    EXPECT_TRUE(dialogs.summaries.isEmpty());
    EXPECT_TRUE(store.data.reports.empty());
    EXPECT_TRUE(store.data.issues.empty()) << reasons(store.data).join('|').toStdString();
    EXPECT_EQ(readFile(store.file()), dataBefore);
    EXPECT_EQ(snapshotTree(store.photos()), photosBefore);
    EXPECT_EQ(prompts.snacks, QStringList{"取り込みをキャンセルしました"});

    // The whole batch: every report is parsed on a worker thread.
    progress.texts.clear();
    progress.onUpdate = {};
    bool parsedOnWindowThread = false, parsedOffIt = false;
    // The clock doubles as a probe: whenever the program asks for the time, the function notes
    // which thread it is on. Parsing a report reads the clock, so parsing on a worker sets
    // parsedOffIt.
    clock::set([&] {
        (onUserInterfaceThread() ? parsedOnWindowThread : parsedOffIt) = true;
        return kNow();
    });
    expect(QStringLiteral("「山田」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「本町ビル」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    // Only the worker is asked for in the second package. Its site has the same name as the one
    // just registered and links by itself.
    expect(QStringLiteral("「佐藤」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    shell().runImport(files);
    // The probe refers to local variables of this test, so it is taken out of the global clock
    // before they go out of scope.
    clock::setFixed(kNow());
    EXPECT_TRUE(parsedOffIt);
    EXPECT_EQ(progress.texts.last(), "日報を確認中… 3 / 3 ファイル");
    ASSERT_EQ(dialogs.summaries.size(), 1);
    EXPECT_EQ(store.data.reports.size(), 2u);
    EXPECT_EQ(store.data.issues.size(), 1u) << "the unreadable package's item";
    int photoFiles = 0;
    // Adds 1 for each name that ends in .jpg, so other entries in the photo directory do not
    // disturb the count. One photo from each of the two readable packages makes 2.
    for (const auto& [name, bytes] : snapshotTree(store.photos())) photoFiles += name.endsWith(".jpg");
    EXPECT_EQ(photoFiles, 2);
}

// An answer holds for the whole batch, and so does putting a name off: five dialogs settle nine
// reports.
TEST_F(FlowTest, ABatchAsksOncePerWorkerSiteAndCompanion) {
    // Nine reports of a new worker over two site names, each with the same
    // new support worker and an employee companion the user postpones.
    Package p;
    p.name = QStringLiteral("山田 太郎");
    // A package starts with a report of its own, which has to go so that exactly the nine built
    // below remain.
    p.reports.clear();
    for (int i = 0; i < 9; ++i) {
        PackageReport r;
        // The day is padded to two digits in base 10: i = 0 gives 2024-05-01 and i = 8 gives
        // 2024-05-09.
        r.date = QStringLiteral("2024-05-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        // Reports 0, 3 and 6 are at 南港倉庫, the other six at 本町ビル. The first report decides which
        // name is asked first.
        r.sites[0].siteName = i % 3 == 0 ? QStringLiteral("南港倉庫") : QStringLiteral("本町ビル");
        r.sites[0].companionDetails = {
            {QStringLiteral("c-kimura"), "木村", "externalSupport", QStringLiteral("東和"), 0},
            {QStringLiteral("c-suzuki"), "鈴木", "employee", {}, 0}};
        if (i == 4) {  // a second work of a name already answered in this report
            PackageSite again;
            again.siteName = QStringLiteral("本町ビル");
            r.sites.push_back(again);
        }
        p.reports.push_back(r);
    }
    // The first report brings the worker, 南港倉庫 and both companions. 本町ビル first appears in the
    // second report, so its question comes after those about the companions.
    expect(QStringLiteral("「山田 太郎」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「南港倉庫」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    expect(QStringLiteral("外部応援「木村」の登録先\n東和"), QStringLiteral("＋ 新しい外部応援として登録"));
    expect(QStringLiteral("同行者「鈴木」を社員に紐付け"), QStringLiteral("後で確認する"));
    expect(QStringLiteral("「本町ビル」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    shell().runImport({write(p, "p.saku")});

    const Data& d = store.data;
    ASSERT_EQ(d.reports.size(), 9u);
    ASSERT_EQ(d.employees.size(), 1u);
    ASSERT_EQ(d.sites.size(), 2u);
    ASSERT_EQ(d.externalSupports.size(), 1u);
    for (const Report& r : d.reports) {
        EXPECT_EQ(r.employeeId, d.employees[0].id);
        for (const Work& w : r.works) {
            // sourceSite keeps the name from the package. The sites were registered in the order
            // of the questions, so the first is 南港倉庫 and the second 本町ビル.
            EXPECT_EQ(w.siteId, (w.sourceSite == d.sites[0].name ? d.sites[0].id : d.sites[1].id));
        }
        ASSERT_EQ(r.works[0].companionDetails.size(), 2u);
        EXPECT_EQ(r.works[0].companionDetails[0].externalSupportId, d.externalSupports[0].id);
        EXPECT_FALSE(r.works[0].companionDetails[1].employeeId);
    }
    EXPECT_EQ(actions(d).count(QStringLiteral("現場新規登録")), 2);
    EXPECT_EQ(actions(d).count(QStringLiteral("外部応援新規登録")), 1);
    // Only the postponed companion is left to confirm, once per entry: the
    // first report's item stays too, though its worker was linked.
    EXPECT_EQ(reasons(d), QStringList(9, QStringLiteral("同行者「鈴木」の社員紐付けが必要です")));
}

// An answer reaches the reports of the batch answered before it: a worker
// registered from a later package links the co-worker entries naming them in
// earlier reports, and their items go. An entry put off with "後で確認する"
// keeps its item in every report.
TEST_F(FlowTest, AnAnswerLinksTheEarlierReportsOfTheBatch) {
    // The same id serves as 高橋's person id in one package and as a companion id in the other. That
    // shared id lets a later answer reach back to the earlier reports.
    const QString takahashiPerson = uuid();
    Package tanaka;
    tanaka.name = QStringLiteral("田中");
    // One report exists already, and resize() adds a second one with default contents.
    tanaka.reports.resize(2);
    for (PackageReport& r : tanaka.reports)
        r.sites[0].companionDetails = {{takahashiPerson, "高橋", "employee", {}, 480},
                                       {QStringLiteral("c-sato"), "佐藤", "employee", {}, 480}};
    Package takahashi;
    takahashi.personId = takahashiPerson;
    takahashi.name = QStringLiteral("高橋");
    // The first four questions come from 田中's first report and the second report adds none. 高橋 is
    // put off there as a companion and only then registered as the worker of the second file.
    expect(QStringLiteral("「田中」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「本町ビル」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    expect(QStringLiteral("同行者「高橋」を社員に紐付け"), QStringLiteral("後で確認する"));
    expect(QStringLiteral("同行者「佐藤」を社員に紐付け"), QStringLiteral("後で確認する"));
    expect(QStringLiteral("「高橋」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    shell().runImport({write(tanaka, "tanaka.saku"), write(takahashi, "takahashi.saku")});

    const Data& d = store.data;
    ASSERT_EQ(d.employees.size(), 2u);
    EXPECT_EQ(d.employees[1].name, QStringLiteral("高橋"));
    const Data onDisk = Data::fromJson(parseJsonFile(store.file()));
    // The same checks run on the data in memory and on the file read back, so a link that was made
    // but not saved would fail here.
    for (const Data* data : {&d, &onDisk}) {
        ASSERT_EQ(data->reports.size(), 3u);
        // The first two reports are 田中's. The third is 高橋's own and has no companions to check.
        for (size_t i = 0; i < 2; ++i) {
            const Work& w = data->reports[i].works[0];
            EXPECT_EQ(w.companionDetails[0].employeeId, d.employees[1].id) << "report " << i;
            EXPECT_FALSE(w.companionDetails[1].employeeId) << "report " << i;
        }
        // 高橋's issues went away with the late link. 佐藤 was put off as well and nobody registered
        // him, so one issue per report remains.
        EXPECT_EQ(reasons(*data), QStringList(2, QStringLiteral("同行者「佐藤」の社員紐付けが必要です")));
    }
}

// Both entries are called "A" but one is an employee and the other external support. Closing an
// issue by name alone would remove the wrong one too, so the kind has to match as well.
TEST_F(FlowTest, LinkingACompanionKeepsTheItemOfItsNamesakeOfTheOtherKind) {
    Package p;
    PackageSite second;
    second.siteName = QStringLiteral("南港");
    p.reports[0].sites[0].companionDetails = {{std::nullopt, "A", "employee", {}, 0}};
    second.companionDetails = {{std::nullopt, "A", "externalSupport", {}, 0}};
    p.reports[0].sites.push_back(second);
    // inspect() reads the package and hands back one result per report without storing anything;
    // commit() then stores the report. Neither asks a question, so the names stay open with their
    // issues.
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    // The report is moved out of the result, so r[0].report must not be used after this.
    Importer(store).commit(std::move(*r[0].report));
    const QString id = p.reports[0].id;
    const QString employeeItem = QStringLiteral("同行者「A」の社員紐付けが必要です");
    const QString supportItem = QStringLiteral("同行者「A」の外部応援紐付けが必要です");
    ASSERT_TRUE(reasons(store.data).contains(employeeItem));
    ASSERT_TRUE(reasons(store.data).contains(supportItem));

    expect(QStringLiteral("外部応援「A」の登録先\n所属未設定"), QStringLiteral("＋ 新しい外部応援として登録"));
    // The arguments are the report, the index of the work and the index of the companion within
    // that work: the support entry is in the second work.
    flow().linkCompanion(id, 1, 0);
    EXPECT_TRUE(stored(id).works[1].companionDetails[0].externalSupportId);
    EXPECT_FALSE(reasons(store.data).contains(supportItem));
    EXPECT_TRUE(reasons(store.data).contains(employeeItem)) << "the employee entry is still unlinked";

    // The question about an employee companion offers existing employees but no way to register a
    // new one, so somebody has to exist before it can be answered with a link.
    store.data.employees = {EmployeeOf(uuid(), "A山")};
    expect(QStringLiteral("同行者「A」を社員に紐付け"), QStringLiteral("A山"));
    flow().linkCompanion(id, 0, 0);
    EXPECT_FALSE(reasons(store.data).contains(employeeItem));
}

TEST_F(FlowTest, ClosingTheDialogsLeavesEveryNameForLaterAndAsksOncePerBatch) {
    // Two reports of one new worker on one new site with the same companions.
    store.data.employees = {EmployeeOf(uuid(), "田中 一郎")};
    Package p;
    p.name = QStringLiteral("山田");
    PackageSite& record = p.reports[0].sites[0];
    record.siteName = QStringLiteral("南港倉庫");
    record.companionDetails = {{QStringLiteral("c-1"), "佐藤", "externalSupport", QStringLiteral("東和"), 0},
                               {QStringLiteral("c-2"), "鈴木", "employee", {}, 0}};
    // The second report starts as a copy of the first. This call may move the reports, which
    // leaves record dangling, so the changes below go through p.reports.
    p.reports.push_back(p.reports[0]);
    // With the ids of the original the copy would count as the same report, so it gets its own.
    p.reports[1].id = uuid();
    p.reports[1].sites[0].id = uuid();
    p.reports[1].date = QStringLiteral("2024-05-04");
    // The four dialogs of the first report are closed. Nothing is queued for the second one, so
    // asking about any of these names again would fail the test.
    expect(QStringLiteral("「山田」を社員に紐付け"), std::nullopt);
    expect(QStringLiteral("「南港倉庫」の登録先\n住所情報なし"), std::nullopt);
    expect(QStringLiteral("外部応援「佐藤」の登録先\n東和"), std::nullopt);
    expect(QStringLiteral("同行者「鈴木」を社員に紐付け"), std::nullopt);
    shell().runImport({write(p, "p.saku")});

    const Data& d = store.data;
    EXPECT_EQ(d.employees.size(), 1u) << "no worker registered";
    EXPECT_TRUE(d.sites.empty()) << "no site registered";
    EXPECT_TRUE(d.externalSupports.empty());
    // The worker may be registered as new, while the companion question at the end offers only the
    // existing employee and the choice to wait.
    EXPECT_EQ(dialogs.questions.first().options, (QStringList{"＋ 新しい社員として登録", "田中 一郎", "後で確認する"}));
    EXPECT_EQ(dialogs.questions.last().options, (QStringList{"田中 一郎", "後で確認する"}));
    EXPECT_EQ(actions(d), (QStringList{"日報取り込み", "日報取り込み"}));
    ASSERT_EQ(d.reports.size(), 2u);
    for (const Report& r : d.reports) {
        EXPECT_FALSE(r.employeeId);
        EXPECT_FALSE(r.works[0].siteId);
        EXPECT_FALSE(r.works[0].companionDetails[0].externalSupportId);
        EXPECT_FALSE(r.works[0].companionDetails[1].employeeId);
    }
    // Each report keeps an item for each name it leaves unlinked.
    QStringList expected;
    // Two reports with four open names each make the eight issues expected on disk below.
    for (int i = 0; i < 2; ++i)
        expected << QStringLiteral("社員「山田」の紐付けが必要です")
                 << QStringLiteral("現場「南港倉庫」の紐付けが必要です")
                 << QStringLiteral("同行者「佐藤」の外部応援紐付けが必要です")
                 << QStringLiteral("同行者「鈴木」の社員紐付けが必要です");
    // Both lists are sorted, because the test is about which issues exist and how often, not about
    // their order.
    QStringList items = reasons(d);
    items.sort();
    expected.sort();
    EXPECT_EQ(items, expected);
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).issues.size(), 8u);
}

// Another computer links the worker while the question about it is open (its
// save is merged in): the answer is refused with the conflict message,
// nobody is registered, and the batch goes on with its next question and its
// summary.
TEST_F(FlowTest, AnAnswerOverAnotherComputersLinkIsRefusedAndTheBatchGoesOn) {
    store.data.employees = {EmployeeOf(uuid(), "田中 一郎")};
    const QString tanaka = store.data.employees[0].id;
    store.save();
    Package p;
    p.name = QStringLiteral("山田");
    p.reports[0].sites[0].siteName = QStringLiteral("南港倉庫");
    const QString reportId = p.reports[0].id;
    expect(QStringLiteral("「山田」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「南港倉庫」の登録先\n住所情報なし"), std::nullopt);
    // The scripted answer is copied before onChoose is replaced, and the new function captures the
    // copy. Calling dialogs.onChoose from inside it would call itself.
    const auto answer = dialogs.onChoose;
    dialogs.onChoose = [&, answer](const QString& title, const QStringList& options) {
        // A question is recorded before its answer is asked for, so a size of 1 means that the
        // question about the worker is open now. Setting the id directly in the store stands for
        // the merged change.
        if (dialogs.questions.size() == 1) findReport(store.data, reportId)->employeeId = tanaka;
        return answer(title, options);
    };
    shell().runImport({write(p, "p.saku")});

    EXPECT_EQ(prompts.snacks, QStringList{DataConflictError().message()});
    // The answer was to register a new employee. The refusal has to come before the registration
    // takes effect, or an employee linked to nothing would be left behind.
    EXPECT_EQ(store.data.employees.size(), 1u) << "nobody registered";
    EXPECT_EQ(stored(reportId).employeeId, tanaka);
    EXPECT_EQ(actions(store.data), QStringList{"日報取り込み"});
    ASSERT_EQ(dialogs.questions.size(), 2);
    ASSERT_EQ(dialogs.summaries.size(), 1);
    EXPECT_EQ(dialogs.summaries[0], okLines({"取り込み可能"}));
}

TEST_F(FlowTest, WorkerLinkLeavesTheItemsOfUnlinkedEmployeeCompanions) {
    Package p;
    p.reports[0].sites[0].companionDetails = {{std::nullopt, "鈴木", "employee", {}, 0}};
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    Importer(store).commit(std::move(*r[0].report));
    // One issue each for the worker, the site and the companion.
    ASSERT_EQ(store.data.issues.size(), 3u);
    const QString id = p.reports[0].id;

    // The rate is set so that the test can see it copied into the report and named in the audit
    // note.
    store.data.employees = {EmployeeOf(uuid(), "山田").rate(21000)};
    expect(QStringLiteral("「山田太郎」を社員に紐付け"), QStringLiteral("山田"));
    // Only the worker is linked. The companion's issue also speaks of linking an employee, so this
    // step must not close issues by their kind alone.
    flow().linkEmployee(id);
    EXPECT_EQ(stored(id).appliedRate, 21000);
    EXPECT_EQ(store.data.audit.back().note, QStringLiteral("→ 山田 / 適用単価 21000"));
    EXPECT_EQ(reasons(store.data),
              (QStringList{"現場「本町ビル」の紐付けが必要です", "同行者「鈴木」の社員紐付けが必要です"}))
        << "the companion stays unlinked, and so its item stays";
    EXPECT_FALSE(stored(id).works[0].companionDetails[0].employeeId);
}

// Issues belong to a single work, not to a site name, so linking one of two works with equal names
// closes one of two equal issues.
TEST_F(FlowTest, EachWorkOfTheSameSiteNameKeepsItsOwnItemUntilLinked) {
    Package p;
    PackageSite morning, afternoon;
    morning.siteName = afternoon.siteName = QStringLiteral("南港");
    p.reports[0].sites = {morning, afternoon};
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    Importer(store).commit(std::move(*r[0].report));
    const QString id = p.reports[0].id;
    const QString item = QStringLiteral("現場「南港」の紐付けが必要です");
    // One issue for the worker and one for each of the two works.
    ASSERT_EQ(store.data.issues.size(), 3u);

    expect(QStringLiteral("「南港」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    // Links the second work, index 1, first. Unlike an answer during an import, a link made here
    // does not spread to the other work of the same name.
    flow().linkSite(id, 1);
    EXPECT_EQ(reasons(store.data).count(item), 1);
    EXPECT_FALSE(stored(id).works[0].siteId);
    EXPECT_TRUE(stored(id).works[1].siteId);

    // The second visit picks the site made for the first: a plain link.
    expect(QStringLiteral("「南港」の登録先\n住所情報なし"), QStringLiteral("南港　"));
    // The option text ends in a full-width space: the label is name, space and address, and this
    // site has no address.
    flow().linkSite(id, 0);
    EXPECT_EQ(reasons(store.data).count(item), 0);
    EXPECT_EQ(stored(id).works[0].siteId, stored(id).works[1].siteId);
    // The first entry is the import. Picking a site whose name equals the one in the report is a
    // plain link; an alias is recorded only where the names differ.
    EXPECT_EQ(actions(store.data).mid(1), (QStringList{"現場新規登録", "現場紐付け"}));
    EXPECT_EQ(store.data.sites.size(), 1u);
}

TEST_F(FlowTest, SupportDialogOffersActiveWorkersAndCreatesOneWithItsCompany) {
    // The second worker is inactive and must be missing from the options. The third has a rate, so
    // a copied rate can be seen when he is picked.
    store.data.externalSupports = {
        SupportOf(uuid(), "木村"),
        SupportOf(uuid(), "休止中").affiliation("東和").status(ExternalSupportStatus::inactive),
        SupportOf(uuid(), "高橋").affiliation("東和").rate(17000),
    };
    // The company is inactive, yet registering 佐藤 must reuse it by name instead of creating a
    // second one.
    store.data.externalSupportCompanies = {
        CompanyOf(uuid(), "南港工業").status(ExternalSupportCompanyStatus::inactive)};
    Package p;
    // The three cases are a company that exists, a known worker without a companion id, and a
    // company name with spaces around it.
    p.reports[0].sites[0].companionDetails = {
        {QStringLiteral("c-9"), "佐藤", "externalSupport", QStringLiteral("南港工業"), 0},
        {std::nullopt, "高橋", "externalSupport", QStringLiteral("東和"), 0},
        {std::nullopt, "新人", "externalSupport", QStringLiteral("  北浜設備 "), 0},
    };
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    Importer(store).commit(std::move(*r[0].report));
    const QString id = p.reports[0].id;

    expect(QStringLiteral("外部応援「佐藤」の登録先\n南港工業"), QStringLiteral("＋ 新しい外部応援として登録"));
    flow().linkCompanion(id, 0, 0);
    EXPECT_EQ(dialogs.questions.last().options,
              (QStringList{"＋ 新しい外部応援として登録", "木村　所属未設定", "高橋　東和", "後で確認する"}));
    // A reference into the list of support workers. It must not be used after the registration
    // further down, which adds another element.
    const ExternalSupport& created = store.data.externalSupports.back();
    EXPECT_EQ(created.name, QStringLiteral("佐藤"));
    EXPECT_EQ(created.affiliation, QStringLiteral("南港工業"));
    EXPECT_EQ(created.companyId, store.data.externalSupportCompanies[0].id) << "the company of that name";
    EXPECT_EQ(created.identities, QStringList{QStringLiteral("c-9")});
    const CompanionDetail& sato = stored(id).works[0].companionDetails[0];
    EXPECT_EQ(sato.externalSupportId, created.id);
    // A newly registered support worker has no rate yet, so there is nothing to copy into the
    // entry.
    EXPECT_FALSE(sato.appliedRate);

    expect(QStringLiteral("外部応援「高橋」の登録先\n東和"), QStringLiteral("高橋　東和"));
    flow().linkCompanion(id, 0, 1);
    EXPECT_EQ(stored(id).works[0].companionDetails[1].appliedRate, 17000);
    EXPECT_TRUE(store.data.externalSupports[2].identities.isEmpty()) << "no companion id to remember";

    expect(QStringLiteral("外部応援「新人」の登録先\n  北浜設備 "), QStringLiteral("＋ 新しい外部応援として登録"));
    flow().linkCompanion(id, 0, 2);
    ASSERT_EQ(store.data.externalSupportCompanies.size(), 2u);
    // The question shows the affiliation as the package has it, spaces included, while the new
    // company gets the trimmed name.
    EXPECT_EQ(store.data.externalSupportCompanies[1].name, QStringLiteral("北浜設備"));
    EXPECT_EQ(store.data.externalSupports.back().companyId, store.data.externalSupportCompanies[1].id);

    // Registering someone writes two entries, the registration and the link, while picking an
    // existing worker writes one. The three answers therefore give 2 + 1 + 2 entries after the
    // import.
    EXPECT_EQ(actions(store.data).mid(1), (QStringList{"外部応援新規登録", "外部応援紐付け", "外部応援紐付け",
                                                       "外部応援新規登録", "外部応援紐付け"}));
    EXPECT_EQ(store.data.audit[1].note, QStringLiteral("南港工業"));
    EXPECT_EQ(store.data.audit[2].note, QStringLiteral("→ 佐藤"));
    EXPECT_FALSE(reasons(store.data).join('|').contains(QStringLiteral("同行者")));
}

TEST_F(FlowTest, OrganizingACompanionSetsItsTypeAndOffersTheLink) {
    store.data.employees = {EmployeeOf(uuid(), "鈴木一郎").rate(15000)};
    Package p;
    // A companion given by name alone becomes an entry of unknown type, which has to be sorted
    // into a kind before it can be linked.
    p.reports[0].sites[0].companions = {QStringLiteral("鈴木")};
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    Importer(store).commit(std::move(*r[0].report));
    const QString id = p.reports[0].id;
    const size_t auditBefore = store.data.audit.size();

    // Cancelling must leave the type and the audit trail exactly as they were.
    expect(QStringLiteral("「鈴木」の区分を選択"), QStringLiteral("キャンセル"));
    flow().organizeCompanion(id, 0, 0);
    EXPECT_EQ(stored(id).works[0].companionDetails[0].type, CompanionType::unknown);
    EXPECT_EQ(store.data.audit.size(), auditBefore);
    EXPECT_EQ(dialogs.questions.last().options, (QStringList{"自社社員", "外部応援", "その他", "キャンセル"}));

    expect(QStringLiteral("「鈴木」の区分を選択"), QStringLiteral("自社社員"));
    // Choosing the employee type leads straight on to the link question. Putting that off keeps
    // the new type, since the two decisions are stored separately.
    expect(QStringLiteral("同行者「鈴木」を社員に紐付け"), QStringLiteral("後で確認する"));
    flow().organizeCompanion(id, 0, 0);
    const CompanionDetail& d = stored(id).works[0].companionDetails[0];
    EXPECT_EQ(d.type, CompanionType::employee);
    EXPECT_FALSE(d.employeeId);
    EXPECT_EQ(actions(store.data).mid(int(auditBefore)), QStringList{"同行者区分変更"});
    EXPECT_EQ(store.data.audit.back().note, QStringLiteral("自社"));
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).reports[0].works[0].companionDetails[0].type,
              CompanionType::employee);

    expect(QStringLiteral("同行者「鈴木」を社員に紐付け"), QStringLiteral("鈴木一郎"));
    // The type chosen above decides that this is now the question about an employee, and the link
    // copies his rate of 15000.
    flow().linkCompanion(id, 0, 0);
    EXPECT_EQ(stored(id).works[0].companionDetails[0].appliedRate, 15000);
}

// With the window gone nobody can be asked whether to replace a stored report. The correction is
// therefore left alone, while the new report is stored without any questions.
TEST_F(FlowTest, WithoutTheWindowOnlyNewReportsAreStored) {
    Package old;
    std::vector<Importer::Result> r = Importer(store).inspect(write(old, "old.saku"));
    Importer(store).commit(std::move(*r[0].report));
    Package newer = old;
    newer.reports[0].updatedAt = QStringLiteral("2024-05-09T00:00:00");
    newer.reports[0].sites[0].workContent = QStringLiteral("新しい");
    Package fresh;

    auto* window = new QWidget;
    DialogRegistry registry;
    // The scripted prompts are registered here too, so that a question asked in spite of the
    // missing window would be recorded and fail the checks.
    registry.replace<ImportPrompts>(&dialogs);
    ImportFlow gone(store, window, registry);
    // Detached before the window is deleted: a QObject deletes its children, and this flow lives
    // on the stack.
    gone.setParent(nullptr);
    delete window;
    gone.importFiles({write(newer, "newer.saku"), write(fresh, "fresh.saku")});
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(dialogs.replaceQuestions, 0);
    EXPECT_TRUE(dialogs.summaries.isEmpty());
    const Data onDisk = Data::fromJson(parseJsonFile(store.file()));
    ASSERT_EQ(onDisk.reports.size(), 2u);
    // The content is still empty, so the stored version was not replaced by the one saying "新しい".
    EXPECT_TRUE(onDisk.reports[0].works[0].content.isEmpty());
    EXPECT_EQ(onDisk.reports[1].id, fresh.reports[0].id);
}

TEST_F(FlowTest, AFailedSaveEndsTheImportWithAMessageInsteadOfTheSummary) {
    Package p;
    // The package is written before the fault is set up, so the failure can only hit the import
    // itself.
    const QString path = write(p, "p.saku");
    const QByteArray before = readFile(store.file());
    // Throws at the stage called "rename" and lets the other stages pass, so the save fails late,
    // after earlier work on the file was done.
    setFileFaultHook([](const char* stage) {
        if (std::string_view(stage) == "rename") throw Error(QStringLiteral("ディスクがいっぱいです"));
    });
    shell().runImport({path});
    setFileFaultHook({});
    EXPECT_TRUE(dialogs.summaries.isEmpty());
    // No question either: the failing save comes before the first dialog, so the user does not
    // answer questions for an import that is not kept.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    ASSERT_EQ(prompts.snacks.size(), 1);
    EXPECT_TRUE(prompts.snacks[0].contains(QStringLiteral("ディスクがいっぱいです")))
        << prompts.snacks[0].toStdString();
    EXPECT_EQ(readFile(store.file()), before);
    // Put back as it was saved: a later save never writes the failed import.
    EXPECT_TRUE(store.data.reports.empty());
}

// ---- real dialogs ----

TEST_F(FlowTest, RealChoiceReplaceAndSummaryDialogs) {
    WidgetImportPrompts real(app.get());
    app->show();

    // The action has to be arranged beforehand, because choose() returns only after its dialog is
    // closed.
    whenDialogOpens([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("choiceDialog"));
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("一行目\n二行目"));
        for (QPushButton* b : dialog->findChildren<QPushButton*>("option"))
            if (b->text() == QStringLiteral("B")) QTest::mouseClick(b, Qt::LeftButton);
    });
    // The result is the index in the list passed in, so "B" gives 1.
    EXPECT_EQ(real.choose(QStringLiteral("一行目\n二行目"), {"A", "B", "C"}, 0), 1);

    // Escape is no choice at all and gives std::nullopt, the same value the scripted prompts
    // return for a closed dialog.
    whenDialogOpens([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(real.choose(QStringLiteral("閉じる"), {"A"}, 0), std::nullopt);

    // The keyboard alone: Tab and the arrows reach every option, Enter or
    // Space chooses the focused one.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
        whenDialogOpens([key](QDialog* dialog) {
            QList<QPushButton*> options = dialog->findChildren<QPushButton*>("option");
            ASSERT_EQ(options.size(), 3);
            // Keyboard focus belongs to the active window, so the dialog is activated before the
            // focus is set and checked.
            QApplication::setActiveWindow(dialog);
            options[0]->setFocus();
            QTest::keyClick(options[0], Qt::Key_Down);
            ASSERT_EQ(QApplication::focusWidget(), options[1]);
            QTest::keyClick(options[1], Qt::Key_Down);
            ASSERT_EQ(QApplication::focusWidget(), options[2]);
            // Two steps down from option 0 lead to option 2, and the key must choose the focused
            // option, hence the expected result of 2.
            QTest::keyClick(options[2], Qt::Key(key));
        });
        EXPECT_EQ(real.choose(QStringLiteral("キー"), {"A", "B", "C"}, 0), 2) << key;
    }

    struct ReplaceCase {
        const char* action;  // button name, or empty for Escape
        bool replaced;
    };
    // Replacing takes an explicit click on its button. Both the cancel button and Escape keep the
    // stored report.
    for (const ReplaceCase& c :
         {ReplaceCase{"replaceButton", true}, ReplaceCase{"cancelButton", false}, ReplaceCase{"", false}}) {
        whenDialogOpens([c](QDialog* dialog) {
            EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("修正版があります"));
            EXPECT_EQ(dialog->findChild<QLabel*>("dialogMessage")->text(),
                      QStringLiteral("新しい内容に置き換えますか？"));
            EXPECT_EQ(dialog->findChild<QLabel*>("replaceReport")->text(),
                      QStringLiteral("2024/05/03　山田太郎　a.saku"));
            // An empty name has the terminator as its first character, which selects the Escape
            // branch.
            if (*c.action)
                QTest::mouseClick(dialog->findChild<QPushButton*>(c.action), Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(real.confirmReplace(QStringLiteral("2024/05/03　山田太郎　a.saku")), c.replaced) << c.action;
    }

    QStringList shown;
    QList<bool> errors;
    QString counts;
    // The dialog is gone when showSummary() returns, so its texts are copied into local variables
    // while it is open and compared afterwards.
    whenDialogOpens([&](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("取り込み結果"));
        counts = dialog->findChild<QLabel*>("summaryCounts")->text();
        // Text and context are collected in pairs, so the list compared below fixes the order of
        // the lines as well as which file each message belongs to.
        for (QWidget* line : dialog->findChildren<QWidget*>("summaryLine")) {
            shown.append(line->findChild<QLabel*>("summaryText")->text());
            shown.append(line->findChild<QLabel*>("summaryContext")->text());
            errors.append(line->property("error").toBool());
        }
        // Enter on the focused "閉じる" closes it.
        auto* close = dialog->findChild<QPushButton*>("closeButton");
        QApplication::setActiveWindow(dialog);
        EXPECT_EQ(QApplication::focusWidget(), close);
        QTest::keyClick(close, Qt::Key_Return);
    });
    using Kind = SummaryLine::Kind;
    // The error is passed in last and without a kind. It must be counted as an error and moved to
    // the front, while the other two keep their order.
    real.showSummary(
        {{false, QStringLiteral("取り込み可能"), QStringLiteral("2024/05/03　山田　a.saku"), Kind::imported},
         {false, QStringLiteral("この日報は取り込み済みです"), QStringLiteral("c.saku"), Kind::known},
         {true, QStringLiteral("日付が不正です"), QStringLiteral("b.saku")}});
    // The counts first, then the error, then the rest in their order.
    EXPECT_EQ(counts, QStringLiteral("取り込み 1件・修正版 0件・取り込み済み 1件・エラー 1件"));
    EXPECT_EQ(shown, (QStringList{"日付が不正です", "b.saku", "取り込み可能", "2024/05/03　山田　a.saku",
                                  "この日報は取り込み済みです", "c.saku"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(errors, (QList<bool>{true, false, false}));
}

namespace {

// Answers every dialog of an import through the real widgets, as a user at
// the keyboard would: each choice dialog with `key` (Escape goes to the
// dialog, any other key to the option that has the focus), recording its
// title and the option the focus started on; the summary with Enter.
struct KeyboardAnswers {
    explicit KeyboardAnswers(Qt::Key k) : key(k) {}

    Qt::Key key;
    // Filled together with focused, one entry per choice dialog, so the same index in both lists
    // speaks of the same question.
    QStringList titles;
    QStringList focused;
    int summaries = 0;

    // Handles a single dialog and arms itself again after a choice. The stored function refers to
    // this object, which must therefore outlive the import.
    void arm() {
        whenDialogOpens([this](QDialog* dialog) {
            QApplication::setActiveWindow(dialog);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // A dialog that is not a choice dialog is taken for the summary, the last one of an
            // import.
            if (dialog->objectName() != QStringLiteral("choiceDialog")) {
                ++summaries;
                QTest::keyClick(focus, Qt::Key_Return);
                // Returning without arming again ends the chain, so nothing is left waiting that
                // could answer a dialog of a later import.
                return;
            }
            titles.append(dialog->findChild<QLabel*>("dialogTitle")->text());
            auto* option = qobject_cast<QPushButton*>(focus);
            // If the focus is not on an option, an empty string is recorded, which makes the
            // comparison with the expected labels fail.
            focused.append(option && option->objectName() == QStringLiteral("option") ? option->text() : QString());
            QTest::keyClick(key == Qt::Key_Escape ? static_cast<QWidget*>(dialog) : focus, key);
            // Armed again only after this dialog has received its key, ready for the next question
            // or the summary.
            arm();
        });
    }
};

}  // namespace

// The focus must start on a person of the same name, or on "後で確認する" when there is none. Pressing
// Enter through all questions then never links or registers somebody by accident.
TEST_F(FlowTest, EnterOnTheRealDialogsTakesOnlyTheNamesakeAndEscapeRegistersNothing) {
    Data& d = store.data;
    d.employees = {EmployeeOf(uuid(), "田中 一郎"), EmployeeOf(uuid(), "山本 翔太")};
    const QString yamamoto = d.employees[1].id;
    store.save();
    // Takes the place of the fixture's scripted dialogs, so no answers are queued with expect() in
    // this test.
    WidgetImportPrompts real(app.get());
    shell().registry().replace<ImportPrompts>(&real);
    app->show();

    // Enter on every question: the worker and one companion are named as an
    // employee (spaces aside), the site and 佐藤 are nobody's.
    Package p;
    // Stored with a half-width space, given here without one and below with a full-width space:
    // the three spellings must count as the same name.
    p.name = QStringLiteral("山本翔太");
    p.reports[0].sites[0].companionDetails = {{QStringLiteral("c-sato"), "佐藤", "employee", {}, 0},
                                              {QStringLiteral("c-yamamoto"), "山本　翔太", "employee", {}, 0}};
    KeyboardAnswers enter(Qt::Key_Return);
    enter.arm();
    shell().runImport({write(p, "p.saku")});
    EXPECT_EQ(enter.titles, (QStringList{"「山本翔太」を社員に紐付け", "「本町ビル」の登録先\n住所情報なし",
                                         "同行者「佐藤」を社員に紐付け", "同行者「山本　翔太」を社員に紐付け"}));
    EXPECT_EQ(enter.focused, (QStringList{"山本 翔太", "後で確認する", "後で確認する", "山本 翔太"}));
    EXPECT_EQ(enter.summaries, 1);
    const Report& r = stored(p.reports[0].id);
    EXPECT_EQ(r.employeeId, yamamoto);
    EXPECT_FALSE(r.works[0].siteId);
    EXPECT_FALSE(r.works[0].companionDetails[0].employeeId) << "佐藤 is not 田中";
    EXPECT_EQ(r.works[0].companionDetails[1].employeeId, yamamoto);
    EXPECT_TRUE(d.employees[0].identities.isEmpty()) << "田中 got nobody's phone";
    // The same person is linked once as the worker and once as a companion, and both ids are
    // remembered, in the order of the answers.
    EXPECT_EQ(d.employees[1].identities, (QStringList{p.personId, "c-yamamoto"}));
    EXPECT_TRUE(d.sites.empty());
    // The site and 佐藤 were left for later: each keeps its item.
    EXPECT_EQ(reasons(d), (QStringList{QStringLiteral("現場「本町ビル」の紐付けが必要です"),
                                       QStringLiteral("同行者「佐藤」の社員紐付けが必要です")}));

    // Escape on every question of a new worker: nothing is registered and
    // every name keeps its item.
    Package q;
    // Nothing in this package matches a stored record, so the focus starts on "後で確認する" in all
    // three dialogs.
    q.name = QStringLiteral("高橋");
    q.reports[0].sites[0].siteName = QStringLiteral("天満");
    q.reports[0].sites[0].companionDetails = {{QStringLiteral("c-kimura"), "木村", "externalSupport", {}, 0}};
    KeyboardAnswers escape(Qt::Key_Escape);
    escape.arm();
    shell().runImport({write(q, "q.saku")});
    EXPECT_EQ(escape.titles, (QStringList{"「高橋」を社員に紐付け", "「天満」の登録先\n住所情報なし",
                                          "外部応援「木村」の登録先\n所属未設定"}));
    EXPECT_EQ(escape.focused, (QStringList{"後で確認する", "後で確認する", "後で確認する"}));
    EXPECT_EQ(escape.summaries, 1);
    EXPECT_EQ(d.employees.size(), 2u);
    EXPECT_TRUE(d.sites.empty());
    EXPECT_TRUE(d.externalSupports.empty());
    // Fetched anew, since storing this report may have moved the list that the earlier reference
    // points into.
    const Report& t = stored(q.reports[0].id);
    EXPECT_FALSE(t.employeeId);
    EXPECT_FALSE(t.works[0].siteId);
    EXPECT_TRUE(reasons(d).contains(QStringLiteral("社員「高橋」の紐付けが必要です")));
    EXPECT_TRUE(reasons(d).contains(QStringLiteral("現場「天満」の紐付けが必要です")));
    EXPECT_TRUE(reasons(d).contains(QStringLiteral("同行者「木村」の外部応援紐付けが必要です")));
}

// ---- report detail and ledger ----

TEST_F(FlowTest, AnEmptyLedgerSaysHowToImport) {
    app->resize(1000, 700);
    app->show();
    shell().selectPage(Page::reports);
    settle();
    auto* title = app->findChild<QLabel*>("emptyLedgerTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("まだ日報が取り込まれていません"));
    EXPECT_TRUE(app->findChild<QLabel*>("emptyLedgerHint")->text().contains(QStringLiteral(".sakuを取り込む")));
    // With no reports the list does not exist at all, rather than being there without rows.
    EXPECT_EQ(app->findChild<QListView*>("reportList"), nullptr);

    Package p;
    expect(QStringLiteral("「山田太郎」を社員に紐付け"), QStringLiteral("＋ 新しい社員として登録"));
    expect(QStringLiteral("「本町ビル」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    shell().runImport({write(p, "p.saku")});
    settle();
    // The page is rebuilt after the import: the hint disappears from the widget tree and the list
    // takes its place.
    EXPECT_EQ(app->findChild<QLabel*>("emptyLedgerTitle"), nullptr);
    EXPECT_NE(app->findChild<QListView*>("reportList"), nullptr);
}

TEST_F(FlowTest, DetailShowsWorksCompanionsPhotosAndOffersTheMissingLinks) {
    Data& d = store.data;
    d.sites = {SiteOf(uuid(), "本町ビル改修")};
    d.employees = {EmployeeOf(uuid(), "鈴木")};
    Package p;
    p.name = QStringLiteral("山田");
    PackageSite a;
    a.siteName = QStringLiteral("本町ビル改修");
    // 480 to 750 is 270 minutes, less 30 of break 240, which is half of a 480-minute day and shown
    // as 0.50人工.
    a.startMinutes = 480;
    a.endMinutes = 750;
    a.breakMinutes = 30;
    a.workContent = QStringLiteral("配線工事");
    a.photoMemo = QStringLiteral("  全景です ");
    // One photo can be decoded and one cannot, so that both kinds of tile appear in the detail.
    PackagePhoto readable, unreadable;
    readable.bytes = jpeg(Qt::green);
    readable.description = QStringLiteral(" 分電盤 ");
    unreadable.bytes = QByteArray("not an image");
    a.photos = {readable, unreadable};
    // These cover the three states of a row: a companion of another kind, a support worker without
    // a link, and an employee who links by his id.
    a.companionDetails = {{std::nullopt, "田中", "other", {}, 0},
                          {std::nullopt, "佐藤", "externalSupport", QStringLiteral("東和"), 30},
                          {QStringLiteral("known"), "鈴木", "employee", {}, 90}};
    // Set before the report is committed, because that is when a known id is turned into a link.
    d.employees[0].identities = {QStringLiteral("known")};
    PackageSite b;
    b.siteName = QStringLiteral("南港");
    // The end lies beyond 1440, the end of the day, and is shown as 25:30. 150 minutes of 480 are
    // 0.3125, shown as 0.31人工.
    b.startMinutes = 1380;
    b.endMinutes = 1530;
    b.breakMinutes = 0;
    PackageSite night;  // 22:00–05:00 ends on the next day
    night.siteName = QStringLiteral("夜間工事");
    // An end smaller than the start means the next day: 300 + 1440 - 1320 gives 420 minutes, less
    // 60 of break 360, which is 0.75人工.
    night.startMinutes = 1320;
    night.endMinutes = 300;
    night.breakMinutes = 60;
    night.workContent = QStringLiteral("舗装");
    p.reports[0].sites = {a, b, night};
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    ASSERT_TRUE(r[0].report) << r[0].message.toStdString();
    Importer(store).commit(std::move(*r[0].report));
    const QString id = p.reports[0].id;
    app->show();

    std::unique_ptr<QDialog> dialog(buildReportDetail(shell().context(), stored(id), app.get()));
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("山田 2024/05/03"));
    const QList<QWidget*> works = dialog->findChildren<QWidget*>("workRow");
    ASSERT_EQ(works.size(), 3);
    EXPECT_EQ(works[0]->findChild<QLabel*>("rowTitle")->text(), QStringLiteral("本町ビル改修"));
    EXPECT_EQ(works[0]->findChild<QLabel*>("rowSubtitle")->text(),
              QStringLiteral("08:00〜12:30（休憩30分）　0.50人工\n配線工事"));
    // The site name equals a stored one and was linked on commit, so there is nothing to offer
    // here.
    EXPECT_EQ(works[0]->findChild<QPushButton*>("linkSiteButton"), nullptr);
    EXPECT_EQ(works[1]->findChild<QLabel*>("rowTitle")->text(), QStringLiteral("南港"));
    // No break is mentioned when it is 0, and the line break stays at the end although this work
    // has no content.
    EXPECT_EQ(works[1]->findChild<QLabel*>("rowSubtitle")->text(), QStringLiteral("23:00〜25:30　0.31人工\n"));
    EXPECT_NE(works[1]->findChild<QPushButton*>("linkSiteButton"), nullptr);
    EXPECT_EQ(works[2]->findChild<QLabel*>("rowSubtitle")->text(),
              QStringLiteral("22:00〜翌日05:00（休憩60分）　0.75人工\n舗装"));

    const QList<QWidget*> companions = dialog->findChildren<QWidget*>("companionRow");
    ASSERT_EQ(companions.size(), 3);
    struct CompanionCase {
        QString subtitle;
        const char* button;  // nullptr: none
    };
    // A duration of 0 is left out of the text, 30 minutes give 0時間30分 and 90 give 1時間30分. The
    // linked employee gets no button, while the other two offer the step that is still open for
    // them.
    const CompanionCase expected[] = {
        {QStringLiteral("その他"), "organizeCompanionButton"},
        {QStringLiteral("応援／東和　0時間30分"), "linkCompanionButton"},
        {QStringLiteral("自社　1時間30分"), nullptr},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(companions[i]->findChild<QLabel*>("rowSubtitle")->text(), expected[i].subtitle) << i;
        const QList<QPushButton*> buttons = companions[i]->findChildren<QPushButton*>();
        if (expected[i].button) {
            ASSERT_EQ(buttons.size(), 1) << i;
            EXPECT_EQ(buttons[0]->objectName(), QString::fromLatin1(expected[i].button)) << i;
        } else {
            EXPECT_TRUE(buttons.isEmpty()) << i;
        }
    }

    const QList<QWidget*> tiles = dialog->findChildren<QWidget*>("photoTile");
    ASSERT_EQ(tiles.size(), 2);
    // The pictures are decoded on the window's workers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChildren<QLabel*>("photoLoading").isEmpty(); }));
    // The pictures have been decoded by now. Before that a tile holds a loading label, and looking
    // for the image would find nothing.
    auto* image = tiles[0]->findChild<QLabel*>("photoImage");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(180, 130));
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(tiles[0]->findChild<QLabel*>("photoDescription")->text(), QStringLiteral("分電盤"));
    auto* placeholder = tiles[1]->findChild<QLabel*>("photoUnavailable");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), QStringLiteral("写真を表示できません"));
    // The placeholder has the size of a picture, so a photo that cannot be read takes up the same
    // room.
    EXPECT_EQ(placeholder->size(), QSize(180, 130));
    // The spaces around the memo in the package are trimmed for display, as they are in the
    // photo's description.
    EXPECT_EQ(dialog->findChild<QLabel*>("photoMemo")->text(), QStringLiteral("写真全体メモ：全景です"));
    EXPECT_NE(dialog->findChild<QPushButton*>("pdfButton"), nullptr);

    // "紐付け" closes the dialog first, then asks for the site.
    expect(QStringLiteral("「南港」の登録先\n住所情報なし"), QStringLiteral("＋ 新しい現場として登録"));
    // Shown first, so that the check after the click proves the button closed the dialog and not
    // that it was never open.
    dialog->show();
    QTest::mouseClick(works[1]->findChild<QPushButton*>("linkSiteButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialogs.questions.isEmpty()) << "not while the detail is still open";
    // The question is put off to the event loop, so it appears only when events are processed
    // after the detail has closed.
    settle();
    EXPECT_TRUE(stored(id).works[1].siteId);
    EXPECT_EQ(store.data.sites.back().name, QStringLiteral("南港"));
}

// The detail showed an entry unlinked, and another computer linked it before
// its "紐付け" was pressed (the save merged in): nothing is asked, the window
// says that another computer changed it, and the other link stays.
TEST_F(FlowTest, ALinkButtonOfAnEntryLinkedMeanwhileAsksNothing) {
    // Fixed ids, so the functions in the table below can name these records. The package's site
    // name differs from the stored one, so its button is offered.
    store.data.sites = {SiteOf("t1", "南港倉庫")};
    store.data.externalSupports = {SupportOf("x1", "佐藤").affiliation("東和")};
    Package p;
    p.reports[0].sites[0].siteName = QStringLiteral("南港");
    p.reports[0].sites[0].companionDetails = {{std::nullopt, "佐藤", "externalSupport", QStringLiteral("東和"), 30}};
    std::vector<Importer::Result> r = Importer(store).inspect(write(p, "p.saku"));
    ASSERT_TRUE(r[0].report) << r[0].message.toStdString();
    Importer(store).commit(std::move(*r[0].report));
    const QString id = p.reports[0].id;
    app->show();
    // linkedElsewhere makes the change of the other computer, and kept tells whether that link is
    // still there after the button was pressed.
    const struct {
        const char* button;
        std::function<void(Report&)> linkedElsewhere;
        std::function<bool(const Report&)> kept;
    } cases[] = {
        {"linkSiteButton", [](Report& rep) { rep.works[0].siteId = QStringLiteral("t1"); },
         [](const Report& rep) { return rep.works[0].siteId == QStringLiteral("t1"); }},
        {"linkCompanionButton",
         [](Report& rep) { rep.works[0].companionDetails[0].externalSupportId = QStringLiteral("x1"); },
         [](const Report& rep) { return rep.works[0].companionDetails[0].externalSupportId == QStringLiteral("x1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The dialog is built while the entry is still open. The link made afterwards in the store
        // is something the dialog does not show.
        std::unique_ptr<QDialog> dialog(buildReportDetail(shell().context(), stored(id), app.get()));
        dialog->show();
        QPushButton* button = dialog->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // Only the store changes here. The button still belongs to the old state, so pressing it
        // has to check the current report again.
        c.linkedElsewhere(*findReport(store.data, id));
        store.save();
        prompts.snacks.clear();
        // Taken after the other link was saved, so any entry added from here on would come from
        // the button.
        const size_t history = store.data.audit.size();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_TRUE(dialogs.questions.isEmpty()) << "nothing asked";
        EXPECT_EQ(prompts.snacks, QStringList{DataConflictError().message()});
        EXPECT_TRUE(c.kept(stored(id)));
        EXPECT_EQ(store.data.audit.size(), history);
        EXPECT_EQ(store.data.sites.size(), 1u);
        EXPECT_EQ(store.data.externalSupports.size(), 1u);
    }
}

TEST_F(FlowTest, LedgerListsReportsInStoredOrderAndOpensTheDetail) {
    // Each work has 240 minutes less 15 of break, so both together make 450. That is exactly
    // 1.00人工 with this setting, while a day of 480 minutes would give 0.94.
    store.data.laborMinutesPerDay = 450;
    Package p;
    p.name = QStringLiteral("山田");
    PackageSite a, b;
    a.siteName = QStringLiteral("A棟");
    b.siteName = QStringLiteral("B棟");
    a.startMinutes = b.startMinutes = 480;
    a.endMinutes = b.endMinutes = 720;
    a.breakMinutes = b.breakMinutes = 15;
    p.reports[0].sites = {a, b};
    p.reports[0].date = QStringLiteral("2024-05-03");
    p.reports.push_back(PackageReport{});
    // The second report is older than the first, so an order by date would show as swapped rows.
    p.reports[1].date = QStringLiteral("2024-04-21");
    // One file with two reports gives two results, and committing them in turn fixes the stored
    // order.
    for (Importer::Result& r : Importer(store).inspect(write(p, "p.saku")))
        Importer(store).commit(std::move(*r.report));
    app->resize(1200, 800);
    app->show();
    shell().selectPage(Page::reports);
    settle();

    EXPECT_EQ(app->findChild<QLabel*>("reportCount")->text(), QStringLiteral("2件"));
    EXPECT_NE(app->findChild<QPushButton*>("csvButton"), nullptr);
    EXPECT_NE(app->findChild<QPushButton*>("xlsxButton"), nullptr);
    EXPECT_NE(app->findChild<QPushButton*>("zipButton"), nullptr);
    auto* list = app->findChild<QListView*>("reportList");
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    ASSERT_EQ(model->rowCount(), 2);
    // The names of all works are joined in one title, whereas the second row shows the single site
    // name from its package, though it is linked to nothing.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("山田　A棟・B棟"));
    EXPECT_EQ(model->index(0, 0).data(reportSubtitleRole).toString(), QStringLiteral("2024/05/03　1.00人工"));
    EXPECT_EQ(model->index(0, 0).data(reportDayRole).toInt(), 3);
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("山田　本町ビル"));
    EXPECT_EQ(model->index(1, 0).data(reportDayRole).toInt(), 21);
    EXPECT_EQ(model->index(1, 0).data(reportIdRole).toString(), p.reports[1].id);

    QString opened;
    // Notes the title and closes the dialog at once, so the test does not stay inside it.
    whenDialogOpens([&](QDialog* dialog) {
        opened = dialog->findChild<QLabel*>("dialogTitle")->text();
        dialog->reject();
    });
    // visualRect() works in the coordinates of the viewport, so the click goes to the viewport and
    // not to the list itself.
    const QRect rect = list->visualRect(model->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // The detail may open only after the click has returned, so events are processed for up to 100
    // steps of 10 ms, ending as soon as a title is noted.
    for (int i = 0; i < 100 && opened.isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(opened, QStringLiteral("山田 2024/04/21"));
}

TEST_F(FlowTest, EmptyLedgerShowsZero) {
    app->show();
    shell().selectPage(Page::reports);
    settle();
    // The counter stays in place without any reports and says 0件, although the list below it is
    // replaced by the hint.
    EXPECT_EQ(app->findChild<QLabel*>("reportCount")->text(), QStringLiteral("0件"));
    // No empty list: the ledger says how to import instead.
    EXPECT_EQ(app->findChild<QListView*>("reportList"), nullptr);
    EXPECT_NE(app->findChild<QLabel*>("emptyLedgerTitle"), nullptr);
}

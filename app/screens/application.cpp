/*
 * Brings the application up inside a host widget: it sets fonts, translations and theme, loads the
 * store, and then builds the window frame over it. ApplicationView::start drives the load through
 * loadStore, which turns to the user through callbacks when a lock is foreign or the database
 * server is out of reach. Only a successful load creates the App, so a non-null app_ means that
 * the store is ready. afterShown then runs the daily backup, and does nothing unless start
 * succeeded.
 */
#include "screens/application.h"

#include "core/texts.h"
#include "platform/assets.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/screens.h"
#include "screens/widgets/theme.h"
#include "storage/database/pg_connection.h"
#include "storage/file_channel.h"
#include "storage/home_choice.h"
#include "storage/importer.h"
#include "storage/store.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace saku {

namespace {

// Data files from this size on show their reading progress at start.
constexpr qint64 kStartupWindowSize = qint64(16) << 20;

// The window of the start while the data file is read.
class StartupWindow : public QWidget {
public:
    StartupWindow() {
        setWindowTitle(kAppTitle);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("データを読み込んでいます…"), this));
        bar_ = new QProgressBar(this);
        // A fixed range of thousandths keeps large byte counts out of QProgressBar, whose values
        // are plain ints.
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        layout->addWidget(bar_);
        setMinimumWidth(360);
    }
    // Scales to thousandths: 8 MiB of 32 MiB gives 250. The product is formed in 64 bits before
    // the cast, and a total of zero shows an empty bar instead of dividing by it.
    void setProgress(int64_t done, int64_t total) { bar_->setValue(total > 0 ? int(done * 1000 / total) : 0); }

private:
    QProgressBar* bar_ = nullptr;
};

// Blocks until the box is closed, so start gives its false only after the user has dismissed the
// message.
void showFailure(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, kAppTitle, text);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.addButton(QStringLiteral("閉じる"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

void loadStore(Store& store, const QString& root, const std::function<bool(const QString& message)>& askTakeOver,
               const std::function<void(int64_t done, int64_t total)>& progress,
               const std::function<bool(const QString& message)>& askRetry) {
    // Resolved once, so that the choice of database, the removal of a lock and every retry refer
    // to the same folder.
    const QString dir = root.isEmpty() ? Store::chooseDataDirectory() : root;
    auto load = [&] {
        if (progress)
            store.loadForStart(dir, progress);
        else
            store.load(dir);
    };
    // A pass ends in a successful load or an exception; only a DatabaseUnavailableError answered
    // with a retry starts another pass.
    for (;;) {
        try {
            // Empty: the data folder's own data file. A load cut off by an
            // unreachable server leaves nothing behind, so the same store
            // tries again (and follows a choice changed meanwhile).
            store.useDatabase(chosenDatabase(dir));
            try {
                load();
            } catch (const ForeignLockError& e) {
                // A missing callback counts as a refusal, and the lock error passes on to the
                // caller.
                if (!askTakeOver || !askTakeOver(e.message())) throw;
                Store::forceUnlock(dir);
                // This load runs inside the handler, so a second ForeignLockError is not caught
                // there again and the question is asked once per pass. A server that drops out
                // here still reaches the outer handler and its retry.
                load();
            }
            return;
        } catch (const DatabaseUnavailableError& e) {
            if (!askRetry || !askRetry(e.message())) throw;
        }
    }
}

QStringList startupFiles(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isPackageFileName(arguments[i])) files.append(arguments[i]);
    return files;
}

bool installBundledFonts() {
    const QString assets = findAssetsDirectory(QCoreApplication::applicationDirPath());
    if (assets.isEmpty()) return false;
    const QDir dir(assets);
    const int regular = QFontDatabase::addApplicationFont(dir.filePath(regularFontFile()));
    // The bold file's result is not looked at: the application font takes its family from the
    // regular file alone.
    QFontDatabase::addApplicationFont(dir.filePath(boldFontFile()));
    if (regular < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(regular);
    if (families.isEmpty()) return false;
    QFont font(families.first());
    // A pixel size does not vary with the display's logical DPI as a point size would.
    font.setPixelSize(14);
    QApplication::setFont(font);
    return true;
}

bool installJapaneseTranslations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    bool any = false;
    // The catalogues are tried independently, and one that loads is enough for a true result.
    for (const char* catalog : {"qtbase", "qt"}) {
        // installTranslator does not take ownership, and a translator has to live as long as it is
        // installed; as a child of qApp it does. One that fails to load or install is deleted at
        // once.
        auto* translator = new QTranslator(qApp);
        if (translator->load(japanese, QString::fromLatin1(catalog), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            any = true;
        } else {
            delete translator;
        }
    }
    return any;
}

App::App(Store& store, QStringList files, MethodChannel& channel, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(kAppTitle);
    setPalette(theme::palette());
    // Without this a child widget lets its parent's background show through, and the palette's
    // window colour would not fill the area.
    setAutoFillBackground(true);
    setMinimumSize(640, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shell_ = new Shell(store, std::move(files), channel, this);
    installScreens(*shell_);
    layout->addWidget(shell_);
}

void prepareApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("tarvo_saku_manager"));
    // Neither result is checked: without the bundled fonts or Qt's Japanese texts the set-up goes
    // on with the defaults.
    installBundledFonts();
    installJapaneseTranslations();
    theme::apply(app);
}

// The store object exists from here on, so store() can be called before start, but nothing has
// been loaded into it yet.
ApplicationView::ApplicationView(MethodChannel& channel, QWidget* parent)
    : QWidget(parent), channel_(channel), store_(std::make_unique<Store>()) {
    setObjectName(QStringLiteral("applicationView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The window's widgets refer to the store: they go first.
ApplicationView::~ApplicationView() { delete app_; }

bool ApplicationView::start(const QStringList& arguments) {
    // Already started: a later call changes nothing, and files named in its arguments are not
    // imported.
    if (app_) return true;
    try {
        // A big data file takes a moment: its progress shows meanwhile.
        const QString root = Store::chooseDataDirectory();
        std::unique_ptr<StartupWindow> startup;
        // Only a local data file counts here. A missing data.json has size 0 and opens no window;
        // the limit is 16 * 1,048,576 = 16,777,216 bytes.
        if (chosenDatabase(root).isEmpty() &&
            QFileInfo(QDir(root).filePath(QStringLiteral("data.json"))).size() >= kStartupWindowSize) {
            startup = std::make_unique<StartupWindow>();
            startup->show();
        }
        StartupWindow* shown = startup.get();
        // Passed on even when no window is shown, because a non-empty callback makes loadStore
        // choose loadForStart, which leaves the automatic backup to afterShown.
        const auto progress = [shown](int64_t done, int64_t total) {
            if (!shown) return;
            // Reports arrive on the worker thread, while widgets may be touched only on the GUI
            // thread, so the update is queued. The window is the context object: updates still
            // pending when it is destroyed are dropped.
            QMetaObject::invokeMethod(
                shown, [shown, done, total] { shown->setProgress(done, total); }, Qt::QueuedConnection);
        };
        loadStore(
            *store_, root,
            [](const QString& message) {
                QMessageBox box(QMessageBox::Warning, kAppTitle, message);
                box.setInformativeText(
                    QStringLiteral("そのコンピューターで%1が動いていないことを確かめてから引き継いでください。"
                                   "両方で同時に使うと、どちらかの変更が失われます。")
                        .arg(kAppTitle));
                QPushButton* takeOver = box.addButton(QStringLiteral("引き継ぐ"), QMessageBox::AcceptRole);
                QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
                // Enter falls on cancel, so that taking over another computer's lock needs a
                // deliberate choice.
                box.setDefaultButton(cancel);
                box.exec();
                // Compared by button, so closing the box in another way counts as a refusal.
                return box.clickedButton() == takeOver;
            },
            progress,
            [](const QString& message) {
                QMessageBox box(QMessageBox::Warning, kAppTitle,
                                QStringLiteral("データベースサーバーに接続できません"));
                box.setObjectName(QStringLiteral("databaseUnavailable"));
                box.setInformativeText(message);
                QPushButton* retry = box.addButton(QStringLiteral("再試行"), QMessageBox::AcceptRole);
                box.addButton(QStringLiteral("終了"), QMessageBox::RejectRole);
                box.setDefaultButton(retry);
                box.exec();
                return box.clickedButton() == retry;
            });
    } catch (const DatabaseUnavailableError&) {
        // The user chose "終了" after reading why.
        return false;
    } catch (const DataInUseError& e) {
        showFailure(e.message(), QString());
        return false;
    } catch (const Error& e) {
        showFailure(QStringLiteral("データを読み込めませんでした"), e.message());
        return false;
    }
    app_ = new App(*store_, startupFiles(arguments), channel_, this);
    layout()->addWidget(app_);
    return true;
}

void ApplicationView::afterShown() {
    if (!app_) return;
    // A restore that was cut off was undone at load: say so first.
    if (!store_->recoveryNotice.isEmpty()) app_->shell().snack(store_->recoveryNotice);
    // The daily automatic backup runs once the window has painted, with its
    // progress in a small dialog; user input waits until it is done.
    QTimer::singleShot(0, this, [this] {
        // Created on the first report, so no dialog appears when the store reports nothing.
        std::unique_ptr<QProgressDialog> dialog;
        store_->backupIfDue([&](const QString& stage, int done, int total) {
            if (!dialog) {
                dialog = std::make_unique<QProgressDialog>(this);
                dialog->setWindowTitle(QStringLiteral("自動バックアップ"));
                // The callback has no return value through which a cancel could reach the backup,
                // so no button is offered.
                dialog->setCancelButton(nullptr);
                // By default QProgressDialog holds itself back for a few seconds; 0 lifts that
                // delay.
                dialog->setMinimumDuration(0);
                dialog->show();
            }
            dialog->setLabelText(QStringLiteral("%1 %2/%3").arg(stage).arg(done).arg(total));
            // A range from 0 to 0 would turn the bar into a busy indicator, so the maximum is at
            // least 1. It is set before the value, which has to lie within the range.
            dialog->setMaximum(std::max(total, 1));
            dialog->setValue(total > 0 ? done : 0);
        });
        // The dialog goes first, so that it does not stand over the message shown in the window
        // below.
        dialog.reset();
        // The data loaded, but the daily automatic backup did not succeed:
        // say so instead of failing the start.
        if (app_ && !store_->automaticBackupError.isEmpty())
            app_->shell().snack(QStringLiteral("自動バックアップに失敗しました: ") + store_->automaticBackupError);
    });
}

}  // namespace saku

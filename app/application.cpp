/*
 * Brings the Qt application up around a single data store. prepareApplication sets the
 * process-wide name, font, translations and theme. ApplicationView owns the Store, and its start
 * loads the data through loadStore, which may ask the user to take over a foreign lock. The App
 * window with its Shell is built after that load has succeeded, because its widgets work on the
 * loaded store. Once the window is visible, afterShown passes on notices that the load left in the
 * store.
 */
#include "application.h"

#include "error.h"
#include "pdf_service.h"
#include "screens/file_channel.h"
#include "screens/screens.h"
#include "screens/shell.h"
#include "screens/theme.h"
#include "store.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace saku {

namespace {

const QString kRegularFont = QStringLiteral("fonts/NotoSansJP-Regular.ttf");
const QString kBoldFont = QStringLiteral("fonts/NotoSansJP-Bold.ttf");

void showFailure(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("サクモル！ PC管理"), text);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.addButton(QStringLiteral("閉じる"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

// A null askTakeOver counts as a refusal, and the bare throw hands the caller the original
// exception with its type intact. The second load runs inside the handler, so an error from it
// goes straight to the caller and the user is not asked twice.
void loadStore(Store& store, const QString& root,
               const std::function<bool(const QString& message)>& askTakeOver) {
    const QString dir = root.isEmpty() ? Store::chooseDataDirectory() : root;
    try {
        store.load(dir);
    } catch (const ForeignLockError& e) {
        if (!askTakeOver || !askTakeOver(e.message())) throw;
        Store::forceUnlock(dir);
        store.load(dir);
    }
}

QStringList startupFiles(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].toLower().endsWith(QLatin1String(".saku"))) files.append(arguments[i]);
    return files;
}

QString findAssetsDir(const QString& applicationDir) { return findAssetsDirectory(applicationDir); }

// The regular face alone decides the result: a missing bold file is ignored. The family name is
// read back from the loaded font rather than written here, so it matches what Qt registered.
bool installBundledFonts() {
    const QString assets = findAssetsDir(QCoreApplication::applicationDirPath());
    if (assets.isEmpty()) return false;
    const QDir dir(assets);
    const int regular = QFontDatabase::addApplicationFont(dir.filePath(kRegularFont));
    QFontDatabase::addApplicationFont(dir.filePath(kBoldFont));
    if (regular < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(regular);
    if (families.isEmpty()) return false;
    QFont font(families.first());
    font.setPixelSize(14);
    QApplication::setFont(font);
    return true;
}

bool installJapaneseTranslations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    bool any = false;
    for (const char* catalog : {"qtbase", "qt"}) {
        // installTranslator does not take ownership, so qApp as parent keeps an installed
        // translator alive until the application ends. One that fails to load or install is
        // deleted at once.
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

App::App(Store& store, QStringList files, MethodChannel& channel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(QStringLiteral("サクモル！ PC管理"));
    setPalette(theme::palette());
    setAutoFillBackground(true);
    setMinimumSize(640, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shell_ = new Shell(store, std::move(files), channel, this);
    installScreens(*shell_);
    layout->addWidget(shell_);
}

// Both install results are ignored on purpose of the flow: without the fonts or the catalogs the
// program still starts, with Qt's default font or untranslated standard texts.
void prepareApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("tarvo_saku_manager"));
    installBundledFonts();
    installJapaneseTranslations();
    theme::apply(app);
}

ApplicationView::ApplicationView(MethodChannel& channel, QWidget* parent)
    : QWidget(parent), channel_(channel), store_(std::make_unique<Store>()) {
    setObjectName(QStringLiteral("applicationView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The window's widgets refer to the store: they go first.
ApplicationView::~ApplicationView() { delete app_; }

bool ApplicationView::start(const QStringList& arguments) {
    // A repeated call keeps the existing window and does not look at the new arguments.
    if (app_) return true;
    try {
        loadStore(*store_, QString(), [](const QString& message) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("サクモル！ PC管理"), message);
            box.setInformativeText(QStringLiteral(
                "そのコンピューターでサクモル！ PC管理が動いていないことを確かめてから引き継いでください。"
                "両方で同時に使うと、どちらかの変更が失われます。"));
            QPushButton* takeOver = box.addButton(QStringLiteral("引き継ぐ"), QMessageBox::AcceptRole);
            QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
            // Pressing Enter must not take the lock over, so cancelling is the default. Closing
            // the box without choosing also counts as a refusal, since only the take-over button
            // makes the callback return true.
            box.setDefaultButton(cancel);
            box.exec();
            return box.clickedButton() == takeOver;
        });
    } catch (const DataInUseError& e) {
        // This message is shown as the main text; other errors get a general heading with their
        // message as the detail.
        showFailure(e.message(), QString());
        return false;
    } catch (const Error& e) {
        showFailure(QStringLiteral("データを読み込めませんでした"), e.message());
        return false;
    }
    // A failed load returns before this point and leaves app_ unset, so start can be called again.
    app_ = new App(*store_, startupFiles(arguments), channel_, this);
    layout()->addWidget(app_);
    return true;
}

void ApplicationView::afterShown() {
    // The data loaded, but the daily automatic backup did not succeed: say so
    // instead of failing the start.
    if (app_ && !store_->recoveryNotice.isEmpty()) app_->shell().snack(store_->recoveryNotice);
    if (app_ && !store_->automaticBackupError.isEmpty())
        app_->shell().snack(QStringLiteral("自動バックアップに失敗しました: ") +
                            store_->automaticBackupError);
}

}  // namespace saku

#pragma once

// The main window's frame: navigation rail, header bar with page title,
// search field and import button, the current destination's screen, and the
// entry points through which report packages arrive.

#include "core/datetime.h"
#include "core/global_search.h"
#include "screens/widgets/dialog_registry.h"

#include <QDate>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace saku {

class MethodChannel;
class Prompts;
class Store;
class Shell;
class NavigationRail;
class ServerBanner;

// The destinations of the navigation rail. The first ten are numbered as
// their shortcuts (Command+1 … Command+9, Command+0) and the review switch
// number them; "月次集計" came later and stands after "カレンダー" in the rail
// (see railOrder).
enum class Page { home, reports, sites, people, calendar, photos, issues, history, backup, settings, monthEnd };

// A destination's number (0–10): its place in the window's lists and the
// name of its rail item ("navItem<number>").
constexpr int pageIndex(Page page) { return static_cast<int>(page); }
// The destination of a number; numbers outside 0–10 are limited to it.
Page pageAt(int index);
// The destinations in the order the rail shows them.
const std::array<Page, 11>& railOrder();

// Window state that outlives destination changes.
struct ShellState {
    Page selectedPage = Page::home;
    bool dragging = false;
    DateTime calendarMonth;  // first day of a month, local midnight
    std::optional<QString> calendarEmployeeFilter;
    QString searchText;
    QSet<QString> expandedSupportGroups;
    // "月次集計": the month (its first day), the site of the attendance
    // sheet, the tab and the company of the statement tab.
    QDate monthEndMonth;
    std::optional<QString> monthEndSite;
    int monthEndTab = 0;
    std::optional<QString> monthEndCompany;

    // The state of a new window: the page from "SAKU_MANAGER_REVIEW_PAGE",
    // the current month (calendar and month-end).
    static ShellState initial();
};

// "SAKU_MANAGER_REVIEW_PAGE" as a destination: an integer rail position
// limited to 0–9; absent or not an integer gives the home page.
Page reviewPage(const QByteArray& value);

// While one lives, files that arrive (drops, the file dialog, the command
// line, the host) wait instead of being imported: for work on the whole
// data set, such as a restore, that an import in between would be lost to.
// When the last one ends, the waiting files are imported.
class ArrivalHold {
public:
    explicit ArrivalHold(Shell& shell);
    ~ArrivalHold();
    ArrivalHold(const ArrivalHold&) = delete;
    ArrivalHold& operator=(const ArrivalHold&) = delete;

private:
    QPointer<Shell> shell_;
};

// What a destination's screen gets from the main window.
class ShellContext {
public:
    Store& store() const;
    // The dialog interfaces of the window (see dialog_registry.h).
    DialogRegistry& registry() const;
    // The current implementation of a dialog interface; throws
    // std::logic_error when none was registered (a wiring fault).
    template <class Interface>
    Interface& dialogs() const {
        Interface* current = registry().find<Interface>();
        if (!current) throw std::logic_error("dialog interface not registered");
        return *current;
    }
    // The general dialogs (registered by the window itself).
    Prompts& prompts() const;
    ShellState& state() const;
    // The main window; parent for dialogs and guard for deferred actions.
    QWidget* window() const;

    // Switches to a destination (clears the search text).
    void navigate(Page page) const;
    // Hands report package paths to the import flow and returns when it is done.
    void runImport(const QStringList& paths) const;
    // Keeps arriving files waiting until the returned hold ends.
    [[nodiscard]] ArrivalHold holdArrivals() const;
    void snack(const QString& message) const;
    // See Shell::reportServerFailure.
    void reportServerFailure(const QString& headline, const QString& reason) const;
    // Runs `action` once the current event is done (the handler that is
    // running has returned, a closing dialog has really gone, the pending
    // paints are out), if the main window still exists then.
    //
    // The rule of every screen: a save rebuilds the visible page (the
    // store's changed() signal), which deletes the widgets of the page,
    // possibly the one whose handler is running. So a handler that may save
    // does its follow-up (opening a dialog, navigating, touching its own
    // widgets) through afterThisEvent, never after the save directly.
    void afterThisEvent(std::function<void()> action) const;
    // Builds the current screen again (after a change of the window state).
    void rebuild() const;
    // Replaces the search field's text.
    void setSearchText(const QString& text) const;
    // Opens the record of `kind` with `id` through the opener its screen
    // registered; false when none is registered.
    bool openRecord(SearchKind kind, const QString& id) const;

private:
    friend class Shell;
    explicit ShellContext(Shell& shell) : shell_(shell) {}
    Shell& shell_;
};

class Shell : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageCount = 11;
    using PageFactory = std::function<QWidget*(ShellContext&)>;
    using ImportHandler = std::function<void(const QStringList&)>;
    // Opens a record by its id (a search hit); does nothing when no record
    // has that id any more.
    using RecordOpener = std::function<void(ShellContext&, const QString& id)>;

    // Installs the channel's application handler; the store must outlive the window.
    Shell(Store& store, QStringList startupFiles, MethodChannel& channel, QWidget* parent = nullptr);
    ~Shell() override;

    // Labels of the destinations (rail and page title), by number.
    static const std::array<QString, pageCount>& pageLabels();
    static const QString& pageLabel(Page page);

    // The screen of a destination, built on every rebuild. Without one the
    // destination shows its title and an empty body.
    void setPage(Page page, PageFactory factory);
    // The panel shown while the search field holds text. `dataChanged`, if
    // given, runs after every save before the page and the panel are built
    // again (the panel's search index follows the data that way).
    void setSearchPanel(PageFactory factory, std::function<void()> dataChanged = {});
    // How records of a kind are opened; the screens that own them register it.
    void setRecordOpener(SearchKind kind, RecordOpener opener);
    const RecordOpener& recordOpener(SearchKind kind) const;
    // Where report package paths go; without one they are dropped.
    void setImportHandler(ImportHandler handler);
    // Start-up steps that follow the host's answer to "ready" (also when no
    // host listens); skipped when the host fails or the window is gone.
    void setAfterReady(std::function<void()> steps);

    ShellState& state() { return state_; }
    const ShellState& state() const { return state_; }
    Store& store() { return store_; }
    DialogRegistry& registry() { return registry_; }
    Prompts& prompts();
    ShellContext& context() { return context_; }
    const QStringList& startupFiles() const { return startupFiles_; }

    void selectPage(Page page);
    void setSearchText(const QString& text);
    void rebuild();

    // The open-file dialog; chosen files go to the import flow.
    void pick();
    void runImport(const QStringList& paths);
    // Files that arrive (a drop, the file dialog, the command line, the
    // host): they wait in one queue and go to the import flow from the event
    // loop, one hand-over after the other, once no import runs, no
    // ArrivalHold lives and no modal dialog is open. More than
    // kMaxFilesPerHandOver at once are refused with a message.
    void startImport(const QStringList& paths);
    // Hand-overs waiting for their import.
    qsizetype waitingArrivals() const { return arrivals_.size(); }
    void snack(const QString& message);
    // A save failed because the database server could not be reached: told
    // above the page until the user closes it.
    void reportServerFailure(const QString& headline, const QString& reason);
    ServerBanner* serverBanner() const { return serverBanner_; }

    // The application-wide key handler; true when it consumed the key.
    bool handleNavigationShortcut(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame();
    void afterFirstFrame();
    void layoutHeader();
    // Shows the search field (at any width) and puts the focus in it.
    void openSearchField();
    void placeOverlays();
    void updateSearchPanel();
    void setDragging(bool dragging);
    bool belongsHere(QObject* object) const;
    void scheduleArrivals();
    void takeArrivals();

    friend class ArrivalHold;

    Store& store_;
    QStringList startupFiles_;
    MethodChannel& channel_;
    ShellState state_;
    ShellContext context_;
    DialogRegistry registry_;
    std::array<PageFactory, pageCount> pages_;
    PageFactory searchPanelFactory_;
    std::function<void()> searchDataChanged_;
    std::array<RecordOpener, kSearchKindCount> recordOpeners_;
    ImportHandler importHandler_;
    std::function<void()> afterReady_;
    bool firstShown_ = false;
    QList<QStringList> arrivals_;
    int arrivalHolds_ = 0;
    bool importingArrival_ = false;
    bool arrivalsScheduled_ = false;
    QTimer* arrivalsRetry_ = nullptr;

    NavigationRail* rail_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* searchBox_ = nullptr;
    // Below the width the search field needs, a button stands in for it;
    // the button or Ctrl+F opens the field in place of the page title.
    QPushButton* searchButton_ = nullptr;
    bool narrowSearchOpen_ = false;
    QLineEdit* searchField_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    ServerBanner* serverBanner_ = nullptr;
    QPointer<QWidget> body_;
    std::optional<Page> bodyPage_;  // the destination `body_` was built for
    QWidget* searchPanel_ = nullptr;
    QWidget* searchShadow_ = nullptr;
    QVBoxLayout* searchPanelLayout_ = nullptr;
    QPointer<QWidget> searchContent_;
    QLabel* dropOverlay_ = nullptr;
};

}  // namespace saku

/*
 * Passes the one Shell to the install function of each feature in turn, which is how the calendar,
 * reports, backup and other screens become part of the main window.
 */
#include "screens/screens.h"

#include "screens/backup/backup_screen.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/frame/shell.h"
#include "screens/import/import_flow.h"
#include "screens/import/review_steps.h"
#include "screens/month_end/month_end_screen.h"
#include "screens/overview/overview_screens.h"
#include "screens/people/people_screen.h"
#include "screens/reports/report_screens.h"
#include "screens/search/search_panel.h"
#include "screens/settings/settings_screen.h"
#include "screens/sites/site_list.h"

namespace saku {

void installScreens(Shell& shell) {
    // Each feature adds its own line here.
    (void)shell;
    installCalendarScreen(shell);
    installMonthEndScreen(shell);
    // Registers the ledger page and the function that opens a report found by the search; the
    // page's widgets are created later, when the registered function runs.
    installReportScreens(shell);
    installPeopleScreen(shell);
    installImportFlow(shell);
    installSiteScreens(shell);
    installBackupScreen(shell);
    installOverviewScreens(shell);
    installSettingsScreen(shell);
    installSearchPanel(shell);
    installReviewSteps(shell);
}

}  // namespace saku

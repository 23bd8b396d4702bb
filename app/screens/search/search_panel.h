#pragma once

// The results panel under the main window's search field, the dialog with
// all hits of one group, and the opening of a hit.

#include "core/global_search.h"
#include "screens/widgets/icons.h"

#include <vector>

class QWidget;

namespace saku {

class Shell;
class ShellContext;
enum class Page;

// The panel's content for the current search text: the hits grouped by kind,
// four per group with a way to see them all, or the text that nothing matched.
// With an index of the data set the hits come from it (the same hits, found
// faster).
QWidget* buildSearchPanel(ShellContext& ctx, const SearchIndex* index = nullptr);

// The modal dialog with every hit of one group; the list stays as given.
void showAllSearchResults(ShellContext& ctx, SearchKind kind, const std::vector<SearchHit>& hits);

// The destination where records of a kind live.
Page searchDestination(SearchKind kind);

// Clears the search, switches to the kind's destination and, once the switch
// is on screen, opens the record (only the destination when it is gone).
void openSearchHit(ShellContext& ctx, const SearchHit& hit);

// The pictogram of a kind's hits.
icons::Glyph searchGlyph(SearchKind kind);

void installSearchPanel(Shell& shell);

}  // namespace saku

#pragma once

// The destination "現場": every site with its status, address and aliases,
// the registration of a new site, and the way into the site detail and the
// per-site bundle output.

class QWidget;

namespace saku {

class Shell;
class ShellContext;

QWidget* buildSiteList(ShellContext& ctx);

// "現場を追加": asks for the official name and registers the site.
void addSite(ShellContext& ctx);

// Puts the list at its destination.
void installSiteScreens(Shell& shell);

}  // namespace saku

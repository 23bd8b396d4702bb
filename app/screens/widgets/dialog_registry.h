#pragma once

// The dialog interfaces of one main window, found by their type.
//
// Every feature that asks the user something declares an abstract interface
// for its dialogs (Prompts, ImportPrompts, OutputPrompts, …) and a widget
// implementation of it. The feature registers the widget implementation on
// the window's registry when it installs itself (or on first use, through
// `findOrInstall`), and its screens find the current implementation through
// `ShellContext::dialogs<Interface>()`. Tests put a scripted implementation
// in front of the real one with `replace`; nothing else changes for the
// screens.
//
//     // when the feature is installed
//     shell.context().registry().install<SitePrompts>(std::make_unique<WidgetSitePrompts>(&shell));
//     // in a screen
//     SitePrompts& prompts = ctx.dialogs<SitePrompts>();
//     // in a test
//     shell.context().registry().replace<SitePrompts>(&scripted);

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace saku {

class DialogRegistry {
public:
    DialogRegistry() = default;
    DialogRegistry(const DialogRegistry&) = delete;
    DialogRegistry& operator=(const DialogRegistry&) = delete;

    // Makes `real` the implementation of `Interface` (owned by the registry),
    // replacing an earlier one. A replacement set with `replace` stays in front.
    template <class Interface>
    void install(std::unique_ptr<Interface> real) {
        Entry& entry = entries_[key<Interface>()];
        entry.owned = std::shared_ptr<void>(std::move(real));
        entry.real = entry.owned.get();
    }

    // Puts `scripted` in front of the installed implementation (not owned; it
    // must outlive its use). Null puts the installed one back.
    template <class Interface>
    void replace(Interface* scripted) {
        entries_[key<Interface>()].replacement = scripted;
    }

    // The current implementation of `Interface`: the replacement, else the
    // installed one, else null.
    template <class Interface>
    Interface* find() const {
        const auto it = entries_.find(key<Interface>());
        if (it == entries_.end()) return nullptr;
        return static_cast<Interface*>(it->second.replacement ? it->second.replacement : it->second.real);
    }

    // The current implementation, installing `makeReal()` (which returns a
    // std::unique_ptr of an implementation) first when there is none.
    template <class Interface, class MakeReal>
    Interface& findOrInstall(MakeReal&& makeReal) {
        if (Interface* current = find<Interface>()) return *current;
        install<Interface>(std::forward<MakeReal>(makeReal)());
        return *find<Interface>();
    }

private:
    struct Entry {
        std::shared_ptr<void> owned;
        void* real = nullptr;
        void* replacement = nullptr;
    };

    template <class Interface>
    static std::type_index key() {
        return std::type_index(typeid(Interface));
    }

    std::map<std::type_index, Entry> entries_;
};

}  // namespace saku

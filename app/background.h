#pragma once

// Long file work off the user-interface thread, for the logic units.

#include <functional>

namespace saku {

// Runs `work` on a worker thread while the calling user-interface thread
// goes on painting and running timers (user input stays queued until the
// work is done); returns then and rethrows what `work` threw. Off the
// user-interface thread, or without an application object, it runs `work`
// on the calling thread.
void runInBackground(const std::function<void()>& work);

// From the worker of runInBackground: runs `f` on the user-interface thread
// and waits for it, rethrowing what it threw. Elsewhere it simply calls `f`.
void callOnUserInterfaceThread(const std::function<void()>& f);

// Whether the calling thread is the application's user-interface thread.
bool onUserInterfaceThread();

}  // namespace saku

#pragma once

// Long file work off the user-interface thread, for the logic units.

#include <QString>

#include <exception>
#include <functional>

namespace saku {

// Long work stopped because the user cancelled it; the work removed what it
// had written before this left it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// What the steps of long work count.
enum class Counted { photos, reports, files };

// How far long work has come: what is being done ("写真ZIPを作成中"), what is
// counted, how many are done and the total. May be called from a worker
// thread; may throw Cancelled to stop the work.
using WorkProgress = std::function<void(const QString& stage, Counted counted, int done, int total)>;

// While one exists on the user-interface thread, runInBackground delivers
// user input too. For work that a modal dialog watches: the dialog blocks
// input to every other window, and its cancel button must still work.
class ModalInputScope {
public:
    ModalInputScope();
    ~ModalInputScope();
    ModalInputScope(const ModalInputScope&) = delete;
    ModalInputScope& operator=(const ModalInputScope&) = delete;
};

// Runs `work` on a worker thread while the calling user-interface thread
// goes on painting and running timers (user input stays queued until the
// work is done, unless a ModalInputScope exists); returns then and rethrows what `work` threw. Off the
// user-interface thread, or without an application object, it runs `work`
// on the calling thread.
void runInBackground(const std::function<void()>& work);

// From the worker of runInBackground: runs `f` on the user-interface thread
// and waits for it, rethrowing what it threw. Elsewhere it simply calls `f`.
void callOnUserInterfaceThread(const std::function<void()>& f);

// Whether the calling thread is the application's user-interface thread.
bool onUserInterfaceThread();

}  // namespace saku

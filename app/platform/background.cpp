/*
 * Moves long work to a worker thread while the user-interface thread keeps an event loop turning.
 * runInBackground waits in a local loop until the worker posts its end; callOnUserInterfaceThread
 * goes the other way and relies on that loop to deliver its call. Exceptions cross between the
 * threads as stored pointers, rethrown by the waiting side.
 */
#include "platform/background.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <thread>

namespace saku {

namespace {
// A count, not a flag, so that the end of an inner scope leaves an outer one in force.
int modalInputScopes = 0;  // user-interface thread only
}  // namespace

ModalInputScope::ModalInputScope() {
    if (onUserInterfaceThread()) ++modalInputScopes;
}

ModalInputScope::~ModalInputScope() {
    if (onUserInterfaceThread() && modalInputScopes > 0) --modalInputScopes;
}

bool onUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runInBackground(const std::function<void()>& work) {
    if (!onUserInterfaceThread()) {
        work();
        return;
    }
    // Set and read on the user-interface thread only, because the queued call runs in the thread
    // that owns loop; so it needs no lock.
    bool done = false;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                done = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    while (!done) loop.exec(modalInputScopes > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void callOnUserInterfaceThread(const std::function<void()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to one's own thread would deadlock, so that case calls directly.
    if (!app || onUserInterfaceThread()) {
        f();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace saku

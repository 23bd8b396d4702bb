/*
 * Filters application events: a file-open event is turned into a path for the delegate and
 * consumed, while others take the normal route.
 */
#include "file_open_events.h"

#include "app_delegate.h"

#include <QFileOpenEvent>

namespace saku::host {

FileOpenEvents::FileOpenEvents(AppDelegate& delegate, QObject* parent) : QObject(parent), delegate_(delegate) {}

bool FileOpenEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const auto* open = static_cast<QFileOpenEvent*>(event);
        // Without a file name the path comes from the event's URL.
        const QString path = open->file().isEmpty() ? open->url().toLocalFile() : open->file();
        delegate_.openFiles({path});
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace saku::host

#pragma once

// The host's side of the file-open channel: files that the desktop asks the
// program to open are handed to the application, and files that arrive
// before the channel exists wait in `pendingFiles` until the application
// says "ready".

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "storage/file_channel.h"

namespace saku::host {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Installs the host's receiver on `channel` and keeps it. The first call
    // wins; later calls (the window and the end of the launch both call it)
    // do nothing.
    void configureFileChannel(saku::MethodChannel& channel);

    // The desktop's request to open files: keeps the names whose lower-case
    // form ends with ".saku", in their order, and sends them to the
    // application at once when the channel exists (also an empty list),
    // else keeps them for "ready". Always answers the request with success.
    bool openFiles(const QStringList& names);

    const QStringList& pendingFiles() const { return pendingFiles_; }
    saku::MethodChannel* channel() const { return channel_; }

private:
    QStringList pendingFiles_;
    QPointer<saku::MethodChannel> channel_;
};

}  // namespace saku::host

/*
 * Passes opened package files to the application through the channel, or queues them in
 * pendingFiles_ while there is none. The application's "ready" call empties that queue;
 * openFiles() itself does not wait for "ready" once the channel is set.
 */
#include "app_delegate.h"

#include "storage/file_channel.h"
#include "storage/importer.h"

namespace saku::host {

namespace {

const QString kReady = QStringLiteral("ready");
const QString kOpenFiles = QStringLiteral("openFiles");

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() {
    // The channel outlives the delegate: leave no receiver that points here.
    if (channel_) channel_->setHostHandler({});
}

void AppDelegate::configureFileChannel(saku::MethodChannel& channel) {
    if (channel_) return;
    channel_ = &channel;
    // The handler is kept by the channel, so it holds a guarded pointer that turns null when the
    // delegate is gone.
    QPointer<AppDelegate> self(this);
    channel.setHostHandler([self](const QString& method, const QVariant&) {
        if (method != kReady) return MethodReply::notImplemented();
        if (self && !self->pendingFiles_.isEmpty()) {
            if (self->channel_) self->channel_->sendToApplication(kOpenFiles, self->pendingFiles_);
            // Cleared after sending, so a second "ready" does not open the same files again.
            self->pendingFiles_.clear();
        }
        return MethodReply::none();
    });
}

bool AppDelegate::openFiles(const QStringList& names) {
    QStringList kept;
    for (const QString& name : names)
        if (isPackageFileName(name)) kept.append(name);
    if (channel_)
        channel_->sendToApplication(kOpenFiles, kept);
    else
        pendingFiles_.append(kept);
    return true;
}

}  // namespace saku::host

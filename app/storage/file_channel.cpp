/*
 * Passes method calls between an application side and a host side, in both directions through the
 * Qt event loop, so a handler never runs inside the send call. Calls to the application wait in
 * held_ until a handler exists; calls to the host without one are answered at once on delivery
 * with missingReceiver.
 */
#include "storage/file_channel.h"

#include "core/format.h"

#include <QMetaObject>

namespace saku {

QString tooManyFilesMessage(qsizetype count) {
    return QStringLiteral("一度に取り込めるファイルは%1件までです（%2件が渡されました）")
        .arg(formatGrouped(kMaxFilesPerHandOver), formatGrouped(count));
}

MethodChannel::MethodChannel(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

MethodChannel::~MethodChannel() = default;

void MethodChannel::setApplicationHandler(Handler handler) {
    appHandler_ = std::move(handler);
    if (!appHandler_) return;
    QList<Message> waiting;
    // The list is emptied before rescheduling, and the messages keep their order of arrival.
    waiting.swap(held_);
    for (Message& m : waiting) scheduleToApplication(std::move(m));
}

void MethodChannel::setHostHandler(Handler handler) { hostHandler_ = std::move(handler); }

void MethodChannel::sendToApplication(const QString& method, const QVariant& argument, ReplyCallback onReply) {
    Message message{method, argument, std::move(onReply)};
    if (!appHandler_) {
        held_.append(std::move(message));
        return;
    }
    scheduleToApplication(std::move(message));
}

void MethodChannel::scheduleToApplication(Message message) {
    // With `this` as context, Qt drops the queued call if the channel is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, message = std::move(message)]() mutable { deliverToApplication(std::move(message)); },
        Qt::QueuedConnection);
}

void MethodChannel::deliverToApplication(Message message) {
    if (!appHandler_) {
        // The receiver went away between sending and delivery: keep it for the next one.
        held_.append(std::move(message));
        return;
    }
    const Handler handler = appHandler_;  // the handler may replace itself
    const MethodReply reply = handler(message.method, message.argument);
    if (message.onReply) message.onReply(reply);
}

void MethodChannel::sendToHost(const QString& method, const QVariant& argument, ReplyCallback onReply) {
    QMetaObject::invokeMethod(
        this,
        [this, method, argument, onReply = std::move(onReply)] {
            // The handler is looked up at delivery, so one set after sending still gets the call.
            MethodReply reply = MethodReply::missingReceiver();
            if (hostHandler_) {
                const Handler handler = hostHandler_;
                reply = handler(method, argument);
            }
            if (onReply) onReply(reply);
        },
        Qt::QueuedConnection);
}

// The first caller's thread owns the channel, and queued deliveries run in that thread's event
// loop.
MethodChannel& fileChannel() {
    // Lives as long as the process; both ends look it up here.
    static MethodChannel* channel = new MethodChannel(QString::fromLatin1(kFileChannelName));
    return *channel;
}

}  // namespace saku

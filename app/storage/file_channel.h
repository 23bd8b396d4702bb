#pragma once

// A named in-process method channel between the host program and the
// application: a method name and one QVariant argument each way, answered
// with a reply. Messages are delivered from the event loop, never inside the
// sender's call.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace saku {

// Name of the channel on which the host hands over files to open.
inline constexpr char kFileChannelName[] = "jp.sakumoru.manager/files";

// Most files that one hand-over (a drop, the file dialog, a later start)
// may bring: what one import takes.
inline constexpr int kMaxFilesPerHandOver = 1000;

// The message that refuses a hand-over of `count` files, more than
// kMaxFilesPerHandOver.
QString tooManyFilesMessage(qsizetype count);

struct MethodReply {
    enum class Status {
        success,          // handled; `value` holds the answer (invalid: no value)
        notImplemented,   // the receiver does not know the method
        missingReceiver,  // nobody listens on this end of the channel
        error,            // the receiver failed; see `message`
    };
    Status status = Status::success;
    QVariant value;
    QString message;

    static MethodReply none() { return {}; }
    static MethodReply of(QVariant v) { return {Status::success, std::move(v), {}}; }
    static MethodReply notImplemented() { return {Status::notImplemented, {}, {}}; }
    static MethodReply missingReceiver() { return {Status::missingReceiver, {}, {}}; }
    static MethodReply failure(QString m) { return {Status::error, {}, std::move(m)}; }
    bool ok() const { return status == Status::success; }
};

class MethodChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<MethodReply(const QString& method, const QVariant& argument)>;
    using ReplyCallback = std::function<void(const MethodReply&)>;

    explicit MethodChannel(QString name, QObject* parent = nullptr);
    ~MethodChannel() override;

    const QString& name() const { return name_; }

    // The application's receiver. Messages that arrived while none was
    // installed are handed to it, in their order, once it is set. An empty
    // function removes the receiver.
    void setApplicationHandler(Handler handler);
    bool hasApplicationHandler() const { return static_cast<bool>(appHandler_); }

    // The host's receiver. Messages to the host without a receiver are
    // answered with missingReceiver and are not kept.
    void setHostHandler(Handler handler);
    bool hasHostHandler() const { return static_cast<bool>(hostHandler_); }

    // Host → application. Held until the application's receiver exists.
    void sendToApplication(const QString& method, const QVariant& argument = {}, ReplyCallback onReply = {});
    // Application → host.
    void sendToHost(const QString& method, const QVariant& argument = {}, ReplyCallback onReply = {});

    // Number of host messages waiting for the application's receiver.
    int heldCount() const { return static_cast<int>(held_.size()); }

private:
    struct Message {
        QString method;
        QVariant argument;
        ReplyCallback onReply;
    };
    void deliverToApplication(Message message);
    void scheduleToApplication(Message message);

    QString name_;
    Handler appHandler_;
    Handler hostHandler_;
    QList<Message> held_;
};

// The process-wide file-open channel ("jp.sakumoru.manager/files").
MethodChannel& fileChannel();

}  // namespace saku

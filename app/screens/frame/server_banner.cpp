/*
 * Decides in one place what the strip says about the server. Signals and callers only change the
 * remembered failure or waiting flag, or report that the store's state moved, and then run
 * update(), which works out the texts, the busy bar and the visibility afresh. A failed save comes
 * before a lost connection, and that before a waiting save.
 */
#include "screens/frame/server_banner.h"

#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace saku {

namespace {

const QString kReconnecting = QStringLiteral("サーバーに接続できません。再接続しています…");
const QString kWaiting = QStringLiteral("保存しています。ほかのパソコンの保存が終わるのを待っています…");

}  // namespace

ServerBanner::ServerBanner(Store& store, QWidget* parent) : QFrame(parent), store_(store) {
    setObjectName(QStringLiteral("serverBanner"));
    const theme::Colors& c = theme::colors();
    // The id selector limits background and border to the strip itself, so the labels and the
    // button inside do not get them.
    setStyleSheet(QStringLiteral("#serverBanner { background: %1; border-bottom: 1px solid %2; }")
                      .arg(theme::tone(c.error, 95, 0.4).name(), c.outlineVariant.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    headline_ = wrappingLabel(QString(), 14, this, c.onSurface, true);
    headline_->setObjectName(QStringLiteral("serverBannerHeadline"));
    headline_->setTextFormat(Qt::PlainText);
    reason_ = wrappingLabel(QString(), 12, this, c.onSurfaceVariant);
    reason_->setObjectName(QStringLiteral("serverBannerReason"));
    reason_->setTextFormat(Qt::PlainText);
    texts->addWidget(headline_);
    texts->addWidget(reason_);
    row->addLayout(texts, 1);
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);  // busy: no end known
    busy_->setTextVisible(false);
    busy_->setFixedWidth(96);
    busy_->setAccessibleName(QStringLiteral("待機中"));
    row->addWidget(busy_, 0, Qt::AlignVCenter);
    close_ = textButton(QStringLiteral("閉じる"), this);
    close_->setObjectName(QStringLiteral("serverBannerClose"));
    row->addWidget(close_, 0, Qt::AlignTop);
    connect(close_, &QPushButton::clicked, this, [this] {
        // An empty failure_ means no failure is pending. If the server is still away, the strip
        // stays and changes to the reconnecting text.
        failure_.clear();
        failureReason_.clear();
        update();
    });
    connect(&store_, &Store::serverStateChanged, this, &ServerBanner::update);
    connect(&store_, &Store::slowSave, this, [this](bool waiting) {
        // Remembered because update() also runs for other reasons and must still know that a save
        // waits.
        waiting_ = waiting;
        update();
    });
    // This is the class's own update(), which hides QWidget's repaint request of that name; here
    // it gives the new strip its first state.
    update();
}

void ServerBanner::showSaveFailure(const QString& headline, const QString& reason) {
    // Replaces an earlier failure that is still shown; only the latest one is kept.
    failure_ = headline;
    failureReason_ = reason;
    update();
}

QString ServerBanner::text() const {
    // Asks for the strip's own hidden flag, so the text can also be read while the window around
    // it is not on the screen.
    if (isHidden()) return {};
    return reason_->text().isEmpty() ? headline_->text() : headline_->text() + QLatin1Char('\n') + reason_->text();
}

// A failed save is told until it is closed; the reconnecting state and a
// waiting save come and go by themselves.
void ServerBanner::update() {
    // The connection library's text comes in indented lines; shown as one
    // paragraph.
    const auto paragraph = [](const QString& text) { return text.simplified(); };
    QString headline, reason;
    bool busy = false;
    if (!failure_.isEmpty()) {
        headline = failure_;
        reason = paragraph(failureReason_);
        // Both facts are told at once, on two lines, but without the busy bar, which belongs to
        // the two passing states.
        if (!store_.serverReachable()) headline += QLatin1Char('\n') + kReconnecting;
    } else if (!store_.serverReachable()) {
        headline = kReconnecting;
        reason = paragraph(store_.serverProblem());
        busy = true;
    } else if (waiting_) {
        // On the data folder a long save is a big data file being written.
        headline = store_.usesDatabase() ? kWaiting : QStringLiteral("保存しています…");
        busy = true;
    }
    headline_->setText(headline);
    reason_->setText(reason);
    reason_->setVisible(!reason.isEmpty());
    busy_->setVisible(busy);
    close_->setVisible(!failure_.isEmpty());
    // The headline alone decides: none of the three cases leaves it empty, so the strip goes when
    // no case applies.
    setVisible(!headline.isEmpty());
}

}  // namespace saku

/*
 * Fills a fixed-width dialog with cards taken fresh from a callback. The constructor sets up the
 * frame, an empty host widget and the close button; exec() calls rebuild() to fill the host and
 * then runs the dialog. A click on a card's button goes through runLater, which runs the action
 * and then calls rebuild() again, so the cards on screen follow whatever the action changed. The
 * connected handlers keep a pointer to this object, so it has to stay alive and in place while the
 * dialog is in use.
 */
#include "screens/widgets/action_cards.h"

#include "screens/widgets/deferred.h"
#include "screens/widgets/screen_fit.h"
#include "screens/widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace saku {

ActionCardDialog::ActionCardDialog(QWidget* window, Options options, std::function<std::vector<ActionCard>()> cards)
    : options_(std::move(options)), cards_(std::move(cards)), frame_(window, options_.title, options_.objectName) {
    frame_.dialog.setFixedWidth(620);
    host_ = new QWidget(&frame_.dialog);
    hostLayout_ = new QVBoxLayout(host_);
    hostLayout_->setContentsMargins(0, 0, 0, 0);
    frame_.content->addWidget(host_);
    QPushButton* close = textButton(QStringLiteral("閉じる"), &frame_.dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    frame_.buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &frame_.dialog, &QDialog::accept);
}

void ActionCardDialog::exec() {
    rebuild();
    frame_.dialog.exec();
}

void ActionCardDialog::rebuild() {
    // Deleting a layout item does not delete its widget, so the widget is released separately. An
    // empty layout returns null from takeAt and ends the loop at once.
    while (QLayoutItem* item = hostLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const theme::Colors& c = theme::colors();
    const std::vector<ActionCard> cards = cards_();
    if (cards.empty()) {
        QLabel* none = textLabel(options_.emptyText, 14, host_);
        none->setObjectName(options_.emptyName);
        hostLayout_->addWidget(none);
        return;
    }
    auto* scroll = new QScrollArea(host_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    for (const ActionCard& card : cards) {
        QFrame* frame = surface(list);
        frame->setObjectName(QStringLiteral("card"));
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(14, 10, 14, 10);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        QLabel* title = textLabel(card.title, 15, frame, QColor(), true);
        title->setObjectName(card.titleName);
        column->addWidget(title);
        for (const ActionCard::Line& line : card.lines) {
            QLabel* label = textLabel(line.text, 13, frame, c.onSurfaceVariant);
            label->setObjectName(line.objectName);
            label->setWordWrap(line.wraps);
            column->addWidget(label);
        }
        row->addLayout(column, 1);
        if (card.action) {
            QPushButton* button = filledButton(asButtonText(card.buttonText), std::nullopt, frame);
            button->setObjectName(card.buttonName);
            // Push buttons in a dialog are auto-default otherwise, and Enter could then trigger a
            // card's action.
            button->setAutoDefault(false);
            QDialog* dialog = &frame_.dialog;
            // A copy, because the card list is local to this rebuild and is gone by the time the
            // button is clicked.
            const std::function<void()> action = card.action;
            QObject::connect(button, &QPushButton::clicked, dialog, [this, dialog, action] {
                runLater(dialog, [this, action] {
                    action();
                    rebuild();
                });
            });
            row->addWidget(button, 0, Qt::AlignVCenter);
        } else {
            QLabel* note = textLabel(card.note, 13, frame, c.error);
            note->setObjectName(card.noteName);
            row->addWidget(note, 0, Qt::AlignVCenter);
        }
        listLayout->addWidget(frame);
    }
    listLayout->addStretch(1);
    scroll->setWidget(list);
    // The smallest of three heights wins. If screenRoom leaves enough, a list 200 high asks for
    // 204, and one 600 high is held at 420 and scrolls.
    scroll->setMinimumHeight(std::min({420, list->sizeHint().height() + 4, screenRoom(scroll, {0, 170}).height()}));
    hostLayout_->addWidget(scroll);
}

}  // namespace saku

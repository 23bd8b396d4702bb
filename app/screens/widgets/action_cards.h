#pragma once

// A dialog of cards, each naming something that needs an action and
// offering it: a title, detail lines, and at the right either a button or a
// note saying why there is none. The cards are asked for again after every
// action, so the dialog holds no data of its own across a question.

#include "screens/widgets/pieces.h"

#include <QString>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace saku {

struct ActionCard {
    struct Line {
        QString text;
        QString objectName;
        bool wraps = false;
    };
    QString title;
    QString titleName;
    std::vector<Line> lines;
    // With an action: its button. Without one: the note instead.
    QString buttonText;  // shown as written ("&" is not a mnemonic)
    QString buttonName;
    std::function<void()> action;
    QString note;
    QString noteName;
};

class ActionCardDialog {
public:
    struct Options {
        QString title;
        QString objectName;
        // Shown alone when there are no cards.
        QString emptyText;
        QString emptyName;
    };

    // `cards` is asked on every rebuild. An action runs once the click is
    // done (the rebuild deletes its button); the dialog is rebuilt after it.
    ActionCardDialog(QWidget* window, Options options, std::function<std::vector<ActionCard>()> cards);

    void rebuild();
    void exec();
    QDialog& dialog() { return frame_.dialog; }

private:
    Options options_;
    std::function<std::vector<ActionCard>()> cards_;
    DialogFrame frame_;
    QWidget* host_ = nullptr;
    QVBoxLayout* hostLayout_ = nullptr;
};

}  // namespace saku

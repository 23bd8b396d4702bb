#pragma once

// The questions of the people list and of the company management. The
// screens talk to this interface, so tests can script the answers.

#include "screens/widgets/icons.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace saku {

class ShellContext;

class PeoplePrompts {
public:
    struct NewSupport {
        QString name;
        QString affiliation;
    };
    struct Option {
        QString label;
        icons::Glyph glyph;
    };

    virtual ~PeoplePrompts();

    // "外部応援を追加" with the empty fields "氏名" and "所属／会社名": the texts
    // as typed for "追加", nullopt for "キャンセル" or closing it.
    virtual std::optional<NewSupport> addExternalSupport() = 0;
    // A simple dialog titled `title` listing the options: the index of the
    // chosen one, nullopt when dismissed.
    virtual std::optional<int> choose(const QString& title, const std::vector<Option>& options) = 0;
};

// Real dialogs over a window.
class WidgetPeoplePrompts : public PeoplePrompts {
public:
    explicit WidgetPeoplePrompts(QWidget* window);

    std::optional<NewSupport> addExternalSupport() override;
    std::optional<int> choose(const QString& title, const std::vector<Option>& options) override;

private:
    QPointer<QWidget> window_;
};

// The people dialogs of a main window, found in its dialog registry (the real
// ones are registered on first use).
PeoplePrompts& peoplePrompts(ShellContext& ctx);

}  // namespace saku

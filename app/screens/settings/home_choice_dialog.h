#pragma once

// "データの保存先": where this computer keeps the data set, the data folder or
// a database server. The dialog only asks (and may try a connection); the
// choice is stored by home_choice.h and takes effect at the next start.

#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace saku {

class Store;
class ShellContext;

// The question of the home. The flow talks to this interface, so tests can
// script the answer.
class HomePrompts {
public:
    virtual ~HomePrompts();

    // "データの保存先" with the folder or the server of `connection` (empty:
    // the folder) chosen first. With `environmentDecides` the dialog says that
    // the environment variable decides and the choice applies only without
    // it. The chosen connection string (empty for the folder) for "保存",
    // nullopt for "キャンセル" or closing it.
    virtual std::optional<QString> chooseHome(const QString& connection, bool environmentDecides) = 0;
};

// The real dialog over a window. "接続テスト" tries the connection on a worker
// thread and shows what the server holds or why it failed.
class WidgetHomePrompts : public HomePrompts {
public:
    explicit WidgetHomePrompts(QWidget* window);

    std::optional<QString> chooseHome(const QString& connection, bool environmentDecides) override;

private:
    QPointer<QWidget> window_;
};

// The home dialog of a main window (the real one is registered on first use).
HomePrompts& homePrompts(ShellContext& ctx);

// How the settings row names the home: "このパソコンのフォルダ" or
// "データベースサーバー（host:port/dbname）" (never the whole connection
// string). A choice that differs from the home in use is marked as taking
// effect at the next start.
QString homeRowText(const Store& store);

// The settings row's flow: asks, stores the changed choice under the guarded
// action and says that it applies from the next start.
void editDataHome(ShellContext& ctx);

}  // namespace saku

#pragma once

// Files that the desktop hands to the running program as application events
// (double-click and drops onto the program's icon on macOS) go to the
// delegate like any other open request.

#include <QObject>

namespace saku::host {

class AppDelegate;

class FileOpenEvents : public QObject {
    Q_OBJECT
public:
    explicit FileOpenEvents(AppDelegate& delegate, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppDelegate& delegate_;
};

}  // namespace saku::host

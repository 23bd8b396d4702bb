#pragma once

// The strip above the page that tells of the database server: while the
// connection is gone and the store reconnects, after a save that failed
// because the server could not be reached (until the user closes it), and
// while a save waits for another computer (with the data folder: while a
// long save writes the data file). Hidden whenever there is nothing to tell.

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QProgressBar;

namespace saku {

class Store;

class ServerBanner : public QFrame {
    Q_OBJECT
public:
    explicit ServerBanner(Store& store, QWidget* parent = nullptr);

    // A save failed because the server could not be reached: `headline`
    // says so and that nothing was saved, `reason` is the connection
    // library's text. Stays until closed.
    void showSaveFailure(const QString& headline, const QString& reason);

    // What it says now (empty when hidden), for the tests.
    QString text() const;

private:
    void update();

    Store& store_;
    QLabel* headline_ = nullptr;
    QLabel* reason_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* close_ = nullptr;
    QString failure_;
    QString failureReason_;
    bool waiting_ = false;
};

}  // namespace saku

#pragma once

// Helpers for the tests that drive real widgets offscreen.

#include <QString>
#include <functional>

class QDialog;

namespace saku::test {

// Runs `action` on the next modal dialog as soon as it is shown (dialogs
// named `skip` are passed over, and so is the progress dialog of long work,
// which comes and goes between the others). A dialog the action leaves open is rejected
// after three seconds, so a failing test goes on instead of hanging.
void whenDialogOpens(std::function<void(QDialog*)> action, const QString& skip = QString());

}  // namespace saku::test

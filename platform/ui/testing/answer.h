// answer - a widget test's answer to the modal dialog it is about to run.
//
// The test queues the answer, then runs the dialog; the answer runs at the
// first turn of the dialog's event loop. It cannot outlive its dialog: it is
// bound to an owner (the dialog, or the window that makes it) and dropped
// when the owner goes, and one still queued when its test ends is dropped
// and fails that test. So an answer for a dialog that never opened can never
// reach a later test's dialog when the program runs many tests in one process.
#pragma once

#include <functional>

class QObject;

namespace plat::ui {

void answer_next(QObject* owner, std::function<void()> answer);

// Drops every queued answer; how many there were. The widget tests' main
// calls it at each test's end.
int drop_pending_answers();

}  // namespace plat::ui

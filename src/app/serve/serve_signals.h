#pragma once
// The signals a running server obeys, received in one place: SIGINT and SIGTERM stop it,
// SIGHUP runs the actions registered for it (reopening log files, and whatever else must be
// taken up afresh) and serving goes on.
//
// Threads: BlockServeSignals must be called on the main thread before any other thread starts,
// so that every thread inherits the block and the signals wait for WaitForStop; the actions run
// on the thread that waits, one after the other. Errors: an action's exception is logged on
// stderr and the others still run.

#include <functional>
#include <string>
#include <vector>

namespace trovano::host {

struct HangupAction {
  std::string name;  // what it does, for the error line when it fails
  std::function<void()> run;
};

void BlockServeSignals();

// Returns when SIGINT or SIGTERM arrives; runs `on_hangup` at each SIGHUP before.
void WaitForStop(const std::vector<HangupAction>& on_hangup);

}  // namespace trovano::host

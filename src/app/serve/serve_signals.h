#pragma once
// The one place where `trovano serve` receives its signals: SIGINT and SIGTERM end the wait,
// SIGHUP runs the hang-up actions in order (each part of the server that reopens or switches
// something on SIGHUP adds one), and about once a second the tick actions run (watching for a
// data folder's link that was pointed elsewhere).
//
// Threads: BlockServeSignals on the main thread before any other thread starts, so that every
// thread inherits the mask and the signals reach only WaitForServeSignals, which runs the
// actions on the calling thread, one at a time. An action's exception is printed on stderr and
// the wait goes on.

#include <functional>
#include <vector>

namespace trovano::host {

struct ServeSignalActions {
  std::vector<std::function<void()>> on_hangup;
  std::vector<std::function<void()>> every_second;
};

void BlockServeSignals();
// Returns once SIGINT or SIGTERM arrives.
void WaitForServeSignals(const ServeSignalActions& actions);

}  // namespace trovano::host

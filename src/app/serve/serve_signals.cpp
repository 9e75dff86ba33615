/*
 * Blocks the three serving signals and then takes them synchronously in one loop, so the actions
 * run as ordinary code, free of the limits on signal handlers.
 */
#include "app/serve/serve_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <exception>

#include "app/serve/access_log.h"

namespace trovano::host {
namespace {

sigset_t ServeSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

void RunAll(const std::vector<std::function<void()>>& actions) {
  for (const std::function<void()>& action : actions) {
    try {
      action();
    } catch (const std::exception& e) {
      LogError(e.what());
    }
  }
}

}  // namespace

void BlockServeSignals() {
  const sigset_t signals = ServeSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForServeSignals(const ServeSignalActions& actions) {
  const sigset_t signals = ServeSignals();
  const timespec second{1, 0};
  for (;;) {
    // The one-second timeout returns EAGAIN and triggers `every_second`, so a signal restarts that
    // wait. Signals arriving during an action stay pending, and several SIGHUPs then count as one.
    const int received = sigtimedwait(&signals, nullptr, &second);
    if (received == SIGINT || received == SIGTERM) return;
    if (received == SIGHUP) {
      RunAll(actions.on_hangup);
    } else if (received < 0 && errno == EAGAIN) {
      RunAll(actions.every_second);
    }
  }
}

}  // namespace trovano::host

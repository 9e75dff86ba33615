#include "app/serve/serve_signals.h"

#include <pthread.h>

#include <csignal>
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

void RunAll(const std::vector<HangupAction>& actions) {
  for (const HangupAction& action : actions) {
    try {
      action.run();
    } catch (const std::exception& e) {
      LogError(action.name + " failed: " + e.what());
    }
  }
}

}  // namespace

void BlockServeSignals() {
  sigset_t signals = ServeSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStop(const std::vector<HangupAction>& on_hangup) {
  sigset_t signals = ServeSignals();
  for (;;) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    if (received != SIGHUP) return;
    RunAll(on_hangup);
  }
}

}  // namespace trovano::host

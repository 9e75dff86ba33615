#pragma once
// The host's subcommands: index, search, serve, pin, demo, dict build. They live in the module
// libtrovano_commands.so with the crawler and the servers; the program loads it for any
// subcommand but `search` (main.cpp), which runs without it.
//
// Threads: the program's main thread. Errors: see command_support.h.

namespace CLI {
class App;
}

namespace trovano::host {

void AddHostCommands(CLI::App& app);

}  // namespace trovano::host

// The module's entry: the whole command line, every subcommand included (`trovano call` too
// when the component layer is built); returns the exit status.
extern "C" __attribute__((visibility("default"))) int trovano_run_commands(int argc, char** argv);

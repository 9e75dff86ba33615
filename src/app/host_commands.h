#pragma once
// The host's subcommands: index, search, serve, pin, demo.

namespace CLI {
class App;
}

namespace trovano::host {

void AddHostCommands(CLI::App& app);

}  // namespace trovano::host

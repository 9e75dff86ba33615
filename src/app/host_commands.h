#pragma once
// The host's subcommands: index, search, serve, pin, demo, dict build.

namespace CLI {
class App;
}

namespace trovano::host {

void AddHostCommands(CLI::App& app);

}  // namespace trovano::host

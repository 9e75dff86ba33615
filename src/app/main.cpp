// trovano: site search in Chinese and English. A thin dispatcher over the subcommands.
#include <CLI/CLI.hpp>

#include "app/host_commands.h"
#ifdef TROVANO_HAS_CALL_COMMAND
#include "app/call_command.h"
#endif

int main(int argc, char** argv) {
  CLI::App app{"trovano: full-text search for a web site in Chinese and English"};
  app.require_subcommand(1);
  trovano::host::AddHostCommands(app);
#ifdef TROVANO_HAS_CALL_COMMAND
  trovano::app::AddCallCommand(app);
#endif
  CLI11_PARSE(app, argc, argv);
  return 0;
}

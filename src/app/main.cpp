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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage and range errors end with the program's failure status, like every other failure;
    // --help and --version end with 0, and a subcommand's own status is kept.
    int status = app.exit(e);
    bool usage = dynamic_cast<const CLI::RuntimeError*>(&e) == nullptr;
    return usage && status != 0 ? 3 : status;
  }
  return 0;
}

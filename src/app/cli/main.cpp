// trovano: site search in Chinese and English. `trovano search` runs here with the store, the
// search service and the dictionary only, so a query from the command line loads nothing else;
// every other subcommand (and --help) runs from the module that holds the crawler and the servers,
// loaded when asked for.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/cli/command_support.h"
#include "app/cli/install_paths.h"
#include "app/cli/search_command.h"
#include "shared/error.h"

namespace {

int RunCommandsModule(int argc, char** argv) {
  const std::string path = trovano::host::CommandsModulePath().string();
  // Kept loaded until the process ends: the commands' threads and exit handlers live in it.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto run = module == nullptr
                 ? nullptr
                 : reinterpret_cast<int (*)(int, char**)>(dlsym(module, "trovano_run_commands"));
  if (run == nullptr) {
    // dlerror() names the file and what is wrong with it.
    fprintf(stderr, "error %d: cannot load the program's commands: %s\n",
            static_cast<int>(trovano::ErrorNumber::kFileNotFound), dlerror());
    return 3;
  }
  return run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "search") {
    return trovano::host::RunCommandLine(argc, argv, trovano::host::AddSearch);
  }
  return RunCommandsModule(argc, argv);
}

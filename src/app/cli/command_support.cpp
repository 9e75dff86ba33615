/*
 * Gives the subcommands one way to fail and turns that failure into an exit status. A command's
 * callback runs inside app.parse; an exception it catches goes to Fail, which prints it and throws
 * CLI::RuntimeError. That passes back through the parser to RunCommandLine, whose return value is
 * the status.
 */
#include "app/cli/command_support.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <system_error>

#include "app/cli/install_paths.h"
#include "shared/error.h"

namespace trovano::host {
namespace fs = std::filesystem;

fs::path SystemPath(const fs::path& data_dir, const std::string& given) {
  // Taken as given, without a look at the disk.
  if (!given.empty()) return given;
  if (fs::exists(data_dir / "dictionary")) return data_dir;
  return DefaultSystemPath();
}

namespace {

// A file system error in the program's own words: "cannot use PATH: reason".
Error FileSystemFailure(const fs::filesystem_error& e) {
  bool missing =
      e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory;
  // Only the first path of the error is named; without one the text is just "cannot use " and the
  // reason.
  std::string path = e.path1().empty() ? std::string() : e.path1().string() + ": ";
  return Error(missing ? ErrorNumber::kPathNotFound : ErrorNumber::kPathFileAccess,
               "cannot use " + path + e.code().message());
}

}  // namespace

[[noreturn]] void Fail(const std::exception& e) {
  if (auto* error = dynamic_cast<const Error*>(&e)) {
    fprintf(stderr, "error %d: %s\n", error->number(), error->what());
  } else if (auto* file_error = dynamic_cast<const fs::filesystem_error*>(&e)) {
    Error described = FileSystemFailure(*file_error);
    fprintf(stderr, "error %d: %s\n", described.number(), described.what());
  } else {
    fprintf(stderr, "error %d: %s\n", static_cast<int>(ErrorNumber::kInvalidArgument), e.what());
  }
  // CLI11's exit() prints nothing for a RuntimeError, so the message above appears once.
  throw CLI::RuntimeError(3);
}

void CheckRange(const char* option, int64_t value, int64_t low, int64_t high) {
  // Both ends are allowed: --port with 0 to 65535 accepts 65535, and 70000 gives "--port takes 0
  // to 65535, not 70000".
  if (value < low || value > high) {
    throw Error(ErrorNumber::kInvalidArgument,
                std::string(option) + " takes " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not " + std::to_string(value));
  }
}

int RunCommandLine(int argc, char** argv, void (*add_commands)(CLI::App&)) {
  CLI::App app{"trovano: full-text search for a web site in Chinese and English"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "trovano " TROVANO_VERSION);
  add_commands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage and range errors end with the program's failure status, like every other failure;
    // --help ends with 0, and a subcommand's own status is kept.
    int status = app.exit(e);
    // A missing required option, 106 in CLI11, becomes 3; RuntimeError(4) stays 4.
    bool usage = dynamic_cast<const CLI::RuntimeError*>(&e) == nullptr;
    return usage && status != 0 ? 3 : status;
  }
  return 0;
}

}  // namespace trovano::host

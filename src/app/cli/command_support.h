#pragma once
// What the subcommands of `trovano` share: the segmenter's system path for a data folder, the
// range check of an option's value, how a failure ends a command, and running a command line
// to the program's exit status.
//
// Exit statuses: 0 done (and for --help); 3 for a usage error or a failed command, whose
// numbered error ("error 53: ...") is printed on stderr first; a subcommand may end with its own.
// Threads: the program's main thread.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace CLI {
class App;
}

namespace trovano::host {

// The segmenter's system path: `given` when not empty, else the data folder when it has its own
// dictionary/, else the one that comes with the program (install_paths.h).
std::filesystem::path SystemPath(const std::filesystem::path& data_dir, const std::string& given);

// Prints the failure (its number when it is a trovano::Error) on stderr and ends the command with
// status 3 (throws CLI::RuntimeError).
[[noreturn]] void Fail(const std::exception& e);

// An option's value outside its documented range is an error of the command (exit 3), checked
// before anything is opened: throws trovano::Error 5 naming the option and its range.
void CheckRange(const char* option, int64_t value, int64_t low, int64_t high);

// The program's command line with the subcommands `add_commands` adds: parses it, runs the
// chosen subcommand and returns the exit status.
int RunCommandLine(int argc, char** argv, void (*add_commands)(CLI::App&));

}  // namespace trovano::host

#pragma once
// What the subcommands of `trovano` share: the segmenter's system path for a data folder, the
// range check of an option's value, how a failure ends a command, and running a command line
// to the program's exit status.
//
// Exit statuses: 0 done (and for --help); 3 for a usage error or a failed command, whose
// numbered error ("error 53: ...") is printed on stderr first; 4 (kInterruptedStatus) for a
// crawl stopped by SIGINT or SIGTERM, which the same command resumes; a second SIGINT ends the
// program at once with 130.
// Threads: the program's main thread.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace CLI {
class App;
}

namespace trovano::host {

inline constexpr int kInterruptedStatus = 4;

// The segmenter's system path: `given` when not empty, else the data folder when it has its own
// dictionary/, else the one that comes with the program (install_paths.h).
std::filesystem::path SystemPath(const std::filesystem::path& data_dir, const std::string& given);

// Prints the failure as "error N: description" on stderr and ends the command with status 3
// (throws CLI::RuntimeError). A trovano::Error gives its own number; a file system error is
// 76 when a path does not exist or runs through a file, else 75, and names its path; any other
// exception is 5.
[[noreturn]] void Fail(const std::exception& e);

// An option's value outside its documented range is an error of the command (exit 3), checked
// before anything is opened: throws trovano::Error 5 naming the option and its range.
void CheckRange(const char* option, int64_t value, int64_t low, int64_t high);

// The program's command line with the subcommands `add_commands` adds: parses it, runs the
// chosen subcommand and returns the exit status.
int RunCommandLine(int argc, char** argv, void (*add_commands)(CLI::App&));

}  // namespace trovano::host

/*
 * Adds the subcommand that copies a data folder and reports what the copy took. The callback times
 * SnapshotDataFolder, which does the whole job, and turns its counts into one line on stdout;
 * exceptions go to Fail.
 */
#include "app/cli/snapshot_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/base/clock.h"
#include "app/cli/command_support.h"
#include "app/store/data_folder_snapshot.h"

namespace trovano::host {

void AddSnapshot(CLI::App& app) {
  struct Args {
    std::string data = "trovano-data", out;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand(
      "snapshot", "copy a data folder as it stands, also while a crawl writes it, for serving");
  cmd->add_option("OUT", args->out, "folder to write (must not exist)")->required();
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->callback([args] {
    try {
      const auto started = SteadyClock::now();
      SnapshotStats stats = SnapshotDataFolder(args->data, args->out);
      std::string retaken;
      // `attempts` includes the first try, so 3 attempts print "taken again 2 times" and a single
      // one adds nothing to the line.
      if (stats.attempts > 1) {
        retaken = ", taken again " + std::to_string(stats.attempts - 1) +
                  " times while a crawl published files";
      }
      // Megabytes are decimal here: 2500000 bytes print as 2.5 MB.
      printf(
          "snapshot of %s written to %s in %.1f s: %lld files linked (%.1f MB), %lld copied "
          "(%.1f MB with the tables)%s\n",
          args->data.c_str(), args->out.c_str(), SecondsSince(started),
          static_cast<long long>(stats.linked_files), stats.linked_bytes / 1e6,
          static_cast<long long>(stats.copied_files), stats.copied_bytes / 1e6, retaken.c_str());
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

}  // namespace trovano::host

#pragma once
// `trovano snapshot [--data DIR] OUT`: a consistent copy of a data folder that a crawl may be
// writing (data_folder_snapshot.h), for `serve` and `search` to use as a data folder.
//
// Threads: the program's main thread. Errors: see command_support.h.

namespace CLI {
class App;
}

namespace trovano::host {

void AddSnapshot(CLI::App& app);

}  // namespace trovano::host

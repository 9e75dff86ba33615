#pragma once
// `trovano search QUERY`: one query against a data folder, printed for a reader or as JSON.
// It needs only the store, the search service and the dictionary, so the program runs it without
// loading the crawler's and the server's libraries (main.cpp).
//
// Threads: the program's main thread. Errors: see command_support.h.

namespace CLI {
class App;
}

namespace trovano::host {

void AddSearch(CLI::App& app);

}  // namespace trovano::host

#pragma once
// `trovano forget SITE [--data DIR] [--json]`: one site of a data folder taken out, its pages,
// terms and hash records gone and the blocks that held its pages rewritten (forget_site.h);
// prints what was removed.
//
// Threads: the program's main thread. Errors: see command_support.h.

namespace CLI {
class App;
}

namespace trovano::host {

void AddForget(CLI::App& app);

}  // namespace trovano::host

#pragma once
// How the build's generators write their C++ sources: the text goes to a file beside the output
// and is renamed over it once complete, so a failed run leaves no half file that a later build
// would compile.
//
// Errors: a message naming `tool` on stderr and exit status 1; 0 when the file is in place.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <system_error>

namespace trovano {

inline int WriteGeneratedSource(const std::filesystem::path& output, const char* tool,
                                const std::function<void(std::ostream&)>& write) {
  const std::filesystem::path partial = output.string() + ".partial";
  {
    std::ofstream file(partial, std::ios::trunc);
    write(file);
    if (!file.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", tool, partial.c_str());
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot rename %s: %s\n", tool, partial.c_str(),
                 error.message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace trovano

#pragma once
// The addresses that the real article pages link to: every quoted href value, in page order
// (pages sorted by name), as the crawl would meet them. For tests and benchmarks only.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/text.h"
#include "support/gzip_file.h"

namespace trovano::test_support {

inline std::vector<std::u16string> ArticleLinks(const std::filesystem::path& pages) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(pages))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::u16string> links;
  for (const auto& file : files) {
    const std::string html = ReadGzipFile(file);
    for (size_t at = html.find("href="); at != std::string::npos; at = html.find("href=", at + 5)) {
      const size_t open = at + 5;
      if (open >= html.size() || (html[open] != '"' && html[open] != '\'')) continue;
      const size_t close = html.find(html[open], open + 1);
      if (close == std::string::npos) break;
      links.push_back(FromUtf8(std::string_view(html).substr(open + 1, close - open - 1)));
    }
  }
  return links;
}

}  // namespace trovano::test_support

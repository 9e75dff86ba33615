// Runs ContentExtraction on every article page and writes {"<id>": "<main text>", ...} as
// UTF-8 JSON to the file named by the first argument; prints pages, bytes and seconds spent
// extracting (pages already decoded) to standard output.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "extraction/content_extraction.h"
#include "reference_extraction.h"
#include "shared/text.h"

namespace {

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_extraction_dump OUTPUT.json\n";
    return 2;
  }
  std::vector<std::string> ids;
  std::vector<std::u16string> pages;
  size_t bytes = 0;
  for (const std::string& path : trovano::testing::ArticlePagePaths()) {
    std::string name = std::filesystem::path(path).filename().string();
    // The id ends at the first dot, so a name like "12.html.gz" gives "12".
    ids.push_back(name.substr(0, name.find('.')));
    pages.push_back(trovano::testing::ReadGzipPage(path));
    // Counts the page as UTF-8, not the UTF-16 it is held in.
    bytes += trovano::ToUtf8(pages.back()).size();
  }
  trovano::ContentExtraction ce;
  std::vector<std::u16string> texts;
  const int kRounds = 5;  // best of five, as the rate of one core
  // Larger than any real timing, so the first round replaces it.
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    // Emptied before the clock starts, so after the last round texts holds one entry per page, in
    // the order of ids.
    texts.clear();
    auto start = std::chrono::steady_clock::now();
    for (const std::u16string& page : pages) texts.push_back(ce.Extract(page));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "{";
  for (size_t k = 0; k < ids.size(); ++k) {
    // The comma goes before every entry but the first, so none trails the last.
    out << (k ? ",\n" : "\n") << JsonString(ids[k]) << ": "
        << JsonString(trovano::ToUtf8(texts[k]));
  }
  out << "\n}\n";
  std::cout << "{\"pages\": " << pages.size() << ", \"bytes\": " << bytes
            << ", \"seconds\": " << best << "}\n";
  // A file that could not be opened leaves the stream failed and gives status 1; wrong usage gives
  // 2.
  return out ? 0 : 1;
}

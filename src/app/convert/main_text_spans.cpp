#include "app/convert/main_text_spans.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace trovano::host {
namespace {

// A line of at least this many units is looked for anywhere after the last line found.
constexpr size_t kLongLine = 16;

struct Line {
  size_t start = 0;  // in the visible text
  std::u16string_view text;
  size_t found = std::u16string_view::npos;  // where it stands in the main text
};

std::vector<Line> LinesOf(std::u16string_view visible) {
  std::vector<Line> lines;
  for (size_t start = 0; start < visible.size();) {
    size_t end = visible.find(u'\n', start);
    if (end == std::u16string_view::npos) end = visible.size();
    if (end > start) lines.push_back({start, visible.substr(start, end - start)});
    start = end + 1;
  }
  return lines;
}

// A polynomial hash of kLongLine units, rolled along the main text one unit at a time.
constexpr uint64_t kBase = 1099511628211ULL;

uint64_t HashOf(std::u16string_view units) {
  uint64_t hash = 0;
  for (char16_t unit : units.substr(0, kLongLine)) hash = hash * kBase + unit;
  return hash;
}

// The places of the main text by the hash of the kLongLine units that start there, so that a
// long line is found without reading the main text once for each line.
class LongLineFinder {
 public:
  explicit LongLineFinder(std::u16string_view main) : main_(main) {
    if (main.size() < kLongLine) return;
    uint64_t first_weight = 1;  // kBase to the power kLongLine - 1
    for (size_t i = 1; i < kLongLine; ++i) first_weight *= kBase;
    places_.reserve(main.size() - kLongLine + 1);
    uint64_t hash = HashOf(main);
    for (size_t at = 0;; ++at) {
      places_.emplace_back(hash, at);
      if (at + kLongLine >= main.size()) break;
      hash = (hash - main[at] * first_weight) * kBase + main[at + kLongLine];
    }
    std::sort(places_.begin(), places_.end());
  }

  // The first place at or after `from` where `line` (of kLongLine units or more) stands.
  size_t Find(std::u16string_view line, size_t from) const {
    const uint64_t hash = HashOf(line);
    auto place = std::lower_bound(places_.begin(), places_.end(), std::pair(hash, from));
    for (; place != places_.end() && place->first == hash; ++place) {
      if (main_.compare(place->second, line.size(), line) == 0) return place->second;
    }
    return std::u16string_view::npos;
  }

 private:
  std::u16string_view main_;
  std::vector<std::pair<uint64_t, size_t>> places_;
};

void FindLongLines(std::vector<Line>& lines, std::u16string_view main) {
  const LongLineFinder finder(main);
  size_t after = 0;
  for (Line& line : lines) {
    if (line.text.size() < kLongLine) continue;
    line.found = finder.Find(line.text, after);
    if (line.found != std::u16string_view::npos) after = line.found + line.text.size();
  }
}

// A short line counts only where it stands between the long lines found before and after it.
void FindShortLines(std::vector<Line>& lines, std::u16string_view main) {
  std::vector<size_t> next_long_found(lines.size() + 1, main.size());
  for (size_t i = lines.size(); i-- > 0;) {
    const bool long_found =
        lines[i].text.size() >= kLongLine && lines[i].found != std::u16string_view::npos;
    next_long_found[i] = long_found ? lines[i].found : next_long_found[i + 1];
  }
  size_t after = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    if (line.text.size() >= kLongLine) {
      if (line.found != std::u16string_view::npos) after = line.found + line.text.size();
      continue;
    }
    const std::u16string_view between = main.substr(0, next_long_found[i]);
    const size_t found = between.find(line.text, after);
    if (found == std::u16string_view::npos) continue;
    line.found = found;
    after = found + line.text.size();
  }
}

}  // namespace

std::vector<TextSpan> MainTextSpans(std::u16string_view visible, std::u16string_view main) {
  std::vector<TextSpan> spans;
  if (main.empty()) return spans;
  std::vector<Line> lines = LinesOf(visible);
  FindLongLines(lines, main);
  FindShortLines(lines, main);
  bool last_found = false;
  for (const Line& line : lines) {
    const bool found = line.found != std::u16string_view::npos;
    if (found && last_found) {
      spans.back().end = line.start + line.text.size();
    } else if (found) {
      spans.push_back({line.start, line.start + line.text.size()});
    }
    last_found = found;
  }
  return spans;
}

}  // namespace trovano::host

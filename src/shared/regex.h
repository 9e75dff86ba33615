#pragma once
// The regular-expression object: ECMAScript-style patterns over UTF-16 code units (PCRE2,
// 16-bit, non-UTF mode, JIT). `\s` and `\w` are ASCII; IgnoreCase folds ASCII letters.
//
// Usage mirrors the scripting object the callers were written against:
//   RegExp re; re.Global(true); re.IgnoreCase(true);
//   re.Pattern(u"<!--([\\s\\S]*?)-->"); text = re.Replace(text, u"");
// One object serves a chain of steps; it is not thread-safe (one user at a time).
//
// Matching is bounded: the JIT stack grows to 1 GiB, enough for pages of 20 MB. A match
// that exceeds the engine's limits fails with Error 28 instead of running without bound.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovano {

// One match of Execute. `Value` views the text passed to Execute, which must outlive it.
struct Match {
  size_t FirstIndex = 0;  // 0-based offset of the match in the text
  size_t Length = 0;
  std::u16string_view Value;
};

class RegExp {
 public:
  RegExp();
  ~RegExp();
  RegExp(const RegExp&) = delete;
  RegExp& operator=(const RegExp&) = delete;
  RegExp(RegExp&&) noexcept;
  RegExp& operator=(RegExp&&) noexcept;

  // With Global, Execute yields every match and Replace replaces every match; without it,
  // only the first.
  void Global(bool on);
  void IgnoreCase(bool on);
  // Sets the pattern (compiled on first use). An invalid pattern fails with Error 5 when used.
  void Pattern(std::u16string_view pattern);

  // True when the current pattern matches somewhere in `text`.
  bool Test(std::u16string_view text);
  // The matches, non-overlapping, left to right. After an empty match the search resumes one
  // character further on, as ECMAScript does.
  std::vector<Match> Execute(std::u16string_view text);
  // Walks the matches in order; `on_match` returns false to stop early.
  void Execute(std::u16string_view text, const std::function<bool(const Match&)>& on_match);
  // A new string with every match (or the first, without Global) replaced by `replacement`,
  // taken literally. Text between matches is copied unchanged and not scanned again.
  std::u16string Replace(std::u16string_view text, std::u16string_view replacement);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovano

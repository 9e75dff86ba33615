#include "app/text/term_analyzer.h"

#include <algorithm>
#include <unordered_set>

#include "shared/text.h"

namespace trovano::host {
namespace {

bool IsSentenceEnd(char16_t c) {
  switch (c) {
    case u'\n':
    case u'\r':
    case u'.':
    case u'!':
    case u'?':
    case u';':
    case u':':
    case u'\u3002':  // 。
    case u'\uFF01':  // ！
    case u'\uFF1F':  // ？
    case u'\uFF1B':  // ；
    case u'\uFF1A':  // ：
    case u'\uFF0C':  // ，
    case u'\u3001':  // 、
      return true;
    default:
      return false;
  }
}

bool HoldsHan(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), IsHan);
}

// Calls `on_token` with each run of ASCII letters and digits, lower-cased.
template <typename F>
void ForEachAsciiRun(std::u16string_view text, F on_token) {
  std::string token;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && IsAsciiAlnum(text[i])) {
      token.push_back(AsciiLower(static_cast<char>(text[i])));
      continue;
    }
    if (!token.empty()) on_token(token);
    token.clear();
  }
}

}  // namespace

bool IsOptionalQueryWord(std::string_view word) {
  // English words that ask or join rather than name (not "and", "or", "if" and "not", which
  // also name spreadsheet functions), and the Chinese question words and particles of the same
  // kind, in simplified form.
  static const std::unordered_set<std::string_view> kWords = {
      "a",     "about",  "an",     "any",  "are",    "as",   "at",    "be",   "been",  "by",
      "can",   "could",  "did",    "do",   "does",   "for",  "from",  "how",  "i",     "in",
      "into",  "is",     "it",     "its",  "me",     "my",   "of",    "on",   "our",   "please",
      "shall", "should", "so",     "some", "than",   "that", "the",   "then", "there", "these",
      "this",  "those",  "to",     "was",  "we",     "were", "what",  "when", "where", "which",
      "who",   "whom",   "whose",  "why",  "will",   "with", "would", "you",  "your",  "如何",
      "怎么",  "怎样",   "怎么样", "什么", "为什么", "哪里", "哪儿",  "哪个", "哪些",  "是否",
      "能否",  "可以",   "请问",   "一下", "我们",   "你们", "的",    "是",   "了",    "吗",
      "呢",    "吧",     "啊",     "在",   "我",     "你",   "您",    "要",   "能",    "会",
      "和",    "与",     "或",     "把",   "被",
  };
  return kWords.count(word) > 0;
}

int64_t TermLength(std::u16string_view text) {
  int64_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool run_starts = IsAsciiAlnum(text[i]) && (i == 0 || !IsAsciiAlnum(text[i - 1]));
    if (run_starts || IsHan(text[i])) ++length;
  }
  return length;
}

void ForEachSentence(std::u16string_view text,
                     const std::function<void(std::u16string_view)>& on_unit) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsSentenceEnd(text[i])) continue;
    if (i > start) on_unit(text.substr(start, i - start));
    start = i + 1;
  }
}

TermAnalyzer::TermAnalyzer(const HanLexicon& lexicon, Segmenter segment, size_t segment_limit)
    : lexicon_(lexicon), segment_(std::move(segment)), segment_limit_(segment_limit) {}

std::string TermAnalyzer::EnglishTerm(std::string_view word) const {
  // A one-character word is a term when it is a digit ("第 1 頁", "Page 2"): a single letter is
  // mostly "a" or "I", which a page's title would then have to hold as well.
  const bool one_letter = word.size() == 1 && (word[0] < '0' || word[0] > '9');
  if (word.empty() || word.size() > 40 || one_letter) return {};
  bool letters = std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (!letters) return std::string(word);
  return stemmer_.Stem(word);
}

void TermAnalyzer::SegmentHan(std::u16string_view text,
                              const std::function<void(std::u16string_view)>& on_word) const {
  auto run = [&](std::u16string_view piece) {
    std::u16string words = segment_(piece);
    for (std::u16string_view word : SplitView(words, u' ')) {
      if (HoldsHan(word)) on_word(word);
    }
  };
  if (segment_limit_ == 0 || text.size() <= segment_limit_) {
    run(text);
    return;
  }
  // Pieces of at most segment_limit characters, cut at a blank where there is one.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.size(), at + segment_limit_);
    if (end < text.size()) {
      size_t blank = text.rfind(u' ', end);
      if (blank != std::u16string_view::npos && blank > at) end = blank;
    }
    run(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == u' ') ++at;
  }
}

void TermAnalyzer::AddField(std::u16string_view text, Field field, PageTerms* terms) const {
  terms->lengths[static_cast<int>(field)] += TermLength(text);
  auto add = [&](const std::string& term) { terms->counts[term].Add(field); };
  ForEachSentence(text, [&](std::u16string_view unit) {
    ForEachAsciiRun(unit, [&](const std::string& token) {
      std::string term = EnglishTerm(token);
      if (!term.empty()) add(term);
    });
    if (!HoldsHan(unit)) return;
    SegmentHan(unit, [&](std::u16string_view word) {
      add(ToUtf8(word));
      if (word.size() < 3 || !std::all_of(word.begin(), word.end(), IsHan)) return;
      for (size_t n = 2; n < word.size(); ++n) {
        for (size_t at = 0; at + n <= word.size(); ++at) {
          std::u16string_view inner = word.substr(at, n);
          if (lexicon_.IsWord(inner)) add(ToUtf8(inner));
        }
      }
    });
    for (char16_t c : unit) {
      if (!IsHan(c)) continue;
      add(ToUtf8(std::u16string(1, lexicon_.Simplified(c))));
    }
  });
}

std::vector<QueryGroup> TermAnalyzer::QueryGroups(std::u16string_view query) const {
  std::vector<QueryGroup> groups;
  std::unordered_set<std::string> seen;
  auto push = [&](QueryGroup group) {
    if (group.term.empty() || !seen.insert(group.term).second) return;
    groups.push_back(std::move(group));
  };
  ForEachSentence(query, [&](std::u16string_view unit) {
    // Words and Han runs in the order typed.
    size_t i = 0;
    while (i < unit.size()) {
      if (IsAsciiAlnum(unit[i])) {
        size_t end = i;
        while (end < unit.size() && IsAsciiAlnum(unit[end])) ++end;
        std::u16string typed = AsciiLower(unit.substr(i, end - i));
        const std::string word = ToUtf8(typed);
        push(QueryGroup{EnglishTerm(word), {}, typed, IsOptionalQueryWord(word)});
        i = end;
        continue;
      }
      if (!IsHan(unit[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < unit.size() && IsHan(unit[end])) ++end;
      std::u16string_view typed = unit.substr(i, end - i);
      std::u16string folded = lexicon_.Simplified(typed);
      std::vector<bool> covered(typed.size(), false);
      std::vector<std::pair<size_t, QueryGroup>> found;  // position in the run, group
      // The group of the run's characters [at, at + length): as indexed (folded), as typed, and
      // each character, which a page may hold in place of the word.
      auto han_group = [&](size_t at, size_t length, bool with_characters) {
        QueryGroup group{
            ToUtf8(folded.substr(at, length)), {}, std::u16string(typed.substr(at, length))};
        group.optional = IsOptionalQueryWord(group.term);
        for (size_t k = at; with_characters && k < at + length; ++k) {
          group.characters.push_back(ToUtf8(std::u16string(1, folded[k])));
        }
        found.emplace_back(at, std::move(group));
      };
      size_t cursor = 0;
      SegmentHan(typed, [&](std::u16string_view word) {
        size_t at = folded.find(word, cursor);
        if (at == std::u16string::npos) at = folded.find(word);
        if (at == std::u16string::npos) return;
        cursor = at + word.size();
        std::fill(covered.begin() + at, covered.begin() + cursor, true);
        han_group(at, word.size(), true);
      });
      // Characters the segmenter kept no word of: one alone is a group of its own; several
      // side by side (一致, 一般來說, a name the dictionary lacks) are what the visitor typed
      // as one word, held by a page that holds their characters and ranked like a word found
      // only as characters.
      for (size_t k = 0; k < typed.size();) {
        if (covered[k]) {
          ++k;
          continue;
        }
        size_t run_end = k;
        while (run_end < typed.size() && !covered[run_end]) ++run_end;
        han_group(k, run_end - k, run_end - k >= 2);
        k = run_end;
      }
      std::stable_sort(found.begin(), found.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& [at, group] : found) push(std::move(group));
      i = end;
    }
  });
  return groups;
}

}  // namespace trovano::host

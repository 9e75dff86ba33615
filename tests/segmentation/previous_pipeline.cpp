// The segmentation pipeline as it stood before the single-pass dictionary matching and the
// reused buffers: a second, independent form of the same steps, kept only so the differential
// test can show that the fast pipeline gives the same word list, character for character.

#include "previous_pipeline.h"

#include <algorithm>

#include "segmentation/pipeline.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::arbel::testing {
namespace {

std::u16string EarlierSpaceCollapse(std::u16string_view text);

bool IsDoubleByte(char16_t c) {
  return CharCode(c) < 0;
}

bool IsAsciiWhiteSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Calls on_word for each element of `text` split at blanks, as the list rules split: k blanks
// give k + 1 elements, empty ones included; the empty text gives none.
template <typename OnWord>
void ForEachWord(std::u16string_view text, OnWord on_word) {
  if (text.empty()) return;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u' ') {
      on_word(text.substr(start, i - start));
      start = i + 1;
    }
  }
  on_word(text.substr(start));
}

struct CharacterTables {
  std::array<char16_t, 65536> filtered;
};

bool KeptByFilter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0x4E00 && c <= 0x9FA5) || IsWhiteSpace(c);
}

const CharacterTables& Tables() {
  static const CharacterTables tables = [] {
    CharacterTables t;
    for (uint32_t u = 0; u < 65536; ++u) {
      const auto c = static_cast<char16_t>(u);
      char16_t lowered = AsciiLower(c);
      t.filtered[u] = KeptByFilter(lowered) ? lowered : u' ';
    }
    return t;
  }();
  return tables;
}

// ---- Dictionary matching -------------------------------------------------------------------

class RunMatcher {
 public:
  RunMatcher(const SegmenterState& state, std::u16string_view run)
      : state_(state), lists_(*state.lists), run_(run) {}

  void EmitTokens(std::vector<std::u16string_view>& tokens) const {
    size_t p = 0;
    while (p < run_.size()) {
      // The next position's probe will most likely miss the cache: start it now.
      if (p + 2 < run_.size()) {
        if (const DictionaryText* next = state_.Dictionary(LetterIndexOf(run_[p + 1]))) {
          next->PrefetchPrefix(run_[p + 1], run_[p + 2]);
        }
      }
      const int letter = LetterIndexOf(run_[p]);
      // One probe of the position's dictionary tells whether the candidates of 2 to 4
      // characters can be words at all.
      const DictionaryText* dictionary = state_.Dictionary(letter);
      const uint8_t prefix =
          dictionary && p + 1 < run_.size() ? dictionary->PrefixFlagsOf(run_[p], run_[p + 1]) : 0;
      size_t emitted = 0;
      for (size_t n = std::min<size_t>(4, run_.size() - p); n >= 1 && emitted == 0; --n) {
        emitted = TryLength(p, n, dictionary, prefix);
      }
      if (emitted) tokens.push_back(run_.substr(p, emitted));
      p += emitted ? emitted : 1;
    }
  }

 private:
  // The characters at `p` and after, as the rules read them: empty past the end.
  std::u16string_view At(size_t p, size_t count = 1) const {
    return p >= run_.size() ? std::u16string_view() : run_.substr(p, count);
  }
  bool InStopCharacters(std::u16string_view c) const {
    return c.empty() ? lists_.stop_characters().ContainsEmpty()
                     : lists_.stop_characters().Contains(c[0]);
  }
  int LetterOfAt(size_t p) const { return p < run_.size() ? LetterIndexOf(run_[p]) : 0; }

  // Length of the token the rule for candidate length n emits at p, 0 for none. `dictionary`
  // is the position's letter dictionary (null when empty), `prefix` its flags for the first
  // two characters.
  size_t TryLength(size_t p, size_t n, const DictionaryText* dictionary, uint8_t prefix) const {
    switch (n) {
      case 4:
        return (prefix & PrefixFlags::kStartsFour) && dictionary->Contains(run_.substr(p, 4)) ? 4
                                                                                              : 0;
      case 3:
        if (!(prefix & PrefixFlags::kStartsThree) || !dictionary->Contains(run_.substr(p, 3))) {
          return 0;
        }
        if (p + 3 < run_.size() && state_.InDictionary(run_.substr(p + 2, 2), LetterOfAt(p + 2))) {
          return 2;
        }
        return 3;
      case 2:
        if (lists_.IsCompoundSurname(run_[p], run_[p + 1])) return CompoundSurnameName(p);
        return (prefix & PrefixFlags::kIsWord) ? 2 : 0;
      default:
        return SingleCharacter(p);
    }
  }

  // A two-character surname and a given name of one or two characters.
  size_t CompoundSurnameName(size_t p) const {
    if (InStopCharacters(At(p + 2)) || InStopCharacters(At(p + 1))) return 0;
    if (state_.InDictionary(At(p + 2, 2), LetterOfAt(p + 2))) return 0;
    return std::min<size_t>(4, run_.size() - p);
  }

  size_t SingleCharacter(size_t p) const {
    const char16_t c = run_[p];
    if (lists_.numerals().Contains(c)) {
      size_t end = p;
      while (end < run_.size() && lists_.numerals().Contains(run_[end])) ++end;
      if (end == run_.size()) return end - p;
      if (lists_.units().Contains(run_[end])) return end - p + 1;
      return 0;
    }
    if (lists_.surnames().Contains(c)) {
      if (p + 2 >= run_.size()) return 0;
      if (InStopCharacters(At(p + 1)) || InStopCharacters(At(p + 2))) return 0;
      if (state_.InDictionary(run_.substr(p + 1, 2), LetterOfAt(p + 1))) return 0;
      return 3;
    }
    return 1;
  }

  const SegmenterState& state_;
  const BuiltInLists& lists_;
  std::u16string_view run_;
};

// ---- Merge -----------------------------------------------------------------------------------

void AppendPassedOver(const BuiltInLists& lists, char16_t c, std::u16string& out) {
  out += lists.stop_characters().Contains(c) ? u' ' : c;
}

// Phase A: the tokens put back at the places where the normalised text starts with them.
std::u16string AlignTokens(const BuiltInLists& lists, std::u16string_view normalised,
                           const std::vector<std::u16string_view>& tokens) {
  std::u16string out;
  out.reserve(normalised.size() + normalised.size() / 2);
  size_t pos = 0;
  for (std::u16string_view token : tokens) {
    if (token.empty()) continue;
    while (pos < normalised.size() &&
           (normalised[pos] != token[0] || normalised.substr(pos, token.size()) != token)) {
      AppendPassedOver(lists, normalised[pos++], out);
    }
    if (pos >= normalised.size()) continue;
    if (token.size() >= 2) {
      out += u' ';
      out += token;
      out += u' ';
    } else {
      AppendPassedOver(lists, token[0], out);
    }
    pos += token.size();
  }
  // The text after the last token is kept too, so words that follow the Chinese are not lost.
  while (pos < normalised.size()) AppendPassedOver(lists, normalised[pos++], out);
  return EarlierSpaceCollapse(out);
}

// Phase B for one word of other than two or three characters.
void RecutWord(const BuiltInLists& lists, std::u16string_view word, std::u16string& out) {
  out += u' ';
  size_t i = 0;
  while (i < word.size()) {
    const char16_t c = word[i];
    if (lists.digits().Contains(c) || lists.letters().Contains(c)) {
      const CharacterList& kind = lists.digits().Contains(c) ? lists.digits() : lists.letters();
      size_t end = i;
      while (end < word.size() && kind.Contains(word[end])) ++end;
      if (&kind == &lists.digits() && end < word.size() && lists.units().Contains(word[end])) {
        ++end;
      }
      out += u' ';
      out += word.substr(i, end - i);
      out += u' ';
      i = end;
    } else {
      out += lists.stop_characters().Contains(c) ? u' ' : c;
      ++i;
    }
  }
  out += u' ';
}

// ---- Final filter ----------------------------------------------------------------------------

// Every substring of two or more characters of the kept words: a word occurs inside the kept
// words joined with blanks exactly when it is one of them, since words hold no blank. An
// open-addressing table of (hash, view) entries; the views point into the filtered text.
class KeptWords {
 public:
  KeptWords() : slots_(1024) {}

  bool Covers(std::u16string_view word) const {
    const uint64_t hash = HashOf(word);
    for (size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
      const Entry& e = slots_[slot];
      if (e.data == nullptr) return false;
      if (e.hash == hash && std::u16string_view(e.data, e.size) == word) return true;
    }
  }

  void Keep(std::u16string_view word) {
    for (size_t start = 0; start + 2 <= word.size(); ++start) {
      uint64_t hash = kSeed;
      hash = Step(hash, word[start]);
      for (size_t end = start + 1; end < word.size(); ++end) {
        hash = Step(hash, word[end]);
        Insert(word.substr(start, end - start + 1), Finish(hash));
      }
    }
  }

 private:
  struct Entry {
    uint64_t hash = 0;
    const char16_t* data = nullptr;
    size_t size = 0;
  };
  static constexpr uint64_t kSeed = 0xcbf29ce484222325ull;
  static uint64_t Step(uint64_t hash, char16_t c) { return (hash ^ c) * 0x100000001b3ull; }
  static uint64_t Finish(uint64_t hash) { return (hash ^ (hash >> 29)) * 0xbf58476d1ce4e5b9ull; }
  static uint64_t HashOf(std::u16string_view word) {
    uint64_t hash = kSeed;
    for (char16_t c : word) hash = Step(hash, c);
    return Finish(hash);
  }
  size_t Mask() const { return slots_.size() - 1; }

  void Insert(std::u16string_view piece, uint64_t hash) {
    size_t slot = hash & Mask();
    for (;; slot = (slot + 1) & Mask()) {
      const Entry& e = slots_[slot];
      if (e.data == nullptr) break;
      if (e.hash == hash && std::u16string_view(e.data, e.size) == piece) return;
    }
    slots_[slot] = Entry{hash, piece.data(), piece.size()};
    if (++size_ * 2 > slots_.size()) Grow();
  }

  void Grow() {
    std::vector<Entry> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Entry& e : old) {
      if (e.data == nullptr) continue;
      size_t slot = e.hash & Mask();
      while (slots_[slot].data != nullptr) slot = (slot + 1) & Mask();
      slots_[slot] = e;
    }
  }

  std::vector<Entry> slots_;
  size_t size_ = 0;
};

std::u16string EarlierSpaceCollapse(std::u16string_view text) {
  constexpr size_t kLongestRun = 1024;
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsAsciiWhiteSpace(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsAsciiWhiteSpace(text[end])) ++end;
    while (end - i >= 2) {
      out += u' ';
      i += std::min(kLongestRun, end - i);
    }
    if (i < end) out += text[i++];
  }
  return out;
}

bool EarlierHasChineseCharacter(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), IsDoubleByte);
}

std::u16string EarlierNormalise(const SegmenterState& state, std::u16string_view text) {
  const auto& filtered = Tables().filtered;
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    const char16_t f = filtered[c];
    if (IsDoubleByte(f)) {
      if (!state.simplified) throw Error(ErrorNumber::kSubscriptOutOfRange);
      if (state.simplified->Drops(f)) continue;
      out += state.simplified->Of(f);
    } else {
      out += f;
    }
  }
  return out;
}

std::vector<std::u16string_view> EarlierMatchTokens(const SegmenterState& state,
                                                    std::u16string_view normalised) {
  std::vector<std::u16string_view> tokens;
  size_t i = 0;
  while (i < normalised.size()) {
    if (!IsDoubleByte(normalised[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < normalised.size() && IsDoubleByte(normalised[end])) ++end;
    if (end - i >= 2) RunMatcher(state, normalised.substr(i, end - i)).EmitTokens(tokens);
    i = end;
  }
  return tokens;
}

std::u16string EarlierMerge(const BuiltInLists& lists, std::u16string_view normalised,
                            const std::vector<std::u16string_view>& tokens) {
  const std::u16string aligned = AlignTokens(lists, normalised, tokens);
  std::u16string pieces;
  pieces.reserve(aligned.size() * 2);
  ForEachWord(aligned, [&](std::u16string_view word) {
    if (word.size() == 2 || word.size() == 3) {
      pieces += u' ';
      pieces += word;
      pieces += u' ';
    } else {
      RecutWord(lists, word, pieces);
    }
  });
  return EarlierSpaceCollapse(pieces);
}

std::u16string EarlierFinalFilter(const BuiltInLists& lists, std::u16string_view text) {
  std::u16string out;
  KeptWords kept;
  ForEachWord(text, [&](std::u16string_view word) {
    if (word.size() < 2) return;
    int32_t bytes = 0;
    bool chinese = false;
    for (char16_t c : word) {
      const bool wide = IsDoubleByte(c);
      bytes += wide ? 2 : 1;
      chinese = chinese || wide;
    }
    if (bytes > (chinese ? 8 : 16)) return;
    if (kept.Covers(word) || lists.IsStopWord(word)) return;
    kept.Keep(word);
    if (!out.empty()) out += u' ';
    out += word;
  });
  return out;
}

std::u16string EarlierSegment(const SegmenterState& state, std::u16string_view text) {
  if (text.empty()) return {};
  std::u16string working = EarlierNormalise(state, text);
  if (EarlierHasChineseCharacter(working)) {
    // The tokens view `normalised`, which must outlive the merge.
    const std::u16string normalised = std::move(working);
    working = EarlierMerge(*state.lists, normalised, EarlierMatchTokens(state, normalised));
  }
  return std::u16string(Trim(EarlierFinalFilter(*state.lists, working)));
}

}  // namespace

std::u16string PreviousSegment(const SegmenterState& state, std::u16string_view text) {
  return EarlierSegment(state, text);
}

}  // namespace trovano::arbel::testing

#include "segmentation/pipeline.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <numeric>

#include "shared/error.h"
#include "shared/initial_letter.h"
#include "shared/text.h"

namespace trovano::arbel {
namespace {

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
  std::array<uint8_t, 65536> letter_index;
  std::array<char16_t, 65536> filtered;
  std::bitset<65536> double_byte;  // a negative code in code page 936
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
      const char16_t letter = InitialLetter(c);
      const size_t index = letter ? kLetterOrder.find(letter) : 0;
      t.letter_index[u] = static_cast<uint8_t>(index == std::u16string_view::npos ? 0 : index);
      char16_t lowered = AsciiLower(c);
      t.filtered[u] = KeptByFilter(lowered) ? lowered : u' ';
      t.double_byte[u] = CharCode(c) < 0;
    }
    return t;
  }();
  return tables;
}

// Read once per call of a step, not once per character: the tables are a function's static.
bool IsDoubleByte(const CharacterTables& tables, char16_t c) {
  return tables.double_byte[c];
}

// ---- Dictionary matching -------------------------------------------------------------------

// Bits of a position's entry in the word starts: which strings of 2, 3 and 4 double-byte
// characters starting there are words of the letter dictionary of the position's character.
// The reach (how many double-byte characters follow, the position's own included, at most 4)
// is kept in the upper bits while the starts are being found.
struct WordStart {
  static constexpr uint8_t kTwo = 1;
  static constexpr uint8_t kThree = 2;
  static constexpr uint8_t kFour = 4;
  static constexpr int kReachShift = 4;
};

// Finds the word starts of the positions of a text, front to back, a little ahead of the
// matcher that reads them. Each position costs up to three probes of tables far larger than the
// cache; issued one after another they would each wait for memory, so they are prefetched: the
// prefix probe of a position kPrefixAhead positions before it is read, the probes of the longer
// words it allows when it is read, which is just before the matcher asks them.
class WordStartFinder {
 public:
  WordStartFinder(const SegmenterState& state, const CharacterTables& tables,
                  std::u16string_view text, std::vector<uint8_t>& starts)
      : state_(state), tables_(tables), text_(text), starts_(starts) {
    MarkReach();
    for (size_t i = 0; i < kPrefixAhead && i < text_.size(); ++i) PrefetchPrefix(i);
  }

  // Finds the word starts of every position before `end`.
  void FindUntil(size_t end) {
    for (; next_ < end; ++next_) {
      if (next_ + kPrefixAhead < text_.size()) PrefetchPrefix(next_ + kPrefixAhead);
      ReadPrefix(next_);
      DropReach(next_);
    }
  }

 private:
  static constexpr size_t kPrefixAhead = 16;

  // Each position's reach, from the end backwards.
  void MarkReach() {
    starts_.assign(text_.size(), 0);
    size_t reach = 0;
    for (size_t i = text_.size(); i-- > 0;) {
      reach = IsDoubleByte(tables_, text_[i]) ? std::min<size_t>(reach + 1, 4) : 0;
      starts_[i] = static_cast<uint8_t>(reach << WordStart::kReachShift);
    }
  }
  size_t Reach(size_t i) const { return starts_[i] >> WordStart::kReachShift; }
  const DictionaryText* DictionaryAt(size_t i) const {
    return state_.Dictionary(tables_.letter_index[text_[i]]);
  }

  void PrefetchPrefix(size_t i) const {
    if (Reach(i) < 2) return;
    if (const DictionaryText* dictionary = DictionaryAt(i)) {
      dictionary->PrefetchPrefix(text_[i], text_[i + 1]);
    }
  }

  // Records whether the pair is a word, and keeps the prefix's hints for the longer words
  // (in the bits those words' answers will take) while their probes load.
  void ReadPrefix(size_t i) {
    if (Reach(i) < 2) return;
    const DictionaryText* dictionary = DictionaryAt(i);
    if (!dictionary) return;
    const uint8_t prefix = dictionary->PrefixFlagsOf(text_[i], text_[i + 1]);
    uint8_t bits = (prefix & PrefixFlags::kIsWord) ? WordStart::kTwo : 0;
    if ((prefix & PrefixFlags::kStartsThree) && Reach(i) >= 3) {
      bits |= WordStart::kThree;
      dictionary->PrefetchDoubleByteWord(text_.substr(i, 3));
    }
    if ((prefix & PrefixFlags::kStartsFour) && Reach(i) >= 4) {
      bits |= WordStart::kFour;
      dictionary->PrefetchDoubleByteWord(text_.substr(i, 4));
    }
    starts_[i] |= bits;
  }

  // Leaves the word bits: the pair's answer, the hints for the longer words.
  void DropReach(size_t i) { starts_[i] &= WordStart::kTwo | WordStart::kThree | WordStart::kFour; }

  const SegmenterState& state_;
  const CharacterTables& tables_;
  std::u16string_view text_;
  std::vector<uint8_t>& starts_;
  size_t next_ = 0;  // the first position not yet found
};

// The rules of the dictionary matching over one run of double-byte characters, with the
// dictionary answers read from the run's word starts.
class RunMatcher {
 public:
  RunMatcher(const SegmenterState& state, std::u16string_view run, const uint8_t* starts)
      : state_(state), lists_(*state.lists), run_(run), starts_(starts) {}

  void EmitTokens(std::vector<std::u16string_view>& tokens) const {
    size_t p = 0;
    while (p < run_.size()) {
      size_t emitted = 0;
      for (size_t n = std::min<size_t>(4, run_.size() - p); n >= 1 && emitted == 0; --n) {
        emitted = TryLength(p, n);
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
  bool StartsWord(size_t p, uint8_t length_bit) const { return starts_[p] & length_bit; }
  // A word of 3 or 4 characters at p: the hint of its prefix, then the probe (prefetched).
  bool StartsLongWord(size_t p, size_t n, uint8_t length_bit) const {
    return StartsWord(p, length_bit) &&
           state_.Dictionary(LetterIndexOf(run_[p]))->ContainsDoubleByteWord(run_.substr(p, n));
  }
  // The dictionary test of the (up to) two characters at p, as the rules ask it.
  bool PairInDictionary(size_t p) const {
    if (p + 1 < run_.size()) return StartsWord(p, WordStart::kTwo);
    return state_.InDictionary(At(p, 2), LetterOfAt(p));
  }

  // Length of the token the rule for candidate length n emits at p, 0 for none.
  size_t TryLength(size_t p, size_t n) const {
    switch (n) {
      case 4:
        return StartsLongWord(p, 4, WordStart::kFour) ? 4 : 0;
      case 3:
        if (!StartsLongWord(p, 3, WordStart::kThree)) return 0;
        return p + 3 < run_.size() && PairInDictionary(p + 2) ? 2 : 3;
      case 2:
        if (lists_.IsCompoundSurname(run_[p], run_[p + 1])) return CompoundSurnameName(p);
        return StartsWord(p, WordStart::kTwo) ? 2 : 0;
      default:
        return SingleCharacter(p);
    }
  }

  // A two-character surname and a given name of one or two characters.
  size_t CompoundSurnameName(size_t p) const {
    if (InStopCharacters(At(p + 2)) || InStopCharacters(At(p + 1))) return 0;
    if (PairInDictionary(p + 2)) return 0;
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
      if (PairInDictionary(p + 1)) return 0;
      return 3;
    }
    return 1;
  }

  const SegmenterState& state_;
  const BuiltInLists& lists_;
  std::u16string_view run_;
  const uint8_t* starts_;  // the run's word starts
};

// ---- Space collapse --------------------------------------------------------------------------

void SpaceCollapseInto(std::u16string_view text, std::u16string& out) {
  constexpr size_t kLongestRun = 1024;
  // The result is never longer than the text: written through a pointer, sized once.
  out.resize(text.size());
  char16_t* const begin = out.data();
  char16_t* o = begin;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsAsciiWhiteSpace(text[i])) {
      *o++ = text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsAsciiWhiteSpace(text[end])) ++end;
    while (end - i >= 2) {
      *o++ = u' ';
      i += std::min(kLongestRun, end - i);
    }
    if (i < end) *o++ = text[i++];
  }
  out.resize(static_cast<size_t>(o - begin));
}

// ---- Merge -----------------------------------------------------------------------------------

void AppendPassedOver(const BuiltInLists& lists, char16_t c, std::u16string& out) {
  out += lists.stop_characters().Contains(c) ? u' ' : c;
}

// Phase A: the tokens put back at the places where the normalised text starts with them, into
// `aligned`; `out` is working space.
void AlignTokens(const BuiltInLists& lists, std::u16string_view normalised,
                 const std::vector<std::u16string_view>& tokens, std::u16string& out,
                 std::u16string& aligned) {
  out.clear();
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
  SpaceCollapseInto(out, aligned);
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
// open-addressing table of 8-byte entries, each naming a piece of the filtered text by offset
// and length, with the top bits of its hash to skip most comparisons: small entries keep the
// table of a long text within the cache.
class KeptWords {
 public:
  KeptWords() : slots_(kFewestSlots) {}

  // Empties the set for the words of `text`, which every word given to Covers and Keep views;
  // words have at most kLongestWord characters. A table left by a text of about that size is
  // cleared in place; any other is replaced, so a short text after a long one does not pay for
  // clearing the long one's table.
  void Reset(std::u16string_view text) {
    text_ = text;
    const size_t wanted = std::bit_ceil(std::max(kFewestSlots, text.size() / 2));
    if (slots_.size() >= wanted && slots_.size() <= 4 * wanted) {
      std::fill(slots_.begin(), slots_.end(), kEmpty);
    } else {
      std::vector<uint64_t>(wanted, kEmpty).swap(slots_);
    }
    size_ = 0;
  }

  bool Covers(std::u16string_view word) const {
    const uint64_t hash = HashOf(word);
    for (size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
      const uint64_t entry = slots_[slot];
      if (entry == kEmpty) return false;
      if (Names(entry, word, hash)) return true;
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

  static constexpr size_t kLongestWord = 16;

 private:
  // An entry: the piece's length in bits 0 to 4, its offset in the text in bits 5 to 42, the
  // top 21 bits of its hash above. No piece is empty, so no entry is 0.
  static constexpr uint64_t kEmpty = 0;
  static constexpr int kOffsetShift = 5;
  static constexpr uint64_t kLengthMask = (uint64_t{1} << kOffsetShift) - 1;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << 38) - 1;
  static constexpr uint64_t kTagMask = ~uint64_t{0} << 43;
  static_assert(kLongestWord <= kLengthMask);
  static constexpr size_t kFewestSlots = 64;
  static constexpr uint64_t kSeed = 0xcbf29ce484222325ull;
  static uint64_t Step(uint64_t hash, char16_t c) { return (hash ^ c) * 0x100000001b3ull; }
  static uint64_t Finish(uint64_t hash) { return (hash ^ (hash >> 29)) * 0xbf58476d1ce4e5b9ull; }
  static uint64_t HashOf(std::u16string_view word) {
    uint64_t hash = kSeed;
    for (char16_t c : word) hash = Step(hash, c);
    return Finish(hash);
  }
  size_t Mask() const { return slots_.size() - 1; }

  uint64_t EntryOf(std::u16string_view piece, uint64_t hash) const {
    const auto offset = static_cast<uint64_t>(piece.data() - text_.data());
    return (hash & kTagMask) | (offset & kOffsetMask) << kOffsetShift | piece.size();
  }
  std::u16string_view PieceOf(uint64_t entry) const {
    return text_.substr((entry >> kOffsetShift) & kOffsetMask, entry & kLengthMask);
  }
  bool Names(uint64_t entry, std::u16string_view word, uint64_t hash) const {
    return (entry & kTagMask) == (hash & kTagMask) && PieceOf(entry) == word;
  }

  void Insert(std::u16string_view piece, uint64_t hash) {
    size_t slot = hash & Mask();
    for (;; slot = (slot + 1) & Mask()) {
      const uint64_t entry = slots_[slot];
      if (entry == kEmpty) break;
      if (Names(entry, piece, hash)) return;
    }
    slots_[slot] = EntryOf(piece, hash);
    if (++size_ * 2 > slots_.size()) Grow();
  }

  void Grow() {
    std::vector<uint64_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    for (const uint64_t entry : old) {
      if (entry == kEmpty) continue;
      size_t slot = HashOf(PieceOf(entry)) & Mask();
      while (slots_[slot] != kEmpty) slot = (slot + 1) & Mask();
      slots_[slot] = entry;
    }
  }

  std::u16string_view text_;
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

// ---- The steps into buffers ------------------------------------------------------------------

void NormaliseInto(const SegmenterState& state, std::u16string_view text, std::u16string& out) {
  const CharacterTables& tables = Tables();
  // The result is never longer than the text: written through a pointer, sized once.
  out.resize(text.size());
  char16_t* const begin = out.data();
  char16_t* o = begin;
  for (char16_t c : text) {
    const char16_t f = tables.filtered[c];
    if (IsDoubleByte(tables, f)) {
      if (!state.simplified) throw Error(ErrorNumber::kSubscriptOutOfRange);
      if (state.simplified->Drops(f)) continue;
      *o++ = state.simplified->Of(f);
    } else {
      *o++ = f;
    }
  }
  out.resize(static_cast<size_t>(o - begin));
}

// The tokens of every run of two or more double-byte characters; `starts` is working space.
void MatchTokensInto(const SegmenterState& state, std::u16string_view normalised,
                     std::vector<uint8_t>& starts, std::vector<std::u16string_view>& tokens) {
  const CharacterTables& tables = Tables();
  WordStartFinder finder(state, tables, normalised, starts);
  tokens.clear();
  size_t i = 0;
  while (i < normalised.size()) {
    if (!IsDoubleByte(tables, normalised[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < normalised.size() && IsDoubleByte(tables, normalised[end])) ++end;
    if (end - i >= 2) {
      finder.FindUntil(end);
      RunMatcher(state, normalised.substr(i, end - i), starts.data() + i).EmitTokens(tokens);
    }
    i = end;
  }
}

// Phases A and B into `merged`; `work` is working space.
void MergeInto(const BuiltInLists& lists, std::u16string_view normalised,
               const std::vector<std::u16string_view>& tokens, std::u16string& work,
               std::u16string& merged) {
  AlignTokens(lists, normalised, tokens, work, merged);
  work.clear();
  work.reserve(merged.size() * 2);
  ForEachWord(merged, [&](std::u16string_view word) {
    if (word.size() == 2 || word.size() == 3) {
      work += u' ';
      work += word;
      work += u' ';
    } else {
      RecutWord(lists, word, work);
    }
  });
  SpaceCollapseInto(work, merged);
}

void FinalFilterInto(const BuiltInLists& lists, std::u16string_view text, KeptWords& kept,
                     std::u16string& out) {
  const CharacterTables& tables = Tables();
  out.clear();
  kept.Reset(text);
  ForEachWord(text, [&](std::u16string_view word) {
    if (word.size() < 2) return;
    int32_t bytes = 0;
    bool chinese = false;
    for (char16_t c : word) {
      const bool wide = IsDoubleByte(tables, c);
      bytes += wide ? 2 : 1;
      chinese = chinese || wide;
    }
    if (bytes > (chinese ? 8 : 16)) return;  // so no word is longer than kLongestWord
    if (kept.Covers(word) || lists.IsStopWord(word)) return;
    kept.Keep(word);
    if (!out.empty()) out += u' ';
    out += word;
  });
}

// What one thread's calls of Segment work in. Kept from call to call, so that a long text does
// not allocate (and fault in) fresh pages for every step each time; released after a text far
// longer than a page, so one such text does not pin its memory for the thread's life.
struct Scratch {
  static constexpr size_t kLongestKept = size_t{1} << 20;  // characters

  std::u16string normalised, merged, work;
  std::vector<uint8_t> starts;
  std::vector<std::u16string_view> tokens;
  KeptWords kept;

  void ReleaseIfLong() {
    if (normalised.capacity() > kLongestKept || work.capacity() > 2 * kLongestKept) {
      *this = Scratch();
    }
  }
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

}  // namespace

int LetterIndexOf(char16_t c) {
  return Tables().letter_index[c];
}

SimplifiedForms::SimplifiedForms(std::u16string_view simplified, std::u16string_view traditional)
    : to_(65536) {
  std::iota(to_.begin(), to_.end(), char16_t{0});
  // Walking backwards lets the first occurrence of a traditional character win.
  for (size_t k = traditional.size(); k-- > 0;) {
    const char16_t c = traditional[k];
    dropped_[c] = k >= simplified.size();
    to_[c] = k < simplified.size() ? simplified[k] : c;
  }
}

void SegmenterState::RefreshSimplifiedForms() {
  if (!character_tables) {
    simplified.reset();
    return;
  }
  const auto& tables = *character_tables;
  auto text = [&](size_t slot) {
    return tables[slot] ? std::u16string_view(*tables[slot]) : std::u16string_view();
  };
  // Segmenters configured from the same shared tables (a server's pages) share one set of
  // forms; tables are immutable, so the same live pair of tables gives the same forms. The last
  // forms built are kept (one table's worth of memory) so the next segmenter finds them.
  struct LastBuilt {
    std::array<std::weak_ptr<const std::u16string>, 2> tables;
    std::array<bool, 2> absent{};
    std::shared_ptr<const SimplifiedForms> forms;

    bool Matches(const std::shared_ptr<const std::u16string>& table, size_t k) const {
      return table ? tables[k].lock() == table : absent[k];
    }
  };
  static std::mutex last_mutex;
  static LastBuilt last;
  const auto& now_simplified = tables[kSimplifiedSlot];
  const auto& now_traditional = tables[kTraditionalSlot];
  std::lock_guard lock(last_mutex);
  if (last.forms && last.Matches(now_simplified, 0) && last.Matches(now_traditional, 1)) {
    simplified = last.forms;
    return;
  }
  auto forms =
      std::make_shared<const SimplifiedForms>(text(kSimplifiedSlot), text(kTraditionalSlot));
  last.tables = {now_simplified, now_traditional};
  last.absent = {!now_simplified, !now_traditional};
  last.forms = forms;
  simplified = std::move(forms);
}

bool SegmenterState::InDictionary(std::u16string_view word, int letter) const {
  const DictionaryText* dictionary = Dictionary(letter);
  return dictionary && dictionary->Contains(word);
}

std::shared_ptr<const BuiltInLists> StandardLists() {
  static const auto lists = std::make_shared<const BuiltInLists>(BuiltInListTexts::Standard());
  return lists;
}

std::shared_ptr<const BuiltInLists> EmptyLists() {
  static const auto lists = std::make_shared<const BuiltInLists>(BuiltInListTexts{});
  return lists;
}

char16_t FilterCharacter(char16_t c) {
  return Tables().filtered[c];
}

bool IsWhiteSpace(char16_t c) {
  return IsAsciiWhiteSpace(c);
}

std::u16string SpaceCollapse(std::u16string_view text) {
  std::u16string out;
  SpaceCollapseInto(text, out);
  return out;
}

bool HasChineseCharacter(std::u16string_view text) {
  const CharacterTables& tables = Tables();
  return std::any_of(text.begin(), text.end(), [&](char16_t c) { return IsDoubleByte(tables, c); });
}

std::u16string Normalise(const SegmenterState& state, std::u16string_view text) {
  std::u16string out;
  NormaliseInto(state, text, out);
  return out;
}

std::vector<std::u16string_view> MatchTokens(const SegmenterState& state,
                                             std::u16string_view normalised) {
  std::vector<uint8_t> starts;
  std::vector<std::u16string_view> tokens;
  MatchTokensInto(state, normalised, starts, tokens);
  return tokens;
}

std::u16string Merge(const BuiltInLists& lists, std::u16string_view normalised,
                     const std::vector<std::u16string_view>& tokens) {
  std::u16string work, merged;
  MergeInto(lists, normalised, tokens, work, merged);
  return merged;
}

std::u16string FinalFilter(const BuiltInLists& lists, std::u16string_view text) {
  KeptWords kept;
  std::u16string out;
  FinalFilterInto(lists, text, kept, out);
  return out;
}

std::u16string Segment(const SegmenterState& state, std::u16string_view text) {
  if (text.empty()) return {};
  Scratch& scratch = ThreadScratch();
  NormaliseInto(state, text, scratch.normalised);
  std::u16string_view working = scratch.normalised;
  if (HasChineseCharacter(working)) {
    // The tokens view the normalised text, which stays in place until the merge is done.
    MatchTokensInto(state, scratch.normalised, scratch.starts, scratch.tokens);
    MergeInto(*state.lists, scratch.normalised, scratch.tokens, scratch.work, scratch.merged);
    working = scratch.merged;
  }
  FinalFilterInto(*state.lists, working, scratch.kept, scratch.work);
  std::u16string result(Trim(scratch.work));
  scratch.ReleaseIfLong();
  return result;
}

}  // namespace trovano::arbel

/*
 * Segments text with plain substring searches and pattern replacements, giving the reference
 * result that the identity tests compare the fast pipeline with. Segment lower-cases, filters and
 * simplifies the text; if Chinese characters remain, Match turns their runs into a token list and
 * Merge lays these tokens back over the full text. FinalFilter then drops unwanted and repeated
 * words. SetDictionaries has to come before any text with Chinese characters, because Simplify
 * throws without it. Dictionary and simplification answers are remembered between calls.
 */
#include "literal_segmenter.h"

#include <vector>

#include "shared/error.h"
#include "shared/initial_letter.h"
#include "shared/regex.h"
#include "shared/text.h"

namespace trovano::arbel::testing {
namespace {

// The position of a letter here is the index of its word list in letters_, so the order must match
// the array given to SetDictionaries. I, U and V have no list.
const std::u16string kLetterOrder = u"A,B,C,D,E,F,G,H,J,K,L,M,N,O,P,Q,R,S,T,W,X,Y,Z";

// Positions count from 1. Callers also read beyond the end and take an empty result as the end of
// the run.
std::u16string Mid(std::u16string_view text, int64_t start, int64_t count) {
  return std::u16string(Substring(text, start, count));
}

// One compiled object per pattern and thread: compiling is the slow part of a replacement.
std::u16string Replace(std::u16string_view text, const std::u16string& pattern) {
  thread_local std::map<std::u16string, RegExp> compiled;
  auto [it, inserted] = compiled.try_emplace(pattern);
  if (inserted) {
    it->second.Global(true);
    it->second.IgnoreCase(true);
    it->second.Pattern(pattern);
  }
  // A match becomes one blank whatever its length, so single-character patterns keep the text
  // length and the collapse pattern shortens it.
  return it->second.Replace(text, u" ");
}

int LetterIndex(std::u16string_view letter) {
  std::vector<std::u16string> order = Split(kLetterOrder, u',');
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == letter) return static_cast<int>(i);
  }
  // An unknown or empty letter falls back to the first word list.
  return 0;
}

}  // namespace

void LiteralSegmenter::SetDictionaries(std::array<std::u16string, 23> letters,
                                       std::u16string simplified, std::u16string traditional) {
  configured_ = true;
  for (size_t i = 0; i < letters.size(); ++i) letters_[i] = std::move(letters[i]);
  simplified_ = std::move(simplified);
  traditional_ = std::move(traditional);
  // Remembered answers belong to the previous texts and would be wrong for the new ones.
  dictionary_answers_.clear();
  simplified_answers_.clear();
}

bool LiteralSegmenter::InList(std::u16string_view x, std::u16string_view list) {
  return Find(1, list, x) != 0;
}

std::u16string LiteralSegmenter::CharacterFilter(std::u16string_view text) {
  return Replace(text, u"[^0-9a-zA-Z\\u4e00-\\u9fa5\\s]");
}

// A single tab or line break is not matched and stays as it is. Later steps split at blanks only,
// so it does not separate words there.
std::u16string LiteralSegmenter::SpaceCollapse(std::u16string_view text) {
  return Replace(text, u"[\\s]{2,1024}");
}

bool LiteralSegmenter::DictionaryTest(std::u16string_view candidate, std::u16string_view letter) {
  // The letter is part of the key because the same candidate can have different answers in
  // different word lists.
  auto key = std::make_pair(std::u16string(candidate), std::u16string(letter));
  auto it = dictionary_answers_.find(key);
  if (it != dictionary_answers_.end()) return it->second;
  bool found = Find(1, letters_[LetterIndex(letter)], key.first + u",") != 0;
  dictionary_answers_.emplace(std::move(key), found);
  return found;
}

std::u16string LiteralSegmenter::Simplify(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (CharCode(c) >= 0) {
      out += c;
      continue;
    }
    if (!configured_) throw Error(ErrorNumber::kSubscriptOutOfRange);
    auto it = simplified_answers_.find(c);
    if (it == simplified_answers_.end()) {
      // The two texts correspond by position: a character found at place 5 of the traditional text
      // is replaced by the one at place 5 of the simplified text. Characters not found stay
      // unchanged.
      int64_t k = Find(1, traditional_, std::u16string(1, c));
      std::u16string replacement(1, c);
      if (k != 0) replacement = Mid(simplified_, k, 1);
      it = simplified_answers_.emplace(c, replacement).first;
    }
    out += it->second;
  }
  return out;
}

std::u16string LiteralSegmenter::Match(std::u16string_view projection) {
  std::u16string list;
  const BuiltInListTexts& l = lists_;
  for (const std::u16string& run : Split(projection, u' ')) {
    const int64_t length = static_cast<int64_t>(run.size());
    // A run of one character gives no token; Merge still carries the character over from the text.
    if (length < 2) continue;
    int64_t p = 1;
    while (p <= length) {
      std::u16string letter = SegmenterInitialLetter(run[p - 1]);
      auto ch = [&](int64_t at) { return Mid(run, at, 1); };
      auto letter_of = [&](int64_t at) {
        std::u16string c = ch(at);
        return c.empty() ? std::u16string() : SegmenterInitialLetter(c[0]);
      };
      std::u16string token;
      int64_t advance = 0;
      // Longest candidate first, and the first rule that yields a token ends the loop. With three
      // characters left it starts at n = 3.
      for (int64_t n = std::min<int64_t>(4, length - p + 1); n >= 1 && token.empty(); --n) {
        std::u16string c = Mid(run, p, n);
        if (n == 4) {
          if (DictionaryTest(c, letter)) token = c;
        } else if (n == 3) {
          if (DictionaryTest(c, letter)) {
            // A three-character word gives way when its last character starts another word. With
            // 研究生 and 生命 in the dictionary, 研究生命 gives 研究 here and 生命 in the next step.
            if (!ch(p + 3).empty() && DictionaryTest(Mid(run, p + 2, 2), letter_of(p + 2))) {
              token = Mid(c, 1, 2);
            } else {
              token = c;
            }
          }
        } else if (n == 2 && InList(c, l.compound_surnames)) {
          // Once a pair is in the compound surname list, the plain two-character dictionary test
          // below is not tried for it; if this condition fails, the single-character rules follow.
          if (!InList(ch(p + 2), l.stop_characters) && !InList(ch(p + 1), l.stop_characters) &&
              !DictionaryTest(Mid(run, p + 2, 2), letter_of(p + 2))) {
            token = Mid(run, p, 4);
          }
        } else if (n == 2) {
          if (DictionaryTest(c, letter)) token = c;
        } else if (InList(c, l.numerals)) {
          // Numerals become a token only if they reach the end of the run or a unit follows, which
          // is then included. Otherwise the token stays empty and the next try starts one
          // character further on.
          int64_t end = p;
          while (end <= length && InList(ch(end), l.numerals)) ++end;
          std::u16string sequence = Mid(run, p, end - p);
          if (end > length) {
            token = sequence;
          } else if (InList(ch(end), l.units)) {
            token = sequence + ch(end);
          }
        } else if (InList(c, l.surnames)) {
          if (!ch(p + 1).empty() && !ch(p + 2).empty() && !InList(ch(p + 1), l.stop_characters) &&
              !InList(ch(p + 2), l.stop_characters) &&
              !DictionaryTest(Mid(run, p + 1, 2), letter_of(p + 1))) {
            token = Mid(run, p, 3);
          }
        } else {
          token = c;
        }
      }
      advance = token.empty() ? 1 : static_cast<int64_t>(token.size());
      // An empty token still writes its comma; Merge skips the empty item.
      list += token + u",";
      p += advance;
    }
  }
  return list;
}

// Tokens must come in text order, since the position only moves forward. For "abc上海" and the token
// 上海, the three letters are passed over first, then the token is added with blanks around it.
std::u16string LiteralSegmenter::Merge(std::u16string_view normalised,
                                       std::u16string_view match_list) {
  const BuiltInListTexts& l = lists_;
  const int64_t length = static_cast<int64_t>(normalised.size());
  std::u16string result;
  int64_t pos = 1;
  auto pass_over = [&](int64_t at) {
    std::u16string c = Mid(normalised, at, 1);
    result += InList(c, l.stop_characters) ? u" " : c;
  };
  for (const std::u16string& token : Split(match_list, u',')) {
    while (!token.empty() && pos <= length) {
      if (Mid(normalised, pos, static_cast<int64_t>(token.size())) == token) {
        if (token.size() >= 2) {
          result += u" " + token + u" ";
        } else {
          result += InList(token, l.stop_characters) ? u" " : token;
        }
        pos += static_cast<int64_t>(token.size());
        break;
      }
      pass_over(pos++);
    }
  }
  while (pos <= length) pass_over(pos++);  // the words after the last token are kept
  std::u16string collapsed = SpaceCollapse(result);

  std::u16string pieces;
  for (const std::u16string& w : Split(collapsed, u' ')) {
    // Words of two or three characters stay whole, so "a12" is kept while "ab12" is cut into "ab"
    // and "12".
    if (w.size() == 2 || w.size() == 3) {
      pieces += u" " + w + u" ";
      continue;
    }
    std::u16string acc;
    const int64_t n = static_cast<int64_t>(w.size());
    int64_t i = 1;
    while (i <= n) {
      std::u16string c = Mid(w, i, 1);
      if (InList(c, l.digits) || InList(c, l.letters)) {
        // This has to stay a reference to the member itself, because its address tells below
        // whether the run consists of digits.
        const std::u16string& kind = InList(c, l.digits) ? l.digits : l.letters;
        int64_t end = i;
        while (end <= n && InList(Mid(w, end, 1), kind)) ++end;
        std::u16string item = Mid(w, i, end - i);
        // A unit directly after the digits joins them as one item. At the end of the word Mid adds
        // nothing.
        if (&kind == &l.digits && (end > n || InList(Mid(w, end, 1), l.units))) {
          item += Mid(w, end, 1);
          if (end <= n) ++end;
        }
        acc += u" " + item + u" ";
        i = end;
      } else {
        acc += InList(c, l.stop_characters) ? u" " : c;
        ++i;
      }
    }
    pieces += u" " + acc + u" ";
  }
  return SpaceCollapse(pieces);
}

std::u16string LiteralSegmenter::FinalFilter(std::u16string_view text) {
  std::vector<std::u16string> kept;
  for (const std::u16string& w : Split(text, u' ')) {
    if (w.size() < 2) continue;
    bool chinese = false;
    for (char16_t c : w) chinese = chinese || CharCode(c) < 0;
    if (ByteLength(w) > (chinese ? 8 : 16)) continue;
    // Searches inside the words already kept, so order matters: after 世博会 a later 世博 is dropped,
    // but if 世博 comes first both are kept.
    if (Find(1, Join(kept, u' '), w) != 0) continue;
    // The bars on both sides make only whole entries match; the added one closes the last entry.
    if (Find(1, lists_.stop_words + u"|", u"|" + w + u"|") != 0) continue;
    kept.push_back(w);
  }
  return Join(kept, u' ');
}

std::u16string LiteralSegmenter::Segment(std::u16string_view text) {
  if (text.empty()) return u"";
  std::u16string working = Simplify(CharacterFilter(AsciiLower(text)));
  bool chinese = false;
  for (char16_t c : working) chinese = chinese || CharCode(c) < 0;
  if (chinese) {
    std::u16string projection = working;
    for (char16_t& c : projection) {
      if (CharCode(c) >= 0) c = u' ';
    }
    // Match sees only the Chinese runs, while Merge gets the full text so that letters and digits
    // return to their places.
    working = Merge(working, Match(SpaceCollapse(projection)));
  }
  return std::u16string(Trim(FinalFilter(working)));
}

}  // namespace trovano::arbel::testing

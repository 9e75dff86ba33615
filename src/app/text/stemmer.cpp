/*
 * Wraps the libstemmer object that reduces English words to stems, and works out which stems a
 * half-typed word may have passed. The prefix functions never call the stemmer: they compare what
 * follows a prefix with lists of endings, after dropping a doubled consonant if there is one.
 * StemsTypedPast offers the candidates, and ShowsCommonEnding applies a stricter test to one of
 * them.
 */
#include "app/text/stemmer.h"

#include <libstemmer.h>

#include <algorithm>
#include <array>

#include "shared/error.h"

namespace trovano::host {

void Stemmer::Deleter::operator()(sb_stemmer* stemmer) const {
  sb_stemmer_delete(stemmer);
}

Stemmer::Stemmer() : stemmer_(sb_stemmer_new("english", "UTF_8")) {
  if (!stemmer_) throw Error(ErrorNumber::kInvalidArgument, "no English stemmer in libstemmer");
}

Stemmer::~Stemmer() = default;

std::string Stemmer::Stem(std::string_view word) const {
  // The result points into a buffer of the stemmer object that the next call overwrites, so it is
  // copied out before returning. Its length has to be read after this call, as it belongs to the
  // last word stemmed.
  const sb_symbol* stem =
      sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()),
                      static_cast<int>(word.size()));
  if (stem == nullptr) return std::string(word);  // out of memory: the word stands for itself
  return std::string(reinterpret_cast<const char*>(stem),
                     static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
}

namespace {

// The endings English words take after their stem, as the stemmer takes them off (inflections,
// and the derivations it also reduces: "operation" and "operator" to "oper").
constexpr std::array<std::string_view, 62> kEndings = {
    "s",     "es",      "ed",       "edly",   "ing",   "ings",   "ingly",   "ly",     "er",
    "ers",   "est",     "ion",      "ions",   "ional", "ioning", "ation",   "ations", "ational",
    "ator",  "ators",   "ative",    "atives", "ity",   "ities",  "ize",     "izes",   "ized",
    "izing", "ization", "izations", "ise",    "ised",  "ising",  "isation", "ement",  "ements",
    "ment",  "ments",   "ence",     "ences",  "ency",  "ance",   "ances",   "ancy",   "ent",
    "ant",   "ness",    "able",     "ably",   "ible",  "ibly",   "al",      "ally",   "ic",
    "ical",  "ically",  "ism",      "ist",    "ous",   "ive",    "ful",     "less",
};

// An empty `rest` begins every ending, which is how "formatt" gives "format": once the doubled t
// is dropped, nothing is left.
bool BeginsAnEnding(std::string_view rest) {
  return std::any_of(kEndings.begin(), kEndings.end(),
                     [&](std::string_view ending) { return ending.starts_with(rest); });
}

// `rest` past the stem's last letter doubled before an ending: a consonant doubled before
// -ing, -ed and -er ("formatting", "planned").
std::string_view PastDoubledConsonant(std::string_view stem, std::string_view rest) {
  const bool doubled = !stem.empty() && !rest.empty() && rest[0] == stem.back() &&
                       std::string_view("bdglmnprt").find(rest[0]) != std::string_view::npos;
  return doubled ? rest.substr(1) : rest;
}

}  // namespace

bool ShowsCommonEnding(std::string_view typed, std::string_view stem) {
  if (stem.empty() || !typed.starts_with(stem)) return false;
  std::string_view rest = PastDoubledConsonant(stem, typed.substr(stem.size()));
  // The length is taken after the doubled letter is dropped: "formatti" past "format" leaves only
  // "i" and fails, while "formattin" leaves "in" and passes.
  if (rest.size() < 2) return false;
  constexpr std::array<std::string_view, 3> kCommonEndings = {"ing", "ion", "ation"};
  return std::any_of(kCommonEndings.begin(), kCommonEndings.end(),
                     [&](std::string_view ending) { return ending.starts_with(rest); });
}

std::vector<std::string_view> StemsTypedPast(std::string_view typed, size_t shortest) {
  std::vector<std::string_view> stems;
  // At least one letter is required, so that a `shortest` of 0 never yields an empty stem.
  const size_t shortest_stem = std::max<size_t>(shortest, 1);
  // For an empty `typed` the subtraction wraps to the largest size_t, and the second condition
  // ends the loop before it starts.
  for (size_t length = typed.size() - 1; length >= shortest_stem && length < typed.size();
       --length) {
    std::string_view stem = typed.substr(0, length);
    std::string_view rest = typed.substr(length);
    // Both readings are tried, so "formatti" yields "formatt" (rest "i") and then "format" (rest
    // "ti", read as "i"). The results are candidates, not proven stems, and they are views into
    // `typed`, which must outlive them.
    if (BeginsAnEnding(rest) || BeginsAnEnding(PastDoubledConsonant(stem, rest))) {
      stems.push_back(stem);
    }
  }
  return stems;
}

}  // namespace trovano::host

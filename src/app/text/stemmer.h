#pragma once
// English stemming with the Snowball stemmer (libstemmer): "functions", "functional" and
// "function" share the stem "function", so a visitor's word finds its other forms.
//
// Ownership: one Stemmer owns one libstemmer object. Thread safety: a Stemmer is used by one
// thread at a time (libstemmer keeps its working buffer in the object).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sb_stemmer;

namespace trovano::host {

class Stemmer {
 public:
  Stemmer();  // the English stemmer; Error 5 when libstemmer has none
  ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  // The stem of a lower-case ASCII word.
  std::string Stem(std::string_view word) const;

 private:
  struct Deleter {
    void operator()(sb_stemmer* stemmer) const;
  };
  std::unique_ptr<sb_stemmer, Deleter> stemmer_;
};

// The stems a word still being typed may already have run past: the proper prefixes of the
// lower-case `typed`, longest first, of at least `shortest` letters, after which the rest of
// `typed` begins an ending the stemmer takes off ("formatti": "format", the stem of
// "formatting"; "dimensioni": "dimens" of "dimensioning"; "opera": "oper" of "operation"),
// the stem's last letter doubled before it or not ("formatt"). Such a word begins no indexed
// word, as the index holds stems.
std::vector<std::string_view> StemsTypedPast(std::string_view typed, size_t shortest);

// True when the rest of `typed` after its prefix `stem` (past a doubled last consonant) shows
// two letters or more of "ing", "ion" or "ation", the endings of most of a stem's longer words
// ("conditio", "formattin"), not merely their first letter ("formatti") or another ending's.
bool ShowsCommonEnding(std::string_view typed, std::string_view stem);

}  // namespace trovano::host

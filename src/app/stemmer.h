#pragma once
// English stemming with the Snowball stemmer (libstemmer): "functions", "functional" and
// "function" share the stem "function", so a visitor's word finds its other forms.
//
// Ownership: one Stemmer owns one libstemmer object. Thread safety: a Stemmer is used by one
// thread at a time (libstemmer keeps its working buffer in the object).

#include <memory>
#include <string>
#include <string_view>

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

}  // namespace trovano::host

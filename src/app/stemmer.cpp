/*
 * Reduces English UTF-8 words to their stems through one libstemmer handle, which the constructor
 * creates or throws and the Deleter frees.
 */
#include "app/stemmer.h"

#include <libstemmer.h>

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
  const sb_symbol* stem =
      sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()),
                      static_cast<int>(word.size()));
  if (stem == nullptr) return std::string(word);  // out of memory: the word stands for itself
  // The stem lies in a buffer the handle reuses on the next call, hence the copy. Although Stem is
  // const, threads must not share one Stemmer without a lock.
  return std::string(reinterpret_cast<const char*>(stem),
                     static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
}

}  // namespace trovano::host

/*
 * Supplies the corpus-dependent factors of BM25F: how much a term's rarity weighs, and how each
 * field's length compares with the average.
 */
#include "app/query/ranking.h"

#include <algorithm>
#include <cmath>

namespace trovano::host {

double InverseDocumentFrequency(double pages, double document_frequency) {
  // The added 1 keeps the logarithm above zero even when every page holds the term.
  return std::log(1 + (pages - document_frequency + 0.5) / (document_frequency + 0.5));
}

double DocumentFrequency(const RankingWeights& weights, double own_text_pages, double pages) {
  // With the default share of 0.1, 100 pages of which 20 hold the term in their own text count as
  // 20 + 0.1 * 80 = 28.
  return own_text_pages + weights.outside_text_page * (pages - own_text_pages);
}

LengthNorms PageLengthNorms(const RankingWeights& weights, const CorpusFigures& corpus,
                            const std::array<float, kFieldCount>& lengths) {
  LengthNorms norms;
  for (int f = 0; f < kFieldCount; ++f) {
    double average = corpus.average_length[f];
    double norm = average > 0 ? 1 - weights.b[f] + weights.b[f] * lengths[f] / average : 1.0;
    norms[f] = std::max(norm, 0.05);
  }
  return norms;
}

double FieldScore(const RankingWeights& weights, const CorpusFigures& corpus, double idf,
                  FieldCounts counts, const std::array<float, kFieldCount>& lengths) {
  return FieldScore(weights, idf, counts, PageLengthNorms(weights, corpus, lengths));
}

}  // namespace trovano::host

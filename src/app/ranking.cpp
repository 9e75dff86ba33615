/*
 * Computes BM25 over several weighted fields: the normalised counts are summed first and k1
 * saturates the sum once, so a word repeated across fields has diminishing effect.
 */
#include "app/ranking.h"

#include <cmath>

namespace trovano::host {

double InverseDocumentFrequency(double pages, double document_frequency) {
  // Adding 1 keeps common words above zero: 10 of 10 pages gives log(1 + 0.5/10.5), about 0.047.
  return std::log(1 + (pages - document_frequency + 0.5) / (document_frequency + 0.5));
}

double FieldScore(const RankingWeights& weights, const CorpusFigures& corpus, double idf,
                  FieldCounts counts, const std::array<float, kFieldCount>& lengths) {
  double tf = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    int occurrences = counts.Get(static_cast<Field>(f));
    if (occurrences == 0) continue;
    double average = corpus.average_length[f];
    double norm = average > 0 ? 1 - weights.b[f] + weights.b[f] * lengths[f] / average : 1.0;
    tf += weights.weight[f] * occurrences / std::max(norm, 0.05);
  }
  return idf * tf * (weights.k1 + 1) / (tf + weights.k1);
}

}  // namespace trovano::host

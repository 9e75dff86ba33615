/*
 * Bounds from above the score a page can reach when its group is asked alone: the title
 * multipliers come first, then those of script and language, and the bound holds only while none
 * of them is below 1.
 */
#include "app/query/scorer.h"

namespace trovano::host {

double TitleReach(const RankingWeights& weights, const GroupShare& share) {
  // A negative share only falls further with each multiplier: it is its own bound.
  double reach = share.score;
  if (!share.in_title || reach < 0) return reach;
  reach *= weights.title_holds_all;
  // Scorer::Score never gives exact_title to a title at the cap.
  if (share.page.title_terms < kTitleTermsCap) reach *= weights.exact_title;
  return reach;
}

double Scorer::HighestReach(const GroupShare& share) const {
  double reach = TitleReach(weights_, share);
  if (reach < 0) return reach;
  if (query_.script >= 0) reach *= weights_.same_script;
  if (query_.visitor_language > 0) reach *= weights_.visitor_language;
  return reach;
}

bool Scorer::CanBoundScores() const {
  return weights_.title_holds_all >= 1 && weights_.exact_title >= 1 && weights_.same_script >= 1 &&
         weights_.visitor_language >= 1;
}

}  // namespace trovano::host

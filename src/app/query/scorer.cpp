#include "app/query/scorer.h"

namespace trovano::host {

double Scorer::HighestReach(double share) const {
  if (share < 0) return share;
  share *= weights_.title_holds_all * weights_.exact_title;
  if (query_.script >= 0) share *= weights_.same_script;
  if (query_.visitor_language > 0) share *= weights_.visitor_language;
  return share;
}

bool Scorer::CanBoundScores() const {
  return weights_.title_holds_all >= 1 && weights_.exact_title >= 1 && weights_.same_script >= 1 &&
         weights_.visitor_language >= 1;
}

}  // namespace trovano::host

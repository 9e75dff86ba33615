#pragma once
// A page's score from the sum of its groups' shares: the multipliers of RankingWeights for
// holding every group as a word, a title holding the query or being the query, the query's
// script and the visitor's language. Every road of ranking (each match visited, a long group
// visited best share first) scores a page through the one Scorer, and the early stop bounds
// what a further page can reach through it too.
//
// Threads: a Scorer is an immutable value, made once per query.

#include <cstdint>

#include "app/query/group_postings.h"
#include "app/query/ranking.h"

namespace trovano::host {

// What a page's title holds of the query: every required group (as every group when none is
// optional), every group.
struct TitleHolds {
  bool required_groups = true;
  bool every_group = true;
};

// What the multipliers depend on in the query.
struct ScoredQuery {
  int64_t terms = 0;           // TermLength of the query
  int64_t required_terms = 0;  // TermLength of its required groups
  bool several_required = false;
  bool any_optional = false;
  // The query's HanScript (-1: none) and the visitor's language as PageTraits::language numbers
  // it (0: none given, -1: a language no page has).
  int script = -1;
  int visitor_language = 0;
};

// What a page's share of a group asked alone can reach through its title: times the multiplier
// of a title holding the group, and of a title as long as a query, when the page's title holds
// the group. It depends on the page and the group only, so a group's pages are ordered by it
// once per crawl (GroupPostings::reach_order).
double TitleReach(const RankingWeights& weights, const GroupShare& share);

class Scorer {
 public:
  Scorer(const RankingWeights& weights, const ScoredQuery& query)
      : weights_(weights), query_(query) {}

  // The page's score from its groups' shares, its holding every group as a word, its title,
  // script and language.
  double Score(double shares, const TitleHolds& title, bool every_word,
               const PageTraits& page) const {
    double score = shares;
    if (every_word && query_.several_required) score *= weights_.every_word;
    if (title.required_groups) score *= weights_.title_holds_all;
    if (TitledWithQuery(title, page)) score *= weights_.exact_title;
    if (page.script == query_.script) score *= weights_.same_script;
    if (query_.visitor_language > 0 && page.language == query_.visitor_language) {
      score *= weights_.visitor_language;
    }
    return score;
  }

  // The highest score the page of the share can reach when its group is asked alone: its
  // TitleReach times the multipliers of the query's script and the visitor's language, when the
  // query has them (none of the multipliers below 1: CanBoundScores). The same multiplications
  // in the same order as Score, each of them applied, so the bound holds to the last bit; and
  // it never falls as TitleReach rises.
  double HighestReach(const GroupShare& share) const;
  // True when no multiplier lowers a score, so that HighestReach bounds it.
  bool CanBoundScores() const;

 private:
  // A page is titled with the query when its title holds every group and is as long as the
  // query, or, of a question, holds every required group and is as long as they are ("Styles"
  // for "what is a style").
  bool TitledWithQuery(const TitleHolds& title, const PageTraits& page) const {
    auto as_long = [&](int64_t terms) {
      return terms < kTitleTermsCap && page.title_terms == terms;
    };
    return (title.every_group && as_long(query_.terms)) ||
           (query_.any_optional && title.required_groups && as_long(query_.required_terms));
  }

  const RankingWeights& weights_;
  ScoredQuery query_;
};

}  // namespace trovano::host

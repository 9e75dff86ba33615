#pragma once
// The pages a query may match, besides the term tables' own: whether the word index engine can
// add any (its answer is often a subset of the tables' matches, and then it is left out, saving
// a file read per block), its pages when it can, and the pages holding every group with where
// each lies in every group's pages.
//
// Threads: pure functions; EnginePages makes an engine of its own for each call.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "app/query/query_plan.h"

namespace trovano::host {

// True when the engine's answer may hold a page the term tables do not match (see the .cpp).
// `files_match_tables`: no block waits to be rewritten, so the term tables say which blocks
// hold a word.
bool EngineCanAdd(int mode, const std::vector<const KnownTerm*>& terms, bool any_pinned,
                  bool files_match_tables);

// The engine's pages for the terms, ascending.
PageList EnginePages(const std::filesystem::path& index_dir,
                     const std::vector<const KnownTerm*>& terms, int mode);

// The pages holding every group (two or more) into `pages`, and where each lies in every group's
// pages (by group), the rarest groups intersected first; through the bitmaps of common groups
// (CachedGroup::Bits) when `use_bits`, which gives the same.
std::vector<std::vector<uint32_t>> AllGroupsPlaces(std::span<const ResolvedGroup> groups,
                                                   PageList* pages, bool use_bits);

}  // namespace trovano::host

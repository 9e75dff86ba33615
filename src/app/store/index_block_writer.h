#pragma once
// The index-block writer: rebuilds the word index files of every dirty block from the
// block's terms (the stored ones with the pages indexed since applied) and publishes them;
// the text family holds every term of the block's pages, the title family those of their
// titles and descriptions, and block 0 of the text family the terms of the pinned pages.
//
// Publishing a block: its files are written afresh into index/.staging (by IndexBlockBuilder,
// the same bytes as a write batch in a few large writes), each file is synced to disk,
// renamed into index/ (data file first, so a reader that sees the new statistic file finds its
// data), and once both families of the block are in place the index folder itself is synced.
// Only then are the block's terms stored and its dirty marks cleared, in one transaction. So after
// a crash or a power loss at any point a block's marks are either still set (the next flush writes
// it again) or its published files are whole.
//
// Ownership: borrows the store and the folders for the length of a call; owns nothing after.
// Threads: one writer per data folder at a time (the crawl's folder lock); readers may open
// the published files at any moment and only ever see a whole block.
// Errors: the word index library's trovano::Error; Error 75 when a file or the folder cannot
// be synced; std::filesystem::filesystem_error when a rename fails. On any error the dirty
// marks stay set.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/store/host_store.h"
#include "indexstore/index_word_manage.h"

namespace trovano::host {

// The file operations that make a staged block durable and visible. The real ones call
// fsync(2) and rename(2); tests put a recording or failing implementation in their place.
class PublishOperations {
 public:
  virtual ~PublishOperations() = default;
  // Flushes the file's contents to the disk.
  virtual void SyncFile(const std::filesystem::path& file);
  // Replaces `to` by `from` in one step.
  virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Flushes the folder's entries (the renames and deletions in it) to the disk.
  virtual void SyncDirectory(const std::filesystem::path& directory);
};

// File suffix of a family's statistic ("cws", "iws") or data ("cwd", "iwd") file.
const char* Suffix(int family, bool statistic);

// Posting convention of the word index: pages descending, the first absolute, then the gaps.
// Inverted reverses the codes it is given, so the list is built from the last gap up.
std::u16string DocList(const IndexWordManage& manage, const std::vector<int64_t>& descending);

// Rewrites and publishes every dirty block (see the top of this file); block 0 comes last,
// since it is made from the other blocks' stored terms.
void FlushDirtyBlocks(HostStore& store, const std::filesystem::path& index_dir);
// The same through `operations`, for tests.
void FlushDirtyBlocks(HostStore& store, const std::filesystem::path& index_dir,
                      PublishOperations& operations);

}  // namespace trovano::host

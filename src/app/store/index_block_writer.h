#pragma once
// The index-block writer: rebuilds the word index files of every dirty block from the
// block's terms (the stored ones with the pages indexed since applied) and publishes them;
// the text family holds every term of the block's pages, the title family those of their
// titles and descriptions, and block 0 of the text family the terms of the pinned pages.
//
// Publishing: the files of a flush go into a new generation folder, index/blocks.N, which holds
// a hard link to every file of the current generation that the flush does not rewrite and the
// rewritten files written afresh (by IndexBlockBuilder, the same bytes as a write batch in a few
// large writes). Each new file and the new folder are synced to disk, then the link index/blocks
// is pointed at the new generation in one rename, and the index folder is synced. Only then are
// the blocks' terms stored and their dirty marks cleared, in one transaction. A reader resolves
// index/blocks once per query (PublishedBlocksPath) and reads every block from that generation,
// so it sees the statistic and data files of one flush, never a mix. After a crash or a power
// loss at any point, the link names either the previous generation, whole, with the marks still
// set (the next flush writes the blocks again), or the new one, whole.
//
// The previous generation stays on disk for queries that resolved it just before the switch;
// older ones are deleted, as are generations a stopped flush left unpublished.
//
// Ownership: borrows the store and the folders for the length of a call; owns nothing after.
// Threads: one writer per data folder at a time (the crawl's folder lock); readers may open
// the published files at any moment and only ever see a whole block.
// Errors: the word index library's trovano::Error; Error 75 when a file or the folder cannot
// be synced; std::filesystem::filesystem_error when a link or rename fails. On any error the
// dirty marks stay set and the previous generation stays published.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/store/host_store.h"
#include "indexstore/index_word_manage.h"

namespace trovano::host {

// The file operations that make a generation durable and visible. The real ones call fsync(2),
// link(2), symlink(2) and rename(2); tests put a recording, failing or crash-simulating
// implementation in their place.
class PublishOperations {
 public:
  virtual ~PublishOperations() = default;
  // Flushes the file's contents to the disk.
  virtual void SyncFile(const std::filesystem::path& file);
  // Replaces `to` by `from` in one step.
  virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Gives the file `existing` a second name, `link`.
  virtual void HardLink(const std::filesystem::path& existing, const std::filesystem::path& link);
  // Makes `link` a symbolic link to `target` (a name relative to the link's folder).
  virtual void SymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);
  // Flushes the folder's entries (the renames and deletions in it) to the disk.
  virtual void SyncDirectory(const std::filesystem::path& directory);
};

// File suffix of a family's statistic ("cws", "iws") or data ("cwd", "iwd") file.
const char* Suffix(int family, bool statistic);

// Posting convention of the word index: pages descending, the first absolute, then the gaps.
// Inverted reverses the codes it is given, so the list is built from the last gap up.
std::u16string DocList(const IndexWordManage& manage, const std::vector<int64_t>& descending);

// Rewrites and publishes every dirty block as a new generation (see the top of this file);
// block 0 comes last, since it is made from the other blocks' stored terms.
void FlushDirtyBlocks(HostStore& store, const std::filesystem::path& index_dir);
// The same through `operations`, for tests.
void FlushDirtyBlocks(HostStore& store, const std::filesystem::path& index_dir,
                      PublishOperations& operations);

// Deletes every word index file of the folder, published or not (a migration that drops the
// terms); the next flush writes the blocks again.
void RemoveBlockFiles(const std::filesystem::path& index_dir);

}  // namespace trovano::host

#pragma once
// A consistent copy of a data folder (data_folder.h) that a crawl may be writing, for replicas
// to serve: the tables and the index files as they stood at one moment.
//
// How the moment is caught, without stopping the crawl:
// - the tables are copied through SQLite's backup API in one step, which reads them in one
//   read transaction: the copy is the database as of one commit;
// - the word index files of a block are never written in place: a flush writes them aside and
//   renames them in (index_block_writer.h), then commits the tables that describe them; a writer
//   that publishes a generation at a time writes them into a new folder index/blocks.N and
//   points the link index/blocks at it in one rename. The files are hard-linked (copied, holes
//   kept, where the file systems differ), which pins the published version whatever the crawl
//   renames later; the published generation is taken with its link, no other generation;
// - the index folder is listed (name and inode of every file, the generation the link names
//   and its files) before the tables are copied and again after every file is taken; each file
//   taken must be the inode first listed. Equal listings mean no file or generation was
//   published, replaced or deleted while the tables were read, so the files are those that
//   stood beside the tables at the moment they were read. Otherwise the copy is thrown away and
//   taken again;
// - the page cache and page hash files are appended in place (the text before the slot that
//   points at it, the record before the count that includes it), so they are copied, never
//   linked, slot and count files before the data files: every slot or count copied points at
//   bytes that the later copy of its data file holds. They are copied after the tables, so
//   they hold at least what the copied tables name; what a crawl adds meanwhile belongs to
//   pages the copied tables do not know.
// The copy is written into a hidden folder beside `out` and renamed to `out` once whole and
// synced, so `out` is either absent or a whole data folder. A dictionary/ in the folder is
// copied too; the lock and SQLite's log files are not.
//
// Threads: any thread; the source may be written by one crawl in another process meanwhile.
// Errors: trovano::Error 53 when `data_dir` holds no index, 75 when `out` exists already, a
// file cannot be read or written, or the folder kept changing over every attempt.

#include <cstdint>
#include <filesystem>
#include <functional>

namespace trovano::host {

struct SnapshotStats {
  int64_t linked_files = 0;  // index files hard-linked
  int64_t copied_files = 0;  // files copied (the database not counted)
  int64_t linked_bytes = 0;
  int64_t copied_bytes = 0;  // the database included
  int attempts = 0;          // 1 unless the folder changed while it was read
};

// What a test runs between the steps of an attempt, to change the source at the worst moment.
struct SnapshotHooks {
  std::function<void(int attempt)> after_tables;  // after the tables are copied
};

SnapshotStats SnapshotDataFolder(const std::filesystem::path& data_dir,
                                 const std::filesystem::path& out, const SnapshotHooks& hooks = {});

}  // namespace trovano::host

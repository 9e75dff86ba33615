#pragma once
// IndexWebManage: the page hash table (which pages each site has recorded, by URL hash code)
// and the page cache (the stored text of each page, in numbered blocks).
//
// Files, all in the directory given to Config:
//   hash_0.hts            one 128-byte counter slot per site (WebID, RecordCount)
//   hash_<WebID>.htd      one 128-byte slot per record (RecordID, PageID, URLLength, hash code)
//   cache_<block>.cps     one 128-byte slot per page (PageID, DataLength, Start, Finish)
//   cache_<block>.cpd     the pages' texts in code page 936, appended one after another
// Every method opens what it needs and closes it before returning, also when it fails.
//
// Thread safety: an object is used by one thread at a time; there are no locks, so the callers
// keep to one writer per index directory (hash table) and per cache block.
//
// Failures throw trovano::Error with the automation error number; "" and 0 mean "absent".
// Identifiers used as record numbers (WebID, RecordID, PageID) run from 1 to 16,777,215; any
// other value fails with Error 63 before a file is changed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/file_descriptor.h"

namespace trovano {

class __attribute__((visibility("default"))) IndexWebManage {
 public:
  IndexWebManage();

  // Do nothing; public so the automation layer can call them.
  void Class_Initialize();
  void Class_Terminate();

  // Binds the index directory, used unchanged as the directory of every file name.
  void Config(std::u16string_view index_path);

  std::u16string Base10To62(int32_t number) const;
  int32_t Base62To10(std::u16string_view code) const;
  std::u16string URLHashCode(std::u16string_view url) const;

  // RecordCount of the site; 0 when hash_0.hts is missing or the site has no slot.
  int32_t HashRecordTotal(int32_t web_id) const;
  // Appends one record (page, URL length, URL hash code) to the site's hash file and counts it.
  // Creates missing files. The URL hash code is computed (Error 6 on overflow) and WebID and
  // the next RecordID are checked before anything is written.
  void HashRecordWrite(int32_t web_id, int32_t page_id, std::u16string_view url);
  // "PageID URLLength HashCode" of the record, or "" when it does not exist.
  std::u16string HashRecordRead(int32_t web_id, int32_t record_id) const;
  // Drops every hash record of the site: its counter slot in hash_0.hts becomes all zeros
  // (counting nothing, as a site never written) and hash_<WebID>.htd is deleted. The other
  // sites' slots and files are left as they are; a missing file or a slot past the end of
  // hash_0.hts already counts nothing and is not created. A bad WebID fails with Error 63
  // before a file is changed; a hash file that cannot be deleted, with Error 75. Stopped
  // between the two steps, the site counts no record and its next write starts again at
  // record 1; called again, it finishes.
  void HashRecordsClear(int32_t web_id);

  // Stores `data` as the text of `page_id` in cache block `index_block_number`: appends its
  // code page 936 bytes to cache_<block>.cpd and writes the page's slot in cache_<block>.cps.
  // An empty text is stored with length 0. A text that would take the data file to 2^31 bytes
  // is silently not stored.
  void DataCacheBlockWrite(int32_t page_id, std::u16string_view data, int32_t index_block_number);
  // The stored text of the page, or "" when it is absent (missing files, never stored, empty
  // text, or a record whose range runs past the end of the data file).
  std::u16string DataCacheBlockRead(int32_t page_id, int32_t index_block_number) const;

  // Deletes "<file_type>_<file_number>.<file_suffix>" from the index directory if it exists.
  // A part holding "/", "\", NUL or ".." -> Error 5.
  void IndexFileDelete(std::u16string_view file_type, int32_t file_number,
                       std::u16string_view file_suffix);

 private:
  std::u16string index_path_;
};

// IndexWebWriter: writes hash records and page texts as IndexWebManage::HashRecordWrite and
// DataCacheBlockWrite do, byte for byte and with the same errors for the same arguments, but
// keeps the files open between calls, with their lengths and the sites' counter slots in
// memory, so that a crawl storing many pages pays two writes a page for each instead of
// opening, measuring, reading and closing two files. At most kMaxOpenFiles cache blocks and as
// many sites' hash files are open at once.
//
// The writer must be the only one writing these files while it lives (a crawl holds the data
// folder's lock): what another writer adds meanwhile is not seen, and would be overwritten.
// A write that fails leaves the files as the per-call writers leave them, and what the writer
// keeps in memory of a failed write's files is read again at the next call.
//
// Thread safety: an object is used by one thread at a time.
class __attribute__((visibility("default"))) IndexWebWriter {
 public:
  static constexpr size_t kMaxOpenFiles = 64;

  explicit IndexWebWriter(std::u16string_view index_path);
  ~IndexWebWriter();
  IndexWebWriter(const IndexWebWriter&) = delete;
  IndexWebWriter& operator=(const IndexWebWriter&) = delete;

  // What IndexWebManage::HashRecordWrite(web_id, page_id, url) does.
  void HashRecordWrite(int32_t web_id, int32_t page_id, std::u16string_view url);
  // What IndexWebManage::DataCacheBlockWrite(page_id, data, index_block_number) does.
  void DataCacheBlockWrite(int32_t page_id, std::u16string_view data, int32_t index_block_number);

 private:
  struct Files;
  std::u16string index_path_;
  std::unique_ptr<Files> files_;
};

// DataCacheReader: reads page texts from the page cache as IndexWebManage::DataCacheBlockRead
// does, with the same text and the same errors for the same files, but keeps each block's two
// files open and mapped into memory between calls (record_file::MappedFile), so that a reader
// of many texts (a searcher's snippets) pays no open, close or read call per page. At most
// kMaxOpenBlocks blocks are open at once.
//
// Texts appended and slots rewritten after a file was opened are read as they are now. A file
// deleted or replaced after it was opened goes on being read as it was: a caller whose index
// may be rebuilt makes a new reader when it learns of it (a searcher, when its tables change).
//
// Thread safety: an object is used by one thread at a time.
class __attribute__((visibility("default"))) DataCacheReader {
 public:
  static constexpr size_t kMaxOpenBlocks = 64;

  explicit DataCacheReader(std::u16string_view index_path);
  ~DataCacheReader();
  DataCacheReader(const DataCacheReader&) = delete;
  DataCacheReader& operator=(const DataCacheReader&) = delete;

  // What DataCacheBlockRead(page_id, index_block_number) gives.
  std::u16string Read(int32_t page_id, int32_t index_block_number);

 private:
  struct OpenBlock;
  std::u16string index_path_;
  std::unordered_map<int32_t, std::unique_ptr<OpenBlock>> blocks_;
};

}  // namespace trovano

#pragma once
// IndexWordManage: writes the word index (one statistic file of 128-byte slots and one data
// file of posting texts per index block and family) and reads it back.
//
// A write batch: Config; StatisticFileOpen and DataFileOpen of one block; IndexBlockWrite per
// word; StatisticFileClose and DataFileClose. The two write slots are process-wide, not owned
// by the object: a batch opened through one object is written and closed through any other,
// and destroying an object closes nothing. One write batch at a time per process.
//
// Thread safety: an object is used by one thread at a time; the write slots are shared without
// locks. The readers open and close their own file on every call.
//
// Failures throw trovano::Error with the automation error number; "" means "absent".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trovano {

class __attribute__((visibility("default"))) IndexWordManage {
 public:
  IndexWordManage();

  // Do nothing; public so the automation layer can call them.
  void Class_Initialize();
  void Class_Terminate();

  // Binds the index directory, used unchanged as the directory of every file name.
  void Config(std::u16string_view index_path);

  std::u16string Base10To62(int32_t number) const;
  int32_t Base62To10(std::u16string_view code) const;

  // The posting text of a comma-terminated list of base-62 codes: the codes in reverse order,
  // each as decimal text followed by ",". The element after the last comma is dropped.
  // Empty list -> Error 5; a code above 2,147,483,647 -> Error 6; a character outside the
  // base-62 alphabet -> Error 5.
  std::u16string Inverted(std::u16string_view list) const;

  // Open the block's statistic (".cws"/".iws") or data (".cwd"/".iwd") file into its write
  // slot, creating it when missing. An occupied slot -> Error 55, its file stays open.
  void StatisticFileOpen(int32_t read_mode, int32_t index_block_number);
  void DataFileOpen(int32_t read_mode, int32_t index_block_number);
  // Close the slot's file; an empty slot is no error.
  void StatisticFileClose();
  void DataFileClose();

  // Appends Inverted(doc_list) to the data slot's file and writes the word's record into slot
  // `word_id` of the statistic slot's file. `read_mode` and `index_block_number` select
  // nothing: the write goes to the files the slots hold. Every check comes before the first
  // byte is written: Inverted's errors; an empty data or statistic slot -> Error 52; `word_id`
  // outside 1 .. 16,777,215 -> Error 63. A write that would take a file to 2^31 bytes stops
  // silently.
  void IndexBlockWrite(int32_t word_id, std::u16string_view doc_list, int32_t total,
                       int32_t high_id, int32_t low_id, int32_t read_mode,
                       int32_t index_block_number);

  // "Total HighID LowID DataLength StartPosition FinishPosition" of the word, or "".
  std::u16string StatisticBlockRead(int32_t word_id, int32_t read_mode,
                                    int32_t index_block_number) const;
  // The posting text at the given range, or "" (missing file, range past the end).
  std::u16string DataBlockRead(int32_t read_mode, int32_t index_block_number, int32_t data_length,
                               int32_t start_position, int32_t finish_position) const;

  // Deletes "<index_block_number>.<file_suffix>" from the index directory if it exists.
  // A suffix holding "/", "\", NUL or ".." -> Error 5; a file held in a write slot -> Error 55.
  void IndexFileDelete(int32_t index_block_number, std::u16string_view file_suffix);

 private:
  std::u16string index_path_;
};

// IndexBlockBuilder: writes the statistic and data files of one block and family as a write
// batch of IndexBlockWrite calls writes them, byte for byte, but through buffers that reach
// the files in large writes: a few writes a file instead of two a word. For a writer that fills
// a block's files afresh and reads them only once it is done (a block writer's staging files).
//
// The files are opened (created when missing) by the constructor, as StatisticFileOpen and
// DataFileOpen open them, without taking the process's write slots. IndexBlockWrite checks its
// arguments as IndexBlockWrite does, before anything is buffered. A write that fails (Error 75)
// may surface at a later call or at Finish, and leaves the files' contents unspecified: the
// caller discards them. What is buffered when the object is destroyed without Finish is lost.
//
// Thread safety: an object is used by one thread at a time.
class __attribute__((visibility("default"))) IndexBlockBuilder {
 public:
  IndexBlockBuilder(std::u16string_view index_path, int32_t read_mode, int32_t index_block_number);
  ~IndexBlockBuilder();
  IndexBlockBuilder(const IndexBlockBuilder&) = delete;
  IndexBlockBuilder& operator=(const IndexBlockBuilder&) = delete;

  // What IndexWordManage::IndexBlockWrite(word_id, doc_list, total, high_id, low_id, ...)
  // appends. False, with nothing written, when the word would take the data file to 2 GiB,
  // the largest offset its records can name.
  bool IndexBlockWrite(int32_t word_id, std::u16string_view doc_list, int32_t total,
                       int32_t high_id, int32_t low_id);
  // Writes everything still buffered to the files.
  void Finish();

 private:
  struct Files;
  std::unique_ptr<Files> files_;
};

}  // namespace trovano

#pragma once
// Config's loading order, shared by both segmenter classes. Internal to libArbel.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "segmentation/pipeline.h"

namespace trovano::arbel {

// Each loader gets the slot index and the file's path and returns the new content of the slot,
// or null to keep what the slot holds.
using LetterLoader = std::function<std::shared_ptr<const DictionaryText>(
    size_t letter_index, const std::u16string& path)>;
using TableLoader = std::function<std::shared_ptr<const std::u16string>(
    size_t table_slot, const std::u16string& path)>;

// Stores the path, creates the letter-dictionary array if it does not exist, loads letter
// indices 0 to 22, then creates the character-table array and loads slots 1 and 2. An error
// of a loader ends the call; what was loaded before it stays.
void ConfigureState(SegmenterState& state, std::u16string_view system_path,
                    const LetterLoader& load_letter, const TableLoader& load_table);

// Loaders that read the files themselves.
std::shared_ptr<const DictionaryText> LoadLetterFile(size_t letter_index,
                                                     const std::u16string& path);
std::shared_ptr<const std::u16string> LoadTableFile(size_t table_slot, const std::u16string& path);

}  // namespace trovano::arbel

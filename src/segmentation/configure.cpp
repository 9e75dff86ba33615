/*
 * Fills a segmenter state from a dictionary folder. ConfigureState asks one loader for each letter
 * slot and then another for the two character tables, and a null answer leaves the slot as it was,
 * so a repeated call can replace content but not clear it. LoadLetterFile and LoadTableFile are
 * loaders that go to disk.
 */
#include "segmentation/configure.h"

#include "segmentation/dictionary_files.h"
#include "segmentation/dictionary_image.h"
#include "shared/text.h"

namespace trovano::arbel {

void ConfigureState(SegmenterState& state, std::u16string_view system_path,
                    const LetterLoader& load_letter, const TableLoader& load_table) {
  state.system_path = std::u16string(system_path);
  // Created only when missing: a fresh array here would drop the dictionaries that a null from the
  // loader is meant to keep.
  if (!state.letter_dictionaries) state.letter_dictionaries.emplace();
  for (size_t i = 0; i < kLetterOrder.size(); ++i) {
    auto loaded = load_letter(i, DictionaryFilePath(system_path, WordListFileName(i)));
    if (loaded) (*state.letter_dictionaries)[i] = std::move(loaded);
  }
  if (!state.character_tables) state.character_tables.emplace();
  const std::pair<size_t, std::u16string_view> tables[] = {
      {kSimplifiedSlot, kSimplifiedTableFile}, {kTraditionalSlot, kTraditionalTableFile}};
  // The derived forms follow the tables once they are all loaded, and also when a loader
  // fails halfway, so they always match what the state holds.
  try {
    for (const auto& [slot, name] : tables) {
      auto loaded = load_table(slot, DictionaryFilePath(system_path, name));
      if (loaded) (*state.character_tables)[slot] = std::move(loaded);
    }
  } catch (...) {
    state.RefreshSimplifiedForms();
    throw;
  }
  state.RefreshSimplifiedForms();
}

std::shared_ptr<const DictionaryText> LoadLetterFile(size_t, const std::u16string& path) {
  // A matching image spares the decoding and hashing below; null just means taking the slower
  // route. There, a missing or empty file gives null as well, while an unreadable one throws.
  if (auto prebuilt = MapDictionaryImage(path)) return prebuilt;
  std::optional<std::string> bytes = ReadDictionaryBytes(path);
  if (!bytes) return nullptr;
  return std::make_shared<const DictionaryText>(FromCodePage(*bytes));
}

std::shared_ptr<const std::u16string> LoadTableFile(size_t, const std::u16string& path) {
  auto text = ReadDictionaryFile(path);
  return text ? std::make_shared<const std::u16string>(std::move(*text)) : nullptr;
}

}  // namespace trovano::arbel

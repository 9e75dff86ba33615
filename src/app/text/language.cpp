/*
 * Reduces language tags declared by pages or sent in Accept-Language to a few comparable forms,
 * and picks the interface language and display names from them. NormalizeLanguageTag keeps the
 * subtags and settles their case, while CanonicalLanguage keeps the primary language alone, except
 * that Chinese becomes zh-CN or zh-TW. PageLanguage and PreferredLanguage build on
 * CanonicalLanguage, whose results UiLanguageOf and LanguageName match exactly. A tag that does
 * not parse gives an empty string, not an error.
 */
#include "app/text/language.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "app/base/text_util.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

constexpr size_t kLongestTag = 35;

bool IsLetter(char c) {
  return IsAsciiLetter(static_cast<unsigned char>(c));
}

// The subtags of a language tag ("-" or "_" between them), or none when one is empty or holds
// anything but ASCII letters and digits.
std::optional<std::vector<std::string_view>> Subtags(std::string_view tag) {
  // The views point into the characters of the tag, so the caller's string must outlive them.
  std::vector<std::string_view> subtags;
  while (true) {
    size_t end = tag.find_first_of("-_");
    std::string_view part = tag.substr(0, end);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) {
          return IsAsciiAlnum(static_cast<unsigned char>(c));
        })) {
      return std::nullopt;
    }
    subtags.push_back(part);
    if (end == std::string_view::npos) return subtags;
    // After a trailing separator the rest is empty and the next pass rejects it, so "en-" gives
    // none.
    tag.remove_prefix(end + 1);
  }
}

// One subtag in its usual case; `first` is the language itself, `private_use` is true after a
// singleton ("x-..."), where everything stays lower-case.
std::string SubtagCase(std::string_view part, bool first, bool private_use) {
  std::string subtag = AsciiLower(part);
  bool letters = std::all_of(subtag.begin(), subtag.end(), IsLetter);
  // By length, "zh-hant-tw" becomes "zh-Hant-TW"; a subtag with a digit stays lower-case, and the
  // letter check is what makes the case arithmetic below valid.
  if (first || private_use || !letters) return subtag;
  if (subtag.size() == 2) {
    for (char& c : subtag) c = static_cast<char>(c - 'a' + 'A');
  } else if (subtag.size() == 4) {
    subtag[0] = static_cast<char>(subtag[0] - 'a' + 'A');
  }
  return subtag;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The q value of an Accept-Language entry's parameters (1 when it has none, -1 when malformed).
double Quality(std::string_view parameters) {
  parameters = TrimBlanks(parameters);
  if (parameters.empty()) return 1;
  if (!parameters.starts_with("q=")) return -1;
  parameters.remove_prefix(2);
  double q = -1;
  auto [end, error] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), q);
  // The number must fill the whole parameter: "q=0.5x" is malformed, not 0.5.
  if (error != std::errc() || end != parameters.data() + parameters.size()) return -1;
  return q;
}

}  // namespace

std::string NormalizeLanguageTag(std::u16string_view raw) {
  std::u16string collapsed = Collapse(raw);
  if (collapsed.empty() || collapsed.size() > kLongestTag) return {};
  const std::string text = ToUtf8(collapsed);
  std::optional<std::vector<std::string_view>> subtags = Subtags(text);
  if (!subtags) return {};
  std::string tag;
  bool private_use = false;
  for (size_t i = 0; i < subtags->size(); ++i) {
    std::string_view part = (*subtags)[i];
    bool first = i == 0;
    // The first subtag must be letters only, so "12-en" is refused; later ones may hold digits.
    if (part.size() > 8 || (first && !std::all_of(part.begin(), part.end(), IsLetter))) {
      return {};
    }
    if (!first) tag.push_back('-');
    tag += SubtagCase(part, first, private_use);
    // Updated after the subtag is written, so it affects the following ones: "en-x-US" gives
    // "en-x-us".
    private_use = private_use || (!first && part.size() == 1);
  }
  return tag;
}

std::string CanonicalLanguage(std::string_view tag, int script) {
  tag = TrimBlanks(tag);
  if (tag.empty() || tag.size() > kLongestTag) return "";
  std::string lower = AsciiLower(tag);
  // The subtags are views into this lower-cased copy, which is why the primary language is
  // returned as a new string.
  std::optional<std::vector<std::string_view>> parts = Subtags(lower);
  if (!parts) return "";
  const std::vector<std::string_view>& subtags = *parts;
  std::string_view primary = subtags.front();
  if (primary.size() < 2 || primary.size() > 8 ||
      !std::all_of(primary.begin(), primary.end(), IsLetter)) {
    return "";
  }
  if (primary != "zh") return std::string(primary);
  // The first subtag that decides wins, from left to right: "zh-Hans-HK" is zh-CN although "hk"
  // alone would give zh-TW.
  for (size_t i = 1; i < subtags.size(); ++i) {
    std::string_view s = subtags[i];
    if (s == "hant" || s == "tw" || s == "hk" || s == "mo") return "zh-TW";
    if (s == "hans" || s == "cn" || s == "sg") return "zh-CN";
  }
  // No subtag decided, as for plain "zh", so the script of the text does; a script other than 2
  // falls to zh-CN.
  return script == 2 ? "zh-TW" : "zh-CN";
}

// A usable declaration wins over the script, which then only settles an undecided "zh". The script
// numbers match the values of HanScript in han_lexicon.h.
std::string PageLanguage(std::string_view declared, int script) {
  std::string language = CanonicalLanguage(declared, script);
  if (!language.empty()) return language;
  switch (script) {
    case 1:
      return "zh-CN";
    case 2:
      return "zh-TW";
    case 3:
      return "en";
    default:
      return "";
  }
}

std::string PreferredLanguage(std::string_view accept_language) {
  std::string best;
  double best_q = 0;
  while (!accept_language.empty()) {
    size_t comma = accept_language.find(',');
    std::string_view entry = accept_language.substr(0, comma);
    // The entry is removed before the checks below, so each continue still moves on through the
    // header.
    accept_language.remove_prefix(comma == std::string_view::npos ? accept_language.size()
                                                                  : comma + 1);
    size_t semicolon = entry.find(';');
    std::string_view range = TrimBlanks(entry.substr(0, semicolon));
    double q = semicolon == std::string_view::npos ? 1 : Quality(entry.substr(semicolon + 1));
    // Starting from 0, the strict comparison drops entries with q=0 and malformed ones (-1), and
    // keeps the earlier of two equal ones. For "en;q=0.8, zh-TW;q=0.9, fr" the best goes from en
    // to zh-TW to fr, whose missing q counts as 1.
    if (range == "*" || q <= best_q || q > 1) continue;
    std::string canonical = CanonicalLanguage(range);
    if (canonical.empty()) continue;
    best = canonical;
    best_q = q;
  }
  return best;
}

// Expects the exact spelling CanonicalLanguage returns; an empty or other language gets the
// English interface.
UiLanguage UiLanguageOf(std::string_view canonical) {
  if (canonical == "zh-TW") return UiLanguage::kTraditional;
  if (canonical == "zh-CN") return UiLanguage::kSimplified;
  return UiLanguage::kEnglish;
}

const char* UiLanguageTag(UiLanguage language) {
  switch (language) {
    case UiLanguage::kSimplified:
      return "zh-CN";
    case UiLanguage::kTraditional:
      return "zh-TW";
    default:
      return "en";
  }
}

std::string LanguageName(std::string_view canonical, UiLanguage ui) {
  struct Name {
    const char* tag;
    const char* names[3];  // English, simplified, traditional interface
  };
  static constexpr Name kNames[] = {
      {"zh-CN", {"Chinese (simplified)", "中文（简体）", "中文（簡體）"}},
      {"zh-TW", {"Chinese (traditional)", "中文（繁体）", "中文（繁體）"}},
      {"en", {"English", "英文", "英文"}},
  };
  for (const Name& name : kNames) {
    // The value of the UiLanguage is the index, so the order of the names must follow that enum.
    if (canonical == name.tag) return name.names[static_cast<int>(ui)];
  }
  // A language without an entry, such as "fr", is shown as its bare tag.
  return std::string(canonical);
}

}  // namespace trovano::host

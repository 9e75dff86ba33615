#pragma once
// Languages of pages and visitors: the canonical tag a page is filtered and boosted by, the
// visitor's preferred language from an Accept-Language header, and the interface language of
// the search page and the widget.
//
// Canonical tags: Chinese is "zh-CN" (simplified: Hans, CN, SG and plain zh) or "zh-TW"
// (traditional: Hant, TW, HK, MO); every other language is its primary subtag, lower-cased
// ("en-US" and "en-GB" are "en"). A page without a declared language takes the one its text's
// script says: simplified -> zh-CN, traditional -> zh-TW, no Chinese -> en; undecided -> "".
//
// Thread safety: pure functions.

#include <string>
#include <string_view>

namespace trovano::host {

// A language tag in its usual case, as a page declares it: the language lower-case, a
// four-letter script in title case, a two-letter region upper-case, anything else lower-case
// ("ZH-hant-tw" -> "zh-Hant-TW"; "_" is read as "-"; blanks around it are dropped). "" unless
// every subtag is 1 to 8 ASCII letters or digits, the first of letters only, and the whole at
// most 35 characters.
std::string NormalizeLanguageTag(std::u16string_view tag);

// The canonical tag of a language tag, or "" when `tag` is not one (letters, digits and "-"
// only, a primary subtag of 2 to 8 letters). A plain "zh" takes its form from `script`
// (HanScript: 2 traditional, anything else simplified).
std::string CanonicalLanguage(std::string_view tag, int script = 0);

// A page's language: its declared language when that is a language tag, else the one its
// script (HanScript) gives.
std::string PageLanguage(std::string_view declared, int script);

// The visitor's first language by an Accept-Language header (the highest q, the earliest on a
// tie; "*" and q=0 entries skipped), canonical; "" when the header names none.
std::string PreferredLanguage(std::string_view accept_language);

// The interface's languages: English, simplified and traditional Chinese.
enum class UiLanguage { kEnglish = 0, kSimplified = 1, kTraditional = 2 };

// The interface language for a canonical tag: zh-TW traditional, zh-CN simplified, else English.
UiLanguage UiLanguageOf(std::string_view canonical);

// The HTML lang attribute of an interface language ("en", "zh-CN", "zh-TW").
const char* UiLanguageTag(UiLanguage language);

// A canonical language's name for a visitor reading `ui` ("中文（繁體）", "English", or the tag
// itself for a language the interface has no name for).
std::string LanguageName(std::string_view canonical, UiLanguage ui);

}  // namespace trovano::host

/*
 * Holds the fixed wording of the search interface as one constant table per interface language and
 * hands it out in two forms. TextFor returns a table to C++ code, and InterfaceTextJson builds its
 * JSON from the same tables, so the two cannot drift apart. Patterns in a table go through Fill,
 * which puts run-time values into their named slots.
 */
#include "app/serve/interface_text.h"

namespace trovano::host {
namespace {

// Strings meet the fields of InterfaceText by position alone: two swapped strings still compile,
// and one left out shifts all later words and leaves the last field null. Change the three tables
// together and keep the slot names, which Fill looks up by name.
constexpr InterfaceText kEnglish = {
    "Trovano site search",
    "Search this site",
    "Search",
    "all words",
    "any word",
    "{first}–{last} of {total}",
    "{ms} ms",
    "words:",
    "not in the index:",
    "‹ Previous",
    "Next ›",
    "Page {page} is past the end of the results, which end at page {pages}.",
    "Go to the last page",
    "Language",
    "All languages",
    "No result",
    "Search is unavailable",
    "pinned",
    "All {total} results",
    "Search results",
    "Did you mean:",
    "Try:",
};

constexpr InterfaceText kSimplified = {
    "站内搜索",
    "搜索本站",
    "搜索",
    "全部词",
    "任一词",
    "第 {first}–{last} 条，共 {total} 条",
    "{ms} 毫秒",
    "词：",
    "索引中没有：",
    "‹ 上一页",
    "下一页 ›",
    "第 {page} 页超出了结果范围：结果到第 {pages} 页为止。",
    "前往最后一页",
    "语言",
    "全部语言",
    "没有结果",
    "搜索暂时无法使用",
    "置顶",
    "全部 {total} 条结果",
    "搜索结果",
    "您是不是要找：",
    "试试：",
};

constexpr InterfaceText kTraditional = {
    "站內搜尋",
    "搜尋本站",
    "搜尋",
    "全部詞",
    "任一詞",
    "第 {first}–{last} 筆，共 {total} 筆",
    "{ms} 毫秒",
    "詞：",
    "索引中沒有：",
    "‹ 上一頁",
    "下一頁 ›",
    "第 {page} 頁超出了結果範圍：結果到第 {pages} 頁為止。",
    "前往最後一頁",
    "語言",
    "全部語言",
    "沒有結果",
    "搜尋暫時無法使用",
    "置頂",
    "全部 {total} 筆結果",
    "搜尋結果",
    "您是不是要找：",
    "試試：",
};

// A new field of InterfaceText reaches the JSON only once it has an entry here.
nlohmann::json TableJson(const InterfaceText& t) {
  return {{"heading", t.heading},
          {"placeholder", t.placeholder},
          {"button", t.button},
          {"all_words", t.all_words},
          {"any_word", t.any_word},
          {"range", t.range},
          {"milliseconds", t.milliseconds},
          {"words", t.words},
          {"not_indexed", t.not_indexed},
          {"previous", t.previous},
          {"next", t.next},
          {"past_end", t.past_end},
          {"last_page", t.last_page},
          {"language", t.language},
          {"all_languages", t.all_languages},
          {"no_results", t.no_results},
          {"unavailable", t.unavailable},
          {"pinned", t.pinned},
          {"all_results", t.all_results},
          {"results", t.results},
          {"did_you_mean", t.did_you_mean},
          {"examples", t.examples}};
}

}  // namespace

const InterfaceText& TextFor(UiLanguage language) {
  switch (language) {
    case UiLanguage::kSimplified:
      return kSimplified;
    case UiLanguage::kTraditional:
      return kTraditional;
    default:
      return kEnglish;
  }
}

std::string Fill(std::string_view pattern,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  while (!pattern.empty()) {
    size_t open = pattern.find('{');
    size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    // No complete slot is left: the rest, a lone '{' included, is copied as it stands after the
    // loop.
    if (close == std::string_view::npos) break;
    out.append(pattern.substr(0, open));
    std::string_view name = pattern.substr(open + 1, close - open - 1);
    const std::string* value = nullptr;
    for (const auto& [key, text] : values) {
      if (key == name) value = &text;
    }
    // With first=11 and last=20, "{first}–{last}" becomes "11–20", while a slot without a value
    // keeps its braces. An inserted value is not scanned again, so braces inside it stay plain
    // text.
    out.append(value != nullptr ? std::string_view(*value)
                                : pattern.substr(open, close - open + 1));
    pattern.remove_prefix(close + 1);
  }
  out.append(pattern);
  return out;
}

nlohmann::json InterfaceTextJson() {
  nlohmann::json tables;
  for (UiLanguage ui : {UiLanguage::kEnglish, UiLanguage::kSimplified, UiLanguage::kTraditional}) {
    nlohmann::json table = TableJson(TextFor(ui));
    // Each table names all three languages in its own interface language.
    for (const char* tag : {"zh-CN", "zh-TW", "en"})
      table["language_names"][tag] = LanguageName(tag, ui);
    tables[UiLanguageTag(ui)] = table;
  }
  return tables;
}

}  // namespace trovano::host

/*
 * Builds the JSON tree of a search answer and writes it out as text, with each hit's snippet given
 * as plain text, as HTML and as separate parts. AnswerJson copies strings into the tree unchecked;
 * bytes that are not UTF-8 are replaced only when JsonText writes the tree. Calling dump with its
 * default settings instead would throw on such bytes.
 */
#include "app/query/answer_json.h"

#include "app/base/text_util.h"

namespace trovano::host {

// Each part is escaped before the mark tags go around it; escaping the joined string would destroy
// the tags as well.
std::string SnippetHtml(const std::vector<SnippetPart>& parts) {
  std::string html;
  for (const SnippetPart& part : parts) {
    if (part.highlighted) {
      html += "<mark>" + HtmlEscape(part.text) + "</mark>";
    } else {
      html += HtmlEscape(part.text);
    }
  }
  return html;
}

// Nothing is escaped here, so a caller that puts this text into HTML must escape it first.
std::string SnippetText(const std::vector<SnippetPart>& parts) {
  std::string text;
  for (const SnippetPart& part : parts) text += part.text;
  return text;
}

std::string JsonText(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json AnswerJson(const SearchAnswer& answer) {
  // Made an array explicitly: a default json value is null, and a search without hits would then
  // give null instead of an empty list.
  nlohmann::json results = nlohmann::json::array();
  for (const SearchHit& hit : answer.hits) {
    nlohmann::json parts = nlohmann::json::array();
    for (const SnippetPart& part : hit.snippet) {
      parts.push_back({{"text", part.text}, {"mark", part.highlighted}});
    }
    results.push_back({{"url", hit.url},
                       {"title", hit.title},
                       {"snippet", SnippetText(hit.snippet)},
                       {"snippet_html", SnippetHtml(hit.snippet)},
                       {"snippet_parts", parts},
                       {"language", hit.language},
                       {"score", hit.score},
                       {"pinned", hit.pinned},
                       {"page_id", hit.page_id}});
  }
  nlohmann::json languages = nlohmann::json::array();
  for (const LanguageCount& count : answer.languages) {
    languages.push_back({{"language", count.language}, {"pages", count.pages}});
  }
  // A braced list whose items are all pairs starting with a string becomes an object. Its keys are
  // kept sorted, so the output does not follow the order written here.
  return {{"query", answer.query},
          {"words", answer.words},
          {"unknown_words", answer.unknown_words},
          {"searched", answer.searched},
          {"read",
           {{"phrases", answer.phrases},
            {"excluded", answer.excluded},
            {"alternatives", answer.alternatives}}},
          {"query_cut", answer.query_cut},
          {"total", answer.total},
          {"page", answer.page},
          {"pages", answer.pages},
          {"first", answer.first},
          {"last", answer.last},
          {"past_end", answer.past_end},
          {"language", answer.language},
          {"languages", languages},
          {"seconds", answer.seconds},
          {"match_seconds", answer.match_seconds},
          {"message", answer.message},
          {"suggestion", answer.suggestion},
          {"results", results}};
}

}  // namespace trovano::host

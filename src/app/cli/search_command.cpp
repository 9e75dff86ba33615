/*
 * Runs one query from the command line and prints its answer. The callback checks the arguments,
 * fills a SearchRequest, opens a SearchService over the data folder and sends the result to
 * PrintAnswer or to the JSON writer. Everything happens inside the parser's callback, and an
 * exception from any step ends in Fail.
 */
#include "app/cli/search_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/base/text_util.h"
#include "app/cli/command_support.h"
#include "app/query/answer_json.h"
#include "app/query/search_service.h"
#include "app/text/language.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

// Prints the answer for a reader; results are numbered across pages of `per_page` results.
void PrintAnswer(const SearchAnswer& answer, int64_t per_page) {
  printf("%lld pages for \"%s\" (%.1f ms)", static_cast<long long>(answer.total),
         answer.query.c_str(), answer.seconds * 1000);
  if (!answer.words.empty()) {
    printf(", words:");
    for (const auto& w : answer.words) printf(" %s", w.c_str());
  }
  printf("\n");
  if (!answer.unknown_words.empty()) {
    printf("not in the index:");
    for (const auto& w : answer.unknown_words) printf(" %s", w.c_str());
    printf("\n");
  }
  if (!answer.suggestion.empty()) printf("Did you mean: %s\n", answer.suggestion.c_str());
  if (!answer.message.empty()) printf("%s\n", answer.message.c_str());
  // Ranks go on from page to page: on page 3 with 10 per page this starts at 20, and the increment
  // below numbers the first hit 21.
  int64_t rank = (answer.page - 1) * per_page;
  for (const SearchHit& hit : answer.hits) {
    printf("\n%lld. %s%s\n   %s\n   ", static_cast<long long>(++rank), hit.title.c_str(),
           hit.pinned ? " [pinned]" : "", hit.url.c_str());
    for (const SnippetPart& part : hit.snippet) {
      // Matched parts stand in square brackets, since plain output has no other highlighting. The
      // text is passed as an argument, never as the format, so percent signs in a page print as
      // they are.
      printf(part.highlighted ? "[%s]" : "%s", part.text.c_str());
    }
    printf("\n");
  }
}

}  // namespace

void AddSearch(CLI::App& app) {
  struct Args {
    std::string query, data = "trovano-data", system, language;
    int64_t mode = 0, limit = 10, page = 1;
    bool json = false, typing = false;
  };
  // Shared with the callback, because parsing fills these fields after AddSearch has returned.
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("search", "search the index");
  cmd->add_option("QUERY", args->query)->required();
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_option("--system", args->system, "folder holding dictionary/");
  cmd->add_option("--mode", args->mode, "0 all words, 1 any word, 2 neighbouring pairs")
      ->capture_default_str();
  cmd->add_option("--limit", args->limit, "results per page, 1 to 500")->capture_default_str();
  cmd->add_option("--page", args->page, "result page, 1 to 1000")->capture_default_str();
  cmd->add_option("--lang", args->language,
                  "only pages in this language (zh-CN, zh-TW, en, ...), as the API's lang");
  cmd->add_flag("--typing", args->typing,
                "the last word may be unfinished: also find the words it begins, as a search box "
                "does while the visitor types");
  cmd->add_flag("--json", args->json, "print the answer as JSON");
  cmd->callback([args] {
    try {
      // The arguments are checked before the service is built, so a wrong one is reported without
      // opening the data folder.
      CheckRange("--mode", args->mode, 0, 2);
      CheckRange("--limit", args->limit, 1, kMaxPerPage);
      CheckRange("--page", args->page, 1, 1000);
      if (!IsUtf8(args->query)) {
        throw Error(ErrorNumber::kInvalidArgument, "the query is not UTF-8 text");
      }
      // Positional initialisation: the page comes before the limit here, unlike the order in Args.
      // The mode fits an int because its range was checked above.
      SearchRequest request{args->query, static_cast<int>(args->mode), args->page, args->limit};
      request.language = CanonicalLanguage(args->language);
      // CanonicalLanguage gives an empty string for a tag it does not accept. Without this check,
      // a mistyped --lang would look the same as none and the search would run without the filter.
      if (!args->language.empty() && request.language.empty()) {
        throw Error(ErrorNumber::kInvalidArgument,
                    "--lang " + args->language + " is not a language tag (zh-CN, zh-TW, en, ...)");
      }
      request.typing = args->typing;
      SearchService service(args->data, SystemPath(args->data, args->system));
      SearchAnswer answer = service.Search(request);
      if (args->json) {
        printf("%s\n", JsonText(AnswerJson(answer), 2).c_str());
      } else {
        // The limit passed here must be the one in the request, or the ranks of later pages would
        // be wrong.
        PrintAnswer(answer, args->limit);
      }
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

}  // namespace trovano::host

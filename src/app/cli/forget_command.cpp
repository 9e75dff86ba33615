/*
 * Adds the command that removes one site and reports the result as a line of text or as JSON.
 * ForgetSite does the removal and returns the counts; one of two formatters turns them into text,
 * which is written only after the removal has succeeded.
 */
#include "app/cli/forget_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/command_support.h"
#include "app/query/answer_json.h"
#include "app/store/forget_site.h"

namespace trovano::host {
namespace {

std::string ForgottenText(const ForgottenSite& forgotten) {
  return "forgot " + forgotten.start_url + ": " + std::to_string(forgotten.pages) + " pages, " +
         std::to_string(forgotten.index_files) + " index files rewritten\n";
}

nlohmann::json ForgottenJson(const ForgottenSite& forgotten) {
  // nlohmann::json makes an object of this list because each element is a pair that starts with a
  // string.
  return {{"site", forgotten.domain},
          {"start_url", forgotten.start_url},
          {"pages", forgotten.pages},
          {"index_files_rewritten", forgotten.index_files}};
}

}  // namespace

void AddForget(CLI::App& app) {
  struct Args {
    std::string site, data = "trovano-data";
    bool json = false;
  };
  // The options write into this struct during parsing, after AddForget has returned; the
  // callback's copy of the pointer keeps it alive.
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand(
      "forget", "take a site out of the data folder: its pages, terms and hash records");
  cmd->add_option("SITE", args->site, "the site as trovano sites shows it, or its start address")
      ->required();
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_flag("--json", args->json, "print JSON");
  cmd->callback([args] {
    try {
      ForgottenSite forgotten = ForgetSite(args->data, args->site);
      std::string text =
          args->json ? JsonText(ForgottenJson(forgotten), 2) + "\n" : ForgottenText(forgotten);
      fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

}  // namespace trovano::host

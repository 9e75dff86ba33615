/*
 * Builds the program's subcommands, with the crawl, the search server, the demo and the dictionary
 * build written out here. Each Add function ties options to a shared struct and sets a callback
 * that does the work once the line is parsed, passing failures to Fail. Index and Serve hold the
 * steps that the demo shares with the index and serve commands: it empties its folder, starts the
 * sample site, crawls it through Index and then enters Serve. A crawl is stopped through the flag
 * g_stop, while Serve waits for signals through its own list of actions.
 */
#include "app/cli/host_commands.h"

#include <malloc.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>

#ifdef TROVANO_HAS_CALL_COMMAND
#include "app/cli/call_command.h"
#endif
#include "app/base/web_address.h"
#include "app/cli/command_support.h"
#include "app/cli/forget_command.h"
#include "app/cli/install_paths.h"
#include "app/cli/owner_commands.h"
#include "app/cli/progress.h"
#include "app/cli/search_command.h"
#include "app/cli/snapshot_command.h"
#include "app/crawl/crawler.h"
#include "app/query/answer_json.h"
#include "app/query/search_service.h"
#include "app/sample_site/sample_site_server.h"
#include "app/serve/access_log.h"
#include "app/serve/http_server.h"
#include "app/serve/serve_signals.h"
#include "app/serve/served_sites.h"
#include "app/serve/web_server.h"
#include "app/store/data_folder.h"
#include "shared/error.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

// Set by the signal handler and handed by address to RunCrawl. It is atomic because the handler
// can interrupt the program at any instruction.
std::atomic<bool> g_stop{false};

void OnInterrupt(int) {
  // exchange returns the earlier value, so the first signal only sets the flag and the next finds
  // it set. SIGINT and SIGTERM share the flag, so one of each also ends the program. _Exit runs no
  // destructors or exit handlers, which a signal handler must not start.
  if (g_stop.exchange(true)) std::_Exit(130);  // a second Ctrl-C ends at once
}

struct IndexArgs {
  CrawlOptions crawl;
  std::string data = "trovano-data";
  std::string system;
};

// Runs one crawl from start to report, for both the index command and the demo. It works on a copy
// of the options, so the caller's stay as given. An interrupted crawl leaves as CLI::RuntimeError
// with status 4, other failures as Error; callers must let the first pass untouched.
CrawlStats Index(const IndexArgs& args) {
  CrawlOptions options = args.crawl;
  options.data_dir = args.data;
  options.system_path = SystemPath(args.data, args.system);
  options.pdf_reader_program = PdfReaderProgramPath();
  std::string url = options.start_url;
  if (url.find("://") == std::string::npos) url = "http://" + url;
  options.start_url = CanonicalUrl(url);
  if (options.start_url.empty()) {
    throw Error(ErrorNumber::kInvalidArgument, "only http:// and https:// addresses: " + url);
  }
  WarnOfSimilarSite(options.data_dir, options.start_url);
  ProgressReporter reporter(isatty(STDERR_FILENO) != 0);
  // Cleared before the handlers are installed; a flag left set would make the first Ctrl-C of this
  // crawl end the program at once.
  g_stop = false;
  auto previous = std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  CrawlStats stats = RunCrawl(
      options, [&](const CrawlStats& s) { reporter.Update(s); }, &g_stop);
  // The handlers stay only as long as the crawl. The demo goes on to serve in the same process,
  // where a signal must no longer just set g_stop.
  std::signal(SIGINT, previous);
  std::signal(SIGTERM, SIG_DFL);
  reporter.Finish(stats);
  PrintFailureCounts(options.data_dir, options.start_url);
  // Tested after the counts are printed, so an interrupted crawl still reports what it did.
  if (g_stop) {
    fprintf(stderr, "interrupted: run the same command again to resume (exit status %d)\n",
            kInterruptedStatus);
    throw CLI::RuntimeError(kInterruptedStatus);
  }
  // A repeated crawl that finds 40 pages unchanged and none new has indexed 0 and is still a
  // success. Only a run with neither kind of page and a recorded failure of the start address is
  // an error.
  if (stats.indexed == 0 && stats.unchanged == 0 && !stats.start_failure.empty()) {
    throw Error(ErrorNumber::kFileNotFound, "nothing was indexed: " + stats.start_failure);
  }
  return stats;
}

// A number option's value must be finite and within [low, high].
CLI::Validator Within(double low, double high) {
  // CLI11 takes an empty string from a validator as success and other text as the error message.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        double value = 0;
        try {
          size_t used = 0;
          value = std::stod(text, &used);
          // stod stops at the first character it cannot use: "5s" gives 5 with one of two
          // characters used, and is refused here. A number too large for a double, such as
          // "1e999", makes stod throw and gets the same message.
          if (used != text.size()) return "not a number: " + text;
        } catch (const std::exception&) {
          return "not a number: " + text;
        }
        // stod also reads "nan" and "inf". Both comparisons are false for NaN, so without isfinite
        // it would pass as in range.
        if (!std::isfinite(value) || value < low || value > high) {
          return "Value " + text + " not in range [" + CLI::detail::to_string(low) + " - " +
                 CLI::detail::to_string(high) + "]";
        }
        return {};
      },
      "", "within");
}

void AddIndex(CLI::App& app) {
  // The options keep references into this struct and fill it during parsing, long after AddIndex
  // has returned. The callbacks hold copies of the pointer, which keep it alive as long as the
  // app.
  auto args = std::make_shared<IndexArgs>();
  CLI::App* cmd = app.add_subcommand("index", "crawl one site over HTTP and index it (resumable)");
  cmd->add_option("URL", args->crawl.start_url, "start address of the site")->required();
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_option("--system", args->system, "folder holding dictionary/");
  cmd->add_option("--delay", args->crawl.delay_seconds, "seconds between requests")
      ->capture_default_str()
      ->check(Within(0, 1e9));
  cmd->add_option("--max-pages", args->crawl.max_pages, "addresses to process in this run")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{16777215}));
  cmd->add_option("--max-depth", args->crawl.max_depth, "links away from the start")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{1000000}));
  cmd->add_option("--timeout", args->crawl.timeout_seconds, "seconds per request")
      ->capture_default_str()
      ->check(CLI::Range(1L, 86400L));
  cmd->add_option("--max-bytes", args->crawl.max_bytes, "largest page fetched")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
  cmd->add_option("--user-agent", args->crawl.user_agent)->capture_default_str();
  cmd->add_option("--include-link", args->crawl.include_link, "follow only links with one of a|b");
  cmd->add_option("--exclude-link", args->crawl.exclude_link, "never follow links with one of a|b");
  cmd->add_option("--include-page", args->crawl.include_page, "index only pages with one of a|b");
  cmd->add_option("--exclude-page", args->crawl.exclude_page, "never index pages with one of a|b");
  CLI::Option* block_size =
      cmd->add_option("--block-size", args->crawl.block_size,
                      "pages per index block (fixed when the data folder is created; by default "
                      "10000, or --max-pages / 100 when larger, so every page is searchable)")
          ->capture_default_str()
          ->check(CLI::Range(int64_t{1}, int64_t{16777215}));
  // The flag turns a setting off, so it has a function of its own instead of a bool to write to.
  cmd->add_flag(
      "--ignore-robots", [args](int64_t) { args->crawl.respect_robots = false; },
      "do not read robots.txt");
  cmd->callback([args, block_size] {
    try {
      // count() tells an option that was typed from one left at its default, even when the values
      // are equal. The size depends on --max-pages, so it can be worked out only here, after the
      // whole line is parsed.
      if (block_size->count() == 0) args->crawl.block_size = BlockSizeFor(args->crawl.max_pages);
      Index(*args);
    } catch (const CLI::Error&) {
      throw;
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

// An answer allocates and frees a few megabytes (the page texts that the phrase step and the
// snippets read). By default the allocator gives blocks over 128 KiB, and free space over
// 128 KiB at the top of a thread's heap, back to the kernel at once, so every answer had its
// memory faulted in and zeroed again: for a query whose best pages are long that cost more than
// the answer's own work (docs/benchmarks.md). A server keeps up to 8 MiB of free memory per
// allocator arena instead, a few MiB more resident.
void KeepFreedMemoryForReuse() {
  // Blocks of 4 MiB and more are still mapped one by one and returned when freed. Setting these
  // values by hand also switches off glibc's own adjustment of the thresholds while the program
  // runs.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

// Serves the search page until SIGINT or SIGTERM, then stops the server and returns; SIGHUP
// opens every site's folder again, and a folder's name (a `current` link) pointed at another
// folder is followed within a second. With `try_next_ports`, a port in use passes to the next
// one (up to 20); otherwise it is an error. `records` says what is recorded of the requests
// (owner_commands.h): one search log per site, beside its data folder.
void Serve(const std::function<std::unique_ptr<ServedSites>(const OwnerToolsOf&)>& open_sites,
           const std::string& bind, int port, bool try_next_ports, const ServeRecords& records,
           unsigned connections_per_address = kDefaultConnectionsPerAddress) {
  BlockServeSignals();
  KeepFreedMemoryForReuse();
  std::unique_ptr<AccessLog> access_log;
  if (!records.access_log.empty()) access_log = std::make_unique<AccessLog>(records.access_log);
  std::vector<OpenedRecords> opened;  // each site's, kept while the server answers
  std::unique_ptr<ServedSites> sites = open_sites([&](const SiteSettings& site) {
    opened.push_back(OpenRecords(site.data, records));
    return opened.back().owner;
  });
  // Declared after the log, the records and the sites, so it is destroyed before them. The handler
  // holds a bare pointer to the log and is built on *sites, so both must outlive the server.
  std::unique_ptr<HttpServer> server;
  for (int attempt = 0; !server; ++attempt) {
    HttpServerOptions options;
    options.host = bind;
    options.port = port == 0 ? 0 : port + attempt;
    options.connections_per_address = connections_per_address;
    try {
      server = std::make_unique<HttpServer>(options,
                                            LoggedHandler(SitesHandler(*sites), access_log.get()));
    } catch (const Error&) {
      // With port 8080 the attempts run from 8080 to 8099 and the last failure is thrown on. Near
      // the top the range is shorter: from 65530 the sixth attempt, at 65535, is the last. Port 0
      // has no next port to try.
      if (!try_next_ports || port == 0 || attempt == 19 || port + attempt >= 65535) throw;
    }
  }
  // Asked of the server, because `port` may be 0 or may have been passed over for a later one.
  std::string base = server->base_url();
  printf("search page: %s/   (JSON: %s/api/search?q=...)\n", base.c_str(), base.c_str());
  // stdout is buffered in full when it is a pipe or a file. Without the flush a program waiting
  // for the address would not see it while the server runs.
  fflush(stdout);
  auto say = [](const std::string& line) { fprintf(stderr, "trovano: %s\n", line.c_str()); };
  ServeSignalActions actions;
  // Added only when there is a log, since the action dereferences access_log. The actions may
  // capture locals by reference because they are used only by the wait below, before this function
  // returns.
  if (access_log) actions.on_hangup.push_back([&] { access_log->Reopen(); });
  actions.on_hangup.push_back([&] { sites->ReloadAll(say); });
  actions.every_second.push_back([&] { sites->ReloadMoved(say); });
  WaitForServeSignals(actions);
}

// One site: the data folder, answering every request.
std::function<std::unique_ptr<ServedSites>(const OwnerToolsOf&)> OneSite(
    const fs::path& data, const std::string& system, const std::vector<std::string>& origins,
    size_t answer_cache) {
  // Copies all four parameters, because Serve calls the function after OneSite has returned.
  // `data` in particular can be bound to a temporary path made from the caller's string, which a
  // reference would outlive. SystemPath is looked up at the call too, not when the function is
  // made.
  return [=](const OwnerToolsOf& owner_of) {
    ServeSettings settings;
    SiteSettings site;
    site.name = "site";
    site.data = data;
    site.allow_origins = origins;
    site.answer_cache = answer_cache;
    settings.sites.push_back(site);
    return std::make_unique<ServedSites>(settings, SystemPath(data, system), owner_of);
  };
}

void AddAllowOrigin(CLI::App* cmd, std::vector<std::string>* origins) {
  cmd->add_option("--allow-origin", *origins,
                  "a site (scheme://host[:port], or *) whose pages may call the API and embed "
                  "the widget; repeatable")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddServe(CLI::App& app) {
  struct Args {
    std::string data = "trovano-data", system, bind = "127.0.0.1", sites;
    // The numbers are kept signed and wide until CheckRange has seen them: -1 is refused as -1,
    // not wrapped to a huge count by the casts in the callback.
    int64_t port = 8080;
    int64_t answer_cache = static_cast<int64_t>(kDefaultAnswerCacheEntries);
    int64_t per_address = kDefaultConnectionsPerAddress;
    std::vector<std::string> allow_origins;
    ServeRecords records;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("serve", "serve the search page and /api/search");
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_option("--system", args->system, "folder holding dictionary/");
  cmd->add_option("--port", args->port, "1 to 65535, or 0 for any free port")
      ->capture_default_str();
  cmd->add_option("--bind", args->bind)->capture_default_str();
  cmd->add_option("--answer-cache", args->answer_cache,
                  "answers kept for repeated requests until the next crawl (0: none)")
      ->capture_default_str();
  cmd->add_option("--connections-per-address", args->per_address,
                  "connections one client address may hold open (0: no limit, for a server "
                  "behind a proxy or load balancer)")
      ->capture_default_str();
  AddAllowOrigin(cmd, &args->allow_origins);
  CLI::Option* sites =
      cmd->add_option("--sites", args->sites,
                      "settings file (JSON) of several sites to serve, each with its own data "
                      "folder, host names, CORS list and answer cache (docs/host.md)");
  AddServeRecordOptions(cmd, &args->records);
  // These settings come from the file for each site, so giving them beside --sites is a usage
  // error. The excluded options must already exist when they are named here, which is why this
  // follows AddServeRecordOptions, the source of --search-log.
  sites->excludes("--data")->excludes("--allow-origin")->excludes("--answer-cache");
  sites->excludes("--search-log");
  cmd->callback([args] {
    try {
      CheckRange("--port", args->port, 0, 65535);
      CheckRange("--answer-cache", args->answer_cache, 0, 1000000);
      CheckRange("--connections-per-address", args->per_address, 0, 1000000);
      // Not used again. It is built here so that an exception from its constructor ends the
      // command before a folder is opened or a port is taken.
      CorsPolicy checked_origins(args->allow_origins);
      std::function<std::unique_ptr<ServedSites>(const OwnerToolsOf&)> open_sites;
      if (args->sites.empty()) {
        open_sites = OneSite(args->data, args->system, args->allow_origins,
                             static_cast<size_t>(args->answer_cache));
      } else {
        ServeSettings settings = ReadServeSettings(args->sites);
        // One system path serves all the sites. Without --system it is chosen from the first
        // site's data folder, so the list must not be empty; a dictionary/ in a later site's
        // folder has no effect.
        fs::path system = SystemPath(settings.sites.front().data, args->system);
        open_sites = [settings, system](const OwnerToolsOf& owner_of) {
          return std::make_unique<ServedSites>(settings, system, owner_of);
        };
      }
      Serve(open_sites, args->bind, static_cast<int>(args->port), false, args->records,
            static_cast<unsigned>(args->per_address));
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

void AddPin(CLI::App& app) {
  struct Args {
    std::string url, data = "trovano-data";
    bool unpin = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("pin", "put a known page first in every answer it is in");
  cmd->add_option("URL", args->url)->required();
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_flag("--unpin", args->unpin, "take the pin away again");
  cmd->callback([args] {
    try {
      // PinPage gets the wanted state, so --unpin passes false. A false result is reported the
      // same way for both directions.
      if (!PinPage(args->data, args->url, !args->unpin)) {
        throw Error(ErrorNumber::kInvalidArgument, "not an indexed page: " + args->url);
      }
      printf("%s %s\n", args->unpin ? "unpinned" : "pinned", args->url.c_str());
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

// True when `folder` holds a trovano.db that is an SQLite database: a data folder trovano made.
bool IsDataFolder(const fs::path& folder) {
  std::ifstream database(DatabasePath(folder), std::ios::binary);
  char header[16] = {};
  // A file shorter than 16 bytes fails the read and does not count. The length is given explicitly
  // because the header's last byte is a NUL, which a plain C string comparison would drop.
  return database.read(header, sizeof header) &&
         std::string_view(header, sizeof header) == std::string_view("SQLite format 3\0", 16);
}

// Makes `folder` an empty folder for the demo's data. A folder that is neither empty nor a data
// folder of trovano is refused: the demo never deletes what it did not make.
void EmptyDemoData(const fs::path& folder) {
  std::error_code failed;
  fs::file_status status = fs::status(folder, failed);
  if (!fs::exists(status)) return;  // made by the crawl
  if (!fs::is_directory(status)) {
    throw Error(ErrorNumber::kPathFileAccess,
                "--data " + folder.string() + " is not a folder; name a new or empty folder");
  }
  // An empty folder must be accepted before the test below, which it would fail for lack of a
  // database.
  if (fs::is_empty(folder)) return;
  if (!IsDataFolder(folder)) {
    throw Error(ErrorNumber::kPathFileAccess,
                "--data " + folder.string() +
                    " holds files that are not a trovano data folder; the demo empties its data "
                    "folder, so name a new or empty folder");
  }
  // Only the contents go; the folder itself stays, also when it is reached through a symbolic
  // link. For an entry that is a link, remove_all deletes the link and not its target.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    fs::remove_all(entry.path());
  }
}

void AddDemo(CLI::App& app) {
  struct Args {
    std::string site = SampleSitePath().string(), data = DefaultDemoDataPath().string(), system,
                bind = "127.0.0.1";
    int port = 8080, site_port = 8090;
    bool no_serve = false;
    std::vector<std::string> allow_origins;
    ServeRecords records;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand(
      "demo", "serve the bundled sample site, crawl and index it over HTTP, serve the search page");
  cmd->add_option("--site", args->site, "folder of the sample site")->capture_default_str();
  cmd->add_option("--data", args->data,
                  "data folder: a new or empty folder, or a data folder of trovano, which is "
                  "emptied first (an installed trovano keeps it in "
                  "$XDG_DATA_HOME/trovano/demo-data, ~/.local/share/... when that is unset)")
      ->capture_default_str();
  cmd->add_option("--system", args->system, "folder holding dictionary/");
  cmd->add_option("--port", args->port, "port of the search page")->capture_default_str();
  cmd->add_option("--site-port", args->site_port, "port of the sample site")->capture_default_str();
  cmd->add_flag("--no-serve", args->no_serve, "index only, then exit");
  AddAllowOrigin(cmd, &args->allow_origins);
  AddServeRecordOptions(cmd, &args->records);
  cmd->callback([args] {
    try {
      // Built before EmptyDemoData, so that an origin its constructor rejects stops the demo while
      // the old data is still there.
      CorsPolicy cors(args->allow_origins);
      EmptyDemoData(args->data);
      std::unique_ptr<BackgroundServer> site;
      // Tries 20 ports, 8090 to 8109 by default, and drops each Error. The call after the loop
      // asks for any free port and is outside the try, so a failure with another cause is reported
      // there.
      for (int attempt = 0; attempt < 20 && !site; ++attempt) {
        try {
          site = ServeSampleSite(args->site, args->site_port + attempt);
        } catch (const Error&) {
        }
      }
      if (!site) site = ServeSampleSite(args->site, 0);
      printf("sample site: %s/\n", site->base_url().c_str());
      IndexArgs index;
      index.data = args->data;
      index.system = args->system;
      // Taken from the running server, since its port may differ from --site-port. The server is
      // owned by this callback and therefore stays up through the crawl and through Serve.
      index.crawl.start_url = site->base_url() + "/index.html";
      index.crawl.delay_seconds = 0;
      CrawlStats stats = Index(index);
      // Index lets a crawl without pages pass when no start failure was recorded. The demo began
      // with an emptied folder, so a count of 0 means there is nothing to search and serving would
      // be pointless.
      if (stats.indexed == 0) {
        throw Error(ErrorNumber::kFileNotFound, "no page of the sample site was indexed");
      }
      if (args->no_serve) return;
      printf("try: 龙井, 臺灣高鐵, 湿地公园, lighthouse, 大熊猫 双胞胎\n");
      Serve(OneSite(args->data, args->system, args->allow_origins, kDefaultAnswerCacheEntries),
            args->bind, args->port, true, args->records);
    } catch (const CLI::Error&) {
      throw;
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

}  // namespace

// Runs a program with its arguments as given (no shell in between) and waits for it.
void RunProgram(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // These pointers lead into the strings of `command`, which must stay unchanged until the spawn.
  // The cast only fits the C signature; posix_spawn does not write to the arguments.
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw Error(ErrorNumber::kFileNotFound, "cannot run " + command.front());
  }
  int status = 0;
  pid_t waited = 0;
  // A signal handled during the wait makes waitpid fail with EINTR although the child still runs,
  // so the wait is repeated.
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) {
    throw Error(ErrorNumber::kPathFileAccess,
                "cannot wait for " + command.front() + ": " + std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Error(ErrorNumber::kPathFileAccess, command.front() + " failed");
  }
}

// Builds the dictionary folder the way the build does: the character table exported to text
// by opencc_dict, then the dictionary builder over the word list and that table.
void BuildDictionary(const fs::path& out) {
  for (const char* source : {TROVANO_WORD_SOURCE, TROVANO_CHARACTER_SOURCE}) {
    if (!fs::exists(source)) {
      throw Error(ErrorNumber::kFileNotFound,
                  std::string("dictionary source missing: ") + source + " (run scripts/bootstrap)");
    }
  }
  if (std::string(TROVANO_OPENCC_DICT).empty() || !fs::exists(TROVANO_OPENCC_DICT)) {
    throw Error(ErrorNumber::kFileNotFound, "opencc_dict missing (run scripts/bootstrap)");
  }
  const fs::path builder = DictionaryBuilderPath();
  if (!fs::exists(builder)) {
    throw Error(ErrorNumber::kFileNotFound, "dictionary builder missing: " + builder.string());
  }
  // A new folder of its own, made with a name no other user can have taken or guessed.
  std::string pattern = (fs::temp_directory_path() / "trovano-dict-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so from here on `pattern` holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw Error(ErrorNumber::kPathFileAccess,
                "cannot make a working folder " + pattern + ": " + std::strerror(errno));
  }
  fs::path work = pattern;
  fs::path characters = work / "TSCharacters.txt";
  try {
    RunProgram({TROVANO_OPENCC_DICT, "-i", TROVANO_CHARACTER_SOURCE, "-o", characters.string(),
                "-f", "ocd2", "-t", "text"});
    std::error_code failed;
    // Reached only after the export has succeeded, so a failed export does not create `out`. The
    // error_code form lets the failure name the folder in this function's own words.
    fs::create_directories(out, failed);
    if (failed) {
      throw Error(ErrorNumber::kPathNotFound,
                  "cannot create " + out.string() + ": " + failed.message());
    }
    RunProgram({builder.string(), TROVANO_WORD_SOURCE, characters.string(), out.string()});
  } catch (...) {
    // The exception goes on unchanged to Fail after the cleanup.
    fs::remove_all(work);
    throw;
  }
  fs::remove_all(work);
}

void AddDict(CLI::App& app) {
  // The default is worked out when the command is added, so that --help can show it.
  auto out = std::make_shared<std::string>((DefaultSystemPath() / "dictionary").string());
  CLI::App* dict = app.add_subcommand("dict", "the segmenter's dictionary");
  dict->require_subcommand(1);
  CLI::App* build =
      dict->add_subcommand("build", "build the dictionary files from the installed sources");
  build->add_option("--out", *out, "dictionary folder to write")->capture_default_str();
  build->callback([out] {
    try {
      BuildDictionary(*out);
      printf("dictionary written to %s\n", out->c_str());
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

// CLI11 lists the subcommands in its help in the order they are added, and refuses a name that is
// added twice.
void AddHostCommands(CLI::App& app) {
  AddIndex(app);
  AddSearch(app);
  AddServe(app);
  AddPin(app);
  AddDemo(app);
  AddDict(app);
  AddSnapshot(app);
  AddOwnerCommands(app);
  AddForget(app);
}

}  // namespace trovano::host

int trovano_run_commands(int argc, char** argv) {
  // The lambda captures nothing, which lets it convert to the plain function pointer that
  // RunCommandLine takes.
  return trovano::host::RunCommandLine(argc, argv, [](CLI::App& app) {
    trovano::host::AddHostCommands(app);
#ifdef TROVANO_HAS_CALL_COMMAND
    trovano::app::AddCallCommand(app);
#endif
  });
}

#pragma once
// The data folders one `trovano serve` answers, and the move of each to a new snapshot while
// it serves.
//
// ServedFolder: one site's data folder by the name it was given, often a symbolic link
// (`current`) that an operator points at the latest snapshot. The folder is opened by the path
// the name resolves to at that moment, so an open searcher never follows the link to another
// snapshot half-way. Each request holds a std::shared_ptr to the open SearchService while it is
// answered; Reload opens the folder the name resolves to now and prepares it (the figures of
// every page are read before any visitor waits for them), and only then gives it to new
// requests: the requests in flight end on the old one, which closes when the last of them lets
// it go. A folder that fails to open leaves the old one serving, and Reload says why.
//
// ServedSites: one folder (`serve --data`), or several sites from a settings file (JSON,
// docs/host.md), each with its own name, host names, CORS list, answer cache and folder, all
// sharing one copy of the dictionaries. A request goes to the site its `site=` argument names,
// else to the site whose host names hold the request's Host (without its port), else to the
// default site; with none of these it gets a 404 saying so. A lone site answers every request.
// A name or Host only chooses among the configured sites: neither ever reaches a path.
//
// Threads: Current, Pick and the handler from any thread, many at once; Reload, ReloadAll and
// ReloadMoved from one thread at a time (the signal loop, serve_signals.h).
// Errors: opening throws trovano::Error 53 or 75 when a folder cannot be served;
// ReadServeSettings throws Error 5 for a file that is not as described, 53 when it is missing.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/query/search_service.h"
#include "app/serve/cors.h"
#include "app/serve/http_server.h"
#include "app/serve/owner_routes.h"

namespace trovano::host {

class ServedFolder {
 public:
  // Opens the folder `name` resolves to now (throws when it cannot be served).
  ServedFolder(std::filesystem::path name, std::shared_ptr<const SharedDictionaries> dictionaries,
               size_t answer_cache_entries);

  // The searcher new requests use.
  std::shared_ptr<SearchService> Current() const ABSL_LOCKS_EXCLUDED(mu_);
  // The folder open now (the name resolved).
  std::filesystem::path OpenPath() const ABSL_LOCKS_EXCLUDED(mu_);

  struct Outcome {
    bool switched = false;
    std::string message;  // what was done, or why the old folder keeps serving
  };
  // Opens the folder the name resolves to now and moves new requests to it.
  Outcome Reload() ABSL_LOCKS_EXCLUDED(mu_);
  // Reload when the name resolves to another folder than the one open (or than the one whose
  // opening failed last: a broken snapshot is tried once, not every second); else nothing.
  std::optional<Outcome> ReloadIfMoved() ABSL_LOCKS_EXCLUDED(mu_);

 private:
  // Which folder a path resolves to, through links: its device and inode.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  static std::optional<Identity> IdentityOf(const std::filesystem::path& path);
  struct Opened {
    std::filesystem::path path;
    Identity identity;
    std::shared_ptr<SearchService> service;
  };
  // The folder the name resolves to now, opened and prepared; throws when it cannot be served.
  Opened Open() const;
  // Gives new requests the opened folder; says so.
  std::string Install(Opened opened) ABSL_LOCKS_EXCLUDED(mu_);

  const std::filesystem::path name_;
  const std::shared_ptr<const SharedDictionaries> dictionaries_;
  const size_t answer_cache_entries_;
  mutable absl::Mutex mu_;
  std::shared_ptr<SearchService> current_ ABSL_GUARDED_BY(mu_);
  std::filesystem::path open_path_ ABSL_GUARDED_BY(mu_);
  Identity open_ ABSL_GUARDED_BY(mu_);
  std::optional<Identity> failed_ ABSL_GUARDED_BY(mu_);
};

struct SiteSettings {
  std::string name;                        // for `site=` and the messages
  std::vector<std::string> hosts;          // host names, lower case, no port
  std::filesystem::path data;              // its data folder (or a link to one)
  std::vector<std::string> allow_origins;  // as `serve --allow-origin`
  size_t answer_cache = kDefaultAnswerCacheEntries;
};

struct ServeSettings {
  std::vector<SiteSettings> sites;
  std::string default_site;  // the site of a request no other names ("" none)
};

// What a site's owner records and sees of its searches (owner_routes.h), made for each site as
// it is opened; an empty function records nothing.
using OwnerToolsOf = std::function<OwnerTools(const SiteSettings&)>;

// The settings file: relative data folders are taken from the file's own folder.
ServeSettings ReadServeSettings(const std::filesystem::path& file);

class ServedSites {
 public:
  struct Site {
    SiteSettings settings;
    CorsPolicy cors;
    OwnerTools owner;
    std::unique_ptr<ServedFolder> folder;
  };

  // Opens every site's folder (dictionaries loaded once from `system_path`), with the owner's
  // tools `owner_of` makes for it.
  ServedSites(const ServeSettings& settings, const std::filesystem::path& system_path,
              const OwnerToolsOf& owner_of = {});

  // The site that answers the request, or null.
  const Site* Pick(const HttpRequest& request) const;
  // Each site's folder opened again (SIGHUP); each line said through `say`.
  void ReloadAll(const std::function<void(const std::string&)>& say);
  // The sites whose folder's name now resolves elsewhere opened again.
  void ReloadMoved(const std::function<void(const std::string&)>& say);
  const std::vector<std::unique_ptr<Site>>& sites() const { return sites_; }

 private:
  std::vector<std::unique_ptr<Site>> sites_;
  const Site* default_site_ = nullptr;
};

// Answers each request as SearchHandler does, from the site Pick chooses and the searcher it
// serves at that moment; `sites` must outlive the handler.
HttpHandler SitesHandler(const ServedSites& sites);

}  // namespace trovano::host

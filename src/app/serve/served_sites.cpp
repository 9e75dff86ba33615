/*
 * Serves one or more search folders from one process and swaps a folder for a new one while
 * requests go on. ReadServeSettings reads and checks the settings file, and ServedSites opens a
 * ServedFolder for each site listed there. For each request, SitesHandler picks the site, takes
 * its current searcher and answers with it. A reload opens the new searcher in full before Install
 * puts it in place under the mutex, so a failed reload leaves the old one serving.
 */
#include "app/serve/served_sites.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/serve/web_server.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;

// ---------------------------------------------------------------- one folder

ServedFolder::ServedFolder(fs::path name, std::shared_ptr<const SharedDictionaries> dictionaries,
                           size_t answer_cache_entries)
    : name_(std::move(name)),
      dictionaries_(std::move(dictionaries)),
      answer_cache_entries_(answer_cache_entries) {
  // Nothing is caught here: a folder that cannot be opened at the start fails the constructor,
  // whereas a later Reload reports the failure and keeps the old searcher.
  Install(Open());
}

std::optional<ServedFolder::Identity> ServedFolder::IdentityOf(const fs::path& path) {
  struct stat status {};
  // stat follows links, so a link's identity is that of the folder it leads to. Device and inode
  // together tell a replaced folder from the old one even under the same path.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return Identity{status.st_dev, status.st_ino};
}

// Returns a shared owner, so the caller can go on using the searcher without the lock after a
// reload has replaced it.
std::shared_ptr<SearchService> ServedFolder::Current() const {
  absl::MutexLock lock(&mu_);
  return current_;
}

fs::path ServedFolder::OpenPath() const {
  absl::MutexLock lock(&mu_);
  return open_path_;
}

ServedFolder::Opened ServedFolder::Open() const {
  Opened opened;
  // The folder itself, not the link: a searcher opens more connections later, and they must
  // reach the folder this one opened.
  // A name that leads nowhere is left to the searcher, which says what is missing.
  opened.path = fs::exists(name_) ? fs::canonical(name_) : name_;
  std::optional<Identity> identity = IdentityOf(opened.path);
  if (!identity) throw Error(ErrorNumber::kPathNotFound, "cannot read " + opened.path.string());
  opened.identity = *identity;
  opened.service =
      std::make_shared<SearchService>(opened.path, dictionaries_, answer_cache_entries_);
  // Done before Install and without the mutex, so requests keep using the old searcher meanwhile,
  // and an exception here changes nothing.
  opened.service->Prepare();
  return opened;
}

std::string ServedFolder::Install(Opened opened) {
  absl::MutexLock lock(&mu_);
  // The message is composed first because the moves below empty `opened.path` and overwrite
  // `open_path_`.
  std::string message = "serving " + opened.path.string();
  if (current_) message += " in place of " + open_path_.string();
  current_ = std::move(opened.service);  // the old searcher closes with the last request using it
  open_path_ = std::move(opened.path);
  open_ = opened.identity;
  // Forgets the earlier failure, so a folder that once failed is tried again if the name later
  // leads back to it.
  failed_.reset();
  return message;
}

ServedFolder::Outcome ServedFolder::Reload() {
  try {
    return {true, Install(Open())};
  } catch (const std::exception& e) {
    absl::MutexLock lock(&mu_);
    // Remembers which folder failed, so that ReloadIfMoved does not open it again at each call. A
    // direct Reload still tries it.
    failed_ = IdentityOf(name_);
    return {false, "cannot serve " + name_.string() + ": " + e.what() + "; still serving " +
                       open_path_.string()};
  }
}

std::optional<ServedFolder::Outcome> ServedFolder::ReloadIfMoved() {
  const std::optional<Identity> now = IdentityOf(name_);
  if (!now) return std::nullopt;  // a link being replaced: looked at again next time
  {
    absl::MutexLock lock(&mu_);
    // Say the link moves from folder A to B: B differs from `open_`, so it is loaded. If B fails,
    // it equals `failed_` from then on and is passed over until the link leads somewhere else.
    if (*now == open_ || now == failed_) return std::nullopt;
  }
  // Called after the lock is released, because Reload takes `mu_` itself and absl::Mutex is not
  // reentrant.
  return Reload();
}

// ---------------------------------------------------------------- the settings file

namespace {

[[noreturn]] void BadSettings(const fs::path& file, const std::string& why) {
  throw Error(ErrorNumber::kInvalidArgument, "settings file " + file.string() + ": " + why);
}

std::vector<std::string> Strings(const nlohmann::json& value, const fs::path& file,
                                 const std::string& what) {
  if (!value.is_array()) BadSettings(file, what + " must be a list of strings");
  std::vector<std::string> strings;
  for (const nlohmann::json& item : value) {
    if (!item.is_string()) BadSettings(file, what + " must be a list of strings");
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

bool IsSiteName(const std::string& name) {
  // The length is at most 64 bytes, and only ASCII letters and digits count, so accented or
  // Chinese names are refused.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return IsAsciiAlnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// A host name as the Host header carries it, lower case, without a trailing dot.
std::string HostName(std::string host) {
  host = AsciiLower(host);
  // Both the settings and the Host header pass through here, so "Example.org." and "example.org"
  // compare equal.
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

SiteSettings ReadSite(const nlohmann::json& entry, const fs::path& file) {
  if (!entry.is_object()) BadSettings(file, "each site must be an object");
  SiteSettings site;
  for (const auto& [key, value] : entry.items()) {
    if (key == "name" && value.is_string()) {
      site.name = value.get<std::string>();
    } else if (key == "hosts") {
      for (const std::string& host : Strings(value, file, "\"hosts\"")) {
        site.hosts.push_back(HostName(host));
      }
    } else if (key == "data" && value.is_string()) {
      site.data = value.get<std::string>();
    } else if (key == "allow_origins") {
      site.allow_origins = Strings(value, file, "\"allow_origins\"");
    } else if (key == "answer_cache" && value.is_number_unsigned() &&
               value.get<uint64_t>() <= 1000000) {
      site.answer_cache = value.get<size_t>();
    } else {
      // A known key with a value of the wrong type ends here too, so a misspelt or mistyped
      // setting stops the start instead of being ignored.
      BadSettings(file, "unknown or malformed entry \"" + key + "\" of a site");
    }
  }
  if (!IsSiteName(site.name)) {
    BadSettings(file, "each site needs a \"name\" of letters, digits, '-', '_' or '.'");
  }
  if (site.data.empty()) BadSettings(file, "site " + site.name + " needs its \"data\" folder");
  // Relative to the settings file, not to the working directory: "data/a" in /etc/x/sites.json
  // means /etc/x/data/a.
  if (site.data.is_relative()) site.data = file.parent_path() / site.data;
  return site;
}

// Hosts are compared after HostName has normalised them, and across the whole file, so a host
// repeated within one site is refused as well. An empty `default_site` is allowed and means none
// was named.
void CheckUnique(const ServeSettings& settings, const fs::path& file) {
  std::set<std::string> names;
  std::set<std::string> hosts;
  for (const SiteSettings& site : settings.sites) {
    if (!names.insert(site.name).second) BadSettings(file, "two sites named " + site.name);
    for (const std::string& host : site.hosts) {
      if (!hosts.insert(host).second) BadSettings(file, "two sites with the host " + host);
    }
  }
  if (!settings.default_site.empty() && names.count(settings.default_site) == 0) {
    BadSettings(file, "\"default_site\" names no site: " + settings.default_site);
  }
}

}  // namespace

ServeSettings ReadServeSettings(const fs::path& file) {
  std::ifstream in(file);
  if (!in)
    throw Error(ErrorNumber::kFileNotFound, "cannot read the settings file " + file.string());
  // With exceptions off, a syntax error yields a discarded value, which is not an object and so
  // gets the same message as a wrong top-level type.
  nlohmann::json json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) BadSettings(file, "not a JSON object");
  ServeSettings settings;
  for (const auto& [key, value] : json.items()) {
    if (key == "sites" && value.is_array()) {
      for (const nlohmann::json& entry : value) settings.sites.push_back(ReadSite(entry, file));
    } else if (key == "default_site" && value.is_string()) {
      settings.default_site = value.get<std::string>();
    } else {
      BadSettings(file, "unknown or malformed entry \"" + key + "\"");
    }
  }
  if (settings.sites.empty()) BadSettings(file, "no \"sites\" listed");
  // Runs after the loop because "default_site" may be read before or after "sites".
  CheckUnique(settings, file);
  return settings;
}

// ---------------------------------------------------------------- the sites

ServedSites::ServedSites(const ServeSettings& settings, const fs::path& system_path,
                         const OwnerToolsOf& owner_of) {
  // Loaded once and shared by all folders, which pass it on to each searcher they open, reloads
  // included.
  auto dictionaries = std::make_shared<const SharedDictionaries>(system_path);
  for (const SiteSettings& site_settings : settings.sites) {
    auto site = std::make_unique<Site>();
    site->settings = site_settings;
    site->cors = CorsPolicy(site_settings.allow_origins);
    if (owner_of) site->owner = owner_of(site_settings);
    site->folder = std::make_unique<ServedFolder>(site_settings.data, dictionaries,
                                                  site_settings.answer_cache);
    // A sole site is the default even when the settings name none.
    if (site_settings.name == settings.default_site || settings.sites.size() == 1) {
      // The pointer stays valid while `sites_` grows, since each Site lives on the heap and only
      // its unique_ptr moves.
      default_site_ = site.get();
    }
    sites_.push_back(std::move(site));
  }
}

namespace {

// The request's Host without its port ("[::1]:8080" -> "[::1]").
std::string RequestHost(const HttpRequest& request) {
  const std::string* host = request.Header("Host");
  if (host == nullptr) return "";
  std::string name = *host;
  const size_t colon = name.rfind(':');
  // A ']' after the last colon means that the colon belongs to a bare IPv6 address: "[::1]" stays
  // whole, while "example.org:8080" loses its port.
  if (colon != std::string::npos && name.find(']', colon) == std::string::npos) name.resize(colon);
  return HostName(name);
}

}  // namespace

// The order decides: a sole site answers everything, then `site=` wins over the Host header, and
// the default comes last. The result is null when no default exists either.
const ServedSites::Site* ServedSites::Pick(const HttpRequest& request) const {
  if (sites_.size() == 1) return sites_.front().get();
  if (const std::string* name = request.Param("site")) {
    for (const auto& site : sites_) {
      if (site->settings.name == *name) return site.get();
    }
    // An unknown name does not fall back to the host or the default, so a typing error is not
    // answered from another site's index.
    return nullptr;
  }
  const std::string host = RequestHost(request);
  for (const auto& site : sites_) {
    const std::vector<std::string>& hosts = site->settings.hosts;
    if (std::find(hosts.begin(), hosts.end(), host) != hosts.end()) return site.get();
  }
  return default_site_;
}

void ServedSites::ReloadAll(const std::function<void(const std::string&)>& say) {
  // Reload returns its failures as messages, so one broken site does not keep the following ones
  // from being reloaded.
  for (const auto& site : sites_) say(site->folder->Reload().message);
}

void ServedSites::ReloadMoved(const std::function<void(const std::string&)>& say) {
  for (const auto& site : sites_) {
    // A site whose name still leads to the same folder, or to one that already failed, gives no
    // outcome, so repeated calls do not repeat messages.
    if (std::optional<ServedFolder::Outcome> outcome = site->folder->ReloadIfMoved()) {
      say(outcome->message);
    }
  }
}

HttpHandler SitesHandler(const ServedSites& sites) {
  // Captures `sites` by reference, so it must outlive the handler and the server that runs it.
  return [&sites](const HttpRequest& request) -> HttpResponse {
    const ServedSites::Site* site = sites.Pick(request);
    if (site == nullptr) {
      return {404,
              "text/plain; charset=utf-8",
              "No site of this server answers to this address: ask by a host name it serves, "
              "or name the site with site=.\n",
              {}};
    }
    // Held until the answer is made: a switch meanwhile closes the old searcher after it.
    std::shared_ptr<SearchService> service = site->folder->Current();
    return AnswerSearchRequest(*service, site->cors, site->owner, request);
  };
}

}  // namespace trovano::host

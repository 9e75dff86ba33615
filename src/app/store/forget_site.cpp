#include "app/store/forget_site.h"

#include <optional>

#include "app/store/data_folder.h"
#include "app/store/host_store.h"
#include "indexstore/index_web_manage.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void UnknownSite(const std::string& site, const fs::path& data_dir,
                              const std::vector<SiteName>& sites) {
  std::string known;
  for (const SiteName& each : sites) {
    known += (known.empty() ? "" : ", ") + each.start_url;
  }
  throw Error(ErrorNumber::kInvalidArgument,
              "no site " + site + " in " + data_dir.string() +
                  (known.empty() ? " (it holds no site)" : "; its sites: " + known));
}

IndexWebManage IndexFiles(const fs::path& index_dir) {
  IndexWebManage files;
  files.Config(U16(index_dir.string()));
  return files;
}

// Step 1: the site's hash records. A crawl reads which pages have a record from the hash file
// itself, so a forget that stops here leaves a site whose next crawl writes them again.
void DropHashRecords(const fs::path& index_dir, int64_t web_id, PublishOperations& operations) {
  IndexFiles(index_dir).HashRecordsClear(static_cast<int32_t>(web_id));
  // Durable before the rows go: a site reused under the same number must find no record.
  const fs::path counter = index_dir / "hash_0.hts";
  if (fs::exists(counter)) operations.SyncFile(counter);
  operations.SyncDirectory(index_dir);
}

// Step 4: the page cache files of blocks no page lies in any more.
void RemoveUnreachableCache(HostStore& store, const fs::path& index_dir,
                            const std::set<int64_t>& blocks) {
  IndexWebManage files = IndexFiles(index_dir);
  for (int64_t block : store.site_removal().UnusedBlocks(blocks)) {
    files.IndexFileDelete(u"cache", static_cast<int32_t>(block), u"cps");
    files.IndexFileDelete(u"cache", static_cast<int32_t>(block), u"cpd");
  }
}

}  // namespace

ForgottenSite ForgetSite(const fs::path& data_dir, const std::string& site) {
  PublishOperations operations;
  return ForgetSite(data_dir, site, operations);
}

ForgottenSite ForgetSite(const fs::path& data_dir, const std::string& site,
                         PublishOperations& operations) {
  const fs::path database = ExistingDatabasePath(data_dir);
  DataFolderLock lock(data_dir);
  HostStore store(database.string());
  if (store.outdated()) {
    throw Error(ErrorNumber::kInvalidArgument,
                data_dir.string() + " was made by an older version: crawl one of its sites " +
                    "again (trovano index) before forgetting one");
  }
  std::optional<SiteName> found = store.site_removal().Find(site);
  if (!found) UnknownSite(site, data_dir, store.site_removal().Sites());
  const fs::path index_dir = IndexPath(data_dir);
  fs::create_directories(index_dir);

  DropHashRecords(index_dir, found->web_id, operations);
  RemovedRows removed;
  {
    Transaction t = store.Begin();
    removed = store.site_removal().Remove(found->web_id);
    t.Commit();
  }
  const auto rewritten = static_cast<int64_t>(store.terms().DirtyBlocks().size());
  FlushDirtyBlocks(store, index_dir, operations);
  RemoveUnreachableCache(store, index_dir, removed.blocks);
  {
    Transaction t = store.Begin();
    store.site_removal().RemoveUnusedWords();
    t.Commit();
  }
  return {found->domain, found->start_url, removed.indexed_pages, 2 * rewritten};
}

}  // namespace trovano::host

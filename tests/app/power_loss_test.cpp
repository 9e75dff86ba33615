// Power loss at any point of a crawl, a flush or a migration: a fault layer drops every write
// that no sync followed (a SQLite VFS over the default one for the database, the block writer's
// PublishOperations for the index blocks), the process ends there; every block not marked for
// rewriting must then agree with the tables, and once a normal crawl has recovered the folder,
// its answers must be those of a clean crawl of the same pages. Three scenarios share the crash
// points: a first crawl (points among all its operations, mostly the database's), the same
// crawl's flushes (points among the block writer's operations only) and a migration. The CI
// run covers 8 points; TROVANO_POWER_LOSS_POINTS=N covers N (docs/robustness.md).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/crawl/crawler.h"
#include "app/query/search_service.h"
#include "app/sample_site/sample_site_server.h"
#include "app/store/data_folder.h"
#include "app/store/host_store.h"
#include "app/store/index_block_writer.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;

// ---- The fault layer ---------------------------------------------------------------------

// Counts the durable-state operations of both layers, and those of the block writer apart; at
// operation `crash_at` of the kind `counted_kind` the power fails.
enum class Operations { kAll, kPublish };
int64_t operations = 0;
int64_t publish_operations = 0;
Operations counted_kind = Operations::kAll;
int64_t crash_at = -1;
void PowerLoss();

int64_t Counted() {
  return counted_kind == Operations::kAll ? operations : publish_operations;
}

void Step(Operations kind = Operations::kAll) {
  ++operations;
  if (kind == Operations::kPublish) ++publish_operations;
  if (Counted() == crash_at) PowerLoss();
}

// What a database file held at its last sync: its length, and the bytes each later write or
// truncation replaced, oldest first.
struct Unsynced {
  int64_t synced_length = 0;
  std::vector<std::pair<int64_t, std::string>> replaced;
};
std::map<std::string, Unsynced> unsynced;

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
  std::string* path;  // null for a temporary file without a name
};

sqlite3_vfs* real_vfs = nullptr;

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<FaultFile*>(file)->real;
}

// Remembers the bytes [offset, offset + amount) of the file as they are before a change.
void Remember(sqlite3_file* file, int64_t offset, int64_t amount) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  if (fault->path == nullptr) return;
  sqlite3_int64 length = 0;
  fault->real->pMethods->xFileSize(fault->real, &length);
  auto [entry, fresh] = unsynced.try_emplace(*fault->path);
  if (fresh) entry->second.synced_length = length;
  const int64_t end = std::min<int64_t>(offset + amount, length);
  if (end <= offset) return;
  std::string old(static_cast<size_t>(end - offset), '\0');
  fault->real->pMethods->xRead(fault->real, old.data(), static_cast<int>(old.size()), offset);
  entry->second.replaced.emplace_back(offset, std::move(old));
}

int FaultClose(sqlite3_file* file) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  int rc = fault->real->pMethods->xClose(fault->real);
  delete fault->path;
  sqlite3_free(fault->real);
  return rc;
}
int FaultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int FaultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  Step();
  Remember(file, offset, amount);
  return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int FaultTruncate(sqlite3_file* file, sqlite3_int64 size) {
  Step();
  Remember(file, size, INT64_MAX / 2);
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int FaultSync(sqlite3_file* file, int flags) {
  Step();
  int rc = Real(file)->pMethods->xSync(Real(file), flags);
  auto* fault = reinterpret_cast<FaultFile*>(file);
  if (rc == SQLITE_OK && fault->path != nullptr) unsynced.erase(*fault->path);
  return rc;
}
int FaultFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int FaultLock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xLock(Real(file), level);
}
int FaultUnlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int FaultCheckLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FaultControl(sqlite3_file* file, int op, void* arg) {
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int FaultSectorSize(sqlite3_file* file) {
  return Real(file)->pMethods->xSectorSize(Real(file));
}
int FaultDevice(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int FaultShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
}
int FaultShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void FaultShmBarrier(sqlite3_file* file) {
  Real(file)->pMethods->xShmBarrier(Real(file));
}
int FaultShmUnmap(sqlite3_file* file, int remove) {
  return Real(file)->pMethods->xShmUnmap(Real(file), remove);
}

// Version 2: no memory-mapped reads, so every change goes through xWrite.
const sqlite3_io_methods kFaultMethods = {2,
                                          &FaultClose,
                                          &FaultRead,
                                          &FaultWrite,
                                          &FaultTruncate,
                                          &FaultSync,
                                          &FaultFileSize,
                                          &FaultLock,
                                          &FaultUnlock,
                                          &FaultCheckLock,
                                          &FaultControl,
                                          &FaultSectorSize,
                                          &FaultDevice,
                                          &FaultShmMap,
                                          &FaultShmLock,
                                          &FaultShmBarrier,
                                          &FaultShmUnmap,
                                          nullptr,
                                          nullptr};

int FaultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  fault->base.pMethods = nullptr;
  fault->real = static_cast<sqlite3_file*>(sqlite3_malloc(real_vfs->szOsFile));
  fault->path = nullptr;
  int rc = real_vfs->xOpen(real_vfs, name, fault->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    sqlite3_free(fault->real);
    return rc;
  }
  if (name != nullptr) fault->path = new std::string(name);
  fault->base.pMethods = &kFaultMethods;
  return SQLITE_OK;
}

int FaultDelete(sqlite3_vfs*, const char* name, int sync_dir) {
  Step();
  unsynced.erase(name);
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int FaultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int FaultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}

// The files of the block writer: new files that were never synced lose their contents, and
// the folder entries made since their folder's last sync are undone, newest first.
class FaultPublish : public PublishOperations {
 public:
  explicit FaultPublish(const fs::path& index_dir) : index_dir_(index_dir) {
    for (const auto& entry : fs::recursive_directory_iterator(index_dir)) {
      if (entry.is_regular_file()) existing_.insert(Inode(entry.path()));
    }
  }
  void SyncFile(const fs::path& file) override {
    Step(Operations::kPublish);
    PublishOperations::SyncFile(file);
    synced_.insert(Inode(file));
  }
  void HardLink(const fs::path& existing, const fs::path& link) override {
    Step(Operations::kPublish);
    PublishOperations::HardLink(existing, link);
    undo_.push_back({link.parent_path(), [link] { fs::remove(link); }});
  }
  void SymbolicLink(const fs::path& target, const fs::path& link) override {
    Step(Operations::kPublish);
    PublishOperations::SymbolicLink(target, link);
    undo_.push_back({link.parent_path(), [link] { fs::remove(link); }});
  }
  void Rename(const fs::path& from, const fs::path& to) override {
    Step(Operations::kPublish);
    std::error_code none;
    const fs::path old_target = fs::read_symlink(to, none);
    PublishOperations::Rename(from, to);
    undo_.push_back({to.parent_path(), [from, to, old_target] {
                       fs::rename(to, from);
                       if (!old_target.empty()) fs::create_symlink(old_target, to);
                     }});
  }
  void SyncDirectory(const fs::path& directory) override {
    Step(Operations::kPublish);
    PublishOperations::SyncDirectory(directory);
    std::erase_if(undo_, [&](const Undo& undo) { return undo.folder == directory; });
  }

  void LosePower() {
    for (const auto& entry : fs::recursive_directory_iterator(index_dir_)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string folder = entry.path().parent_path().filename().string();
      const ino_t inode = Inode(entry.path());
      if (folder.rfind("blocks.", 0) == 0 && !existing_.contains(inode) &&
          !synced_.contains(inode)) {
        fs::resize_file(entry.path(), 0);
      }
    }
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) undo->run();
  }

 private:
  static ino_t Inode(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
  }
  struct Undo {
    fs::path folder;
    std::function<void()> run;
  };
  fs::path index_dir_;
  std::set<ino_t> existing_, synced_;
  std::vector<Undo> undo_;
};

FaultPublish* publish = nullptr;
constexpr int kCrashed = 42;
constexpr int kFinished = 43;

// Puts back what every unsynced write replaced, as the disk holds it after a power loss, and
// ends the process on the spot.
void PowerLoss() {
  for (const auto& [path, file] : unsynced) {
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) continue;
    for (auto it = file.replaced.rbegin(); it != file.replaced.rend(); ++it) {
      [[maybe_unused]] ssize_t written =
          ::pwrite(fd, it->second.data(), it->second.size(), it->first);
    }
    [[maybe_unused]] int cut = ::ftruncate(fd, file.synced_length);
    ::close(fd);
  }
  if (publish != nullptr) publish->LosePower();
  _exit(kCrashed);
}

sqlite3_vfs fault_vfs;

void InstallFaultLayer() {
  real_vfs = sqlite3_vfs_find(nullptr);
  fault_vfs = *real_vfs;
  fault_vfs.iVersion = 1;
  fault_vfs.szOsFile = sizeof(FaultFile);
  fault_vfs.zName = "power-loss";
  fault_vfs.pNext = nullptr;
  fault_vfs.xOpen = &FaultOpen;
  fault_vfs.xDelete = &FaultDelete;
  fault_vfs.xAccess = &FaultAccess;
  fault_vfs.xFullPathname = &FaultFullPathname;
  sqlite3_vfs_register(&fault_vfs, 1);
}

// ---- The loop ------------------------------------------------------------------------------

// Runs `run` in a child process with the power failing at operation `at` of the kind `kind`
// (-1: never). Returns the operations of that kind counted when the run finished first, or -1
// when the power failed.
int64_t RunWithPowerLossAt(Operations kind, int64_t at, const fs::path& data_dir,
                           const std::function<void(PublishOperations*)>& run) {
  int channel[2];
  EXPECT_EQ(pipe(channel), 0);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    InstallFaultLayer();
    counted_kind = kind;
    crash_at = at;
    fs::create_directories(IndexPath(data_dir));
    FaultPublish faults(IndexPath(data_dir));
    publish = &faults;
    try {
      run(&faults);
    } catch (const std::exception& e) {
      fprintf(stderr, "power-loss run failed: %s\n", e.what());
      _exit(1);
    }
    const int64_t total = Counted();
    [[maybe_unused]] ssize_t sent = write(channel[1], &total, sizeof total);
    _exit(kFinished);
  }
  close(channel[1]);
  int64_t counted = -1;
  [[maybe_unused]] ssize_t got = read(channel[0], &counted, sizeof counted);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "the run died";
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(code == kCrashed || code == kFinished) << "exit " << code;
  return code == kFinished ? counted : -1;
}

const char* const kQueries[] = {"龙井", "大熊猫", "lighthouse", "上海 天气", "春茶 价格"};

// The answers of the queries in both modes, and whether the files agree with the tables.
std::vector<std::vector<std::string>> Answers(const fs::path& data_dir) {
  std::vector<std::vector<std::string>> answers;
  answers.push_back({testing::IndexMismatch(data_dir)});
  SearchService service(data_dir, TROVANO_TEST_SYSTEM_PATH);
  for (const char* query : kQueries) {
    for (int mode : {0, 1}) {
      std::vector<std::string> urls;
      for (const SearchHit& hit : service.Search({query, mode, 1, 100}).hits) {
        urls.push_back(hit.url);
      }
      answers.push_back(urls);
    }
  }
  return answers;
}

// The crash points of all scenarios: 8, or TROVANO_POWER_LOSS_POINTS by hand.
int64_t Points() {
  const char* wanted = std::getenv("TROVANO_POWER_LOSS_POINTS");
  return wanted != nullptr ? std::max(1, std::atoi(wanted)) : 8;
}

// The points of scenario `index` of `count`: the total shared out, the first ones taking the
// remainder.
int64_t PointsOfScenario(int64_t index, int64_t count) {
  return Points() / count + (index < Points() % count ? 1 : 0);
}

class PowerLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CopySampleSite(dir_.path() / "site");
    site_ = ServeStaticSite(dir_.path() / "site");
  }
  CrawlOptions Options(const fs::path& data_dir) {
    CrawlOptions options = testing::TestOptions(site_->base_url() + "/index.html", data_dir);
    options.flush_every = 20;  // a few flushes a crawl
    options.flush_seconds = 0;
    return options;
  }

  // For `points` crash points spread over the operations of the kind `kind`: copies `start`
  // (or begins empty), runs a crawl there with the power failing at the point, checks the
  // folder as the power left it, recovers with a normal crawl and compares the answers with
  // `expected`.
  void CrashEverywhere(const char* scenario, Operations kind, int64_t points, const fs::path& start,
                       const std::vector<std::vector<std::string>>& expected) {
    auto prepare = [&](const fs::path& data_dir) {
      fs::remove_all(data_dir);
      if (!start.empty())
        fs::copy(start, data_dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
    auto crawl = [&](const fs::path& data_dir) {
      return [this, data_dir](PublishOperations* faults) {
        CrawlOptions options = Options(data_dir);
        options.publish_operations = faults;
        RunCrawl(options, nullptr);
      };
    };
    const fs::path counting = dir_.path() / "counting";
    prepare(counting);
    const int64_t total = RunWithPowerLossAt(kind, -1, counting, crawl(counting));
    ASSERT_GT(total, 0);
    const int64_t covered_before = covered_;
    for (int64_t k = 0; k < points; ++k) {
      const int64_t at = 1 + (total - 1) * (2 * k + 1) / (2 * points);
      SCOPED_TRACE(std::string(scenario) + ": power lost at operation " + std::to_string(at) +
                   " of " + std::to_string(total));
      const fs::path data_dir = dir_.path() / "crashed";
      prepare(data_dir);
      // Batches are committed on time as well as on count, so a run may take a few operations
      // fewer than the counting run did and finish before the last points.
      const bool lost = RunWithPowerLossAt(kind, at, data_dir, crawl(data_dir)) == -1;
      // As the power left it: every block not marked for rewriting says what the tables say.
      const std::string after_loss = testing::IndexMismatch(data_dir, true);
      EXPECT_EQ(after_loss, "");
      RunCrawl(Options(data_dir), nullptr);
      const auto answers = Answers(data_dir);
      EXPECT_EQ(answers, expected);
      const bool recovered = answers == expected;
      covered_ += lost;
      passed_ += lost && after_loss.empty() && recovered;
    }
    std::printf("%s: power lost at %lld of %lld points among %lld operations\n", scenario,
                static_cast<long long>(covered_ - covered_before), static_cast<long long>(points),
                static_cast<long long>(total));
  }

  testing::TempDir dir_{"power-loss"};
  std::unique_ptr<BackgroundServer> site_;
  int64_t covered_ = 0;  // points where the power failed before the run finished
  int64_t passed_ = 0;   // of those, the ones that passed both checks
};

TEST_F(PowerLossTest, EveryCrashPointRecoversToACleanCrawlsAnswers) {
  const fs::path clean = dir_.path() / "clean";
  RunCrawl(Options(clean), nullptr);
  const auto expected = Answers(clean);
  ASSERT_EQ(expected[0][0], "");
  ASSERT_FALSE(expected[1].empty());

  // A first crawl into an empty folder: pages committed, blocks flushed a few times; then the
  // same crawl with the points among its flushes' operations only.
  CrashEverywhere("crawl", Operations::kAll, PointsOfScenario(0, 3), {}, expected);
  CrashEverywhere("flush", Operations::kPublish, PointsOfScenario(1, 3), {}, expected);
  // A folder of the previous schema: migrated, every page analysed again, blocks rewritten.
  const fs::path outdated = dir_.path() / "outdated";
  fs::copy(clean, outdated, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  Database(DatabasePath(outdated).string()).Exec("PRAGMA user_version = 3");
  CrashEverywhere("migration", Operations::kAll, PointsOfScenario(2, 3), outdated, expected);
  std::printf("power lost at %lld of %lld points; %lld passed both checks\n",
              static_cast<long long>(covered_), static_cast<long long>(Points()),
              static_cast<long long>(passed_));
  // Runs that finish before their point (batches commit on a clock as well as on count) are no
  // power loss; most points must be one.
  EXPECT_GE(covered_, (Points() + 1) / 2);
}

}  // namespace
}  // namespace trovano::host

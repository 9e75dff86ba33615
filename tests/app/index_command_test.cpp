// `trovano index` as a user meets it: a crawl that indexed nothing because of its start address
// says why and fails, numbers out of range are usage errors, and SIGTERM ends a crawl waiting
// out a huge --delay.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs the real program as a child process and checks its exit status, its standard error and what
// it leaves on disk. Start forks and executes the command with standard error going to a log file;
// Wait collects the status and reads that log back, so a test gives both the same log path. Site
// runs a local web server whose handlers count requests in atomics owned by the test.
// TerminateWhen polls such a counter to learn that the child has got far enough, then sends
// SIGTERM and checks the exit status itself instead of going through Wait.
struct Finished {
  int status = -1;  // exit status, -1 when ended by a signal
  std::string errors;
};

// Starts `trovano ARGS --data DATA --system SYSTEM` with its standard error going to a file.
pid_t Start(const std::vector<std::string>& args, const fs::path& data, const fs::path& log) {
  // The strings are put together before the fork and live in this vector, so the pointers placed
  // in argv stay valid until execv replaces the process.
  std::vector<std::string> command = {TROVANO_PROGRAM};
  command.insert(command.end(), args.begin(), args.end());
  for (const char* extra : {"--data", data.c_str(), "--system", TROVANO_TEST_SYSTEM_PATH}) {
    command.emplace_back(extra);
  }
  pid_t child = fork();
  if (child == 0) {
    // Mode "w" empties the log, so after each start it holds the errors of the latest child alone.
    FILE* err = freopen(log.c_str(), "w", stderr);
    FILE* out = freopen("/dev/null", "w", stdout);
    // The child leaves through _exit, which skips the exit handlers and stream buffers it
    // inherited from the test process. 126 and 127 differ from the statuses 0, 3 and 4 the tests
    // look for, so a child that never became the program cannot pass.
    if (err == nullptr || out == nullptr) _exit(126);
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Blocks until the child has ended; the log is read after that, so it holds all the child wrote.
Finished Wait(pid_t child, const fs::path& log) {
  int status = 0;
  waitpid(child, &status, 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// The handlers keep the raw pointers and run on the server's threads, so the counters are atomics
// and must outlive the returned server; the tests declare them before it. `trickles` may be null,
// `robots_requests` may not. Port 0 lets the system pick a free port, and tests take the address
// from base_url().
std::unique_ptr<BackgroundServer> Site(std::atomic<int>* robots_requests,
                                       std::atomic<int>* trickles = nullptr) {
  auto server = std::make_unique<httplib::Server>();
  server->Get("/robots.txt", [robots_requests](const httplib::Request& q, httplib::Response& r) {
    ++*robots_requests;
    // rfind with position 0 is a prefix test: "ShutOut/1" matches whatever version follows the
    // name. Other agents get an empty robots.txt, which forbids nothing.
    std::string agent = q.get_header_value("User-Agent");
    // The crawler named "ShutOut" is shut out of the whole site; everyone else is welcome.
    r.set_content(agent.rfind("ShutOut", 0) == 0 ? "User-agent: *\nDisallow: /\n" : "",
                  "text/plain");
  });
  server->Get("/index.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<html><head><title>Home</title></head><body><p>A home page about herons."
        "</p><a href=\"/next.html\">next</a></body></html>",
        "text/html");
  });
  // A page that sends one byte every 100 ms for a minute.
  server->Get("/trickle.html", [trickles](const httplib::Request& q, httplib::Response& r) {
    // httplib sends HEAD requests to the Get handlers too; counting GET alone makes a count of 1
    // mean that the body itself is being fetched.
    if (q.method == "GET" && trickles != nullptr) ++*trickles;
    r.set_chunked_content_provider("text/html", [](size_t sent, httplib::DataSink& sink) {
      // `sent` is the number of body bytes written so far: 600 bytes at 100 ms each make the
      // minute, then done() ends the chunked body.
      if (sent >= 600) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return sink.write("a", 1);
    });
  });
  server->Get("/away", [](const httplib::Request&, httplib::Response& r) {
    r.status = 302;
    r.set_header("Location", "http://other.example/");
  });
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", 0);
}

TEST(IndexCommandTest, NothingIndexedBecauseOfTheStartSaysWhyAndFails) {
  TempDir dir("index-command");
  std::atomic<int> robots{0};
  auto site = Site(&robots);
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"index", "not-a-url", "--timeout", "3"}, "nothing was indexed: http://not-a-url: error: "},
      {{"index", "http://127.0.0.1:9/", "--timeout", "3"}, "nothing was indexed"},
      {{"index", site->base_url() + "/index.html", "--user-agent", "ShutOut/1"},
       "robots.txt disallows /index.html for ShutOut/1"},
      {{"index", site->base_url() + "/away"}, "redirect to http://other.example/"},
      {{"index", site->base_url() + "/missing.html"}, "HTTP 404"},
  };
  int run = 0;
  for (const Case& c : cases) {
    // A new data folder for each case, so no queue or page of an earlier run changes the outcome
    // of the next.
    fs::path data = dir.path() / std::to_string(++run);
    Finished done = Wait(Start(c.args, data, dir.path() / "log"), dir.path() / "log");
    EXPECT_EQ(done.status, 3) << c.args[1] << ": " << done.errors;
    EXPECT_NE(done.errors.find(c.reason), std::string::npos) << c.args[1] << ": " << done.errors;
  }
  // A good start exits 0.
  Finished good = Wait(Start({"index", site->base_url() + "/index.html", "--delay", "0"},
                             dir.path() / "good", dir.path() / "log"),
                       dir.path() / "log");
  EXPECT_EQ(good.status, 0) << good.errors;
}

TEST(IndexCommandTest, CommandsNeverDestroyWhatTheyDidNotMake) {
  TempDir dir("never-destroy");
  fs::path file = dir.path() / "a-file";
  std::ofstream(file) << "mine";
  fs::path folder = dir.path() / "my-folder";
  fs::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "mine too";
  fs::path fake = dir.path() / "fake-data";
  fs::create_directories(fake);
  // The right file name with contents that are no database: the name alone must not make `demo`
  // take the folder for one of its own.
  std::ofstream(fake / "trovano.db") << "not a database";
  struct Case {
    std::vector<std::string> args;
    fs::path data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"index", "http://127.0.0.1:9/"}, file, "error 75: the data folder"},
      {{"demo", "--no-serve"}, file, "error 75: --data"},
      {{"demo", "--no-serve"}, folder, "error 75: --data"},
      {{"demo", "--no-serve"}, fake, "error 75: --data"},
  };
  for (const Case& c : cases) {
    Finished done = Wait(Start(c.args, c.data, dir.path() / "log"), dir.path() / "log");
    EXPECT_EQ(done.status, 3) << c.args[0] << " " << c.data << ": " << done.errors;
    EXPECT_NE(done.errors.find(c.error), std::string::npos) << c.data << ": " << done.errors;
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(fake / "trovano.db"));
}

TEST(IndexCommandTest, OutOfRangeNumbersAreUsageErrors) {
  TempDir dir("index-ranges");
  // "nan" and "inf" are accepted by the usual floating-point parsers, and nan compares false with
  // any bound, so a plain `value < 0` test would let it through. The last value, about 1e20, is
  // beyond even an unsigned 64-bit integer, whose largest value is about 1.8e19.
  for (const auto& [option, value] :
       std::vector<std::pair<std::string, std::string>>{{"--max-bytes", "-1"},
                                                        {"--max-bytes", "0"},
                                                        {"--delay", "-1"},
                                                        {"--delay", "nan"},
                                                        {"--delay", "inf"},
                                                        {"--timeout", "0"},
                                                        {"--max-pages", "-5"},
                                                        {"--max-depth", "-1"},
                                                        {"--max-pages", "99999999999999999999"}}) {
    Finished done = Wait(Start({"index", "http://127.0.0.1:9/", option, value}, dir.path() / "data",
                               dir.path() / "log"),
                         dir.path() / "log");
    EXPECT_EQ(done.status, 3) << option << " " << value << ": " << done.errors;
    EXPECT_NE(done.errors.find(option), std::string::npos) << option << " " << value;
    // The cases share one data path, and it must still be missing after each: the arguments are
    // refused before anything is created.
    EXPECT_FALSE(fs::exists(dir.path() / "data")) << option << " " << value;
  }
}

// Sends SIGTERM to the crawl once `ready` holds, then waits up to five seconds for it to end;
// the crawl must stop cleanly (exit 4, interrupted) with the address it was waiting for still
// queued.
void TerminateWhen(pid_t child, const std::function<bool()>& ready) {
  // Polls for at most 200 times 50 ms, ten seconds. `ready` is asked once more after the loop, so
  // it has to go on holding once it has become true.
  for (int i = 0; i < 200 && !ready(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ready());
  // The counter rises while the server is still answering; the pause gives the crawl time to take
  // the answer and settle into its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  // With WNOHANG waitpid gives 0 while the child runs, and its pid once it has ended. `ended`
  // keeps the last result, so 0 after the loop means that the five seconds ran out.
  for (int i = 0; i < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The child is killed and reaped before the failure is reported, so no crawl outlives the test.
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "SIGTERM did not end the crawl";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST(IndexCommandTest, TerminateEndsAHugeDelayAndASlowPage) {
  TempDir dir("index-term");
  std::atomic<int> robots{0}, trickles{0};
  auto site = Site(&robots, &trickles);
  fs::path log = dir.path() / "log";
  // robots.txt is the first request; the page waits out the delay after it.
  pid_t waiting =
      Start({"index", site->base_url() + "/index.html", "--delay", "1e9"}, dir.path() / "a", log);
  // One request for robots.txt shows that the crawl has begun; the page itself is now held back by
  // the delay, so the signal arrives during that wait.
  TerminateWhen(waiting, [&] { return robots == 1; });
  pid_t reading =
      Start({"index", site->base_url() + "/trickle.html", "--delay", "0", "--timeout", "120"},
            dir.path() / "b", log);
  // The timeout of 120 is longer than the minute the page takes, so the signal is what ends the
  // reading, not the timeout.
  TerminateWhen(reading, [&] { return trickles == 1; });
  std::ifstream said(log);
  std::string line;
  // The text holds no NUL, so this reads the whole log at once. It is the log of the second crawl,
  // whose start emptied the file.
  std::getline(said, line, '\0');
  EXPECT_NE(line.find("interrupted: run the same command again to resume"), std::string::npos)
      << line;
  // The page cut short is no error: it stays queued for the next run.
  HostStore store(DatabasePath(dir.path() / "b").string());
  Database entry_tables(store.path());
  Statement entry(entry_tables, "SELECT done, outcome FROM frontier WHERE url = ?");
  entry.Bind(1, site->base_url() + "/trickle.html");
  ASSERT_TRUE(entry.Step());
  // `done` still 0 means the address waits for the next run; the stored outcome is printed when it
  // does not.
  EXPECT_EQ(entry.Int(0), 0) << entry.Text(1);
}

}  // namespace
}  // namespace trovano::host

// The search server under hostile clients: idle and trickling connections, the header deadline,
// the connection bound, refusals that close at once, a port in use; the search routes' answers
// to arguments that are not UTF-8 or out of range; the command line's range errors, a port in
// use and a data folder that cannot be written.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "app/http_server.h"
#include "app/search_service.h"
#include "app/web_server.h"
#include "host_test_support.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A connected socket to 127.0.0.1:port whose reads give up after `seconds`.
int Connect(int port, int seconds = 5) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Everything the peer sends until it closes the connection; `closed` says whether it did
// before the read time-out.
std::string ReadUntilClosed(int fd, bool* closed) {
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      *closed = got == 0 || errno == ECONNRESET;
      return data;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
}

HttpResponse Echo(const HttpRequest& request) {
  if (request.path == "/throw") throw std::runtime_error("secret detail");
  std::string text = request.path;
  for (const auto& [name, value] : request.params) text += " " + name + "=" + value;
  return {200, "text/plain", text, {}};
}

TEST(HttpServerTest, AnswersWhileManyConnectionsSitIdleOrTrickle) {
  HttpServer server({}, Echo);
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) held.push_back(Connect(server.port()));
  for (int i = 0; i < 64; ++i) {
    held.push_back(Connect(server.port()));
    Send(held.back(), "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: a");
  }
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  client.set_keep_alive(true);
  client.set_url_encode(false);  // "+" as a form sends it
  for (int i = 0; i < 3; ++i) {  // one kept-alive connection
    auto answer = client.Get("/find?q=a+b&mode=1&flag");
    ASSERT_TRUE(answer) << "no answer behind 128 silent connections";
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "/find q=a b mode=1 flag=");
  }
  for (int fd : held) close(fd);
}

TEST(HttpServerTest, ClosesConnectionsPastTheHeaderDeadline) {
  HttpServerOptions options;
  options.timeout_seconds = 1;
  HttpServer server(options, Echo);
  int idle = Connect(server.port());
  int answered = Connect(server.port());
  Send(answered, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  int trickling = Connect(server.port());
  std::thread trickle([trickling] {
    std::string header = "GET /b HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100, 'a');
    for (char c : header) {  // a byte every 100 ms: never silent, never whole
      if (send(trickling, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  bool closed = false;
  ReadUntilClosed(idle, &closed);
  EXPECT_TRUE(closed) << "an idle connection was kept";
  EXPECT_NE(ReadUntilClosed(answered, &closed).find("200 OK"), std::string::npos);
  EXPECT_TRUE(closed) << "a kept-alive connection was kept past the deadline";
  ReadUntilClosed(trickling, &closed);
  EXPECT_TRUE(closed) << "a trickling header was waited for";
  shutdown(trickling, SHUT_RDWR);
  trickle.join();
  for (int fd : {idle, answered, trickling}) close(fd);
}

TEST(HttpServerTest, RefusalsAreAnsweredAtOnceAndClose) {
  HttpServer server({}, Echo);
  struct Case {
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
      {"GET / HTTP/1.1\r\nHost: x\r\nno colon\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc", "405"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc", "413"},
  };
  for (const Case& c : cases) {
    int fd = Connect(server.port(), 3);
    Send(fd, c.request);
    bool closed = false;
    std::string answer = ReadUntilClosed(fd, &closed);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << c.request.substr(0, 60);
    EXPECT_TRUE(closed) << "kept open after " << c.status;
    close(fd);
  }
  int fd = Connect(server.port(), 3);
  Send(fd, cases[2].request);
  bool closed = false;
  EXPECT_NE(ReadUntilClosed(fd, &closed).find("Allow: GET, HEAD"), std::string::npos);
  close(fd);
  fd = Connect(server.port(), 3);
  Send(fd, "NONSENSE\r\n\r\n");
  ReadUntilClosed(fd, &closed);
  EXPECT_TRUE(closed) << "kept open after a request line that is not HTTP";
  close(fd);
}

TEST(HttpServerTest, BoundsTheNumberOfConnections) {
  HttpServerOptions options;
  options.max_connections = 8;
  HttpServer server(options, Echo);
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) held.push_back(Connect(server.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int waiting = Connect(server.port(), 1);
  Send(waiting, "GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  char byte = 0;
  EXPECT_EQ(recv(waiting, &byte, 1, 0), -1) << "a ninth connection was served";
  for (int fd : held) close(fd);
  timeval longer{5, 0};
  setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &longer, sizeof longer);
  std::string answer(12, '\0');
  EXPECT_EQ(recv(waiting, answer.data(), answer.size(), MSG_WAITALL), 12);
  EXPECT_EQ(answer, "HTTP/1.1 200");
  close(waiting);
}

TEST(HttpServerTest, PortInUseIsAnErrorAndAFailingHandlerA500WithoutDetail) {
  HttpServer first({}, Echo);
  HttpServerOptions same;
  same.port = first.port();
  try {
    HttpServer second(same, Echo);
    ADD_FAILURE() << "a second server shared port " << first.port();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  httplib::Client client("127.0.0.1", first.port());
  auto answer = client.Get("/throw");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body.find("secret"), std::string::npos);
}

// A small site of 14 pages that all hold "lighthouse", one of them with bytes in its title and
// text that are not UTF-8, crawled once for the suite.
class SearchRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("routes");
    fs::path site = dir_->path() / "site";
    fs::create_directories(site);
    std::string links;
    for (int i = 1; i <= 12; ++i) {
      std::string name = "p" + std::to_string(i) + ".html";
      links += "<a href=\"" + name + "\">" + name + "</a> ";
      Write(site / name, "<title>Lighthouse " + std::to_string(i) +
                             "</title><body>the lighthouse keeper, page " + std::to_string(i));
    }
    Write(site / "bad.html",
          "<title>Broken \xed\xa0\x80 lighthouse \xff</title><body>lighthouse \xed\xa0\x80 text");
    Write(site / "index.html", "<meta charset=\"utf-8\"><title>龙井 lighthouse</title><body>" +
                                   links + "<a href=\"bad.html\">bad</a> 西湖龙井 lighthouse");
    auto server = ServeStaticSite(site);
    RunCrawl(testing::TestOptions(server->base_url() + "/index.html", data()), nullptr);
    service_ = new SearchService(data(), TROVANO_TEST_SYSTEM_PATH);
    server_ = new HttpServer({}, SearchHandler(*service_));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete service_;
    delete dir_;
  }
  static void Write(const fs::path& file, const std::string& html) {
    std::ofstream(file, std::ios::binary) << "<html><head>" << html << "</body></html>";
  }
  static fs::path data() { return dir_->path() / "data"; }
  static httplib::Result Get(const std::string& target) {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(60, 0);  // a first query loads the dictionaries
    return client.Get(target.c_str());
  }

  static TempDir* dir_;
  static SearchService* service_;
  static HttpServer* server_;
};

TempDir* SearchRoutesTest::dir_ = nullptr;
SearchService* SearchRoutesTest::service_ = nullptr;
HttpServer* SearchRoutesTest::server_ = nullptr;

TEST_F(SearchRoutesTest, ArgumentsThatAreNotUtf8GetAnAnswerWithAMessage) {
  for (const char* target :
       {"/api/search?q=%ed%a0%80", "/api/search?q=lighthouse&mode=%ff", "/?q=%ed%a0%80",
        "/?q=lighthouse&page=%c0%af", "/api/search?%f4%90%80%80=1&q=lighthouse"}) {
    auto answer = Get(target);
    ASSERT_TRUE(answer) << target;
    EXPECT_EQ(answer->status, 400) << target;
    EXPECT_NE(answer->body.find("not UTF-8"), std::string::npos) << target << answer->body;
    if (std::string(target).starts_with("/api/")) {
      EXPECT_EQ(nlohmann::json::parse(answer->body)["total"], 0) << target;
    }
  }
  for (const char* text : {"\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "a\xe4\xb8"}) {
    EXPECT_FALSE(IsUtf8(text)) << text;
  }
  EXPECT_TRUE(IsUtf8("龙井 lighthouse 𝄞"));
}

TEST_F(SearchRoutesTest, PagesHoldingBytesThatAreNotUtf8StillGiveValidAnswers) {
  for (const char* target : {"/api/search?q=broken", "/?q=broken"}) {
    auto answer = Get(target);
    ASSERT_TRUE(answer) << target;
    EXPECT_EQ(answer->status, 200) << target << answer->body;
    EXPECT_TRUE(IsUtf8(answer->body) || std::string(target) == "/?q=broken") << target;
  }
  auto json = nlohmann::json::parse(Get("/api/search?q=broken")->body);
  ASSERT_EQ(json["total"], 1);
  EXPECT_NE(json["results"][0]["title"].get<std::string>().find("\xef\xbf\xbd"),
            std::string::npos);  // U+FFFD in place of the bad bytes
}

TEST_F(SearchRoutesTest, NumbersOutsideTheirRangeAreTakenAsTheNearestBound) {
  struct Case {
    std::string arguments;
    size_t results;
    int page;
  };
  const Case cases[] = {
      {"limit=5", 5, 1},
      {"limit=99999999999999999999", 14, 1},  // bounded at 500, not the default 10
      {"limit=-99999999999999999999", 1, 1},
      {"limit=abc", 10, 1},
      {"limit=5&page=2", 5, 2},
      {"page=2147483647", 0, 1000},
      {"page=99999999999999999999", 0, 1000},
      {"page=-3", 10, 1},
      {"page=2x", 10, 1},
  };
  for (const Case& c : cases) {
    auto answer = Get("/api/search?q=lighthouse&" + c.arguments);
    ASSERT_TRUE(answer) << c.arguments;
    auto json = nlohmann::json::parse(answer->body);
    EXPECT_EQ(json["total"], 14) << c.arguments;
    EXPECT_EQ(json["results"].size(), c.results) << c.arguments;
    EXPECT_EQ(json["page"], c.page) << c.arguments;
  }
}

TEST_F(SearchRoutesTest, SearchPageCarriesAPolicyAndItsStylesheetIsServed) {
  auto page = Get("/?q=%E9%BE%99%E4%BA%95");  // 龙井
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), kSearchPagePolicy);
  EXPECT_NE(page->body.find("<mark>龙井</mark>"), std::string::npos);
  EXPECT_NE(page->body.find("<link rel=\"stylesheet\" href=\"/search.css\">"), std::string::npos);
  for (const char* inline_code : {"<style", "<script", " style=", " on"}) {
    EXPECT_EQ(page->body.find(inline_code), std::string::npos) << inline_code;
  }
  auto style = Get("/search.css");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->status, 200);
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_NE(style->body.find("mark{"), std::string::npos);
  EXPECT_EQ(Get("/nothing-here")->status, 404);
}

// Runs the program with `arguments` (no shell); returns its exit status and output.
int RunTrovano(const std::vector<std::string>& arguments, std::string* output,
               bool as_nobody = false) {
  std::vector<std::string> command;
  if (as_nobody) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.push_back(TROVANO_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string line;
  for (const std::string& part : command) line += "'" + part + "' ";
  FILE* pipe = popen((line + "2>&1").c_str(), "r");
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SearchRoutesTest, CommandLineRangeErrorsAndAPortInUseExit3) {
  const std::vector<std::vector<std::string>> refused = {
      {"search", "x", "--limit", "0"}, {"search", "x", "--limit", "501"},
      {"search", "x", "--page", "0"},  {"search", "x", "--page", "1001"},
      {"search", "x", "--mode", "3"},  {"serve", "--port", "65536"},
      {"serve", "--port", "-1"},       {"search", "\xed\xa0\x80"},
  };
  for (const auto& arguments : refused) {
    std::string output;
    EXPECT_EQ(RunTrovano(arguments, &output), 3) << arguments[1] << arguments.back() << output;
    EXPECT_NE(output.find("error 5"), std::string::npos) << output;
  }
  std::string output;
  EXPECT_EQ(RunTrovano({"serve", "--data", data().string(), "--system", TROVANO_TEST_SYSTEM_PATH,
                        "--port", std::to_string(server_->port())},
                       &output),
            3);
  EXPECT_NE(output.find("in use"), std::string::npos) << output;
}

// Starts `trovano serve` on a free port; returns its process and base address.
pid_t StartServe(const fs::path& data_dir, bool as_nobody, std::string* base) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::string data_text = data_dir.string();
    if (as_nobody) {
      execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            TROVANO_PROGRAM, "serve", "--data", data_text.c_str(), "--system",
            TROVANO_TEST_SYSTEM_PATH, "--port", "0", static_cast<char*>(nullptr));
    } else {
      execl(TROVANO_PROGRAM, TROVANO_PROGRAM, "serve", "--data", data_text.c_str(), "--system",
            TROVANO_TEST_SYSTEM_PATH, "--port", "0", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[512] = {};
  if (fgets(line, sizeof line, lines) != nullptr) {
    std::string text = line;  // "search page: http://127.0.0.1:PORT/   (JSON: ...)"
    size_t start = text.find("http://");
    size_t end = text.find('/', start + 7);
    if (start != std::string::npos) *base = text.substr(start, end - start);
  }
  fclose(lines);
  return child;
}

// Every file below `folder` with its size.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files.insert(entry.path().string() + " " +
                 (entry.is_regular_file() ? std::to_string(entry.file_size()) : "folder"));
  }
  return files;
}

TEST_F(SearchRoutesTest, ReadOnlyDataFolderIsSearchedAndServed) {
  bool as_root = geteuid() == 0;
  if (as_root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv missing";
  TempDir copy("read-only");
  fs::copy(data(), copy.path() / "data", fs::copy_options::recursive);
  fs::path folder = copy.path() / "data";
  ASSERT_EQ(std::system(("chmod -R a-w '" + folder.string() + "'").c_str()), 0);
  std::set<std::string> before = Listing(folder);
  std::string output;
  EXPECT_EQ(RunTrovano({"search", "龙井", "--data", folder.string(), "--system",
                        TROVANO_TEST_SYSTEM_PATH, "--json"},
                       &output, as_root),
            0)
      << output;
  EXPECT_NE(output.find("\"total\": 1"), std::string::npos) << output;

  std::string base;
  pid_t serve = StartServe(folder, as_root, &base);
  ASSERT_FALSE(base.empty()) << "serve printed no address";
  httplib::Client client(base);
  client.set_read_timeout(60, 0);
  auto answer = client.Get("/api/search?q=lighthouse");
  ASSERT_TRUE(answer);
  EXPECT_EQ(nlohmann::json::parse(answer->body)["total"], 14);
  kill(serve, SIGTERM);
  int status = 0;
  waitpid(serve, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "serve did not stop cleanly";
  EXPECT_EQ(Listing(folder), before) << "files changed in a folder that cannot be written";
  EXPECT_EQ(std::system(("chmod -R u+w '" + folder.string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace trovano::host

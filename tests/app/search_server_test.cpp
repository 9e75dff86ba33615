// The search server under hostile clients: idle and trickling connections, the header deadline,
// the connection bound, refusals that close at once, a port in use; the search routes' answers
// to arguments that are not UTF-8 or out of range, the pager, the language filter and the
// visitor's language, title-only snippets, CORS and the widget's files; the command line's
// range errors, a port in use and a data folder that cannot be written.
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

#include "app/base/text_util.h"
#include "app/query/search_service.h"
#include "app/serve/http_server.h"
#include "app/serve/web_server.h"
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
  // The receive time-out is what lets a test tell silence from closing: a connection the server
  // keeps open without a word makes recv return -1 after `seconds`, where a closed one makes it
  // return 0 at once.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one. The caller owns the descriptor and has to close it.
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// MSG_NOSIGNAL turns a write to a connection the server has already closed into an error return;
// without it SIGPIPE would end the whole test program. The ASSERT leaves only this function, so a
// calling test goes on after a failed send.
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
    // Zero is an orderly close. A reset counts as closed too, since a peer that closes while bytes
    // it never read are still waiting may send a reset instead. The remaining failure of interest
    // is the read time-out, which leaves `closed` false.
    if (got <= 0) {
      *closed = got == 0 || errno == ECONNRESET;
      return data;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
}

// The handler behind the server tests. It writes the parsed path and parameters back as text, so a
// test can see how the server decoded a request, and it throws for /throw to show what becomes of
// an exception.
HttpResponse Echo(const HttpRequest& request) {
  if (request.path == "/throw") throw std::runtime_error("secret detail");
  std::string text = request.path;
  for (const auto& [name, value] : request.params) text += " " + name + "=" + value;
  return {200, "text/plain", text, {}};
}

// Holds 64 silent connections and 64 that stopped in the middle of a header, then expects an
// ordinary client to be answered within five seconds. A server that tied up a thread for each open
// connection would run out of them here.
TEST(HttpServerTest, AnswersWhileManyConnectionsSitIdleOrTrickle) {
  HttpServerOptions options;
  options.connections_per_address = 0;  // every connection comes from 127.0.0.1
  HttpServer server(options, Echo);
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) held.push_back(Connect(server.port()));
  for (int i = 0; i < 64; ++i) {
    held.push_back(Connect(server.port()));
    // There is no line end after X-Half and no blank line, so the header stays unfinished and the
    // request never reaches Echo.
    Send(held.back(), "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: a");
  }
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  client.set_keep_alive(true);
  client.set_url_encode(false);  // "+" as a form sends it
  // Three rounds on the same client show that the connection still works after an answer, not only
  // for its first request.
  for (int i = 0; i < 3; ++i) {  // one kept-alive connection
    auto answer = client.Get("/find?q=a+b&mode=1&flag");
    ASSERT_TRUE(answer) << "no answer behind 128 silent connections";
    EXPECT_EQ(answer->status, 200);
    // Traced through Echo: the path gives "/find", q=a+b is decoded to "a b", mode stays "1", and
    // the bare "flag" arrives as a parameter with an empty value, hence the trailing "flag=".
    EXPECT_EQ(answer->body, "/find q=a b mode=1 flag=");
  }
  for (int fd : held) close(fd);
}

// Three ways of outstaying a one-second deadline: saying nothing, staying after an answered
// request, and sending a header too slowly. Connect's reads wait five seconds, so a server that
// keeps any of the three shows up as `closed` being false.
TEST(HttpServerTest, ClosesConnectionsPastTheHeaderDeadline) {
  HttpServerOptions options;
  options.timeout_seconds = 1;
  HttpServer server(options, Echo);
  int idle = Connect(server.port());
  int answered = Connect(server.port());
  Send(answered, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  int trickling = Connect(server.port());
  std::thread trickle([trickling] {
    // The header is 34 bytes plus 100 times 'a', 134 in all, so at a byte every 100 ms it would
    // take over 13 seconds. A time-out that restarted with each byte received would never fire;
    // only a deadline for the whole header closes this connection.
    std::string header = "GET /b HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100, 'a');
    for (char c : header) {  // a byte every 100 ms: never silent, never whole
      // Once the server has closed the connection a send fails, which ends the thread early.
      if (send(trickling, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  bool closed = false;
  ReadUntilClosed(idle, &closed);
  EXPECT_TRUE(closed) << "an idle connection was kept";
  // ReadUntilClosed returns the answer as well as the closing, so one call checks both that the
  // request got its 200 and, through `closed`, that the connection ended afterwards.
  EXPECT_NE(ReadUntilClosed(answered, &closed).find("200 OK"), std::string::npos);
  EXPECT_TRUE(closed) << "a kept-alive connection was kept past the deadline";
  ReadUntilClosed(trickling, &closed);
  EXPECT_TRUE(closed) << "a trickling header was waited for";
  // Shutting the socket down makes the thread's next send fail, so join does not wait for the rest
  // of the header. The descriptor is closed only after the join; closed earlier, its number could
  // be reused while the thread still writes to it.
  shutdown(trickling, SHUT_RDWR);
  trickle.join();
  for (int fd : {idle, answered, trickling}) close(fd);
}

// Each case has to be refused from what has arrived so far. The POST and the last GET announce
// 1000 bytes of body but send three, so a server that waited for the rest would run into the
// three-second read limit instead of answering.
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
    // "HTTP/1.1 " is nine characters and the status three, so the first twelve hold exactly the
    // part compared.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << c.request.substr(0, 60);
    EXPECT_TRUE(closed) << "kept open after " << c.status;
    close(fd);
  }
  int fd = Connect(server.port(), 3);
  // Index 2 is the POST case, so the order of the table matters here: a 405 also has to name the
  // methods that are allowed.
  Send(fd, cases[2].request);
  bool closed = false;
  EXPECT_NE(ReadUntilClosed(fd, &closed).find("Allow: GET, HEAD"), std::string::npos);
  close(fd);
  fd = Connect(server.port(), 3);
  // Only the closing is checked for this one, not which status, if any, comes before it.
  Send(fd, "NONSENSE\r\n\r\n");
  ReadUntilClosed(fd, &closed);
  EXPECT_TRUE(closed) << "kept open after a request line that is not HTTP";
  close(fd);
}

// Eight idle connections fill the server, a ninth has to wait unanswered, and closing the eight
// has to let it through. The ninth is delayed, not refused: its request, sent while the server was
// full, is the one answered at the end.
TEST(HttpServerTest, BoundsTheNumberOfConnections) {
  HttpServerOptions options;
  options.max_connections = 8;
  HttpServer server(options, Echo);
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) held.push_back(Connect(server.port()));
  // Gives the server time to take in the eight connections, so that they and not the ninth hold
  // the places.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // This connect succeeds although the server is full, because the system completes the handshake
  // for a listening socket before the program accepts it. The short one-second read limit keeps
  // the check for silence quick.
  int waiting = Connect(server.port(), 1);
  Send(waiting, "GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  char byte = 0;
  EXPECT_EQ(recv(waiting, &byte, 1, 0), -1) << "a ninth connection was served";
  for (int fd : held) close(fd);
  // One second was enough to show silence; now the server first has to notice the closed
  // connections and then answer, so the limit goes up to five.
  timeval longer{5, 0};
  setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &longer, sizeof longer);
  std::string answer(12, '\0');
  // MSG_WAITALL asks for all twelve bytes of "HTTP/1.1 200" in one call, where a plain recv may
  // return with fewer.
  EXPECT_EQ(recv(waiting, answer.data(), answer.size(), MSG_WAITALL), 12);
  EXPECT_EQ(answer, "HTTP/1.1 200");
  close(waiting);
}

// The first server takes a free port and the second asks for the same one, which has to throw from
// the constructor. The first server is then used again, so the failed attempt must not have
// disturbed it.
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
  // Echo throws with the text "secret detail"; the 500 may say that something failed but must not
  // pass the exception's text on to the client.
  EXPECT_EQ(answer->body.find("secret"), std::string::npos);
}

// A small site of 14 pages that all hold "lighthouse", one of them with bytes in its title and
// text that are not UTF-8; three pages holding "harbour", in simplified Chinese, traditional
// Chinese and English; a page that holds "zephyr" in its title only. Crawled once for the suite.
class SearchRoutesTest : public ::testing::Test {
 protected:
  // Writes the site, serves it, crawls it into data(), then opens a search service and a server
  // over the result. The site's own server is a local that ends with this function, so the tests
  // search what the crawl stored. Totals in the tests depend on these pages: the 14 for
  // "lighthouse" are p1 to p12, bad.html and index.html.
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
    // \xed\xa0\x80 is a surrogate written as if it were a character and \xff occurs nowhere in
    // UTF-8. Unlike the pages below, this one declares no charset.
    Write(site / "bad.html",
          "<title>Broken \xed\xa0\x80 lighthouse \xff</title><body>lighthouse \xed\xa0\x80 text");
    const std::pair<const char*, const char*> pages[] = {
        {"zh-cn.html", "<title>Harbour 港口</title><body>harbour 港口的渔船很多，这里风景优美。"},
        {"zh-tw.html", "<title>Harbour 港口</title><body>harbour 港口的漁船很多，這裡風景優美。"},
        {"en.html",
         "<title>Harbour port fishing boats</title><body>harbour port: fishing boats are many "
         "here, the "
         "scenery is beautiful, the water calm all year round."},
        {"title-only.html",
         "<title>Zephyr notes</title><body><div>Home | News</div><h1>Notes</h1><p>The ferry "
         "timetable changes every spring and autumn for the islands.</p>"},
    };
    for (const auto& [name, html] : pages) {
      Write(site / name, std::string("<meta charset=\"utf-8\">") + html);
      links += std::string("<a href=\"") + name + "\">" + name + "</a> ";
    }
    // Written last because it needs the links gathered above, through which the crawl finds the
    // other pages. It is also the only page with 龙井, which is why searches for that word count one
    // result.
    Write(site / "index.html", "<meta charset=\"utf-8\"><title>龙井 lighthouse</title><body>" +
                                   links + "<a href=\"bad.html\">bad</a> 西湖龙井 lighthouse");
    auto server = ServeStaticSite(site);
    RunCrawl(testing::TestOptions(server->base_url() + "/index.html", data()), nullptr);
    service_ = new SearchService(data(), TROVANO_TEST_SYSTEM_PATH);
    server_ = new HttpServer({}, SearchHandler(*service_));
  }
  static void TearDownTestSuite() {
    // The server goes first, since its handler was made from the service and may be using it until
    // the server has stopped.
    delete server_;
    delete service_;
    delete dir_;
  }
  // Opens the head but does not close it, so `html` has to bring the title and its own <body>.
  // Binary mode keeps the bytes as given, and the temporary stream closes the file at the end of
  // the statement, before the crawl reads it.
  static void Write(const fs::path& file, const std::string& html) {
    std::ofstream(file, std::ios::binary) << "<html><head>" << html << "</body></html>";
  }
  static fs::path data() { return dir_->path() / "data"; }
  // Each call makes a new client and so a new connection; port 0 stands for the suite's shared
  // server, and a test with a server of its own passes that port.
  static httplib::Result Get(const std::string& target, const httplib::Headers& headers = {},
                             int port = 0) {
    httplib::Client client("127.0.0.1", port != 0 ? port : server_->port());
    client.set_read_timeout(60, 0);  // a first query loads the dictionaries
    return client.Get(target.c_str(), headers);
  }
  // A failed request is recorded and gives a null JSON value, so the calling test goes on and its
  // own checks then fail as well.
  static nlohmann::json GetJson(const std::string& target, const httplib::Headers& headers = {}) {
    auto answer = Get(target, headers);
    EXPECT_TRUE(answer) << target;
    return answer ? nlohmann::json::parse(answer->body) : nlohmann::json();
  }

  static TempDir* dir_;
  static SearchService* service_;
  static HttpServer* server_;
};

TempDir* SearchRoutesTest::dir_ = nullptr;
SearchService* SearchRoutesTest::service_ = nullptr;
HttpServer* SearchRoutesTest::server_ = nullptr;

// The targets cover several kinds of bad bytes: a surrogate (ed a0 80), a byte that never occurs
// (ff), an overlong slash (c0 af) and a code point above U+10FFFF (f4 90 80 80), the last in a
// parameter's name rather than its value. A bad `mode` or `page` is refused just like a bad query.
TEST_F(SearchRoutesTest, ArgumentsThatAreNotUtf8GetAnAnswerWithAMessage) {
  for (const char* target :
       {"/api/search?q=%ed%a0%80", "/api/search?q=lighthouse&mode=%ff", "/?q=%ed%a0%80",
        "/?q=lighthouse&page=%c0%af", "/api/search?%f4%90%80%80=1&q=lighthouse"}) {
    auto answer = Get(target);
    ASSERT_TRUE(answer) << target;
    EXPECT_EQ(answer->status, 400) << target;
    EXPECT_NE(answer->body.find("not UTF-8"), std::string::npos) << target << answer->body;
    // A refusal under /api/ still has to be JSON with a total, so a script can read it like any
    // other answer.
    if (std::string(target).starts_with("/api/")) {
      EXPECT_EQ(nlohmann::json::parse(answer->body)["total"], 0) << target;
    }
  }
  // The last text ends in the middle of a three-byte character, which a check of lead bytes alone
  // would let through.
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

// Numbers too large for any integer type are still numbers and go to the nearest bound, while text
// that is not wholly a number, such as "abc" or "2x", falls back to the default. The total stays
// 14 throughout, because limit and page only choose which part is returned. Page 1000 is therefore
// empty, yet reported as page 1000.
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
  // One script element, the page's own file; no inline code.
  std::string body = page->body;
  size_t script = body.find(kSearchPageScript);
  // Has to stop the test here: erase with npos as its position would throw.
  ASSERT_NE(script, std::string::npos);
  body.erase(script, kSearchPageScript.size());
  // " on" is meant for event attributes such as onclick, but it matches any word that follows a
  // blank and starts with "on". Wording added to the page can therefore fail this check without
  // being code.
  for (const char* inline_code : {"<style", "<script", " style=", " on"}) {
    EXPECT_EQ(body.find(inline_code), std::string::npos) << inline_code;
  }
  auto own_script = Get("/search.js");
  ASSERT_TRUE(own_script);
  EXPECT_EQ(own_script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_NE(own_script->body.find("/api/opened"), std::string::npos);
  auto style = Get("/search.css");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->status, 200);
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_NE(style->body.find("mark{"), std::string::npos);
  EXPECT_EQ(Get("/nothing-here")->status, 404);
}

// With 14 results and ten to a page, page 1 holds 1–10, page 2 holds 11–14 and page 3 is past the
// end. Links are compared as HTML, so "&" appears as "&amp;", and a link back to page 1 leaves the
// page argument out. An empty accept_language sends no header and gets English text.
TEST_F(SearchRoutesTest, PagerShowsTheRangeAndAPagePastTheEndLeadsBack) {
  struct Case {
    std::string target;
    std::string accept_language;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"/?q=lighthouse",
       "",
       {"1–10 of 14", "rel=\"next\" href=\"/?q=lighthouse&amp;mode=0&amp;page=2\">Next ›"},
       {"rel=\"prev\"", "past-end"}},
      {"/?q=lighthouse&page=2",
       "",
       {"11–14 of 14", "rel=\"prev\" href=\"/?q=lighthouse&amp;mode=0\">‹ Previous",
        "<span aria-current=\"page\">2</span>"},
       {"rel=\"next\""}},
      {"/?q=lighthouse&page=2",
       "zh-CN,zh;q=0.9,en;q=0.8",
       {"<html lang=\"zh-CN\">", "第 11–14 条，共 14 条", "‹ 上一页"},
       {"of 14"}},
      {"/?q=lighthouse&mode=1&page=2",
       "zh-TW",
       {"第 11–14 筆，共 14 筆", "‹ 上一頁", "mode=1"},
       {}},
      {"/?q=lighthouse&page=3",
       "",
       {"Page 3 is past the end of the results, which end at page 2.",
        "<a href=\"/?q=lighthouse&amp;mode=0&amp;page=2\">Go to the last page</a>"},
       {"class=\"hit\"", "id=\"pager\""}},
      {"/?q=lighthouse&page=3", "zh-CN", {"第 3 页超出了结果范围", "前往最后一页"}, {}},
      {"/?q=nosuchwordanywhere", "", {"No result"}, {"past-end"}},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (!c.accept_language.empty()) headers.emplace("Accept-Language", c.accept_language);
    auto page = Get(c.target, headers);
    ASSERT_TRUE(page) << c.target;
    for (const std::string& text : c.present) {
      EXPECT_NE(page->body.find(text), std::string::npos) << c.target << " lacks " << text;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(page->body.find(text), std::string::npos) << c.target << " holds " << text;
    }
  }
  // With five to a page, 14 results make three pages: page 3 starts at 2 × 5 + 1 = 11 and ends at
  // 14 rather than 15. Page 4 has no range, so `first` is 0.
  nlohmann::json last = GetJson("/api/search?q=lighthouse&limit=5&page=3");
  EXPECT_EQ(last["first"], 11);
  EXPECT_EQ(last["last"], 14);
  EXPECT_FALSE(last["past_end"]);
  nlohmann::json past = GetJson("/api/search?q=lighthouse&limit=5&page=4");
  EXPECT_TRUE(past["past_end"]);
  EXPECT_EQ(past["first"], 0);
  EXPECT_EQ(past["pages"], 3);
  EXPECT_TRUE(past["results"].empty());
  EXPECT_NE(past["message"].get<std::string>().find("end at page 3"), std::string::npos);
}

TEST_F(SearchRoutesTest, LanguageFilterKeepsOneLanguageAndTheVisitorsComesFirst) {
  nlohmann::json plain = GetJson("/api/search?q=harbour");
  // Stops the test when pages are missing, because the table below calls front() on this answer's
  // results, which must not be empty.
  ASSERT_EQ(plain["total"], 3) << plain.dump();
  EXPECT_EQ(plain["languages"], nlohmann::json::parse(R"([{"language": "en", "pages": 1},
      {"language": "zh-CN", "pages": 1}, {"language": "zh-TW", "pages": 1}])"));
  // Keeps only what follows the last slash, as the host and port of the crawled site are not
  // fixed.
  auto urls = [](const nlohmann::json& answer) {
    std::vector<std::string> found;
    for (const auto& result : answer["results"]) {
      std::string url = result["url"];
      found.push_back(url.substr(url.rfind('/') + 1));
    }
    return found;
  };
  struct Case {
    std::string arguments;
    std::string accept_language;
    std::string first;  // the first result's file name ("" none)
    int total;
  };
  // Accept-Language only reorders, so the total stays 3, while lang= filters and brings it to 1.
  // When both are given the filter decides. "zh-hant" finds the page listed as zh-TW, and "fr" is
  // a proper tag without pages, so it gives nothing instead of being ignored.
  const Case cases[] = {
      {"", "zh-TW,zh;q=0.9,en;q=0.8", "zh-tw.html", 3},
      {"", "zh-CN,zh;q=0.9", "zh-cn.html", 3},
      {"", "en-GB,en;q=0.9", "en.html", 3},
      {"&lang=zh-TW", "", "zh-tw.html", 1},
      {"&lang=zh-hant", "en", "zh-tw.html", 1},
      {"&lang=en", "zh-TW", "en.html", 1},
      {"&lang=fr", "", "", 0},
      {"&lang=%3Cb%3E", "", urls(plain).front(), 3},  // not a language tag: no filter
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (!c.accept_language.empty()) headers.emplace("Accept-Language", c.accept_language);
    nlohmann::json answer = GetJson("/api/search?q=harbour" + c.arguments, headers);
    std::string label = c.arguments + " / " + c.accept_language;
    EXPECT_EQ(answer["total"], c.total) << label;
    EXPECT_EQ(answer["results"].empty() ? "" : urls(answer).front(), c.first)
        << label << " " << answer["results"].dump();
    EXPECT_EQ(answer["languages"].size(), 3u) << label;  // counted before the filter
  }
  EXPECT_EQ(GetJson("/api/search?q=harbour&lang=fr")["message"],
            "No page in this language holds these words.");
  // A visitor whose language no page has changes nothing: the order and scores of no header.
  nlohmann::json other = GetJson("/api/search?q=harbour", {{"Accept-Language", "de"}});
  EXPECT_EQ(urls(other), urls(plain));
  for (size_t i = 0; i < plain["results"].size(); ++i) {
    EXPECT_EQ(other["results"][i]["score"], plain["results"][i]["score"]);
  }
  // With a filter on, the page marks the chosen language as current with its count, and the link
  // to all languages is the same search without lang=. Both labels are in the visitor's language,
  // not in English.
  auto page = Get("/?q=harbour&lang=zh-TW", {{"Accept-Language", "zh-TW"}});
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<b aria-current=\"true\">中文（繁體） <span class=\"count\">1"),
            std::string::npos)
      << page->body;
  EXPECT_NE(page->body.find("href=\"/?q=harbour&amp;mode=0\">全部語言"), std::string::npos);
}

// A misspelt word gets a suggestion in the JSON answer and a link on the search page; a word
// being typed (typing=1, as the widget asks) finds the word it begins.
TEST_F(SearchRoutesTest, SuggestionsAndWordsBeingTypedReachTheApiAndThePage) {
  nlohmann::json misspelt = GetJson("/api/search?q=Lighthuose%20keeper");
  // The correction keeps the capital and the second word as typed, while unknown_words lists the
  // misspelt word in lower case. A query whose words are all known gets an empty suggestion.
  EXPECT_EQ(misspelt["suggestion"], "Lighthouse keeper");
  EXPECT_EQ(misspelt["unknown_words"], nlohmann::json::array({"lighthuose"}));
  EXPECT_EQ(GetJson("/api/search?q=lighthouse")["suggestion"], "");
  auto page = Get("/?q=Lighthuose%20keeper");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Did you mean: <a href=\"/?q=Lighthouse%20keeper&amp;mode=0\">"
                            "Lighthouse keeper</a>"),
            std::string::npos);
  // Without typing=1 "lightho" is taken as a finished word that no page holds. With it, the same
  // letters find as many pages as "lighthouse".
  EXPECT_EQ(GetJson("/api/search?q=lightho")["total"], 0);
  EXPECT_EQ(GetJson("/api/search?q=lightho&typing=1")["total"],
            GetJson("/api/search?q=lighthouse")["total"]);
  EXPECT_EQ(GetJson("/api/search?q=lightho%20&typing=1")["total"], 0);  // a blank ends the word
  // The search page completes the word too, when the widget's link to every result asks, and
  // its links to further pages keep asking.
  auto typed = Get("/?q=lightho&typing=1");
  ASSERT_TRUE(typed);
  EXPECT_NE(typed->body.find("/p1.html"), std::string::npos);
  EXPECT_NE(typed->body.find("href=\"/?q=lightho&amp;mode=0&amp;page=2&amp;typing=1\""),
            std::string::npos);
}

TEST_F(SearchRoutesTest, PageFoundByItsTitleShowsItsLeadSentence) {
  nlohmann::json answer = GetJson("/api/search?q=zephyr");
  ASSERT_EQ(answer["total"], 1);
  std::string snippet = answer["results"][0]["snippet"];
  // rfind with position 0 can match only at the very start, so this checks the beginning of the
  // snippet. The menu text and the heading before the paragraph must not be in it.
  EXPECT_EQ(snippet.rfind("…The ferry timetable changes", 0), 0u) << snippet;
}

TEST_F(SearchRoutesTest, CrossOriginHeadersOnlyForAllowedOrigins) {
  const std::string allowed = "http://allowed.test:8000", other = "http://other.test:8000";
  // A second server over the same service, so the policy can be tested without another crawl and
  // without changing the shared server.
  HttpServer server({}, SearchHandler(*service_, CorsPolicy({allowed, "https://second.test"})));
  struct Case {
    std::string method, path, origin, preflight_method;
    int status;
    std::string allow_origin;  // "" none
    std::string vary;
  };
  const Case cases[] = {
      {"GET", "/api/search?q=lighthouse", allowed, "", 200, allowed, "Accept-Language, Origin"},
      {"GET", "/api/search?q=lighthouse", other, "", 200, "", "Accept-Language, Origin"},
      {"GET", "/api/search?q=lighthouse", "http://allowed.test", "", 200, "",
       "Accept-Language, Origin"},
      {"GET", "/api/search?q=lighthouse", "", "", 200, "", "Accept-Language, Origin"},
      {"GET", "/widget.js", "https://second.test", "", 200, "https://second.test", "Origin"},
      {"GET", "/widget.css", other, "", 200, "", "Origin"},
      {"GET", "/?q=lighthouse", allowed, "", 200, "", "Accept-Language"},  // not for other sites
      {"OPTIONS", "/api/search?q=x", allowed, "GET", 204, allowed, "Origin"},
      {"OPTIONS", "/api/search?q=x", other, "GET", 204, "", "Origin"},
      {"OPTIONS", "/api/search?q=x", allowed, "DELETE", 204, "", "Origin"},
      {"OPTIONS", "/", allowed, "GET", 204, "", ""},
  };
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    if (!c.preflight_method.empty()) {
      headers.emplace("Access-Control-Request-Method", c.preflight_method);
    }
    auto answer = c.method == "GET" ? client.Get(c.path.c_str(), headers)
                                    : client.Options(c.path.c_str(), headers);
    std::string label = c.method + " " + c.path + " from " + c.origin;
    ASSERT_TRUE(answer) << label;
    EXPECT_EQ(answer->status, c.status) << label;
    // get_header_value returns an empty string for a header that is absent, so "" in the table
    // means that it was not sent.
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), c.allow_origin) << label;
    EXPECT_EQ(answer->get_header_value("Vary"), c.vary) << label;
    bool preflight_allowed = c.method == "OPTIONS" && !c.allow_origin.empty();
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"),
              preflight_allowed ? "GET, HEAD" : "")
        << label;
  }
  HttpServer open({}, SearchHandler(*service_, CorsPolicy({"*"})));
  auto any = Get("/api/search?q=lighthouse", {{"Origin", other}}, open.port());
  ASSERT_TRUE(any);
  EXPECT_EQ(any->get_header_value("Access-Control-Allow-Origin"), "*");
  // Without --allow-origin, no CORS header at all.
  auto closed = Get("/api/search?q=lighthouse", {{"Origin", allowed}});
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->has_header("Access-Control-Allow-Origin"));
}

TEST_F(SearchRoutesTest, WidgetFilesAreServedFromTheProgram) {
  auto script = Get("/widget.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // The served script must no longer hold this placeholder; the traditional Chinese line checked
  // next shows that the interface texts took its place.
  EXPECT_EQ(script->body.find("/*@interface-text*/"), std::string::npos) << "words not put in";
  EXPECT_NE(script->body.find("第 {first}–{last} 筆，共 {total} 筆"), std::string::npos);
  // Answers are crawled text: the widget builds its nodes and never parses markup.
  for (const char* markup : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"}) {
    EXPECT_EQ(script->body.find(markup), std::string::npos) << markup;
  }
  auto style = Get("/widget.css");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_NE(style->body.find(".trovano-widget"), std::string::npos);
}

// Runs the program with `arguments` (no shell); returns its exit status and output.
int RunTrovano(const std::vector<std::string>& arguments, std::string* output,
               bool as_nobody = false) {
  std::vector<std::string> command;
  // Root may write whatever the permission bits say, so a test of a read-only folder has to run
  // the program as another user. Clearing the supplementary groups keeps root's groups from
  // granting access.
  if (as_nobody) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.push_back(TROVANO_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string line;
  // popen hands the line to sh, so each part is put in single quotes to keep blanks and special
  // characters as they are. An argument must therefore not contain a single quote itself. 2>&1
  // puts error messages into `output` too.
  for (const std::string& part : command) line += "'" + part + "' ";
  FILE* pipe = popen((line + "2>&1").c_str(), "r");
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  // Called only after the loop has read to the end of the output; closing earlier could cut the
  // program off while it still writes. A program ended by a signal has no exit status and gives
  // -1.
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SearchRoutesTest, CommandLineRangeErrorsAndAPortInUseExit3) {
  // The numbers lie just outside their ranges: 0 and 501 for the limit, 0 and 1001 for the page,
  // -1 and 65536 for the port. The command line refuses them where the web routes move such values
  // to the nearest bound.
  const std::vector<std::vector<std::string>> refused = {
      {"search", "x", "--limit", "0"},
      {"search", "x", "--limit", "501"},
      {"search", "x", "--page", "0"},
      {"search", "x", "--page", "1001"},
      {"search", "x", "--mode", "3"},
      {"serve", "--port", "65536"},
      {"serve", "--port", "-1"},
      {"search", "\xed\xa0\x80"},
      {"serve", "--allow-origin", "example.org"},
  };
  for (const auto& arguments : refused) {
    std::string output;
    EXPECT_EQ(RunTrovano(arguments, &output), 3) << arguments[1] << arguments.back() << output;
    EXPECT_NE(output.find("error 5"), std::string::npos) << output;
  }
  std::string output;
  // The suite's own server holds this port for as long as the tests run, so the program is certain
  // to find it taken.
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
    // Reached only when execl failed. _exit ends the child without running the test program's exit
    // handlers or flushing its copied output buffers.
    _exit(127);
  }
  // The parent has to give up its copy of the write end; otherwise fgets would wait forever for a
  // child that ended without printing anything.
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
    // Sizes are asked for regular files only, since a folder has none to give. Comparing two
    // listings shows entries that were added, removed or resized.
    files.insert(entry.path().string() + " " +
                 (entry.is_regular_file() ? std::to_string(entry.file_size()) : "folder"));
  }
  return files;
}

TEST_F(SearchRoutesTest, ReadOnlyDataFolderIsSearchedAndServed) {
  bool as_root = geteuid() == 0;
  if (as_root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv missing";
  // Works on a copy, because taking away write permission on the shared folder would reach into
  // the other tests.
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
  // Only index.html holds 龙井, hence the total of 1.
  EXPECT_NE(output.find("\"total\": 1"), std::string::npos) << output;

  std::string base;
  pid_t serve = StartServe(folder, as_root, &base);
  ASSERT_FALSE(base.empty()) << "serve printed no address";
  httplib::Client client(base);
  client.set_read_timeout(60, 0);
  auto answer = client.Get("/api/search?q=lighthouse");
  ASSERT_TRUE(answer);
  EXPECT_EQ(nlohmann::json::parse(answer->body)["total"], 14);
  // SIGTERM should end the server with status 0. Waiting for it also makes sure that the listing
  // below is taken after its last possible write, including any made while stopping.
  kill(serve, SIGTERM);
  int status = 0;
  waitpid(serve, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "serve did not stop cleanly";
  EXPECT_EQ(Listing(folder), before) << "files changed in a folder that cannot be written";
  // Gives the owner write permission back, as entries cannot be deleted from a folder that is not
  // writable, which would keep the copy from being removed.
  EXPECT_EQ(std::system(("chmod -R u+w '" + folder.string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace trovano::host

// The probe against real servers on 127.0.0.1: a scripted HTTP server for the answers a site
// gives, and a raw socket server for the ones a broken site gives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pageanalysis/spider.h"
#include "pageanalysis/url_probe.h"
#include "shared/text.h"

namespace trovano {
namespace {

using namespace std::chrono_literals;

// One scripted answer per path: status, headers (an empty Content-Type is left out).
struct Script {
  std::string path;
  int status;
  std::string content_type;
  std::string location;  // sent when not empty
};

// ProbeServer turns each row into one handler, so a path tested without a row here gets the
// server's own 404.
const Script kScripts[] = {
    {"/html", 200, "text/html; charset=utf-8", ""},
    {"/plain", 200, "text/plain", ""},
    {"/jpeg", 200, "image/jpeg", ""},
    {"/upper", 200, "Text/HTML", ""},
    {"/none", 200, "", ""},
    {"/moved", 301, "text/html", "http://other.example/new.html"},
    {"/forbidden", 403, "text/html", ""},
    {"/missing", 404, "text/html", ""},
    {"/error", 500, "text/html", ""},
    {"/busy", 503, "text/html", ""},
    {"/a/relative.html", 302, "text/html", "c.html"},
    {"/a/root.html", 302, "text/html", "/c.html"},
    {"/a/absolute.html", 302, "text/html", "http://x.y/page.php?id=2"},
    {"/a/nodot.html", 302, "text/html", "http://x.y/dir/list"},
    {"/a/secure.html", 302, "text/html", "https://x.y/z.html"},
    {"/a/pdf.html", 302, "text/html", "http://x.y/f.pdf"},
    {"/a/image.html", 302, "image/png", "http://x.y/a.html"},
    {"/a/nolocation.html", 302, "text/html", ""},
    {"/dir", 302, "text/html", "c.html"},
};

// Runs the scripted answers on a thread of its own and notes the requests that reach a scripted
// handler. A request for an unscripted path gets a 404 and leaves no entry in seen().
class ProbeServer {
 public:
  ProbeServer() {
    for (const Script& script : kScripts) {
      // httplib routes HEAD requests to Get handlers as well, so this one registration also
      // answers the HEAD requests that the probe sends.
      server_.Get(script.path,
                  [this, script](const httplib::Request& request, httplib::Response& response) {
                    Record(request);
                    response.status = script.status;
                    if (!script.content_type.empty())
                      response.set_header("Content-Type", script.content_type);
                    if (!script.location.empty()) response.set_header("Location", script.location);
                  });
    }
    // The system picks a free port, and port_ is set before the thread starts, so Url() is valid
    // as soon as the constructor returns. The wait for is_running() below keeps a first probe from
    // arriving too early, and makes sure a later stop() finds a running server.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() makes listen_after_bind() return, and the join must follow before the members go: a
  // std::thread destroyed while still joinable ends the program.
  ~ProbeServer() {
    server_.stop();
    thread_.join();
  }

  std::u16string Url(const std::string& path) const {
    return FromUtf8("http://127.0.0.1:" + std::to_string(port_) + path);
  }
  struct Seen {
    std::string method;
    // Kept apart from the value because get_header_value() gives an empty string for a missing
    // header too.
    bool has_user_agent;
    std::string user_agent;
  };
  // Returns a copy made under the lock, because handlers add to the list on the server's threads.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void Record(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    seen_.push_back(
        {request.method, request.has_header("User-Agent"), request.get_header_value("User-Agent")});
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// One server serves the whole suite, so its list of seen requests grows from test to test. Tests
// that count requests therefore compare with a size taken beforehand, never with an absolute
// number. The Spider is new for each test.
class ProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ProbeServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ProbeServer* server_;
  Spider spider_;
};
ProbeServer* ProbeTest::server_ = nullptr;

// Status and type both have to pass: 200, 301 and 403 with a "text/" type give the probed address
// back, while 404, 500 and 503 give "". For a 302 the type of the redirect answer itself counts
// too, so "/a/image.html" gives "" although its location ends in ".html".
TEST_F(ProbeTest, AnswersByStatusContentTypeAndLocation) {
  const std::u16string base = server_->Url("");
  struct Case {
    std::string path;
    std::u16string expected;  // "=" stands for the probed address itself
  } cases[] = {
      {"/html", u"="},
      {"/plain", u"="},
      {"/jpeg", u""},
      {"/upper", u""},   // "text/" is searched case-sensitively
      {"/none", u""},    // no content type
      {"/moved", u"="},  // only 302 is followed
      {"/forbidden", u"="},
      {"/missing", u""},
      {"/error", u""},
      {"/busy", u""},
      {"/a/relative.html", base + u"/a/c.html"},
      {"/a/root.html", base + u"/a//c.html"},  // appended to the directory as it stands
      {"/a/absolute.html", u"http://x.y/page.php?id=2"},
      {"/a/nodot.html", u"http://x.y/dir/list"},
      {"/a/secure.html", base + u"/a/https://x.y/z.html"},  // only "http://" is absolute
      {"/a/pdf.html", u""},
      {"/a/image.html", u""},
      {"/a/nolocation.html", u"="},
      {"/unscripted", u""},  // the server's own 404
  };
  for (const Case& c : cases) {
    const std::u16string url = server_->Url(c.path);
    // The port is known only at run time, so "=" is replaced here by the full address.
    const std::u16string expected = c.expected == u"=" ? url : c.expected;
    EXPECT_EQ(spider_.GetTrueURL(url, u"TrovanoBot/1.0"), expected) << c.path;
  }
}

TEST_F(ProbeTest, RedirectBaseDependsOnTheWholeAddress) {
  // "http://127.0.0.1:port/dir" holds a "." (in the host), so the base is cut after the last
  // "/"; the location is appended there.
  EXPECT_EQ(spider_.GetTrueURL(server_->Url("/dir"), u""), server_->Url("/c.html"));
}

TEST_F(ProbeTest, SendsOneHeadRequestWithTheUserAgentAsGiven) {
  size_t before = server_->seen().size();
  spider_.GetTrueURL(server_->Url("/html"), u"Mozilla/4.0 (compatible; TrovanoBot)");
  spider_.GetTrueURL(server_->Url("/html"), u"");
  // The request still goes out and is counted below; just the header is dropped.
  spider_.GetTrueURL(server_->Url("/html"), u"bad\r\nX-Injected: 1");
  std::vector<ProbeServer::Seen> seen = server_->seen();
  // Fatal on purpose: the lines below index up to before + 2 and would read past the vector if a
  // request were missing.
  ASSERT_EQ(seen.size(), before + 3);
  EXPECT_EQ(seen[before].method, "HEAD");
  EXPECT_TRUE(seen[before].has_user_agent);
  EXPECT_EQ(seen[before].user_agent, "Mozilla/4.0 (compatible; TrovanoBot)");
  EXPECT_FALSE(seen[before + 1].has_user_agent);  // none sent when empty
  EXPECT_FALSE(seen[before + 2].has_user_agent);  // a line break is never sent
  // A redirect is answered, not followed.
  before = seen.size();
  spider_.GetTrueURL(server_->Url("/a/relative.html"), u"");
  EXPECT_EQ(server_->seen().size(), before + 1);
}

TEST_F(ProbeTest, RefusesWhatIsNotAWebAddress) {
  const std::string port = ToUtf8(server_->Url("")).substr(17);  // after "http://127.0.0.1:"
  size_t before = server_->seen().size();
  // Each of these must be turned down before a request reaches a handler, as the unchanged count
  // after the loop shows. The NUL is added through the count constructor because a plain literal
  // would end at it.
  for (const std::u16string& url :
       {FromUtf8("127.0.0.1:" + port + "/html"), FromUtf8("ftp://127.0.0.1:" + port + "/html"),
        std::u16string(u"file:///etc/passwd"), std::u16string(u""), std::u16string(u"http://"),
        std::u16string(u"http://[::1"), server_->Url("/ht") + std::u16string(1, u'\0') + u"ml",
        server_->Url("/html HTTP/1.1\r\nX-Injected: 1\r\n"), server_->Url("/html\tx")}) {
    EXPECT_EQ(spider_.GetTrueURL(url, u"x"), u"") << ToUtf8(url);
  }
  EXPECT_EQ(server_->seen().size(), before);
  // Upper-case schemes are web addresses too.
  std::u16string upper = u"HTTP" + server_->Url("/html").substr(4);
  // The answer keeps the spelling of the address as given, with "HTTP" in capitals.
  EXPECT_EQ(spider_.GetTrueURL(upper, u"x"), upper);
}

TEST_F(ProbeTest, HugeAddressGetsAnAnswer) {
  // Both the path and the user agent are 100000 characters long. Either outcome passes, since the
  // point is that the call returns normally.
  const std::u16string url = server_->Url("/" + std::string(100000, 'a'));
  std::u16string answer = spider_.GetTrueURL(url, std::u16string(100000, u'b'));
  EXPECT_TRUE(answer.empty() || answer == url);
}

// A server that answers every connection with scripted bytes, written in pieces with pauses
// between them, and then closes.
class RawServer {
 public:
  // An empty list of pieces closes the connection right after the request is read. The pause
  // follows every piece, the last one included, so the close is delayed as well.
  RawServer(std::vector<std::string> pieces, std::chrono::milliseconds pause)
      : pieces_(std::move(pieces)), pause_(pause) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still zero, which lets the system choose a free one; getsockname()
    // then reads back the number for Url().
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and port_ is set. A client that connects
    // before the first accept() waits in the backlog.
    thread_ = std::thread([this] { Serve(); });
  }
  // The listener is closed only after the join, because Serve() polls it until it sees stop_. The
  // join can take as long as one pause, since stop_ is not looked at during the sleep.
  ~RawServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::u16string Url() const {
    return FromUtf8("http://127.0.0.1:" + std::to_string(port_) + "/p.html");
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The wait is limited to 20 ms so that the loop gets back to stop_ even when nobody
      // connects.
      if (poll(&waiting, 1, 20) <= 0) continue;
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      // The request is read before answering because closing a socket with unread input can reset
      // the connection and cost the client the answer.
      ReadRequest(connection);
      for (const std::string& piece : pieces_) {
        if (stop_) break;
        // MSG_NOSIGNAL makes a send to a client that has hung up fail with -1; otherwise SIGPIPE
        // would end the test program.
        if (send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(pause_);
      }
      close(connection);
    }
  }
  // Returns at the blank line that ends the headers, when the client closes, or after 2 seconds
  // without data. The search covers all the text gathered so far, as the blank line may be split
  // between two reads.
  static void ReadRequest(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{connection, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) return;
      ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
  }

  std::vector<std::string> pieces_;
  std::chrono::milliseconds pause_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on the test's thread while Serve() reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ProbeRawTest, BrokenServersGiveAnAnswerNeverAnError) {
  Spider spider;
  // The "slow pieces" case cuts this text at 10 and 30: "HTTP/1.1 2", then "00 OK", the line break
  // and "Content-Type:", then the rest. Both the status and a header are thus split in the middle.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool answered;  // true: the address itself, false: ""
  } cases[] = {
      {"well-formed", {ok}, true},
      {"headers in slow pieces", {ok.substr(0, 10), ok.substr(10, 20), ok.substr(30)}, true},
      {"closes at once", {}, false},
      {"closes inside the headers", {"HTTP/1.1 200 OK\r\nContent-Ty"}, false},
      {"garbage", {"\x01\x02garbage\xFF\r\n\r\n"}, false},
      {"binary header line",
       {"HTTP/1.1 200 OK\r\n\xFF\xFE: \x01\r\nContent-Type: text/html\r\n"
        "Content-Length: 0\r\n\r\n"},
       true},
      {"header line without a colon",  // refused by the client as a broken response
       {"HTTP/1.1 200 OK\r\nno colon here\r\nContent-Type: text/html\r\n\r\n"},
       false},
      {"status without headers", {"HTTP/1.1 200 OK\r\n\r\n"}, false},
      {"binary content type",
       {"HTTP/1.1 200 OK\r\nContent-Type: \xC3(text/\r\nContent-Length: 0\r\n\r\n"},
       true},
      {"302 with a huge location",
       {"HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: " + std::string(50000, 'x') +
        "\r\nContent-Length: 0\r\n\r\n"},
       true},
  };
  for (const Case& c : cases) {
    // A new server for each case, on its own port; its destructor has joined the thread before the
    // next case begins.
    RawServer server(c.pieces, 30ms);
    std::u16string answer = spider.GetTrueURL(server.Url(), u"x");
    if (c.answered) {
      EXPECT_FALSE(answer.empty()) << c.what;
    } else {
      EXPECT_EQ(answer, u"") << c.what;
    }
  }
}

TEST(ProbeRawTest, AStalledServerEndsWithTheTimeOut) {
  // The second piece would come only after 2 seconds. The limit of 1500 ms below lies under that,
  // so a probe that waited for it would fail.
  RawServer server({"HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n"}, 2000ms);
  auto start = std::chrono::steady_clock::now();
  std::u16string answer = detail::ProbeURL(server.Url(), u"", {1000ms, 300ms});
  // Measured before the server is destroyed, whose destructor still waits for the rest of the
  // pause.
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer, u"");
  EXPECT_LT(took, 1500ms);
}

TEST(ProbeRawTest, AClosedPortGivesNothing) {
  // The socket is bound just to learn a free port number and never listens.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);  // nothing listens on this port now
  Spider spider;
  EXPECT_EQ(
      spider.GetTrueURL(
          FromUtf8("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"), u"x"),
      u"");
}

}  // namespace
}  // namespace trovano

// The HTTP server against malformed and greedy clients: every malformed request is answered
// once, with its own status, and closed; ambiguous framing and HTTP/1.1 without Host are
// refused; every answer says nosniff; one client address cannot hold more than its share of
// connections, and the limit can be lifted for a server behind a proxy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/serve/http_server.h"

namespace trovano::host {
namespace {

// A connected socket from `source` (a loopback address) to 127.0.0.1:port whose reads give up
// after `seconds`; -1 when the connection failed.
int ConnectFrom(const char* source, int port, int seconds = 3) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` and reads until the server closes; `closed` says whether it did in time.
std::string Exchange(int port, const std::string& request, bool* closed) {
  int fd = ConnectFrom("127.0.0.1", port);
  EXPECT_GE(fd, 0);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      *closed = got == 0 || errno == ECONNRESET;
      break;
    }
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer;
}

// Status lines in what the server sent: at its start and at the start of any later line.
size_t StatusLines(const std::string& text) {
  size_t found = text.rfind("HTTP/1.1 ", 0) == 0 ? 1 : 0;
  for (size_t at = text.find("\nHTTP/1."); at != std::string::npos;
       at = text.find("\nHTTP/1.", at + 1)) {
    ++found;
  }
  return found;
}

HttpResponse Plain(const HttpRequest& request) {
  return {200, "text/plain", request.path + " " + std::to_string(request.params.size()), {}};
}

std::string Arguments(int count, int value_length) {
  std::string query;
  for (int i = 0; i < count; ++i) {
    query += (i == 0 ? "?a" : "&a") + std::to_string(i) + "=" + std::string(value_length, 'v');
  }
  return query;
}

TEST(HttpHardeningTest, MalformedRequestsAreAnsweredOnceAndClosed) {
  HttpServer server({}, Plain);
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  };
  const std::string host = " HTTP/1.1\r\nHost: x\r\n";
  const Case cases[] = {
      {"476 arguments", "GET /" + Arguments(476, 1) + host + "\r\n", "414"},
      {"a few thousand arguments", "GET /" + Arguments(3000, 0) + host + "\r\n", "414"},
      {"256 long arguments", "GET /" + Arguments(256, 60) + host + "\r\n", "414"},
      {"a long address", "GET /" + std::string(40000, 'a') + host + "\r\n", "414"},
      {"header fields past the limit",
       "GET /" + host + "Cookie: " + std::string(40000, 'c') + "\r\n\r\n", "431"},
      {"Content-Length of two values",
       "GET /" + host + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello", "400"},
      {"Content-Length and Transfer-Encoding",
       "GET /" + host + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", "400"},
      {"a header line without colon", "GET /" + host + "no colon\r\n\r\n", "400"},
      {"a request line without address", "GET \r\nHost: x\r\n\r\n", "400"},
      {"a body", "GET /" + host + "Content-Length: 1000\r\n\r\nabc", "413"},
      {"another method", "DELETE /" + host + "\r\n", "405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool closed = false;
    const std::string answer = Exchange(server.port(), c.request, &closed);
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status);
    EXPECT_EQ(StatusLines(answer), 1u) << answer.substr(0, 300);
    EXPECT_TRUE(closed) << "kept open";
  }
}

TEST(HttpHardeningTest, WellFormedEdgesAreServed) {
  HttpServer server({}, Plain);
  struct Case {
    const char* what;
    std::string request;
    const char* body;
  };
  const Case cases[] = {
      {"256 short arguments", "GET /a" + Arguments(256, 1) + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "/a 256"},
      {"HTTP/1.0 without Host", "GET /b HTTP/1.0\r\n\r\n", "/b 0"},
      {"Content-Length 0 twice",
       "GET /c HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n",
       "/c 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool closed = false;
    std::string request = c.request;
    if (request.find("Connection:") == std::string::npos) {
      request.insert(request.size() - 2, "Connection: close\r\n");
    }
    const std::string answer = Exchange(server.port(), request, &closed);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(answer.substr(answer.size() - std::string(c.body).size()), c.body);
  }
}

TEST(HttpHardeningTest, EveryAnswerSaysNosniff) {
  HttpServer server({}, [](const HttpRequest& request) -> HttpResponse {
    if (request.path == "/throw") throw std::runtime_error("failed");
    return {200, "text/plain", "ok", {}};
  });
  const std::vector<std::string> requests = {
      "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "GET /throw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "GET / HTTP/1.1\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET /" + Arguments(500, 1) + " HTTP/1.1\r\nHost: x\r\n\r\n"};
  for (const std::string& request : requests) {
    bool closed = false;
    const std::string answer = Exchange(server.port(), request, &closed);
    EXPECT_NE(answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos)
        << answer.substr(0, 200);
  }
}

// Connections from 127.0.0.2 past its limit are closed as soon as they are accepted; a client
// at another address is still served, and with no limit one address may hold many.
TEST(HttpHardeningTest, OneAddressHoldsAtMostItsShareOfConnections) {
  for (unsigned limit : {4u, 0u}) {
    SCOPED_TRACE(limit);
    HttpServerOptions options;
    options.connections_per_address = limit;
    HttpServer server(options, Plain);
    std::vector<int> held;
    for (int i = 0; i < 12; ++i) held.push_back(ConnectFrom("127.0.0.2", server.port(), 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int open = 0;
    for (int fd : held) {
      char byte = 0;
      // A refused connection reads as closed at once; a held one times out with nothing.
      if (fd >= 0 && recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++open;
    }
    EXPECT_EQ(open, limit == 0 ? 12 : static_cast<int>(limit));
    bool closed = false;
    const std::string answer =
        Exchange(server.port(), "GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &closed);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    for (int fd : held) close(fd);
  }
}

}  // namespace
}  // namespace trovano::host

#pragma once
// The host's HTTP/1.1 server: an event-driven server over libmicrohttpd. A few worker threads
// each run an epoll loop over many connections, so an idle keep-alive connection, or one whose
// request trickles in a byte at a time, costs a socket and a little memory, never a worker.
//
// Limits:
// - a request's full header must arrive within `timeout_seconds` of the connection opening or
//   of its previous answer, and a connection silent that long is closed;
// - at most `max_connections` connections are open at once (fewer when the limit on open
//   files, which the constructor raises to its hard limit, is lower); further ones wait in the
//   listen backlog until one closes (which the deadline above bounds);
// - at most `connections_per_address` of them come from one client address; a further one from
//   that address is closed as soon as it is accepted, so one client cannot take every slot
//   (0: no such limit, for a server behind a proxy, where every request has the proxy's
//   address);
// - a request header larger than about `header_bytes`, or with more than kMaxArguments query
//   arguments, is answered 414 or 431 at once, a malformed one 400, and the connection closed.
// Only GET, HEAD and OPTIONS (a browser's preflight) reach the handler; any other method, and
// any request that carries a body, is answered 405 or 413 at once and the connection closed.
// So is a request whose framing is ambiguous: a Content-Length that is not a number, two that
// differ, Content-Length with Transfer-Encoding (400), and an HTTP/1.1 request without Host
// (400). Every request is answered once. Every answer carries `X-Content-Type-Options:
// nosniff`, so a browser takes its content type as given.
//
// The listening socket takes SO_REUSEADDR only (no SO_REUSEPORT), so a port that another
// process listens on is an error, never a shared port.
//
// Threads: the handler runs on the worker threads, several calls at once; it must be safe for
// that. An exception from it becomes a 500 answer without detail (the detail goes to stderr);
// no exception ever crosses the library's callbacks.
// Errors: the constructor throws trovano::Error 75 when the address cannot be listened on
// (port in use, unknown address, no permission). The destructor stops the server: open
// connections are closed and the threads joined.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/serve/http_request.h"

namespace trovano::host {

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Connections one client address may hold by default: far more than a browser opens (six or
// so), enough for a few dozen visitors behind one address translator.
inline constexpr unsigned kDefaultConnectionsPerAddress = 128;

struct HttpServerOptions {
  std::string host = "127.0.0.1";  // numeric address or name to listen on
  int port = 0;                    // 0 picks a free port
  unsigned threads = 0;            // worker threads; 0: one per core, at least 2
  unsigned max_connections = 4096;
  unsigned timeout_seconds = 10;
  size_t header_bytes = 32 * 1024;
  unsigned connections_per_address = kDefaultConnectionsPerAddress;
};

class HttpServer {
 public:
  HttpServer(const HttpServerOptions& options, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port listened on (the one picked when the options said 0).
  int port() const;
  // "http://HOST:PORT" (an IPv6 address in brackets).
  std::string base_url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovano::host

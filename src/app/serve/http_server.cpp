#include "app/serve/http_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/base/text_util.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void CannotListen(const HttpServerOptions& options, const std::string& reason) {
  throw Error(ErrorNumber::kPathFileAccess, "cannot listen on " + options.host + ":" +
                                                std::to_string(options.port) + ": " + reason);
}

// A non-blocking listening socket on the first address of `options.host` that takes it.
// SO_REUSEADDR lets a restarted server take its port while old connections linger in
// TIME_WAIT; SO_REUSEPORT is never set, so a port another socket listens on stays an error.
int ListenSocket(const HttpServerOptions& options, int* port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(options.port);
  int rc = getaddrinfo(options.host.empty() ? nullptr : options.host.c_str(), service.c_str(),
                       &hints, &found);
  if (rc != 0) CannotListen(options, gai_strerror(rc));
  std::string reason = "no address";
  int fd = -1;
  for (addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                address->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, address->ai_addr, address->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      reason = errno == EADDRINUSE ? "the port is in use" : std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) CannotListen(options, reason);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  *port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

// The connection bound that descriptors allow: the soft limit on open files is raised to the
// hard one, and the bound kept 64 below it so that accepting never fails for want of a
// descriptor (the listening socket, the database and index files need some too).
unsigned ConnectionBound(unsigned wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY) return wanted;
  constexpr rlim_t kSpare = 64;
  rlim_t usable = files.rlim_cur > 2 * kSpare ? files.rlim_cur - kSpare : files.rlim_cur / 2;
  return static_cast<unsigned>(std::min<rlim_t>(wanted, usable));
}

// Blocks the asynchronous signals in the calling thread while it lives, so that threads
// started meanwhile inherit the block and the program's own handling decides.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

MHD_Result Queue(MHD_Connection* connection, const HttpResponse& answer, bool close) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  // A browser takes the content type as given instead of guessing one from the bytes.
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  if (!answer.content_type.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
  }
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

HttpResponse Plain(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text), {}};
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Where CollectField copies a request's arguments or header fields, and whether it ran out of
// memory (no exception may cross the library's callback).
struct FieldCopy {
  Fields* fields;
  bool failed = false;
};

MHD_Result CollectField(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                        const char* value, size_t value_size) noexcept {
  auto* copy = static_cast<FieldCopy*>(cls);
  try {
    copy->fields->emplace_back(std::string(key, key_size),
                               value != nullptr ? std::string(value, value_size) : std::string());
    return MHD_YES;
  } catch (...) {
    copy->failed = true;
    return MHD_NO;
  }
}

// Copies the fields of one kind; false when memory ran out.
bool CopyFields(MHD_Connection* connection, MHD_ValueKind kind, Fields* fields) {
  FieldCopy copy{fields};
  MHD_get_connection_values_n(connection, kind, &CollectField, &copy);
  return !copy.failed;
}

// What the framing headers of a request say: how many Content-Length fields, whether they
// agree and are numbers, and whether Transfer-Encoding or Host came.
struct Framing {
  int lengths = 0;
  bool lengths_differ = false;
  bool length_malformed = false;
  const char* first_length = nullptr;
  bool transfer_encoding = false;
  bool host = false;
};

bool IsDecimal(const char* text, size_t size) {
  if (size == 0) return false;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

MHD_Result NoteFraming(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                       const char* value, size_t value_size) noexcept {
  auto* framing = static_cast<Framing*>(cls);
  auto is = [&](const char* name) {
    return key_size == std::strlen(name) && strncasecmp(key, name, key_size) == 0;
  };
  if (value == nullptr) value = "";
  if (is(MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    if (!IsDecimal(value, value_size)) framing->length_malformed = true;
    if (framing->lengths++ == 0) {
      framing->first_length = value;
    } else if (std::strcmp(framing->first_length, value) != 0) {
      framing->lengths_differ = true;
    }
  } else if (is(MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    framing->transfer_encoding = true;
  } else if (is(MHD_HTTP_HEADER_HOST)) {
    framing->host = true;
  }
  return MHD_YES;
}

// The refusal of a request whose framing a proxy and this server could read differently, or
// that HTTP/1.1 forbids; an empty status when there is none.
HttpResponse FramingRefusal(MHD_Connection* connection, std::string_view version) {
  Framing framing;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &NoteFraming, &framing);
  if (framing.length_malformed) return Plain(400, "Content-Length is not a number\n");
  if (framing.lengths_differ) return Plain(400, "Content-Length fields disagree\n");
  if (framing.lengths > 0 && framing.transfer_encoding) {
    return Plain(400, "both Content-Length and Transfer-Encoding\n");
  }
  if (version == MHD_HTTP_VERSION_1_1 && !framing.host) {
    return Plain(400, "an HTTP/1.1 request needs a Host field\n");
  }
  return {0, {}, {}, {}};
}

// Marks a request whose query string the server refuses to split (see ArgumentsFit).
int too_many_arguments_mark;

// The library's unescape callback: the form decoding of every argument and the path.
size_t UnescapeFormText(void*, MHD_Connection*, char* text) {
  return DecodeFormText(text);
}

bool HasBody(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  bool empty_length = length == nullptr || std::strcmp(length, "0") == 0;
  return !empty_length || MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                      MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

}  // namespace

struct HttpServer::Impl {
  HttpServerOptions options;
  HttpHandler handler;
  int port = 0;
  MHD_Daemon* daemon = nullptr;

  // The header deadline of every open connection, enforced by the reaper thread: a connection
  // past it has its socket shut down, which the worker owning it sees as the peer leaving.
  // The library reports a connection closed before it closes the socket, so a socket in this
  // table is never one that was reused by another connection.
  struct Tracked {
    int fd;
    Clock::time_point deadline;
  };
  absl::Mutex mutex;
  absl::CondVar wake;
  bool stopping ABSL_GUARDED_BY(mutex) = false;
  std::unordered_map<MHD_Connection*, Tracked> connections ABSL_GUARDED_BY(mutex);
  std::thread reaper;

  Clock::duration Timeout() const { return std::chrono::seconds(options.timeout_seconds); }

  void SetDeadline(MHD_Connection* connection, Clock::time_point deadline) {
    absl::MutexLock lock(&mutex);
    auto it = connections.find(connection);
    if (it != connections.end()) it->second.deadline = deadline;
  }

  void Reap() {
    absl::MutexLock lock(&mutex);
    while (!stopping) {
      wake.WaitWithTimeout(&mutex, absl::Milliseconds(250));
      Clock::time_point now = Clock::now();
      for (auto& [connection, tracked] : connections) {
        if (tracked.deadline > now) continue;
        shutdown(tracked.fd, SHUT_RDWR);
        tracked.deadline = Clock::time_point::max();
      }
    }
  }

  HttpResponse Handle(const char* method, const char* url, MHD_Connection* connection) {
    try {
      HttpRequest request{method, url, {}, {}};
      if (!CopyFields(connection, MHD_GET_ARGUMENT_KIND, &request.params) ||
          !CopyFields(connection, MHD_HEADER_KIND, &request.headers)) {
        throw std::bad_alloc();
      }
      return handler(request);
    } catch (const std::exception& e) {
      fprintf(stderr, "answering a request failed: %s\n",
              EscapeControlCharacters(e.what()).c_str());
    } catch (...) {
      fprintf(stderr, "answering a request failed\n");
    }
    return Plain(500, "internal error\n");
  }

  // Called with the request line's address before the library splits its query string. An
  // address whose arguments would not fit is cut at its "?" (the buffer is the connection's
  // own, which the library hands over for the length of this call), and the request is marked
  // so that it is answered 414 instead.
  static void* OnRequestLine(void* cls, const char* uri, MHD_Connection*) noexcept {
    auto* self = static_cast<Impl*>(cls);
    // A request line with no address at all comes with none.
    if (uri == nullptr || ArgumentsFit(uri, self->options.header_bytes)) return nullptr;
    char* query = const_cast<char*>(std::strchr(uri, '?'));
    query[1] = '\0';
    return &too_many_arguments_mark;
  }

  // Called first when a request's header is whole, then once more (with no upload data)
  // when it has no body. Refusals are queued on the first call, so that a body is never read;
  // an answer queued that early costs the connection, so accepted requests are answered on
  // the second call and keep it alive.
  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char*,
                              size_t* upload_data_size, void** request_state) noexcept {
    auto* self = static_cast<Impl*>(cls);
    if (*request_state != self) {
      const bool too_many_arguments = *request_state == &too_many_arguments_mark;
      *request_state = self;
      // No header deadline while the answer is made and sent.
      self->SetDeadline(connection, Clock::time_point::max());
      return Refuse(connection, method, version, too_many_arguments);
    }
    if (*upload_data_size != 0) {  // cannot happen after a refusal; dropped all the same
      *upload_data_size = 0;
      return MHD_YES;
    }
    try {
      return Queue(connection, self->Handle(method, url, connection), false);
    } catch (...) {
      return MHD_NO;  // out of memory even for the 500 answer: the library closes the connection
    }
  }

  // At a request's first call: queues the refusal of a request the handler never sees, and
  // closes the connection after it; MHD_YES with nothing queued for one it may see.
  static MHD_Result Refuse(MHD_Connection* connection, std::string_view method,
                           std::string_view version, bool too_many_arguments) noexcept {
    try {
      if (too_many_arguments) {
        return Queue(connection, Plain(414, "too many query arguments\n"), true);
      }
      HttpResponse framing = FramingRefusal(connection, version);
      if (framing.status != 0) return Queue(connection, framing, true);
      if (method != "GET" && method != "HEAD" && method != "OPTIONS") {
        HttpResponse refused = Plain(405, "only GET, HEAD and OPTIONS\n");
        refused.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "GET, HEAD, OPTIONS");
        return Queue(connection, refused, true);
      }
      if (HasBody(connection)) {
        return Queue(connection, Plain(413, "a request body is not accepted\n"), true);
      }
      return MHD_YES;
    } catch (...) {
      return MHD_NO;  // out of memory: the library closes the connection
    }
  }

  static void OnCompleted(void* cls, MHD_Connection* connection, void**,
                          MHD_RequestTerminationCode) noexcept {
    auto* self = static_cast<Impl*>(cls);
    self->SetDeadline(connection, Clock::now() + self->Timeout());
  }

  static void OnConnection(void* cls, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) noexcept {
    auto* self = static_cast<Impl*>(cls);
    absl::MutexLock lock(&self->mutex);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      self->connections.erase(connection);
      return;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    try {
      self->connections[connection] = {info->connect_fd, Clock::now() + self->Timeout()};
    } catch (...) {
      // Out of memory: a connection without a deadline is not kept.
      shutdown(info->connect_fd, SHUT_RDWR);
    }
  }
};

HttpServer::HttpServer(const HttpServerOptions& options, HttpHandler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->handler = std::move(handler);
  int fd = ListenSocket(options, &impl_->port);
  unsigned threads =
      options.threads != 0 ? options.threads : std::max(2u, std::thread::hardware_concurrency());
  SignalsBlocked blocked;
  impl_->daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Impl::OnRequest, impl_.get(),
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd), MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_LIMIT, ConnectionBound(options.max_connections),
      MHD_OPTION_CONNECTION_TIMEOUT, options.timeout_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      options.header_bytes, MHD_OPTION_UNESCAPE_CALLBACK, &UnescapeFormText, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, impl_.get(), MHD_OPTION_NOTIFY_COMPLETED,
      &Impl::OnCompleted, impl_.get(), MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine,
      impl_.get(), MHD_OPTION_PER_IP_CONNECTION_LIMIT, options.connections_per_address,
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) {
    close(fd);
    CannotListen(options, "the HTTP server did not start");
  }
  impl_->reaper = std::thread([impl = impl_.get()] { impl->Reap(); });
}

HttpServer::~HttpServer() {
  {
    absl::MutexLock lock(&impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.SignalAll();
  impl_->reaper.join();
  MHD_stop_daemon(impl_->daemon);  // closes the listening socket and every connection
}

int HttpServer::port() const {
  return impl_->port;
}

std::string HttpServer::base_url() const {
  const std::string& host = impl_->options.host;
  bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port);
}

}  // namespace trovano::host

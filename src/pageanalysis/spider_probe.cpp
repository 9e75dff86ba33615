// The URL probe: one HEAD request through libcurl, answered with the address worth fetching.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pageanalysis/spider.h"
#include "pageanalysis/url_probe.h"
#include "shared/text.h"

namespace trovano {
namespace {

using View = std::u16string_view;

// What the probe reads of the response beyond its status: the first value of each header,
// absent when the server did not send it.
struct ResponseHeaders {
  std::optional<std::string> content_type;
  std::optional<std::string> location;
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view TrimHeaderSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// libcurl hands over one header line at a time. A status line starts a new response, so only
// the headers of the final one are kept. Never lets an exception into libcurl: a failure to
// store a header aborts the transfer, which the probe answers with "".
size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
  const size_t length = size * count;
  auto* headers = static_cast<ResponseHeaders*>(user);
  try {
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      *headers = {};
      return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = TrimHeaderSpace(line.substr(0, colon));
    std::string_view value = TrimHeaderSpace(line.substr(colon + 1));
    if (EqualsIgnoringAsciiCase(name, "Content-Type") && !headers->content_type) {
      headers->content_type.emplace(value);
    } else if (EqualsIgnoringAsciiCase(name, "Location") && !headers->location) {
      headers->location.emplace(value);
    }
    return length;
  } catch (...) {
    return 0;
  }
}

bool StartsWithIgnoringAsciiCase(View text, View lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (AsciiLower(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Only web addresses are probed; anything else (no scheme, file:, ftp:, ...) is never sent,
// and neither is an address with a control character, which could split the request line.
bool IsWebAddress(View url) {
  for (char16_t c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return StartsWithIgnoringAsciiCase(url, u"http://") ||
         StartsWithIgnoringAsciiCase(url, u"https://");
}

// A header value must not carry a line break or NUL; such a user agent is not sent at all.
bool IsSendableHeaderValue(View value) {
  return value.find_first_of(std::u16string_view(u"\r\n\0", 3)) == View::npos;
}

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle NewCurlHandle() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlHandle(curl_easy_init());
}

struct Response {
  long status = 0;
  ResponseHeaders headers;
};

// One HEAD request; nullopt when no response was read.
std::optional<Response> SendHead(const std::string& url, const std::string& user_agent,
                                 detail::ProbeTimeouts timeouts) {
  CurlHandle curl = NewCurlHandle();
  if (!curl) return std::nullopt;
  CURL* h = curl.get();
  Response response;
  bool configured = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
#if LIBCURL_VERSION_NUM >= 0x075500
                    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
#else
                    curl_easy_setopt(h, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS) ==
                        CURLE_OK &&
#endif
                    curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                     static_cast<long>(timeouts.connect.count())) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                                     static_cast<long>(timeouts.total.count())) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeaderLine) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers) == CURLE_OK;
  if (!configured) return std::nullopt;
  if (!user_agent.empty() &&
      curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str()) != CURLE_OK) {
    return std::nullopt;
  }
  if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
    return std::nullopt;
  }
  return response;
}

// The address a 302 leads to: an "http://" location as it stands, any other location appended
// to the directory of `url` without further resolution (so "/c.html" from "http://x.y/a/b.html"
// gives "http://x.y/a//c.html").
std::u16string RedirectTarget(View url, View location) {
  if (location.starts_with(u"http://")) return std::u16string(location);
  std::u16string base;
  if (url.ends_with(u'/')) {
    base = url;
  } else if (url.find_first_of(u".?=#") == View::npos) {
    base = std::u16string(url) + u'/';
  } else {
    size_t last_slash = url.rfind(u'/');
    base = last_slash == View::npos ? std::u16string(url) + u'/'
                                    : std::u16string(url.substr(0, last_slash + 1));
  }
  return base + std::u16string(location);
}

std::u16string Probe(View url, View spider_header, detail::ProbeTimeouts timeouts) {
  if (!IsWebAddress(url)) return u"";
  const std::string user_agent = IsSendableHeaderValue(spider_header) ? ToUtf8(spider_header) : "";
  std::optional<Response> response = SendHead(ToUtf8(url), user_agent, timeouts);
  if (!response) return u"";
  const long status = response->status;
  if (status == 404 || status >= 500) return u"";
  const auto& content_type = response->headers.content_type;
  if (!content_type || FromUtf8(*content_type).find(u"text/") == View::npos) return u"";
  if (status != 302) return std::u16string(url);
  const auto& location = response->headers.location;
  if (!location || location->empty()) return std::u16string(url);
  std::u16string target = RedirectTarget(url, FromUtf8(*location));
  return Spider().IncludeFileType(target) ? target : u"";
}

}  // namespace

namespace detail {

std::u16string ProbeURL(std::u16string_view url, std::u16string_view spider_header,
                        ProbeTimeouts timeouts) noexcept {
  try {
    return Probe(url, spider_header, timeouts);
  } catch (...) {
    return u"";  // the probe answers, it never fails
  }
}

}  // namespace detail

std::u16string Spider::GetTrueURL(std::u16string_view URL, std::u16string_view SpiderHeader) const {
  return detail::ProbeURL(URL, SpiderHeader, detail::ProbeTimeouts{});
}

}  // namespace trovano

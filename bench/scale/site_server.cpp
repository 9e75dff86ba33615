// A generated site for the scale benchmark: page k of N is made on request from paragraphs of
// the LibreOffice help (zh-CN, zh-TW, en-US), recombined with a fixed seed, and linked like a
// real site: a home page listing the sections, a section index page per 100 pages, navigation,
// related-page links and a footer on every page. Nothing is written to the disk.
//
//   site_server PORT PARAGRAPHS PAGES [SEED] [CHANGED_SEED CHANGED_PERCENT]
//
// PARAGRAPHS holds one "language<TAB>paragraph" per line. Every answer carries an ETag; a GET
// whose If-None-Match names it is answered 304 without making the page. With CHANGED_SEED, the
// pages it picks (CHANGED_PERCENT of them) get other paragraphs and another ETag; titles stay,
// so the section and home pages do not change. Prints "ready PORT" once listening.
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kPagesPerSection = 100;
constexpr const char* kLanguages[] = {"zh-CN", "zh-TW", "en-US"};

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return state_ = Mix(state_); }
  uint64_t Below(uint64_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The first `characters` characters of UTF-8 text.
std::string Prefix(const std::string& text, size_t characters) {
  size_t at = 0, count = 0;
  while (at < text.size() && count < characters) {
    auto byte = static_cast<unsigned char>(text[at]);
    at += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, std::min(at, text.size()));
}

struct Site {
  uint64_t pages = 0;
  uint64_t seed = 1;
  uint64_t changed_seed = 0;
  double changed_percent = 0;
  std::vector<std::string> paragraphs[3];

  uint64_t Sections() const { return (pages + kPagesPerSection - 1) / kPagesPerSection; }
  int Language(uint64_t k) const { return static_cast<int>(Mix(k ^ seed) % 3); }
  bool Changed(uint64_t k) const {
    return changed_seed != 0 &&
           static_cast<double>(Mix(k ^ changed_seed) % 10000) < changed_percent * 100;
  }
  const std::string& Paragraph(int language, Random& random) const {
    const auto& pool = paragraphs[language];
    return pool[random.Below(pool.size())];
  }
  std::string Title(uint64_t k) const {
    Random random(Mix(k * 7919 + seed));
    int language = Language(k);
    return Prefix(Paragraph(language, random), language == 2 ? 60 : 24);
  }
  std::string PageTag(uint64_t k) const {
    return "\"p" + std::to_string(k) + "-" + std::to_string(seed) + "-" +
           std::to_string(Changed(k) ? changed_seed : 0) + "\"";
  }
  std::string ListTag() const {
    return "\"l" + std::to_string(pages) + "-" + std::to_string(seed) + "\"";
  }

  std::string Head(const std::string& language, const std::string& title,
                   const std::string& description) const {
    return "<!DOCTYPE html>\n<html lang=\"" + language +
           "\"><head><meta charset=\"utf-8\"><title>" + Escape(title) +
           " - LibreOffice Help</title><meta name=\"description\" content=\"" +
           Escape(description) + "\"></head><body>\n";
  }
  static std::string Footer() {
    return "<div id=\"footer\"><p>Help content from the LibreOffice documentation, recombined "
           "for a benchmark. <a href=\"/\">Home</a></p></div></body></html>\n";
  }
  std::string PageLink(uint64_t k) const {
    return "<a href=\"/p/" + std::to_string(k) + ".html\">" + Escape(Title(k)) + "</a>";
  }

  std::string Page(uint64_t k) const {
    int language = Language(k);
    Random random(Mix(k ^ (seed << 20) ^ (Changed(k) ? changed_seed : 0)));
    std::string title = Title(k);
    uint64_t section = (k - 1) / kPagesPerSection + 1;
    std::vector<const std::string*> body;
    for (uint64_t i = 0, n = 3 + random.Below(5); i < n; ++i) {
      body.push_back(&Paragraph(language, random));
    }
    std::string out = Head(kLanguages[language], title, Prefix(*body.front(), 80));
    out += "<div id=\"nav\"><a href=\"/\">Home</a> | <a href=\"/s/" + std::to_string(section) +
           ".html\">Section " + std::to_string(section) + "</a>";
    if (k > 1) out += " | <a href=\"/p/" + std::to_string(k - 1) + ".html\">Previous</a>";
    if (k < pages) out += " | <a href=\"/p/" + std::to_string(k + 1) + ".html\">Next</a>";
    out += "</div>\n<div id=\"content\"><h1>" + Escape(title) + "</h1>\n";
    for (const std::string* paragraph : body) out += "<p>" + Escape(*paragraph) + "</p>\n";
    out += "</div>\n<div id=\"related\"><h2>Related</h2><ul>";
    for (int i = 0; i < 4; ++i) out += "<li>" + PageLink(1 + random.Below(pages)) + "</li>";
    out += "</ul></div>\n";
    return out + Footer();
  }

  std::string Section(uint64_t j) const {
    std::string name = "Section " + std::to_string(j);
    std::string out = Head("en-US", name, "Pages of " + name);
    out += "<div id=\"nav\"><a href=\"/\">Home</a></div>\n<h1>" + name + "</h1><ul>";
    uint64_t last = std::min(pages, j * kPagesPerSection);
    for (uint64_t k = (j - 1) * kPagesPerSection + 1; k <= last; ++k) {
      out += "<li>" + PageLink(k) + "</li>\n";
    }
    out += "</ul>";
    return out + Footer();
  }

  std::string Home() const {
    std::string out = Head("en-US", "Help", "Every section of the help");
    out += "<h1>Help</h1><ul>";
    for (uint64_t j = 1; j <= Sections(); ++j) {
      out += "<li><a href=\"/s/" + std::to_string(j) + ".html\">Section " + std::to_string(j) +
             "</a></li>\n";
    }
    out += "</ul>";
    return out + Footer();
  }
};

// The number in "/p/123.html" after `prefix`, or 0.
uint64_t NumberIn(const std::string& path, const std::string& prefix, uint64_t limit) {
  if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + 5 ||
      path.compare(path.size() - 5, 5, ".html") != 0) {
    return 0;
  }
  std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - 5);
  if (digits.empty() || digits.size() > 12 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  uint64_t n = std::stoull(digits);
  return n <= limit ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5 && argc != 7) {
    std::cerr << "usage: site_server PORT PARAGRAPHS PAGES [SEED] [CHANGED_SEED PERCENT]\n";
    return 2;
  }
  Site site;
  int port = std::atoi(argv[1]);
  site.pages = std::stoull(argv[3]);
  if (argc >= 5) site.seed = std::stoull(argv[4]);
  if (argc == 7) {
    site.changed_seed = std::stoull(argv[5]);
    site.changed_percent = std::atof(argv[6]);
  }
  std::ifstream in(argv[2]);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string language = line.substr(0, tab);
    for (int i = 0; i < 3; ++i) {
      if (language == kLanguages[i]) site.paragraphs[i].push_back(line.substr(tab + 1));
    }
  }
  for (const auto& pool : site.paragraphs) {
    if (pool.empty()) {
      std::cerr << "site_server: no paragraphs of some language in " << argv[2] << "\n";
      return 2;
    }
  }

  httplib::Server server;
  // Pages go out uncompressed. cpp-httplib would brotli-compress every answer a crawler accepts
  // compressed, at the encoder's highest quality: that cost three times what crawling the page
  // does and made this generator, not the crawler, what the benchmark measured.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    // The server's own request object, handed over as const: dropping a header is safe.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  auto answer = [](const httplib::Request& request, httplib::Response& response,
                   const std::string& tag, auto make) {
    response.set_header("ETag", tag);
    if (request.get_header_value("If-None-Match") == tag) {
      response.status = 304;
      return;
    }
    response.set_content(make(), "text/html; charset=utf-8");
  };
  server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    if (path == "/" || path == "/index.html") {
      answer(request, response, site.ListTag(), [&] { return site.Home(); });
    } else if (uint64_t k = NumberIn(path, "/p/", site.pages)) {
      answer(request, response, site.PageTag(k), [&] { return site.Page(k); });
    } else if (uint64_t j = NumberIn(path, "/s/", site.Sections())) {
      answer(request, response, site.ListTag(), [&] { return site.Section(j); });
    } else {
      response.status = 404;
      response.set_content("not found", "text/plain");
    }
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::cerr << "site_server: cannot listen on port " << port << "\n";
    return 1;
  }
  std::cout << "ready " << port << std::endl;
  server.listen_after_bind();
  return 0;
}

/*
 * Turns the sitemap addresses of a robots.txt body and the site's own /sitemap.xml into one list
 * of page entries. CollectSitemapPages drives it: a queue of sitemap addresses is fetched through
 * the caller's function, ParseSitemap inflates and reads the bytes, and the sitemaps an index
 * names go to the back of the same queue. Inside a parse, a fault is thrown by NotASitemap and
 * gives up that one sitemap; the loop catches it and goes on with the next address. Dates are the
 * exception, since an unreadable one becomes 0 and its entry stays.
 */
#include "app/crawl/sitemap.h"

#include <libxml/xmlreader.h>
#include <strings.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <set>

#include "shared/error.h"

namespace trovano::host {
namespace {

[[noreturn]] void NotASitemap(const std::string& why) {
  throw Error(ErrorNumber::kTypeMismatch, "not a sitemap: " + why);
}

// Gives a view into the same characters, so the result lives no longer than its argument; text of
// blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// The gzip stream inflated, at most kMaxSitemapBytes.
std::string Gunzip(std::string_view bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) NotASitemap("cannot inflate");
  // Taken over only after a successful init, so that inflateEnd also runs when a throw below
  // leaves the loop.
  std::unique_ptr<z_stream, int (*)(z_stream*)> owned(&stream, inflateEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    int rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each 64 KiB piece, so a small file that inflates enormously is given up at
    // most one piece past the bound.
    if (out.size() > kMaxSitemapBytes) NotASitemap("larger than its bound once inflated");
    if (rc == Z_STREAM_END) return out;
    // Input that stops short ends here too: with nothing left to read, inflate reports
    // Z_BUF_ERROR, which is not Z_OK, so the loop cannot spin.
    if (rc != Z_OK) NotASitemap("broken gzip data");
  }
}

std::string LocalName(xmlTextReaderPtr reader) {
  const xmlChar* name = xmlTextReaderConstLocalName(reader);
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

// Reads the document's elements: <url> and <sitemap> entries with their <loc> and <lastmod>.
void ReadEntries(xmlTextReaderPtr reader, Sitemap* sitemap) {
  SitemapEntry entry;
  std::string field;  // "loc" or "lastmod" while inside one
  std::vector<SitemapEntry>* list = nullptr;
  int rc = 0;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string name = LocalName(reader);
      if (name == "url" || name == "sitemap") {
        // Starts from a blank entry, so a <url> without <lastmod> does not inherit the date of the
        // one before.
        entry = {};
        list = name == "url" ? &sitemap->pages : &sitemap->sitemaps;
      } else if (name == "loc" || name == "lastmod") {
        // An empty element such as <loc/> has no end event to clear the field, and later text
        // would be taken for its value.
        field = xmlTextReaderIsEmptyElement(reader) ? "" : name;
      }
    } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) && !field.empty() &&
               list != nullptr) {
      const xmlChar* value = xmlTextReaderConstValue(reader);
      std::string_view text = Trimmed(value != nullptr ? reinterpret_cast<const char*>(value) : "");
      // Appended, because the reader may deliver one address in several nodes, for example text
      // followed by CDATA.
      if (field == "loc") entry.loc += text;
      if (field == "lastmod") entry.lastmod = W3cDateTime(text);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      std::string name = LocalName(reader);
      if (name == "loc" || name == "lastmod") field.clear();
      if ((name == "url" || name == "sitemap") && list != nullptr) {
        if (!entry.loc.empty()) list->push_back(std::move(entry));
        list = nullptr;
        // Pages and nested sitemaps count together; a list that reaches the limit is returned as
        // it stands, and what follows is not read.
        if (sitemap->pages.size() + sitemap->sitemaps.size() >= kMaxSitemapEntries) return;
      }
    }
  }
  // The reader gives 0 at a proper end of the document and a negative value on an error.
  if (rc != 0) NotASitemap("malformed XML");
}

}  // namespace

std::vector<std::string> SitemapAddresses(std::string_view robots_body) {
  std::vector<std::string> addresses;
  while (!robots_body.empty()) {
    size_t end = robots_body.find_first_of("\r\n");
    std::string_view line = robots_body.substr(0, end);
    // Cutting at either character handles all line endings; CRLF merely yields an extra empty
    // line, which has no colon and is passed over.
    robots_body = end == std::string_view::npos ? std::string_view() : robots_body.substr(end + 1);
    line = line.substr(0, line.find('#'));
    // Splits at the first colon, which leaves the one in "https:" inside the value.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = Trimmed(line.substr(0, colon));
    std::string_view value = Trimmed(line.substr(colon + 1));
    if (name.size() != 7 || strncasecmp(name.data(), "sitemap", 7) != 0) continue;
    if (value.starts_with("http://") || value.starts_with("https://")) {
      addresses.emplace_back(value);
    }
  }
  return addresses;
}

Sitemap ParseSitemap(std::string_view bytes) {
  std::string inflated;
  if (IsGzip(bytes)) {
    inflated = Gunzip(bytes);
    // The view now points into `inflated`, which is declared outside the block so that it outlives
    // the reader.
    bytes = inflated;
  }
  // Bounds plain XML as well, and keeps the size within the int the reader takes.
  if (bytes.size() > kMaxSitemapBytes) NotASitemap("larger than its bound");
  // No network, no external entities or DTD loading, no entity substitution; errors are kept
  // from stderr.
  xmlTextReaderPtr reader =
      xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (reader == nullptr) NotASitemap("cannot read");
  std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> owned(reader, xmlFreeTextReader);
  Sitemap sitemap;
  ReadEntries(reader, &sitemap);
  return sitemap;
}

std::vector<SitemapEntry> CollectSitemapPages(const std::string& origin,
                                              std::string_view robots_body,
                                              const SitemapFetcher& fetch, size_t max_pages) {
  std::deque<std::string> waiting;
  for (std::string& address : SitemapAddresses(robots_body)) waiting.push_back(std::move(address));
  waiting.push_back(origin + "/sitemap.xml");
  std::set<std::string> seen_files, seen_pages;
  std::vector<SitemapEntry> pages;
  size_t read = 0;
  while (!waiting.empty() && read < kMaxSitemapFiles && pages.size() < max_pages) {
    std::string address = std::move(waiting.front());
    waiting.pop_front();
    // An index that names itself or an already queued sitemap ends here, before it counts as a
    // file read.
    if (!seen_files.insert(address).second) continue;
    // Counted before the fetch, so addresses that fail use up the limit too.
    ++read;
    std::optional<std::string> bytes = fetch(address);
    if (!bytes) continue;
    Sitemap sitemap;
    try {
      sitemap = ParseSitemap(*bytes);
    } catch (const Error&) {
      continue;
    }
    for (SitemapEntry& entry : sitemap.sitemaps) waiting.push_back(std::move(entry.loc));
    for (SitemapEntry& entry : sitemap.pages) {
      if (pages.size() >= max_pages) break;
      if (seen_pages.insert(entry.loc).second) pages.push_back(std::move(entry));
    }
  }
  return pages;
}

int64_t W3cDateTime(std::string_view text) {
  std::tm time{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // sscanf needs a terminated string, and a view has no terminator.
  std::string value(text.substr(0, 64));
  int used = 0;
  // %n stores the characters consumed: "2026-1-2" has three numbers but only 8 characters, and is
  // refused.
  if (std::sscanf(value.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) {
    return 0;
  }
  std::string_view rest = std::string_view(value).substr(10);
  int64_t offset = 0;
  if (!rest.empty()) {
    int more = 0;
    std::string tail(rest);
    if (std::sscanf(tail.c_str(), "T%2d:%2d%n", &hour, &minute, &more) != 2) return 0;
    rest = rest.substr(static_cast<size_t>(more));
    if (rest.starts_with(":")) {
      tail = std::string(rest);
      if (std::sscanf(tail.c_str(), ":%2d%n", &second, &more) != 1) return 0;
      rest = rest.substr(static_cast<size_t>(more));
      if (rest.starts_with(".")) {
        size_t digits = rest.find_first_not_of("0123456789", 1);
        rest = digits == std::string_view::npos ? std::string_view() : rest.substr(digits);
      }
    }
    // For "2026-12-18T05:41:51+08:00" the date takes 10 characters, "T05:41" 6 and ":51" 3, which
    // leaves "+08:00". The offset is 28800 seconds and is subtracted at the end, giving 21:41:51
    // UTC on the day before. A time without a zone is read as UTC.
    if (rest == "Z") {
      rest = {};
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
      int zone_hours = 0, zone_minutes = 0;
      tail = std::string(rest.substr(1));
      if (std::sscanf(tail.c_str(), "%2d:%2d", &zone_hours, &zone_minutes) != 2) return 0;
      offset = (rest[0] == '+' ? 1 : -1) * (zone_hours * 3600 + zone_minutes * 60);
      rest = {};
    }
    if (!rest.empty()) return 0;
  }
  // A second of 60 is let through for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return 0;
  }
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
  return static_cast<int64_t>(timegm(&time)) - offset;
}

}  // namespace trovano::host

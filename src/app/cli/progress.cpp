/*
 * Formats crawl counters and writes them to stderr. Update is meant to be called often and limits
 * its own output, by page count for plain lines and by time for the terminal bar. Finish is called
 * last: it clears the bar and prints the totals whatever those limits held back.
 */
#include "app/cli/progress.h"

#include <cstdio>
#include <string>

namespace trovano::host {

ProgressReporter::ProgressReporter(bool terminal, int64_t plain_every)
    : terminal_(terminal), plain_every_(plain_every) {}

// The rate counts pages that reached an outcome, not fetches: 60 done in 4 s is 15.0 pages/s. With
// no time elapsed it is 0, which avoids a division by zero.
std::string ProgressLine(const CrawlStats& s) {
  int64_t done = s.indexed + s.unchanged + s.skipped + s.errors;
  double rate = s.elapsed_seconds > 0 ? static_cast<double>(done) / s.elapsed_seconds : 0;
  char buffer[256];
  snprintf(buffer, sizeof buffer,
           "fetched %lld, indexed %lld, unchanged %lld, skipped %lld, errors %lld, queued %lld, "
           "%.1f pages/s",
           static_cast<long long>(s.fetched), static_cast<long long>(s.indexed),
           static_cast<long long>(s.unchanged), static_cast<long long>(s.skipped),
           static_cast<long long>(s.errors), static_cast<long long>(s.queued), rate);
  return buffer;
}

void ProgressReporter::Update(const CrawlStats& s) {
  int64_t done = s.indexed + s.unchanged + s.skipped + s.errors;
  if (!terminal_) {
    // Counts from the last printed line, not in fixed multiples: with plain_every 20, a line at 23
    // pages puts the next one at 43 or later.
    if (done - last_plain_ >= plain_every_) {
      last_plain_ = done;
      fprintf(stderr, "%s\n", ProgressLine(s).c_str());
    }
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // At most one redraw in 80 ms; an update that comes sooner is dropped, not delayed.
  if (now - last_draw_ < std::chrono::milliseconds(80)) return;
  last_draw_ = now;
  constexpr int kWidth = 24;
  int64_t total = done + s.queued;
  // With 30 done and 90 queued, 24 * 30 / 120 fills 6 cells. The total grows as links are found,
  // so the bar can move backwards. An empty crawl draws an empty bar.
  int filled = total > 0 ? static_cast<int>(kWidth * done / total) : 0;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '-');
  fprintf(stderr, "\r\033[K[%s] %s", bar.c_str(), ProgressLine(s).c_str());
  fflush(stderr);
}

void ProgressReporter::Finish(const CrawlStats& s) {
  if (terminal_) fprintf(stderr, "\r\033[K");
  fprintf(stderr, "%s in %.1f s\n", ProgressLine(s).c_str(), s.elapsed_seconds);
  fprintf(stderr,
          "time: setup %.1f s, fetch %.1f s, analyse %.1f s, segment %.1f s, store %.1f s, "
          "index files %.1f s\n",
          s.setup_seconds, s.fetch_seconds, s.analyse_seconds, s.segment_seconds, s.store_seconds,
          s.flush_seconds);
  if (s.not_modified > 0) {
    fprintf(stderr, "not modified (answered 304, nothing rewritten): %lld\n",
            static_cast<long long>(s.not_modified));
  }
  if (s.from_sitemaps > 0 || s.sitemap_unchanged > 0) {
    fprintf(stderr,
            "sitemaps: %lld addresses, %lld pages not asked for (unchanged since indexed)\n",
            static_cast<long long>(s.from_sitemaps), static_cast<long long>(s.sitemap_unchanged));
  }
  if (!s.last_error.empty()) fprintf(stderr, "last error: %s\n", s.last_error.c_str());
  if (!s.robots_refusal.empty()) fprintf(stderr, "%s\n", s.robots_refusal.c_str());
}

}  // namespace trovano::host

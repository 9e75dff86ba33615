// host_bench [ROUNDS] [QUERIES]: crawls and indexes the sample site, served on 127.0.0.1,
// ROUNDS times with no delay (pages per second, and where the time goes), then asks the
// search API QUERIES queries over HTTP, warm (median and p99 latency).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/cli/install_paths.h"
#include "app/crawl/crawler.h"
#include "app/query/search_service.h"
#include "app/sample_site/static_site_server.h"
#include "app/serve/web_server.h"

namespace fs = std::filesystem;
using trovano::host::CrawlStats;

namespace {

// Escapes byte by byte, so a UTF-8 character becomes one escape per byte: "茶" (E8 8C B6) gives
// %E8%8C%B6, and a blank gives %20. The bytes are read as unsigned because a negative char is
// invalid for isalnum and would index before the start of hex.
std::string UrlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  int queries = argc > 2 ? std::atoi(argv[2]) : 1000;
  fs::path data = fs::temp_directory_path() / "trovano-host-bench";
  auto site = trovano::host::ServeStaticSite(TROVANO_SAMPLE_SITE);

  std::vector<double> rates;
  CrawlStats last;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts without the data of the round before, so its pages are crawled and stored
    // anew. What the last round stores stays on disk for the search service below.
    fs::remove_all(data);
    trovano::host::CrawlOptions options;
    options.start_url = site->base_url() + "/index.html";
    options.data_dir = data;
    options.system_path = TROVANO_BENCH_SYSTEM_PATH;
    options.pdf_reader_program = trovano::host::PdfReaderProgramPath();
    options.delay_seconds = 0;
    last = trovano::host::RunCrawl(options, nullptr);
    // This rate includes start-up; the second printed rate leaves it out. With 100 pages in 2.5 s,
    // 0.5 s of it start-up, they are 40 and 50 pages/s.
    rates.push_back(static_cast<double>(last.indexed) / last.elapsed_seconds);
    printf(
        "crawl %d: %lld pages indexed in %.2f s = %.1f pages/s (%.1f pages/s after %.2f s of "
        "start-up)\n",
        round + 1, static_cast<long long>(last.indexed), last.elapsed_seconds, rates.back(),
        static_cast<double>(last.indexed) / (last.elapsed_seconds - last.setup_seconds),
        last.setup_seconds);
  }
  // Sorting puts the median at size / 2: index 1 of three rounds, the upper of the two middle
  // values for an even count.
  std::sort(rates.begin(), rates.end());
  printf("crawl median: %.1f pages/s\n", rates[rates.size() / 2]);
  printf(
      "where the time goes (last run, s): start-up (tables, dictionary, robots.txt) %.3f, "
      "fetch (HEAD probe + GET) %.3f, charset+title+extraction %.3f, segmentation %.3f, "
      "tables+cache %.3f, block writes %.3f, other %.3f\n",
      last.setup_seconds, last.fetch_seconds, last.analyse_seconds, last.segment_seconds,
      last.store_seconds, last.flush_seconds,
      last.elapsed_seconds - last.setup_seconds - last.fetch_seconds - last.analyse_seconds -
          last.segment_seconds - last.store_seconds - last.flush_seconds);

  trovano::host::SearchService service(data, TROVANO_BENCH_SYSTEM_PATH);
  // Declared after the service it answers from, so the server is destroyed first.
  trovano::host::HttpServer running({}, trovano::host::SearchHandler(service));
  httplib::Client client("127.0.0.1", running.port());
  // One connection is kept open, so the queries do not each pay for a TCP handshake; no-delay
  // keeps small requests from waiting to be merged.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const std::vector<std::string> words = {
      "龙井",          "大熊猫",     "湿地公园",  "臺灣高鐵", "台湾",   "地铁",
      "图书馆",        "lighthouse", "marathon",  "马拉松",   "博物馆", "青铜器",
      "museum bronze", "珍珠奶茶",   "recycling", "垃圾分类", "志愿者", "社区 服务",
      "kite",          "茶",         "the of",    "qqqzzz"};
  // The fixed seed gives the same sequence of queries and modes on every run.
  std::mt19937 random(42);
  // Untimed warm-up: 50 requests over 22 entries ask each at least twice.
  for (int i = 0; i < 50; ++i)
    client.Get(("/api/search?q=" + UrlEncode(words[i % words.size()])).c_str());
  std::vector<double> latencies;
  for (int i = 0; i < queries; ++i) {
    const std::string& q = words[random() % words.size()];
    int mode = static_cast<int>(random() % 2);
    auto start = std::chrono::steady_clock::now();
    auto response =
        client.Get(("/api/search?q=" + UrlEncode(q) + "&mode=" + std::to_string(mode)).c_str());
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A false response means no HTTP answer came back at all; that or another status ends the run,
    // so failures never count as latencies.
    if (!response || response->status != 200) {
      fprintf(stderr, "query failed: %s\n", q.c_str());
      return 1;
    }
    latencies.push_back(ms);
  }
  // Percentiles are read by position: of 1000 sorted values the p99 is index 990.
  std::sort(latencies.begin(), latencies.end());
  printf("API queries: %d, median %.2f ms, p99 %.2f ms, max %.2f ms\n", queries,
         latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.back());
  fs::remove_all(data);
  return 0;
}

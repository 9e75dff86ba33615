// Full answers per second of one searcher shared by threads, in one process: a SearchService
// over a data folder (answer cache off, so every answer is worked out anew: look-up, ranking,
// page texts and snippets) answers a list of queries from 1 thread and then from 2 threads at
// once, each thread going through the whole list PASSES times. Prints the answers per second of
// each, the ratio, the process's CPU time per answer (which stays the same from 2 threads when
// they do not get in each other's way, whatever else runs on the machine), and the latency of
// one answer from 1 thread (p50, p99).
//
// With --print it prints, instead, one line of JSON per answer (without its time fields) for each
// query under a grid of request forms (modes, a later page, typing, a language filter, the
// visitor's language): two builds give the same lines when they answer alike.
//
// With --compare it answers each query under a wider grid (later pages of results, few and many
// results a page, language filters) twice, ranking every match and by the shortcuts of ranking
// (stopping early, the bitmaps of common words: SearchRoads), and prints the answers that differ
// and how many were compared; its exit status is 1 when any differs. Over a large data folder
// (bench/scale/run's kept ones) it shows that the shortcuts give the answers of ranking every
// match where they actually prune.
//
// With --every-match the rates are those of ranking every match (no shortcut of ranking), for a
// side by side with the default run.
//
// Usage: bench_server_answers DATA_DIR SYSTEM_PATH QUERIES_FILE [PASSES]
//                             [--print|--compare|--every-match]
// QUERIES_FILE: one query a line; blank lines, lines starting with '#' and "[kind]" lines are
// skipped (bench/site/queries.txt).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/query/answer_json.h"
#include "app/query/search_service.h"

namespace {

namespace host = trovano::host;
using Clock = std::chrono::steady_clock;

std::vector<std::string> ReadQueries(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> queries;
  for (std::string line; std::getline(in, line);) {
    const size_t begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos) continue;
    line = line.substr(begin, line.find_last_not_of(" \t\r") + 1 - begin);
    if (line.starts_with('#') || (line.starts_with('[') && line.ends_with(']'))) continue;
    queries.push_back(line);
  }
  return queries;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system CPU time of the process so far, in seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Answers per second, and CPU milliseconds per answer.
struct Rate {
  double answers_per_second = 0;
  double cpu_ms = 0;
};

// The request forms --print answers each query in.
std::vector<host::SearchRequest> RequestForms(const std::string& query) {
  std::vector<host::SearchRequest> forms = {{query, 0}, {query, 1}, {query, 2}, {query, 0, 2, 5}};
  forms.emplace_back(query).typing = true;
  forms.emplace_back(query).language = "zh-CN";
  forms.emplace_back(query).visitor_language = "en";
  return forms;
}

// The answer as JSON text without its time fields.
std::string AnswerText(host::SearchService& service, const host::SearchRequest& request) {
  nlohmann::json answer = host::AnswerJson(service.Search(request));
  answer.erase("seconds");
  answer.erase("match_seconds");
  return host::JsonText(answer);
}

int PrintAnswers(host::SearchService& service, const std::vector<std::string>& queries) {
  for (const std::string& query : queries) {
    for (const host::SearchRequest& request : RequestForms(query)) {
      std::printf("%s\n", AnswerText(service, request).c_str());
    }
  }
  return 0;
}

// The request forms --compare answers each query in: those of --print, later and deep pages of
// results, one and many results a page, a language filter with the visitor's language.
// Not the neighbouring-pairs mode: the engine answers it with at most 500 pages, chosen anew
// each time, so two asks of a query matching more pages may differ whatever the roads.
std::vector<host::SearchRequest> CompareForms(const std::string& query) {
  std::vector<host::SearchRequest> forms = RequestForms(query);
  std::erase_if(forms, [](const host::SearchRequest& request) { return request.mode == 2; });
  for (auto [page, per_page] : std::vector<std::pair<int64_t, int64_t>>{
           {1, 1}, {2, 10}, {9, 10}, {3, 50}, {1, 500}, {40, 25}, {100000, 10}}) {
    forms.emplace_back(query, 0, page, per_page);
  }
  host::SearchRequest& filtered = forms.emplace_back(query, 0, 2, 10);
  filtered.language = "zh-TW";
  filtered.visitor_language = "zh-TW";
  forms.emplace_back(query, 1, 4, 10).visitor_language = "zh-CN";
  return forms;
}

// The roads of ranking every match: no early stop, no bitmaps.
host::SearchRoads EveryMatch() {
  host::SearchRoads every_match;
  every_match.early_stop_pages = SIZE_MAX;
  every_match.page_bits = false;
  return every_match;
}

int CompareAnswers(host::SearchService& service, const std::vector<std::string>& queries) {
  const host::SearchRoads every_match = EveryMatch();
  size_t compared = 0, differ = 0;
  for (const std::string& query : queries) {
    for (const host::SearchRequest& request : CompareForms(query)) {
      host::SetSearchRoadsForTesting(every_match);
      const std::string expected = AnswerText(service, request);
      host::SetSearchRoadsForTesting({});
      const std::string got = AnswerText(service, request);
      ++compared;
      if (got == expected) continue;
      ++differ;
      std::printf(
          "differs: %s mode %d page %lld x %lld language %s visitor %s%s\n  every match: "
          "%s\n  shortcuts:   %s\n",
          query.c_str(), request.mode, static_cast<long long>(request.page),
          static_cast<long long>(request.per_page), request.language.c_str(),
          request.visitor_language.c_str(), request.typing ? " typing" : "", expected.c_str(),
          got.c_str());
    }
  }
  std::printf("%zu answers compared, %zu differ\n", compared, differ);
  return differ == 0 ? 0 : 1;
}

// Every thread answers every query `passes` times; the rate of all of them, and the seconds of
// each answer when `latencies` is given (one thread).
Rate AnswerRate(host::SearchService& service, const std::vector<std::string>& queries, int threads,
                int passes, std::vector<double>* latencies) {
  auto answer_all = [&] {
    for (int pass = 0; pass < passes; ++pass) {
      for (const std::string& query : queries) {
        const Clock::time_point asked = Clock::now();
        service.Search({query});
        if (latencies) latencies->push_back(SecondsSince(asked));
      }
    }
  };
  const double answers =
      static_cast<double>(threads) * passes * static_cast<double>(queries.size());
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) running.emplace_back(answer_all);
  for (std::thread& thread : running) thread.join();
  return {answers / SecondsSince(start), (CpuSeconds() - cpu) * 1000 / answers};
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_server_answers DATA_DIR SYSTEM_PATH QUERIES_FILE [PASSES] "
                 "[--print|--compare|--every-match]\n");
    return 2;
  }
  const std::vector<std::string> queries = ReadQueries(argv[3]);
  const std::string_view mode = argv[argc - 1];
  const bool print = mode == "--print", compare = mode == "--compare";
  const bool every_match = mode == "--every-match";
  const int passes = argc > 4 && !((print || compare || every_match) && argc == 5)
                         ? std::max(1, std::atoi(argv[4]))
                         : 5;
  if (every_match) host::SetSearchRoadsForTesting(EveryMatch());
  host::SearchService service(argv[1], argv[2], /*answer_cache_entries=*/0);
  service.Prepare();
  if (print) return PrintAnswers(service, queries);
  if (compare) return CompareAnswers(service, queries);

  AnswerRate(service, queries, 2, 1, nullptr);  // warm-up: every query, on two readers
  std::vector<double> latencies;
  const Rate one = AnswerRate(service, queries, 1, passes, &latencies);
  const Rate two = AnswerRate(service, queries, 2, passes, nullptr);
  std::printf("%zu queries, %d passes a thread\n", queries.size(), passes);
  std::printf("1 thread:  %.0f answers/s, %.3f ms CPU an answer (p50 %.3f ms, p99 %.3f ms)\n",
              one.answers_per_second, one.cpu_ms, Percentile(latencies, 0.5) * 1000,
              Percentile(latencies, 0.99) * 1000);
  std::printf("2 threads: %.0f answers/s, %.3f ms CPU an answer\n", two.answers_per_second,
              two.cpu_ms);
  std::printf("ratio:     %.2f\n", two.answers_per_second / one.answers_per_second);
  return 0;
}

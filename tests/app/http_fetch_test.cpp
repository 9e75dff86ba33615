// The HTTP client's edges that a server cannot show: libcurl's write callback never throws
// into libcurl, and an option libcurl refuses is a clear error, not a request sent without it.
#include "app/crawl/http_fetch.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace trovano::host {
namespace {

TEST(HttpFetchTest, TheWriteCallbackAbortsInsteadOfThrowing) {
  std::string body;
  char chunk[] = "abcdef";
  BodySink sink{&body, 8};
  EXPECT_EQ(AppendBody(chunk, 1, 6, &sink), 6u);
  EXPECT_EQ(body, "abcdef");
  // Past max_bytes: a short count, too_large, nothing appended.
  EXPECT_EQ(AppendBody(chunk, 1, 3, &sink), 0u);
  EXPECT_TRUE(sink.too_large);
  EXPECT_EQ(body, "abcdef");

  // A size and count whose product overflows throws inside the callback: caught, kept for the
  // caller, and the transfer aborted.
  BodySink overflow{&body, std::numeric_limits<int64_t>::max()};
  EXPECT_EQ(AppendBody(chunk, 2, std::numeric_limits<size_t>::max(), &overflow), 0u);
  ASSERT_TRUE(overflow.failure);
  EXPECT_THROW(std::rethrow_exception(overflow.failure), std::length_error);
  EXPECT_FALSE(overflow.too_large);
  EXPECT_EQ(body, "abcdef");
}

TEST(HttpFetchTest, ARefusedOptionIsAClearErrorAndNothingIsSent) {
  FetchOptions options;
  options.user_agent = std::string(9'000'000, 'a');  // over libcurl's limit for a string option
  for (const FetchResult& result :
       {Fetch("http://127.0.0.1:9/", options), HttpClient().Get("http://127.0.0.1:9/", options)}) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.error.find("CURLOPT_USERAGENT"), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace trovano::host

// Pages built to make analysis slow read right: megabytes of one run of markup, the attribute
// reader against the pattern it replaced, meta refresh addresses and their crawl as redirects,
// a stop during a page's analysis, and the PDF reader program with its time limit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "app/base/text_util.h"
#include "app/convert/analysis_limits.h"
#include "app/convert/html_converter.h"
#include "app/convert/html_markup.h"
#include "app/convert/page_text.h"
#include "app/convert/pdf_child.h"
#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"
#include "shared/error.h"
#include "shared/regex.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

using testing::TempDir;

// Whole units are appended until the page holds at least `bytes`, so its length is a multiple of
// the unit's and can pass `bytes`: "&#x" gives 5242881 bytes for 5242880. An empty unit would
// never end the loop.
std::string Repeat(const std::string& unit, size_t bytes) {
  std::string page;
  while (page.size() < bytes) page += unit;
  return page;
}

TEST(HostilePagesTest, MegabytesOfOneRunReadRight) {
  constexpr size_t kBytes = 5 << 20;
  struct Case {
    std::string unit;
    std::u16string body_unit;  // what the visible text repeats ("" when it is empty)
    bool linked;               // each run is a link
  } cases[] = {
      {"&", u"&", false},   {"&#", u"&#", false}, {"&#x", u"&#x", false},
      {"<", u"<", false},   {"<a ", u"", false},  {"&amp", u"&amp", false},
      {"<!--", u"", false}, {"</", u"</", false}, {"<a href=x ", u"", true},
  };
  HtmlConverter converter;
  for (const Case& c : cases) {
    // The page is one unbroken run, so work that started again at each "<" or "&" and read to the
    // end would grow with the square of the length.
    std::string page = Repeat(c.unit, kBytes);
    PageFields fields = converter.Convert({page, "text/html; charset=utf-8", "http://x.y/"});
    std::u16string body;
    // The page's length is a multiple of the unit's, and a body unit that isn't empty equals its
    // unit, so repeating it to page.size() gives exactly the expected text.
    if (!c.body_unit.empty()) body = U16(Repeat(ToUtf8(c.body_unit), page.size()));
    EXPECT_EQ(fields.body.size(), body.size()) << c.unit;
    // Compared inside EXPECT_TRUE so that a failure doesn't print two texts of five million
    // characters; the size check above gives the useful number.
    EXPECT_TRUE(fields.body == body) << c.unit;
    // One link is expected for each run, though no tag is ever closed: "<a href=x " is 10 bytes,
    // so 5242880 bytes give 524288 links.
    EXPECT_EQ(fields.links.size(), c.linked ? page.size() / c.unit.size() : 0) << c.unit;
  }
  // A reference whose ";" lies past its longest length stays as written.
  EXPECT_EQ(DecodeCharacterReferences(u"&#x1F600; &#00000065; &#000000065;"),
            u"\U0001F600 A &#000000065;");
}

// The pattern the attribute reader replaced, kept here as its reference.
std::vector<std::u16string> PatternAttributeValues(std::u16string_view html,
                                                   std::u16string_view tag,
                                                   std::u16string_view attribute) {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  // The tag and attribute go into the pattern unescaped, so they must hold no pattern characters.
  // [^>] keeps the search for the attribute inside the tag, while a quoted value may itself
  // contain ">", as in href="x>y".
  std::u16string pattern = u"<" + std::u16string(tag) + u"\\s(?:[^>]*?\\s)?" +
                           std::u16string(attribute) + u"\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)";
  re.Pattern(pattern);
  std::vector<std::u16string> values;
  auto space = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  re.Execute(html, [&](const Match& m) {
    std::u16string_view v = m.Value;
    // Only the whole match is used, not its captured group, so the value is found again by walking
    // the match for the attribute's name. The walk starts at 1 because each candidate looks at the
    // character before it.
    for (size_t at = 1; at + attribute.size() <= v.size(); ++at) {
      // Whitespace must come before the name, so data-href doesn't count as href. Only the markup
      // is lowered, so `attribute` must be given in lower case.
      if (!space(v[at - 1]) || AsciiLower(v.substr(at, attribute.size())) != attribute) continue;
      size_t i = at + attribute.size();
      while (i < v.size() && space(v[i])) ++i;
      if (i >= v.size() || v[i] != u'=') continue;
      ++i;
      while (i < v.size() && space(v[i])) ++i;
      if (i >= v.size()) continue;
      // A quote that is never closed falls back to the unquoted reading, like the pattern's last
      // alternative: <a href="open > gives "open with its opening quote kept.
      size_t close = (v[i] == u'"' || v[i] == u'\'') ? v.find(v[i], i + 1) : std::u16string::npos;
      std::u16string_view value;
      size_t stop = 0;
      if (close != std::u16string::npos) {
        value = v.substr(i + 1, close - i - 1);
        stop = close + 1;
      } else {
        size_t end = i;
        while (end < v.size() && !space(v[end]) && v[end] != u'>') ++end;
        // The pattern wants at least one character in an unquoted value, so an empty one is no
        // candidate.
        if (end == i) continue;
        value = v.substr(i, end - i);
        stop = end;
      }
      // The right candidate is the one whose value ends where the match ends. In <a href=1 href=2>
      // the optional group is tried first and takes in "href=1 ", so the match ends after 2; the
      // first candidate stops short of that and the walk goes on to the second.
      if (stop == v.size()) {
        values.emplace_back(value);
        break;
      }
    }
    return true;
  });
  return values;
}

TEST(HostilePagesTest, AttributeValuesAgreeWithThePattern) {
  // No values are written out here: each row only has to give the same list from both readers. The
  // rows cover quoting, odd whitespace, look-alike names such as data-href and <abbr>, repeated
  // attributes and tags that are cut off.
  const std::u16string table[] = {
      u"<a href=\"one\">1</a><A HREF='two'>2</A><a\thref = three>3</a>",
      u"<a data-href=x href=y>",
      u"<a title=\"a href=x\" href=y>",
      u"<a href=\"x>y\">",
      u"<a href=\"open >",
      u"<a href=>",
      u"<a href = \n'q'>",
      u"<abbr href=x><a  href=z>",
      u"<a x href=1 href=2>",
      u"<base href=/b/>",
      u"<a<a href=k>",
      u"<a href=",
  };
  for (const std::u16string& html : table) {
    EXPECT_EQ(HrefValues(html, u"a"), PatternAttributeValues(html, u"a", u"href")) << ToUtf8(html);
  }
  // Random markup from the characters that matter.
  const std::u16string alphabet = u"<aAhrefl=\"' \t>xb-/";
  // The fixed seed and the plain remainders, instead of a library distribution, give the same
  // markup on each run, so a failure can be repeated.
  std::mt19937 random(35);
  for (int round = 0; round < 5000; ++round) {
    std::u16string html;
    size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) html += alphabet[random() % alphabet.size()];
    // Random characters seldom spell a whole tag start, so about half the rounds get one put in at
    // a random place, the very end included.
    if (random() % 2) html.insert(random() % (html.size() + 1), u"<a href");
    ASSERT_EQ(HrefValues(html, u"a"), PatternAttributeValues(html, u"a", u"href")) << ToUtf8(html);
    ASSERT_EQ(AttributeValues(html, u"a", u"lang"), PatternAttributeValues(html, u"a", u"lang"))
        << ToUtf8(html);
  }
}

TEST(HostilePagesTest, RefreshTargets) {
  // Each pair is the markup and the address expected from it, with "" for none. The address comes
  // back as written: quotes around it are dropped and inner spaces kept, but &quot; is not
  // decoded. The "url=" may be missing, as in "1.5; /y".
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"<meta http-equiv=\"refresh\" content=\"0; url=next.html\">", u"next.html"},
      {u"<META HTTP-EQUIV=Refresh CONTENT=\"5;URL='/a b.html'\">", u"/a b.html"},
      {u"<meta content=\"0,url=/x\" http-equiv=\"refresh\">", u"/x"},
      {u"<meta http-equiv=\"refresh\" content=\"1.5; /y\">", u"/y"},
      {u"<meta http-equiv=\"refresh\" content=\"30\">", u""},  // a reload names no address
      // Scripts run in visitors' browsers, which never read <noscript>.
      {u"<NOSCRIPT><meta http-equiv=\"refresh\" content=\"0; URL=noscript.html\"></noscript>", u""},
      {u"<noscript><meta http-equiv=\"refresh\" content=\"0; url=a\"></noscript>"
       u"<meta http-equiv=\"refresh\" content=\"0; url=b\">",
       u"b"},
      {u"<noscript>unclosed <meta http-equiv=\"refresh\" content=\"0; url=a\">", u""},
      {u"<meta http-equiv=\"content-type\" content=\"0; url=/no\">", u""},
      {u"<meta name=\"x\"><meta http-equiv=\"refresh\" content=\"0;url=&quot;/z\">", u"&quot;/z"},
      {u"<p>no meta</p>", u""},
  };
  for (const auto& [html, target] : cases) EXPECT_EQ(RefreshTarget(html), target) << ToUtf8(html);
}

TEST(HostilePagesTest, LimitsStopAndTimeOut) {
  std::atomic<bool> stop{false};
  // A limit of 0 seconds means no time limit, since the first Check passes. The object looks at
  // the flag itself, so setting `stop` later takes effect at the next Check.
  AnalysisLimits limits(&stop, 0);
  EXPECT_NO_THROW(limits.Check());
  stop = true;
  EXPECT_THROW(limits.Check(), AnalysisStopped);
  // With no stop flag, only the time limit can end the loop below. It is reported as an Error with
  // its own number, which tells a timeout from a stop.
  AnalysisLimits expired(nullptr, 1e-9);
  try {
    while (true) expired.Check();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int32_t>(ErrorNumber::kOverflow));
  }
  HtmlConverter converter;
  // `stop` is still set, so even a page of one short paragraph must be abandoned, which shows that
  // Convert consults the limits it is handed.
  EXPECT_THROW(converter.Convert({"<p>text</p>", "text/html", "http://x.y/", &limits}),
               AnalysisStopped);
}

TEST(HostilePagesTest, MetaRefreshIsFollowedAsARedirect) {
  auto server = std::make_unique<httplib::Server>();
  auto page = [](const std::string& head, const std::string& body) {
    return "<html><head><title>T</title>" + head + "</head><body><p>" + body +
           " swims with grebes.</p></body></html>";
  };
  server->Get("/index.html", [page](const httplib::Request&, httplib::Response& r) {
    r.set_content(page("<meta http-equiv=\"refresh\" content=\"0; url=/moved.html\">", "Old"),
                  "text/html");
  });
  server->Get("/moved.html", [page](const httplib::Request&, httplib::Response& r) {
    // The relative address resolves to this same page, so the refresh must not count as a
    // redirect; otherwise the page's text and its two links would be lost.
    r.set_content(page("<meta http-equiv=\"refresh\" content=\"0; url=moved.html\">",
                       "Moved <a href=\"/loop.html\">loop</a> <a href=\"/nowhere.html\">n</a>"),
                  "text/html");
  });
  server->Get("/nowhere.html", [page](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        page("<meta http-equiv=\"refresh\" content=\"0; url=javascript:go()\">", "Nowhere"),
        "text/html");
  });
  server->Get("/loop.html", [page](const httplib::Request&, httplib::Response& r) {
    // This leads back to the start page, which the crawl has already dealt with, so following it
    // must not begin the round again.
    r.set_content(page("<meta http-equiv=\"refresh\" content=\"0; url=/index.html\">", "Loop"),
                  "text/html");
  });
  server->Get("/away.html", [page](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        page("<meta http-equiv=\"refresh\" content=\"0; url=http://other.example/\">", "Away"),
        "text/html");
  });
  // Port 0 lets the system pick a free port, which is why the addresses below are built from
  // base_url().
  BackgroundServer site(std::move(server), "127.0.0.1", 0);
  TempDir dir("refresh");
  CrawlStats stats =
      RunCrawl(testing::TestOptions(site.base_url() + "/index.html", dir.path()), nullptr);
  // A refresh to itself or to no page is no redirect: those pages are indexed, the others not.
  EXPECT_EQ(stats.indexed, 2);
  EXPECT_TRUE(stats.start_failure.empty()) << stats.start_failure;
  HostStore store(DatabasePath(dir.path()).string());
  Database tables(store.path());
  // The address is looked up whole, as the crawl stored it. One that never reached the frontier
  // gives "(not visited)", so it can't pass for a real outcome.
  auto outcome = [&](const std::string& path) {
    Statement s(tables, "SELECT outcome FROM frontier WHERE url = ?");
    s.Bind(1, site.base_url() + path);
    return s.Step() ? s.Text(0) : std::string("(not visited)");
  };
  EXPECT_EQ(outcome("/index.html"), "redirect: " + site.base_url() + "/moved.html");
  EXPECT_EQ(outcome("/moved.html"), "indexed");
  EXPECT_EQ(outcome("/nowhere.html"), "indexed");
  EXPECT_EQ(outcome("/loop.html"), "redirect: " + site.base_url() + "/index.html");
  // A folder of its own keeps the first crawl's index out of this one. Here the start page itself
  // points to another site, so nothing is indexed and the reason has to show in start_failure.
  TempDir away_dir("refresh-away");
  CrawlStats away =
      RunCrawl(testing::TestOptions(site.base_url() + "/away.html", away_dir.path()), nullptr);
  EXPECT_EQ(away.indexed, 0);
  EXPECT_NE(away.start_failure.find("skipped: refresh to http://other.example/"), std::string::npos)
      << away.start_failure;
}

TEST(HostilePagesTest, BidiControlsAndControlCharactersAreNeutralised) {
  // The literal for "abc" is split because b and c are hex digits and would otherwise be read as
  // part of the \x escapes. The last row has a dash sharing its first two bytes with the removed
  // characters, then a sequence cut short; both must come through unchanged.
  const std::pair<std::string, std::string> bidi[] = {
      {"abc", "abc"},
      {"\xE2\x80\xAEgpj.exe", "gpj.exe"},  // U+202E
      {"a\xE2\x80\xAA"
       "b\xE2\x80\xAC"
       "c",
       "abc"},                                                           // U+202A, U+202C
      {"\xE2\x81\xA6x\xE2\x81\xA9", "x"},                                // U+2066, U+2069
      {"\xE2\x80\x8Fmark\xE2\x80\x8E", "\xE2\x80\x8Fmark\xE2\x80\x8E"},  // RLM, LRM stay
      {"\xE2\x80\x94 dash \xE2\x80", "\xE2\x80\x94 dash \xE2\x80"},
  };
  for (const auto& [in, out] : bidi) EXPECT_EQ(WithoutBidiControls(in), out) << in;
  // The backslash is doubled too, so a real control character, shown as \x1B, can't be confused
  // with those four characters typed in the input.
  EXPECT_EQ(EscapeControlCharacters("/a\x1b[2J\r\n\\b\x7f"), "/a\\x1B[2J\\x0D\\x0A\\\\b\\x7F");
}

// A stand-in for the reader program: a shell script in `folder`.
std::filesystem::path ReaderScript(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& body) {
  std::filesystem::path script = folder / name;
  // The temporary stream closes the file at the end of this statement. A script still open for
  // writing could be incomplete, or refused by the system when it is run.
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(HostilePagesTest, PdfReaderRunsAsAProgramWithATimeLimit) {
  TempDir folder("pdf-reader-program");
  PdfText sent;
  sent.title = "T";
  // The empty page in the middle must survive the round trip, or the pages after it would move up
  // by one.
  sent.pages = {"one", "", "three"};
  const std::string answer = PdfTextBytes(sent);
  // `cat` hands the document back, so a document that is an answer comes back as it was.
  PdfText echoed = ReadPdfInChild(ReaderScript(folder.path(), "echo", "exec cat"), answer.data(),
                                  answer.size(), 100, 10, nullptr);
  EXPECT_EQ(echoed.error, "");
  EXPECT_EQ(echoed.title, "T");
  EXPECT_EQ(echoed.pages, sent.pages);

  struct Case {
    std::string name, script;
    double seconds;
    std::string error;
  };
  // `exec` puts the command in the shell's place, so ending the child ends the sleep as well.
  // "lingering" closes its output first: the answer is over but the process lives on, so the wait
  // for its exit needs the time limit too. "endless" must hit the size limit well before its 10
  // seconds.
  const Case cases[] = {
      {"slow", "exec sleep 30", 0.3, "took longer than 0.3 s"},
      {"lingering", "exec 1>&-; exec sleep 30", 0.3, "took longer than 0.3 s"},
      {"crash", "kill -SEGV $$", 10, "the reader crashed (signal 11)"},
      {"endless", "exec cat /dev/zero", 10, "the reader's answer passed 64 MiB"},
      {"short", "printf abc", 10, "the reader's answer is cut short"},
      {"failing", "exit 3", 10, "the reader ended without an answer (exit status 3)"},
  };
  for (const Case& c : cases) {
    PdfText pdf = ReadPdfInChild(ReaderScript(folder.path(), c.name, c.script), "", 0, 100,
                                 c.seconds, nullptr);
    EXPECT_EQ(pdf.error, c.error) << c.name;
    EXPECT_TRUE(pdf.pages.empty()) << c.name;
  }
  // Nothing was written at this path, so starting the program fails, and the message has to name
  // the path and the system's reason.
  EXPECT_EQ(ReadPdfInChild(folder.path() / "absent", "", 0, 100, 10, nullptr).error,
            "PDF support is missing (cannot run " + (folder.path() / "absent").string() +
                ": No such file or directory)");
  // The flag is set before the call, and the time limit reports an error text instead of throwing,
  // so this exception can only come from the stop.
  std::atomic<bool> stop{true};
  AnalysisLimits stopped(&stop, 0);
  EXPECT_THROW(ReadPdfInChild(ReaderScript(folder.path(), "stopped", "exec sleep 30"), "", 0, 100,
                              10, &stopped),
               AnalysisStopped);
}

}  // namespace
}  // namespace trovano::host

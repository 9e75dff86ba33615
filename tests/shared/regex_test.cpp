/*
 * Checks the regular expression object: replacing, listing matches, its flags and its error for a
 * bad pattern. Tests build an object through one helper that sets both flags and then the pattern,
 * and the work happens when Replace, Execute or Test is called. Tables fix the ECMAScript details
 * that callers can notice, such as empty matches and ASCII-only classes. Later tests use huge
 * inputs and several threads.
 */
#include "shared/regex.h"

#include <gtest/gtest.h>

#include <thread>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

RegExp Make(std::u16string_view pattern, bool global = true, bool ignore_case = true) {
  RegExp re;
  re.Global(global);
  re.IgnoreCase(ignore_case);
  re.Pattern(pattern);
  return re;
}

std::vector<std::u16string> Values(RegExp& re, std::u16string_view text) {
  std::vector<std::u16string> values;
  for (const Match& m : re.Execute(text)) values.emplace_back(m.Value);
  return values;
}

TEST(RegExp, ReplaceTable) {
  // Traced for "a*" on "baaac": an empty match before b, then "aaa", an empty match before c and
  // one at the end, which gives "-b--c-".
  struct {
    const char16_t* pattern;
    const char16_t* text;
    const char16_t* replacement;
    const char16_t* expected;
  } cases[] = {
      {u"[\\r\\n]*", u"ab\r\ncd\n", u"", u"abcd"},  // matches the empty string everywhere
      {u"[\\r\\n]*", u"", u"", u""},
      {u"x*", u"abc", u"-", u"-a-b-c-"},  // empty matches as ECMAScript places them
      {u"a*", u"baaac", u"-", u"-b--c-"},
      {u"<!--([\\s\\S]*?)-->", u"a<!--1-->b<!--2-->c", u"", u"abc"},  // lazy: each comment alone
      {u"<SCRIPT>", u"<script><Script>", u"", u""},                   // ignore case
      {u"[\\s]{2,4}", u"a      b", u" ", u"a  b"},                    // 4 then 2
      {u"[^0-9a-zA-Z\\u4e00-\\u9fa5\\s]", u"a,\u4E2D!\uFF01 b", u"", u"a\u4E2D b"},
      {u"<(?!table)", u"<table><tr>", u"", u"<table>tr>"},
      {u"\\w+", u"\u00E9t\u00E9 ok_1", u"W", u"\u00E9W\u00E9 W"},  // \w is ASCII
      {u"\\s", u"a\u00A0b\u3000c\td", u"", u"a\u00A0b\u3000cd"},   // \s is ASCII
      {u"\\*", u"a*b", u"", u"ab"},
      {u"cat|dog", u"hotdog catalog", u"", u"hot alog"},
  };
  for (const auto& c : cases) {
    RegExp re = Make(c.pattern);
    EXPECT_EQ(re.Replace(c.text, c.replacement), c.expected) << ToUtf8(c.pattern);
  }
}

TEST(RegExp, GlobalAndCaseFlags) {
  RegExp first = Make(u"o", /*global=*/false);
  EXPECT_EQ(first.Replace(u"foo", u"0"), u"f0o");
  // Without the global flag Execute also stops at the first match, although "foo" holds two.
  EXPECT_EQ(first.Execute(u"foo").size(), 1u);
  RegExp exact = Make(u"abc", true, /*ignore_case=*/false);
  EXPECT_EQ(exact.Replace(u"ABC abc", u""), u"ABC ");
  // Changing the flag recompiles.
  exact.IgnoreCase(true);
  EXPECT_EQ(exact.Replace(u"ABC abc", u""), u" ");
}

TEST(RegExp, ExecuteYieldsMatchesInOrderAndCanStop) {
  RegExp re = Make(u"<p>([\\s\\S]*?)</p>");
  std::u16string text = u"<p>a</p>x<P>bb</P><p>c</p>";
  auto matches = re.Execute(text);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[1].Value, u"<P>bb</P>");
  // Positions count from zero: "<p>a</p>" fills 0 to 7 and "x" is at 8.
  EXPECT_EQ(matches[1].FirstIndex, 9u);
  EXPECT_EQ(matches[1].Length, 9u);
  int seen = 0;
  // Returning false ends the search. The callback returns true for the first match and false for
  // the second, so the third is never reported.
  re.Execute(text, [&](const Match&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(re.Test(text));
  EXPECT_TRUE(Values(re, u"").empty());
  RegExp lazy_empty = Make(u"a*?");
  // The lazy pattern prefers nothing at positions 0, 1 and 2, the last being the end of the text.
  EXPECT_EQ(lazy_empty.Execute(u"aa").size(), 3u);  // one empty match per position
}

TEST(RegExp, InvalidPatternIsError5) {
  // Stands outside the try block on purpose: setting a bad pattern must not throw, only using it.
  RegExp re = Make(u"(unclosed");
  try {
    re.Replace(u"x", u"");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

TEST(RegExp, InnermostTablePatternOnAFiveMegabyteTable) {
  // The group repeats about once per character, some five million times, so a matcher that used a
  // stack frame for each repetition would run out of stack.
  std::u16string text = u"<table border=1>";
  while (text.size() < 5'000'000) text += u"<tr><td>cell \u4E2D\u6587 text</td></tr>";
  text += u"</table>";
  RegExp re = Make(u"<table[^>]*>(<(?!table)|[^<])*?</table>");
  auto matches = re.Execute(text);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].Length, text.size());
}

TEST(RegExp, HostileInputsFinish) {
  std::u16string lt(1'000'000, u'<');
  EXPECT_EQ(Make(u"<([\\s\\S]*?)>").Replace(lt, u""), lt);
  // The lookahead stops each attempt at the next "<table", so no attempt runs to the end of the
  // text and nothing matches without a closing tag.
  std::u16string tables;
  for (int i = 0; i < 10000; ++i) tables += u"<table class=x>";
  EXPECT_TRUE(Make(u"<table[^>]*>(<(?!table)|[^<])*?</table>").Execute(tables).empty());
}

// Objects on different threads share compiled patterns but never a match in progress.
TEST(RegExp, ObjectsOnSeveralThreadsAgree) {
  std::u16string text;
  for (int i = 0; i < 2000; ++i) text += u"<p>x</p><!-- c -->\u4E2D ";
  RegExp reference = Make(u"<!--([\\s\\S]*?)-->");
  const std::u16string expected = reference.Replace(text, u"");
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread counts in its own element and builds its own object every round; the text and
    // the expected result are finished before the threads start and are only read.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        RegExp re = Make(u"<!--([\\s\\S]*?)-->");
        if (re.Replace(text, u"") != expected) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace trovano

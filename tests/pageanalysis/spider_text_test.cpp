#include <gtest/gtest.h>

#include <string>

#include "pageanalysis/spider.h"
#include "shared/text.h"

namespace trovano {
namespace {

struct TextCase {
  std::string input, output;  // UTF-8 for readability
};

TEST(SpiderTextTest, GetTitle) {
  const TextCase cases[] = {
      {"<html><head><TITLE>Home</TITLE></head><body>x</body>", "Home"},
      {"<title> A &amp; B </title>", " A  B "},  // blanks kept, reference deleted
      {"<title></title><p>t</p><title>Second</title>", "Second"},
      {"<title>\r\n</title><title>Third</title>", ""},  // a line break is not empty yet
      {"<title></title>", ""},                          // every title empty
      {"<p>No title</p>", "No title"},                  // the whole page
      {"<title lang=en>X</title><p>y</p>", "Xy"},       // an attribute defeats the pattern
      {"< Title >Spaced</ title >", "Spaced"},
      {"<title>搜索<b>引擎</b>\r\n首页</title>", "搜索引擎首页"},
      {"<title>a<!-- c -->b</title>", "ab"},
      {"<title>open only", "open only"},
      {"", ""},
  };
  Spider spider;
  for (const TextCase& c : cases)
    EXPECT_EQ(ToUtf8(spider.GetTitle(U16(c.input))), c.output) << c.input;
}

TEST(SpiderTextTest, GetDescription) {
  const TextCase cases[] = {
      {"<meta name=\"description\" content=\"Search engine\">", "Search"},  // first word only
      {"<META NAME='Description' CONTENT='中文搜索引擎'>", "中文搜索引擎"},
      {"<meta content=\"中文搜索\" name=\"description\">", "中文搜索"},
      {"<meta name=description content=A&amp;B>", "AB"},  // cleaned like any text
      {"<meta name=\"description\" content=\"\"><meta name=\"description\" content=\"Two\">",
       "Two"},
      {"<meta name=\"description\" content=\"a|b\">", "a|b"},
      {"<meta name=|description| content=|x>", "x"},                  // "|" passes for a quote
      {"<p>A description of things</p>", "A description of things"},  // no meta: whole page
      {"<meta http-equiv=\"x\" name=\"description\" content=\"y\"><p>z</p>", "z"},
      {"<meta content=\"two words\" name=\"description\"><p>z</p>", "z"},
      {"<p>no such word</p>", ""},
      {"", ""},
  };
  Spider spider;
  for (const TextCase& c : cases) {
    EXPECT_EQ(ToUtf8(spider.GetDescription(U16(c.input))), c.output) << c.input;
  }
}

TEST(SpiderTextTest, FiltrationHTMLCode) {
  const TextCase cases[] = {
      {"<b>x</b>\t\r\n", "x"},
      {"  a\tb\x0B"
       "c\x0C"
       "d\x1C"
       "e  ",
       "abcde"},
      {"<p>a</p><!-- <script>x</script> --><p>b</p>", "ab"},
      {"A&nbsp;B &amp; C", "AB  C"},
      {"&#169; 2010", "&#169; 2010"},
      {"<script>var a = 1;</script><style>p{}</style>正文", "正文"},
      {"<select><option>x</option></select>y", "y"},
      {"<a onclick=\"go('>')\">link</a>", "link"},
      {"a < b", "a < b"},
      {"", ""},
  };
  Spider spider;
  for (const TextCase& c : cases) {
    EXPECT_EQ(ToUtf8(spider.FiltrationHTMLCode(U16(c.input))), c.output) << c.input;
  }
}

TEST(SpiderTextTest, SBCToDBC) {
  const TextCase cases[] = {
      {"ＡＢＣ１２３", "ABC123"},
      {"！ａｚ￣", "!az~"},   // A3FE is the full-width macron
      {"　中文", "　中文"},   // the ideographic space (A1A1) is not in row A3
      {"Ａ，Ｂ。", "A,B。"},  // the full-width comma is in row A3, the ideographic stop is not
      {"plain ascii", "plain ascii"},
      {"é€", "é€"},
      {"😀", "😀"},  // not in the code page: unchanged
      {"", ""},
  };
  Spider spider;
  for (const TextCase& c : cases)
    EXPECT_EQ(ToUtf8(spider.SBCToDBC(U16(c.input))), c.output) << c.input;
  // Every character whose code falls in A3A1..A3FE becomes the ASCII character 33..126.
  for (int code = 0xA3A1; code <= 0xA3FE; ++code) {
    std::string bytes = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    std::u16string full_width = FromCodePage(bytes);
    ASSERT_EQ(full_width.size(), 1u);
    EXPECT_EQ(spider.SBCToDBC(full_width), std::u16string(1, static_cast<char16_t>(code - 0xA380)));
  }
}

TEST(SpiderTextTest, GetCentralWord) {
  struct Case {
    std::string words, content, central;
  } cases[] = {
      {"a b a", "a", "a a"},  {"北京 上海 广州", "我在北京和广州", "北京 广州"},
      {"a  b", "ab", "a  b"},  // the empty word occurs in any non-empty text
      {"A", "a", ""},          // case-sensitive
      {"", "abc", ""},        {"a b", "", ""},
      {"x y", "z", ""},       {" ", "z", " "},
  };
  Spider spider;
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(spider.GetCentralWord(U16(c.words), U16(c.content))), c.central)
        << c.words << " / " << c.content;
  }
}

TEST(SpiderTextTest, TwentyMegabytePages) {
  Spider spider;
  std::u16string body;
  const std::u16string block =
      U16("<div class=\"x\">中文 text &nbsp; <a href=\"/a\">link</a></div>\r\n");
  while (body.size() < 10 * 1024 * 1024) body += block;  // 20 MB of UTF-16
  const std::u16string page = u"<html><title>T</title><meta name=description content=D>" + body;
  EXPECT_EQ(spider.GetTitle(page), u"T");
  EXPECT_EQ(spider.GetDescription(page), u"D");
  std::u16string text = spider.FiltrationHTMLCode(body);
  EXPECT_TRUE(text.starts_with(U16("中文 text  link中文"))) << ToUtf8(text.substr(0, 20));
  EXPECT_EQ(spider.GetTitle(body), text);  // no title: the whole page
  const std::u16string unclosed = u"<title>" + std::u16string(5 * 1024 * 1024, u'x');
  EXPECT_EQ(spider.GetTitle(unclosed).size(), 5u * 1024 * 1024);
}

}  // namespace
}  // namespace trovano

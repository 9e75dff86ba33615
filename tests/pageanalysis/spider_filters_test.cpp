/*
 * Checks the filters that judge links by file type and search links or pages for keywords. Fixed
 * tables state the expected answers, and the file-type rules are also run against a plain search
 * written out here, first on random links and then on links from real pages. Both sides must give
 * the same answer for every link, so a change to the rules or type lists has to be made in the
 * literal search and its lists too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pageanalysis/spider.h"
#include "shared/text.h"
#include "support/gzip_file.h"

namespace trovano {
namespace {

// The two answers are independent: a link may match both lists or neither. Where there is no file
// name to judge, the include filter answers 1 and the exclude filter 0.
TEST(SpiderFiltersTest, IncludeAndExcludeFileType) {
  struct Case {
    std::u16string link;
    int32_t include, exclude;
  } cases[] = {
      {u"http://x.y", 1, 0},   // no "/" past the scheme
      {u"http://x.y/", 1, 0},  // empty last segment, no "."
      {u"http://x.y/news/", 1, 0},
      {u"http://x.y/news/list", 1, 0},
      {u"http://x.y/a.HTML", 1, 0},
      {u"http://x.y/a.aspx?id=3", 1, 0},
      {u"http://x.y/a.shtml", 1, 0},
      {u"http://x.y/a.jpg", 0, 1},
      {u"http://x.y/f.zip", 0, 1},
      {u"http://x.y/F.ZIP", 0, 1},
      {u"http://x.y/movie.rmvb", 0, 1},  // ".rm" covers ".rmvb"
      {u"http://x.y/a.docx", 0, 1},
      {u"http://x.y/a.7z", 0, 1},
      {u"http://x.y/show?f=a.txt", 1, 0},  // the query belongs to the last segment
      {u"http://x.y/get?u=b.pdf", 0, 1},
      {u"http://x.y/a.html?img=b.jpg", 1, 1},  // holds a type of each list
      {u"http://x.y/data.json", 0, 0},         // in neither list
      {u"mailto:a", 1, 0},                     // shorter than eight characters
      {u"mailto:name@x.y", 1, 0},              // no "/" from the eighth character on
      {u"javascript:void(0)", 1, 0},
      {u"http://x.y/d/mailto:name.x", 0, 1},
      {u"http://x.y/d/MailTo:name.x", 0, 1},
      {u"http://x.y/d/javascript:go()", 1, 0},  // no "." in the last segment
      {u"http://x.y/d/javascript:a.b()", 0, 1},
      {u"x.y/a.jpg", 1, 0},  // the "/" stands before the eighth character
      {u"", 1, 0},
      {u"http://x.y/.", 0, 0},
  };
  Spider spider;
  for (const Case& c : cases) {
    EXPECT_EQ(spider.IncludeFileType(c.link), c.include) << ToUtf8(c.link);
    EXPECT_EQ(spider.ExcludeFileType(c.link), c.exclude) << ToUtf8(c.link);
  }
}

// The file-type test as first written: lower-case the last segment and search it for each type.
int32_t LiteralFileType(std::u16string_view link, std::u16string_view type_list, bool include) {
  if (Find(8, link, u"/") == 0) return include ? 1 : 0;
  std::u16string_view segment = link.substr(link.rfind(u'/') + 1);
  // This comes before the list search, which is why "javascript:go()" is not excluded but
  // "javascript:a.b()" is.
  if (segment.find(u'.') == std::u16string_view::npos) return include ? 1 : 0;
  std::u16string lower = AsciiLower(segment);
  for (const std::u16string& type : Split(type_list, u'|')) {
    // A type may stand anywhere in the segment, not just at its end: ".rm" is found in
    // "movie.rmvb" and ".doc" in "a.docx".
    if (lower.find(AsciiLower(type)) != std::u16string::npos) return 1;
  }
  return 0;
}

TEST(SpiderFiltersTest, FileTypesAgreeWithTheLiteralSearch) {
  // These lists must equal the ones Spider uses, or the comparison below fails for links that hold
  // the differing type.
  const std::u16string page_types = u".txt|.htm|.shtm|.xhtm|.asp|.php|.jsp|.cgi";
  const std::u16string excluded_types =
      u".css|.doc|.xls|.pdf|.ppt|.rtf|.xml|.jpg|.gif|.bmp|.swf|.flv|.rar|.zip|.7z|.mid|.mp3|"
      u".wma|.wmv|.rm|.mpg|.avi|.exe|.dll|.chm|mailto:|javascript:";
  // Links built from the types themselves, cut, doubled and mixed in case, with the pieces
  // that real links carry around them.
  std::vector<std::u16string> pieces;
  for (const auto& type : Split(page_types + u"|" + excluded_types, u'|')) {
    // Each type goes in whole, without its last character and without its first. ".pdf" gives
    // ".pd" and "pdf", near misses that can also join with a neighbouring piece into a full type.
    pieces.push_back(type);
    pieces.push_back(type.substr(0, type.size() - 1));
    pieces.push_back(type.substr(1));
  }
  for (const char16_t* piece : {u"", u".", u"..", u"?", u"=", u"/", u"a", u"X", u"TXT", u"Jpg",
                                u"index", u"?id=", u"&p=", u"#", u"中"}) {
    pieces.push_back(piece);
  }
  // The fixed seed gives the same links on every run, so a failure can be repeated.
  std::mt19937 random(6);
  Spider spider;
  for (int i = 0; i < 200000; ++i) {
    // Every third link lacks the scheme, so its first slash can fall before the eighth character
    // and go unseen.
    std::u16string link = (i % 3 == 0) ? u"x.y" : u"http://x.y";
    int count = static_cast<int>(random() % 5);
    for (int k = 0; k < count; ++k) {
      std::u16string piece = pieces[random() % pieces.size()];
      // Half the pieces are lower-cased and a third of the others upper-cased, to test that case
      // is ignored.
      if (random() % 2)
        piece = AsciiLower(piece);
      else if (random() % 3 == 0)
        for (auto& c : piece)
          if (c >= u'a' && c <= u'z') c -= 32;
      link += piece;
    }
    ASSERT_EQ(spider.IncludeFileType(link), LiteralFileType(link, page_types, true))
        << ToUtf8(link);
    ASSERT_EQ(spider.ExcludeFileType(link), LiteralFileType(link, excluded_types, false))
        << ToUtf8(link);
  }
}

std::string Gunzip(const std::filesystem::path& path) {
  return test_support::ReadGzipFile(path);
}

// Every href of the real pages, made absolute against a few page addresses, must be judged
// as the literal search judges it.
TEST(SpiderFiltersTest, FileTypesOfRealLinksAgreeWithTheLiteralSearch) {
  // Missing pages fail the test; a skip could go unnoticed.
  ASSERT_TRUE(std::filesystem::is_directory(TROVANO_ARTICLE_PAGES))
      << "the real pages are missing: " << TROVANO_ARTICLE_PAGES;
  const std::u16string page_types = u".txt|.htm|.shtm|.xhtm|.asp|.php|.jsp|.cgi";
  const std::u16string excluded_types =
      u".css|.doc|.xls|.pdf|.ppt|.rtf|.xml|.jpg|.gif|.bmp|.swf|.flv|.rar|.zip|.7z|.mid|.mp3|"
      u".wma|.wmv|.rm|.mpg|.avi|.exe|.dll|.chm|mailto:|javascript:";
  const std::u16string pages[] = {u"http://www.x.y/news/2010/a.html", u"http://x.y", u"x.y/dir"};
  Spider spider;
  size_t links = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TROVANO_ARTICLE_PAGES)) {
    const std::u16string html = FromUtf8(Gunzip(entry.path()));
    for (size_t at = html.find(u"href=\""); at != std::u16string::npos;
         at = html.find(u"href=\"", at + 1)) {
      // The opening text href=" is six characters long, so the link starts at at + 6.
      size_t end = html.find(u'"', at + 6);
      // Without a closing quote no later href on this page can be complete either.
      if (end == std::u16string::npos) break;
      const std::u16string link = html.substr(at + 6, end - at - 6);
      // The base addresses cover a page in a folder, a host without a path and an address without
      // a scheme.
      for (const std::u16string& page : pages) {
        // The link is judged as written and after FormatURL, so six candidates are counted for
        // each href.
        for (const std::u16string& candidate : {link, spider.FormatURL(page, link)}) {
          ++links;
          ASSERT_EQ(spider.IncludeFileType(candidate), LiteralFileType(candidate, page_types, true))
              << ToUtf8(candidate);
          ASSERT_EQ(spider.ExcludeFileType(candidate),
                    LiteralFileType(candidate, excluded_types, false))
              << ToUtf8(candidate);
        }
      }
    }
  }
  // Guards against passing with hardly anything compared: at six per href, at least 1,667 hrefs
  // are needed.
  EXPECT_GT(links, 10000u);
}

TEST(SpiderFiltersTest, KeywordTests) {
  struct Case {
    std::u16string keywords, text;
    int32_t found;
  } cases[] = {
      {u"news|sport", u"http://x.y/NEWS/1.html", 1},
      {u"news|sport", u"http://x.y/about.html", 0},
      {u"NEWS", u"http://x.y/news/", 1},
      {u"news||sport", u"anything", 1},  // an empty element matches any non-empty text
      {u"|news", u"x", 1},
      {u"news|", u"x", 1},
      {u"|", u"", 0},         // but not the empty text
      {u"", u"anything", 0},  // no keywords
      {u"", u"", 0},
      {u"中文|体育", U16("新闻中文网"), 1},
      {u"sport", u"spor", 0},
  };
  Spider spider;
  for (const Case& c : cases) {
    const std::string label = ToUtf8(c.keywords) + " in " + ToUtf8(c.text);
    // All four functions only report whether a keyword was found, so 1 from an exclude function
    // means a match, not that the text may stay. Case is ignored on both sides.
    EXPECT_EQ(spider.IncludeLinkKeyword(c.keywords, c.text), c.found) << label;
    EXPECT_EQ(spider.ExcludeLinkKeyword(c.keywords, c.text), c.found) << label;
    EXPECT_EQ(spider.IncludePageKeyword(c.keywords, c.text), c.found) << label;
    EXPECT_EQ(spider.ExcludePageKeyword(c.keywords, c.text), c.found) << label;
  }
}

TEST(SpiderFiltersTest, HugeInputs) {
  Spider spider;
  // Ten million and more characters, 20 MiB of UTF-16, stand before the only match, so the search
  // has to reach the very end.
  std::u16string page(20 * 1024 * 1024 / 2, u'a');
  page += u"Needle";
  EXPECT_EQ(spider.IncludePageKeyword(u"x|needle", page), 1);
  EXPECT_EQ(spider.ExcludePageKeyword(u"x|y", page), 0);
  // Each of the 100,000 dots could begin a type, but only the last one, followed by "pdf", does.
  std::u16string link = u"http://x.y/" + std::u16string(100000, u'.') + u"pdf";
  EXPECT_EQ(spider.ExcludeFileType(link), 1);
  EXPECT_EQ(spider.IncludeFileType(link), 0);
}

}  // namespace
}  // namespace trovano

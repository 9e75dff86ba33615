/*
 * Checks the parts of Spider that work on address text alone, with no server and no request.
 * Tables of cases pin the exact text that GetDomain cuts out of an address and that FormatURL
 * builds from a page and a link, unusual results included, so a change in any of them shows up as
 * a failure. Very long inputs go through the same two methods, and fixed values hold the base-62
 * and hash codes in place. The cases are independent of each other, and one Spider serves all the
 * cases of a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "pageanalysis/spider.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

TEST(SpiderUrlTest, GetDomain) {
  struct Case {
    std::u16string url, domain;
  } cases[] = {
      {u"www.x.y/news/1.html", u"x.y"},
      {u"bbs.x.y/x", u"bbs.x.y"},
      {u"www.y", u"www.y"},      // two labels: the "www" stays
      {u"WWW.X.Y", u"WWW.X.Y"},  // only lower-case "www" is dropped
      {u"www.a.b.c/d", u"a.b.c"},
      {u"wwwx.y.z", u"y.z"},           // any text beginning with "www"
      {u"http://www.x.y/", u"http:"},  // the cut is at the first "/"
      {u"/a/b", u""},
      {u"", u""},
  };
  Spider spider;
  for (const Case& c : cases) EXPECT_EQ(spider.GetDomain(c.url), c.domain) << ToUtf8(c.url);
}

TEST(SpiderUrlTest, FormatURL) {
  struct Case {
    std::u16string page, link, absolute;
  } cases[] = {
      {u"http://x.y/dir/page.html", u"img/x.gif", u"http://x.y/dir/img/x.gif"},
      {u"http://x.y/dir/page.html", u"/x.html", u"http://x.y/x.html"},
      {u"http://x.y/dir/page.html", u"./y.html", u"http://x.y/dir/y.html"},
      {u"http://x.y/dir/page.html", u"../x.html", u"http://x.y/x.html"},
      {u"http://x.y/a/b/c/p.html", u"../../x.html", u"http://x.y/a/x.html"},
      {u"http://x.y/dir/p.html", u"../../../x", u"http://x.y/x"},  // stops at the site
      {u"http://x.y/p.html", u"../x", u"http://x.y/x"},
      // Every "../" counts, and the link loses three characters for each.
      {u"http://x.y/a/b/p.html", u".a/../b", u"http://x.y/a/../b"},
      {u"http://x.y/a/p.html", u"..", u"http://x.y/a/.."},
      {u"http://x.y/a/p.html", u".hidden", u"http://x.y/a/.hidden"},
      {u"http://x.y/dir", u"x.html", u"http://x.y/dir/x.html"},  // a directory
      {u"http://x.y", u"x.html", u"http://x.y/x.html"},
      {u"x.y", u"x.html", u"http://x.y/x.html"},
      {u"http://x.y/dir/", u"x.html", u"http://x.y/dir/x.html"},
      {u"http://x.y/list.asp?p=1", u"?p=2", u"http://x.y/list.asp?p=2"},
      {u"http://x.y/list.asp", u"?p=2", u"http://x.y/list.asp?p=2"},
      {u"http://x.y/a?b?c", u"?d", u"http://x.y/a?b?d"},  // up to the last "?"
      {u"http://x.y/dir/page.html", u"#", u""},
      {u"http://x.y/dir/page.html", u"./", u""},
      {u"http://x.y/dir/page.html", u"", u""},
      {u"http://x.y/dir/page.html", u"#top", u"http://x.y/dir/#top"},
      {u"http://x.y/dir/page.html", u"mailto:a@x.y", u"http://x.y/dir/mailto:a@x.y"},
      {u"http://x.y/dir/page.html", u"javascript:go()", u"http://x.y/dir/javascript:go()"},
      {u"http://x.y/dir/page.html", u"http://z.w/a", u"http://x.y/dir/http://z.w/a"},
      {u"https://x.y/dir/p.html", u"a.html", u"http://https://x.y/dir/a.html"},
      {u"https://x.y/dir/p.html", u"/a.html", u"http://https:/a.html"},
      {u"HTTP://x.y/p.html", u"a.html", u"http://HTTP://x.y/a.html"},
      // A "/" inside the query ends the segment that is judged.
      {u"http://x.y/list.asp?path=a/b", u"c.html", u"http://x.y/list.asp?path=a/b/c.html"},
      {u"http://x.y/list.asp?path=a/b.c", u"d", u"http://x.y/list.asp?path=a/d"},
      {u"http://x.y/a=b", u"c", u"http://x.y/c"},
      {u"http://x.y/a#b", u"c", u"http://x.y/c"},
      {u"", u"x", u"http:///x"},
  };
  Spider spider;
  for (const Case& c : cases) {
    EXPECT_EQ(spider.FormatURL(c.page, c.link), c.absolute)
        << ToUtf8(c.page) << " + " << ToUtf8(c.link);
  }
}

TEST(SpiderUrlTest, FormatURLOfHugeAddressesStaysLinear) {
  Spider spider;
  std::u16string page = u"http://x.y/";
  for (int i = 0; i < 20000; ++i) page += u"a/";
  std::u16string link;
  // 33333 climbs against 20000 directories, so the base must stop at the site.
  for (int i = 0; i < 33333; ++i) link += u"../";
  link += u"x";
  EXPECT_EQ(spider.FormatURL(page, link), u"http://x.y/x");
  std::u16string climbed = spider.FormatURL(page, u"../../y");
  // Two climbs remove two "a/", four characters, and "y" adds one.
  EXPECT_EQ(climbed.size(), page.size() - 4 + 1);
  EXPECT_EQ(spider.FormatURL(page, u"/z"), u"http://x.y/z");
  EXPECT_EQ(spider.GetDomain(page.substr(7)), u"x.y");
}

TEST(SpiderUrlTest, IdentifierCodes) {
  Spider spider;
  // 3843 is 61 * 62 + 61, so "z" is digit 61. In "3D7", D is 13: 3 * 3844 + 13 * 62 + 7 = 12345.
  EXPECT_EQ(spider.Base10To62(3843), u"zz");
  EXPECT_EQ(spider.Base62To10(u"3D7"), 12345);
  EXPECT_EQ(spider.URLHashCode(u"http://ab/cd"), u"51441133097984899");
  EXPECT_EQ(spider.URLHashCode(U16("a啊b")), u"301953919798");
  try {
    // This spells 2147483648, one more than a signed 32-bit number can hold, so an error is
    // expected.
    spider.Base62To10(u"2LKcb2");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 6);
  }
}

}  // namespace
}  // namespace trovano

#pragma once
// Spider: the crawl-time helpers of page analysis. Addresses are made absolute and reduced to
// their site, probed with one HEAD request, filtered by file type and keyword; fetched pages
// are tested for UTF-8, their declared charset read and their title, description and plain
// text taken.
//
// Stateless: the object has no fields, so one object may be used from any thread. Every
// method is a pure function of its arguments except GetTrueURL, which makes one HTTP request.
// Methods are listed in the automation interface's slot order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trovano {

class __attribute__((visibility("default"))) Spider {
 public:
  Spider() { Class_Initialize(); }
  ~Spider() { Class_Terminate(); }

  // Do nothing.
  void Class_Initialize() {}
  void Class_Terminate() {}

  // ---- Identifier codes ----------------------------------------------------------------
  // Base-62 code of `Number` ("" for 0).
  std::u16string Base10To62(int32_t Number) const;
  // Inverse of Base10To62; Error 6 above 2,147,483,647, Error 5 for a character outside the
  // alphabet.
  int32_t Base62To10(std::u16string_view Code) const;
  // Hash code of an address; Error 6 when its code sums pass 2,147,483,647.
  std::u16string URLHashCode(std::u16string_view URL) const;

  // ---- Addresses --------------------------------------------------------------------------
  // The site name of an address given without scheme: the text before the first "/", less a
  // leading "www" label when at least three labels remain ("www.x.y/a" -> "x.y").
  std::u16string GetDomain(std::u16string_view URL) const;

  // Probes `URL` with one HEAD request (no redirect followed, User-Agent `SpiderHeader`, none
  // when it is empty or holds a line break or NUL) and answers the address worth fetching:
  // `URL` for a text page, the target of a 302 redirect (resolved against `URL`, kept only when
  // IncludeFileType accepts it), or "" for no answer, 404, 5xx or a content type without
  // "text/". Only http:// and https:// addresses are probed; connect time-out 10 s, whole
  // request 30 s. Never throws. Blocks the calling thread for the request.
  std::u16string GetTrueURL(std::u16string_view URL, std::u16string_view SpiderHeader) const;

  // ---- Charset -------------------------------------------------------------------------------
  // True when the bytes begin with the UTF-8 byte-order mark, or hold at least one UTF-8
  // sequence of two or three bytes and nothing that is not UTF-8 of at most three bytes.
  // Fewer than three bytes and pure ASCII give false.
  bool IsUTF8(std::span<const uint8_t> Bytes) const;
  // The charset name that the page's first usable "<meta ... charset=NAME" declares, letters as
  // written; `Charset` when it declares none or (with a non-empty `Charset`) when the first
  // such meta element carries an empty name.
  std::u16string GetPageCharset(std::u16string_view HTML, std::u16string_view Charset) const;

  // ---- Link and page filters (1 = yes, 0 = no; ASCII letters compared without case) ---------
  // 1 when the absolute link has no "/" past its scheme, its last segment has no ".", or the
  // last segment contains one of the page types (.txt .htm .shtm .xhtm .asp .php .jsp .cgi).
  int32_t IncludeFileType(std::u16string_view Link) const;
  // 1 when the link has a "/" past its scheme, its last segment has a "." and contains one of
  // the excluded types (.css .doc ... .chm mailto: javascript:).
  int32_t ExcludeFileType(std::u16string_view Link) const;
  // 1 when the text contains one of the "|"-separated keywords. An empty element matches any
  // non-empty text; an empty `Keyword` matches nothing. The four methods run the same test.
  int32_t IncludeLinkKeyword(std::u16string_view Keyword, std::u16string_view Link) const;
  int32_t ExcludeLinkKeyword(std::u16string_view Keyword, std::u16string_view Link) const;
  int32_t IncludePageKeyword(std::u16string_view Keyword, std::u16string_view Page) const;
  int32_t ExcludePageKeyword(std::u16string_view Keyword, std::u16string_view Page) const;

  // The link `Link` found on the page at `URL` as an absolute "http://" address, or "" for a
  // link that leads nowhere ("", "#", "./"). Plain string work: nothing is decoded or checked.
  std::u16string FormatURL(std::u16string_view URL, std::u16string_view Link) const;

  // ---- Page text -----------------------------------------------------------------------------
  // The text of the first non-empty <title> element, cleaned to plain text and not trimmed; the
  // plain text of the whole page when it has no title element.
  std::u16string GetTitle(std::u16string_view HTML) const;
  // The first word of the first usable meta description, cleaned to plain text; "" when the
  // page never mentions "description"; the plain text of the whole page when no meta element
  // matches.
  std::u16string GetDescription(std::u16string_view HTML) const;
  // Full-width ASCII forms (code page 936 row A3) replaced by their ASCII characters.
  std::u16string SBCToDBC(std::u16string_view Text) const;
  // Plain text of HTML: cleaned, control characters 9-13 and 28 deleted, blanks trimmed.
  std::u16string FiltrationHTMLCode(std::u16string_view Str) const;
  // The blank-separated words of `WordList` that occur in `Content` (case-sensitive), in list
  // order with duplicates, joined by one blank.
  std::u16string GetCentralWord(std::u16string_view WordList, std::u16string_view Content) const;
};

}  // namespace trovano

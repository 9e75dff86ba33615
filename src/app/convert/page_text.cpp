/*
 * Reads text out of HTML without building a tree. VisibleText scans the page once from front to
 * back, sorting what it meets into references, plain characters, comments and tags, and feeds a
 * LineWriter that decides where blanks and line breaks go. TitleElement finds the title's raw
 * content, which a caller can pass to DecodeCharacterReferences. Both that function and
 * VisibleText decode through DecodeReference, so a reference means the same in a title as in the
 * body.
 */
#include "app/convert/page_text.h"

#include <algorithm>
#include <array>

#include "shared/text.h"

namespace trovano::host {
namespace {

// Leaves out the line feed, which LineWriter::Text tests for itself.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0xA0 ||
         c == 0x3000;
}

template <size_t N>
bool OneOf(std::u16string_view name, const std::array<std::u16string_view, N>& names) {
  // Compares whole names exactly, so "header" is not taken for "head"; the name must already be
  // lower-case.
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose content is never shown.
constexpr std::array<std::u16string_view, 7> kHidden = {
    u"script", u"style", u"noscript", u"template", u"svg", u"head", u"title"};
// Elements that start a new line.
constexpr std::array<std::u16string_view, 33> kBlock = {
    u"p",     u"div",  u"br",      u"li",         u"ul",     u"ol",     u"dl",
    u"dt",    u"dd",   u"td",      u"th",         u"tr",     u"table",  u"thead",
    u"tbody", u"h1",   u"h2",      u"h3",         u"h4",     u"h5",     u"h6",
    u"pre",   u"hr",   u"section", u"article",    u"nav",    u"header", u"footer",
    u"aside", u"main", u"form",    u"blockquote", u"caption"};
// Inline formatting that joins its neighbours ("<b>Wor</b>d" is one word).
constexpr std::array<std::u16string_view, 17> kInline = {
    u"b",     u"i",   u"u",   u"em",  u"strong", u"span", u"font", u"code", u"tt",
    u"small", u"big", u"sup", u"sub", u"mark",   u"abbr", u"kbd",  u"var"};

// The most characters from a reference's "&" to its ";".
constexpr size_t kLongestReference = 10;

// Decodes one reference at text[at] == '&'; returns the characters consumed (0: not one).
size_t DecodeReference(std::u16string_view text, size_t at, std::u16string* out) {
  // A reference is at most ten characters past its "&": only those are searched for its ";",
  // so a page of "&" costs a bounded look at each.
  size_t semicolon = text.substr(at, kLongestReference + 1).find(u';');
  // Returning 0 writes nothing to out, and the callers then keep the "&" as ordinary text.
  if (semicolon == std::u16string_view::npos) return 0;
  semicolon += at;
  std::u16string_view name = text.substr(at + 1, semicolon - at - 1);
  if (name.empty()) return 0;
  if (name[0] == u'#') {
    bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
    std::u16string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint32_t code = 0;
    for (char16_t c : digits) {
      int value = (c >= u'0' && c <= u'9')          ? c - u'0'
                  : hex && (c >= u'a' && c <= u'f') ? c - u'a' + 10
                  : hex && (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                                    : -1;
      if (value < 0) return 0;
      // The range test after each digit keeps code at 0x10FFFF or less before the next
      // multiplication, so 32 bits cannot overflow however many digits follow.
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
      if (code > 0x10FFFF) return 0;
    }
    // Zero and lone surrogates are not characters, so such a reference stays as written.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code >= 0x10000) {
      // Above 0xFFFF a character takes two UTF-16 units. For "&#x1F600;" code becomes 0xF600; its
      // upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
    return semicolon - at + 1;
  }
  // The references pages use most; any other stays as written.
  static constexpr std::array<std::pair<std::u16string_view, char16_t>, 26> kNamed = {{
      {u"amp", u'&'},   {u"lt", u'<'},     {u"gt", u'>'},    {u"quot", u'"'},  {u"apos", u'\''},
      {u"nbsp", u' '},  {u"ensp", u' '},   {u"emsp", u' '},  {u"copy", u'©'},  {u"reg", u'®'},
      {u"trade", u'™'}, {u"hellip", u'…'}, {u"mdash", u'—'}, {u"ndash", u'–'}, {u"middot", u'·'},
      {u"laquo", u'«'}, {u"raquo", u'»'},  {u"lsquo", u'‘'}, {u"rsquo", u'’'}, {u"ldquo", u'“'},
      {u"rdquo", u'”'}, {u"times", u'×'},  {u"deg", u'°'},   {u"yen", u'¥'},   {u"euro", u'€'},
      {u"pound", u'£'},
  }};
  // Names match in their exact case, so "&AMP;" is not decoded.
  for (auto [known, c] : kNamed) {
    if (name == known) {
      out->push_back(c);
      return semicolon - at + 1;
    }
  }
  return 0;
}

// Collects text with blanks collapsed and lines ended by block elements.
class LineWriter {
 public:
  void Text(char16_t c) {
    if (IsSpace(c) || c == u'\n') {
      // A blank is only remembered here and written when another character follows. Runs therefore
      // shrink to one space, and a line neither starts nor ends with one.
      pending_blank_ = !line_.empty();
      return;
    }
    if (pending_blank_) line_.push_back(u' ');
    pending_blank_ = false;
    line_.push_back(c);
  }
  void Blank() { pending_blank_ = !line_.empty(); }
  void EndLine() {
    if (!line_.empty()) {
      // The break goes before a line and not after it, and empty lines are skipped, so several
      // block tags in a row make one break and the text never ends in one.
      if (!out_.empty()) out_.push_back(u'\n');
      out_ += line_;
    }
    line_.clear();
    pending_blank_ = false;
  }
  std::u16string Finish() {
    // Flushes the last line, which no block element may have ended. The text is then moved out, so
    // Finish is the writer's last call.
    EndLine();
    return std::move(out_);
  }

 private:
  std::u16string out_, line_;
  bool pending_blank_ = false;
};

}  // namespace

std::u16string DecodeCharacterReferences(std::u16string_view text) {
  std::u16string out;
  // Enough for the whole result, since a reference is always longer than the one or two units it
  // decodes to.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u'&') {
      size_t used = DecodeReference(text, i, &out);
      if (used > 0) {
        i += used;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Returns a view into html, so the page must outlive the result.
std::u16string_view TitleElement(std::u16string_view html) {
  auto find_tag = [&](std::u16string_view tag, size_t from) {
    for (size_t at = html.find(u'<', from); at != std::u16string_view::npos;
         at = html.find(u'<', at + 1)) {
      size_t k = 0;
      while (k < tag.size() && at + 1 + k < html.size() && AsciiLower(html[at + 1 + k]) == tag[k]) {
        ++k;
      }
      size_t after = at + 1 + k;
      // The character after the name must not be a letter or digit, or "<titles>" would pass for
      // "<title>".
      if (k == tag.size() && (after >= html.size() || !IsAsciiAlnum(html[after]))) return at;
    }
    return std::u16string_view::npos;
  };
  size_t open = find_tag(u"title", 0);
  if (open == std::u16string_view::npos) return {};
  size_t start = html.find(u'>', open);
  if (start == std::u16string_view::npos) return {};
  ++start;
  size_t close = find_tag(u"/title", start);
  // A title that is never closed gives an empty view, not the rest of the page.
  return html.substr(start, close == std::u16string_view::npos ? 0 : close - start);
}

// Each turn of the loop handles one item at i and moves i past it, so the scan always ends.
std::u16string VisibleText(std::u16string_view html) {
  LineWriter writer;
  std::u16string decoded;
  size_t i = 0;
  while (i < html.size()) {
    char16_t c = html[i];
    if (c == u'&') {
      decoded.clear();
      size_t used = DecodeReference(html, i, &decoded);
      if (used > 0) {
        // Decoded characters go straight to the writer and are not scanned again: "&lt;b&gt;"
        // shows as "<b>" and starts no tag.
        for (char16_t d : decoded) writer.Text(d);
        i += used;
        continue;
      }
    }
    if (c != u'<') {
      writer.Text(c);
      ++i;
      continue;
    }
    if (html.compare(i, 4, u"<!--") == 0) {
      size_t end = html.find(u"-->", i + 4);
      // A comment writes nothing, not even a blank, so "ab<!-- x -->cd" reads "abcd". An unclosed
      // one hides the rest of the page.
      i = end == std::u16string_view::npos ? html.size() : end + 3;
      continue;
    }
    size_t at = i + 1;
    bool closing = at < html.size() && html[at] == u'/';
    if (closing) ++at;
    size_t name_start = at;
    while (at < html.size() && IsAsciiAlnum(html[at])) ++at;
    // In "a < b" no name follows the "<", so it is text. "<!DOCTYPE html>" and "<?xml ...?>" have
    // no name either but are let through, to be skipped as tags.
    if (at == name_start && !(at < html.size() && (html[at] == u'!' || html[at] == u'?'))) {
      writer.Text(c);  // a "<" that starts no tag is text
      ++i;
      continue;
    }
    std::u16string name(html.substr(name_start, at - name_start));
    for (char16_t& n : name) n = AsciiLower(n);
    size_t end = html.find(u'>', at);
    i = end == std::u16string_view::npos ? html.size() : end + 1;
    if (!closing && OneOf(name, kHidden)) {
      // Skip to the matching end tag ("</script" in any case).
      std::u16string close = u"</" + name;
      size_t search = i;
      while (true) {
        // Only "</" can begin the end tag, so markup inside a script is passed over: at "</p>" the
        // name differs and the search goes on two characters later.
        size_t found = html.find(u"</", search);
        if (found == std::u16string_view::npos) {
          i = html.size();
          break;
        }
        // The length is tested first so that the loop cannot read past the page; it starts at 2
        // because find has already matched "</".
        bool match = found + close.size() <= html.size();
        for (size_t k = 2; match && k < close.size(); ++k) {
          match = AsciiLower(html[found + k]) == close[k];
        }
        if (match) {
          size_t close_end = html.find(u'>', found);
          i = close_end == std::u16string_view::npos ? html.size() : close_end + 1;
          break;
        }
        search = found + 2;
      }
      // A hidden element also breaks the line, so the text before and after it does not run
      // together.
      writer.EndLine();
      continue;
    }
    // Start and end tags count alike: "<p>one</p>two" gives two lines.
    if (OneOf(name, kBlock)) {
      writer.EndLine();
    } else if (!OneOf(name, kInline)) {
      // Tags in neither list, such as <a> or <img>, separate words without ending the line:
      // "<a>x</a><a>y</a>" reads "x y".
      writer.Blank();
    }
  }
  return writer.Finish();
}

}  // namespace trovano::host

#include "shared/cleaning_chain.h"

#include <algorithm>
#include <array>
#include <string>

#include "shared/html_tags.h"
#include "shared/regex.h"
#include "shared/text.h"
#include "shared/unit_search.h"

namespace trovano {
namespace {

using View = std::u16string_view;
constexpr size_t npos = View::npos;

using html_tags::EndTagEnd;
using html_tags::IsSpace;
using html_tags::SkipSpaces;
using html_tags::WordAt;

// The regular-expression engine's \w.
bool IsWord(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

// The next position of either of two units: each unit's next hit is searched once and kept
// until the scan passes it.
class EitherUnit {
 public:
  EitherUnit(View text, char16_t first, char16_t second)
      : text_(text),
        first_(first),
        second_(second),
        next_first_(FindUnit(text, first)),
        next_second_(FindUnit(text, second)) {}

  size_t From(size_t pos) {
    if (next_first_ < pos) next_first_ = FindUnit(text_, first_, pos);
    if (next_second_ < pos) next_second_ = FindUnit(text_, second_, pos);
    return std::min(next_first_, next_second_);
  }

 private:
  View text_;
  char16_t first_;
  char16_t second_;
  size_t next_first_;
  size_t next_second_;
};

// A delimiter and the index of its unit that the search looks for (one rare in pages).
struct Delimiter {
  View text;
  size_t anchor;
};

// Deletes every "<open>...<close>" with the shortest body, as "<open>([\s\S]*?)<close>" does.
void DeleteDelimited(View text, Delimiter open, Delimiter close, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  size_t copied = 0;
  size_t pos = 0;
  while (true) {
    size_t begin = FindText(text, open.text, pos, open.anchor);
    if (begin == npos) break;
    size_t end = FindText(text, close.text, begin + open.text.size(), close.anchor);
    if (end == npos) break;  // no later opening can find a close either
    out.append(text, copied, begin - copied);
    copied = pos = end + close.text.size();
  }
  out.append(text, copied, npos);
}

// Deletes "<\s*name([\s\S]*?)>([\s\S]*?)<\s*/\s*name\s*>": from an opening "<name" through
// the first ">" after it and the first closing tag after that.
void DeleteElement(View text, View name, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  size_t copied = 0;
  size_t pos = 0;
  while (true) {
    size_t begin = FindUnit(text, u'<', pos);
    if (begin == npos) break;
    size_t p = SkipSpaces(text, begin + 1);
    if (!WordAt(text, p, name)) {
      pos = begin + 1;
      continue;
    }
    size_t gt = FindUnit(text, u'>', p + name.size());
    if (gt == npos) break;  // later openings have no ">" after them either
    size_t end = npos;
    for (size_t c = FindUnit(text, u'<', gt + 1); c != npos; c = FindUnit(text, u'<', c + 1)) {
      end = EndTagEnd(text, c, name);
      if (end != npos) break;
    }
    if (end == npos) break;  // no closing tag after this ">", nor after any later one
    out.append(text, copied, begin - copied);
    copied = pos = end;
  }
  out.append(text, copied, npos);
}

// Deletes "on[\w]*\s*=\s*["]([\s\S]*?)["]". Candidates inside one run of word characters share
// the run's end, so that end and what follows it are examined once per run.
void DeleteQuotedHandlers(View text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  size_t copied = 0;
  size_t pos = 0;
  size_t run_begin = 0;
  size_t run_end = 0;
  size_t failed_run_end = npos;  // run end after which the attribute shape did not follow
  const size_t n = text.size();
  while (pos + 1 < n) {
    if (AsciiLower(text[pos]) != u'o' || AsciiLower(text[pos + 1]) != u'n') {
      ++pos;
      continue;
    }
    size_t from = pos + 2;
    if (!(from >= run_begin && from <= run_end)) {
      run_begin = from;
      run_end = from;
      while (run_end < n && IsWord(text[run_end])) ++run_end;
    }
    if (run_end == failed_run_end) {
      ++pos;
      continue;
    }
    size_t p = SkipSpaces(text, run_end);
    bool shaped = p < n && text[p] == u'=';
    if (shaped) {
      p = SkipSpaces(text, p + 1);
      shaped = p < n && text[p] == u'"';
    }
    if (!shaped) {
      failed_run_end = run_end;
      ++pos;
      continue;
    }
    size_t close = FindUnit(text, u'"', p + 1);
    if (close == npos) break;  // no later handler can close either
    out.append(text, copied, pos - copied);
    copied = pos = close + 1;
  }
  out.append(text, copied, npos);
}

// Deletes "&([\w]+)[;]?".
void DeleteNamedReferences(View text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  const size_t n = text.size();
  size_t copied = 0;
  size_t amp = FindUnit(text, u'&');
  while (amp != npos) {
    if (amp + 1 >= n || !IsWord(text[amp + 1])) {
      amp = FindUnit(text, u'&', amp + 1);
      continue;
    }
    size_t p = amp + 2;
    while (p < n && IsWord(text[p])) ++p;
    if (p < n && text[p] == u';') ++p;
    out.append(text, copied, amp - copied);
    copied = p;
    amp = FindUnit(text, u'&', p);
  }
  out.append(text, copied, npos);
}

// Deletes "[\r\n]*".
void DeleteLineBreaks(View text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  EitherUnit breaks(text, u'\r', u'\n');
  size_t copied = 0;
  for (size_t b = breaks.From(0); b != npos; b = breaks.From(b + 1)) {
    out.append(text, copied, b - copied);
    copied = b + 1;
  }
  out.append(text, copied, npos);
}

// Deletes "<([\s\S]*?)>": each "<" through the nearest ">".
void DeleteTags(View text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  size_t copied = 0;
  while (true) {
    size_t begin = FindUnit(text, u'<', copied);
    if (begin == npos) break;
    size_t end = FindUnit(text, u'>', begin + 1);
    if (end == npos) break;
    out.append(text, copied, begin - copied);
    copied = end + 1;
  }
  out.append(text, copied, npos);
}

// The control-character step's characters: codes 9 to 13 and 28.
bool IsControl(char16_t c) {
  return (c >= 9 && c <= 13) || c == 28;
}

// What the control-character step does after the block form's last step.
enum class Controls { kKept, kToBlanks };

// Replaces "[\s]{2,128}" by one blank: a run is consumed 128 characters at a time, and a single
// character left at its end stays as it is. With Controls::kToBlanks the control-character step
// ("" -> " ") is done in the same pass: that lone character, and code 28, become blanks too
// (every other control character is \s and part of a run).
void CollapseSpaceRuns(View text, Controls controls, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  const bool to_blanks = controls == Controls::kToBlanks;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (to_blanks && text[i] == 28) {
      out.push_back(u' ');
      ++i;
      continue;
    }
    if (!IsSpace(text[i])) {
      size_t end = i + 1;
      while (end < n && !IsSpace(text[end]) && !(to_blanks && text[end] == 28)) ++end;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    size_t end = i;
    while (end < n && IsSpace(text[end])) ++end;
    size_t length = end - i;
    for (; length >= 128; length -= 128) out.push_back(u' ');
    if (length >= 2) out.push_back(u' ');
    if (length == 1) out.push_back(to_blanks ? u' ' : text[end - 1]);
    i = end;
  }
}

constexpr std::array<const char16_t*, 9> kCommonSteps = {
    u"<!--([\\s\\S]*?)-->",
    u"/\\*([\\s\\S]*?)\\*/",
    u"<\\s*script([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*script\\s*>",
    u"<\\s*style([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*style\\s*>",
    u"<\\s*select([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*select\\s*>",
    u"on[\\w]*\\s*=\\s*[\"]([\\s\\S]*?)[\"]",
    u"&([\\w]+)[;]?",
    u"[\\r\\n]*",
    nullptr,
};

// Steps 1-9; in the block form, `controls` says whether the control-character step is done too.
std::u16string CleanHtmlSteps(View html, CleaningForm form, Controls controls) {
  // Two buffers take turns as each step's input and output, so a page costs two allocations.
  std::u16string a;
  std::u16string b;
  DeleteDelimited(html, {u"<!--", 1}, {u"-->", 0}, a);
  DeleteDelimited(a, {u"/*", 1}, {u"*/", 0}, b);
  DeleteElement(b, u"script", a);
  DeleteElement(a, u"style", b);
  DeleteElement(b, u"select", a);
  DeleteQuotedHandlers(a, b);
  DeleteNamedReferences(b, a);
  DeleteLineBreaks(a, b);
  if (form == CleaningForm::kText) {
    DeleteTags(b, a);
  } else {
    CollapseSpaceRuns(b, controls, a);
  }
  return a;
}

}  // namespace

std::u16string CleanHtml(std::u16string_view html, CleaningForm form) {
  return CleanHtmlSteps(html, form, Controls::kKept);
}

std::u16string CleanHtmlWithRegExp(std::u16string_view html, CleaningForm form) {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  std::u16string s(html);
  for (const char16_t* pattern : kCommonSteps) {
    if (!pattern) break;
    re.Pattern(pattern);
    s = re.Replace(s, u"");
  }
  if (form == CleaningForm::kText) {
    re.Pattern(u"<([\\s\\S]*?)>");
    return re.Replace(s, u"");
  }
  re.Pattern(u"[\\s]{2,128}");
  return re.Replace(s, u" ");
}

std::u16string ReplaceControlCharacters(std::u16string_view text, std::u16string_view replacement) {
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsControl(text[i])) continue;
    out.append(text, copied, i - copied);
    out.append(replacement);
    copied = i + 1;
  }
  out.append(text, copied, std::u16string_view::npos);
  return out;
}

std::u16string HtmlToPlainText(std::u16string_view html) {
  std::u16string text = ReplaceControlCharacters(CleanHtml(html, CleaningForm::kText), u"");
  size_t begin = text.find_first_not_of(u' ');
  if (begin == npos) return {};
  size_t end = text.find_last_not_of(u' ');
  return text.substr(begin, end - begin + 1);
}

std::u16string HtmlToBlocks(std::u16string_view html) {
  return CleanHtmlSteps(html, CleaningForm::kBlock, Controls::kToBlanks);
}

}  // namespace trovano

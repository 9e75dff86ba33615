#pragma once
// The HTML cleaning chain: the fixed, ordered pattern steps that turn HTML into plain text.
//
//   1 "<!--([\s\S]*?)-->"          comments
//   2 "/\*([\s\S]*?)\*/"           block comments of scripts and style sheets
//   3 "<\s*script([\s\S]*?)>([\s\S]*?)<\s*/\s*script\s*>"
//   4 the same for style, 5 the same for select
//   6 "on[\w]*\s*=\s*["]([\s\S]*?)["]"   double-quoted event handlers
//   7 "&([\w]+)[;]?"               named character references (deleted, not decoded)
//   8 "[\r\n]*"                    line breaks
//   9 text form:  "<([\s\S]*?)>"   every remaining tag
//   9 block form: "[\s]{2,128}"    each run of 2..128 white-space characters -> one blank
// All steps replace every match with "" (step 9 of the block form with " "), ignoring case.
//
// The production path runs each step as a single linear scan that gives exactly the result of
// the pattern (CleanWithScanners); CleanWithRegExp runs the literal patterns through RegExp and
// is kept as the reference the scanners are tested against. Both never fail on content.

#include <string>
#include <string_view>

namespace trovano {

enum class CleaningForm { kText, kBlock };

// Steps 1-9 in the given form.
std::u16string CleanHtml(std::u16string_view html, CleaningForm form);

// Reference implementation of CleanHtml through the regular-expression object.
std::u16string CleanHtmlWithRegExp(std::u16string_view html, CleaningForm form);

// The control-character step: every character of code 9, 10, 11, 12, 13 and 28 replaced by
// `replacement` (deleted when it is empty). Caller decides "" (FiltrationHTMLCode) or " ".
std::u16string ReplaceControlCharacters(std::u16string_view text, std::u16string_view replacement);

// FiltrationHTMLCode's whole chain: text form, control characters deleted, blanks trimmed.
std::u16string HtmlToPlainText(std::u16string_view html);

// ContentExtraction's whole chain: block form, control characters replaced by one blank.
std::u16string HtmlToBlocks(std::u16string_view html);

}  // namespace trovano

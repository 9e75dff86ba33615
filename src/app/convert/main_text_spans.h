#pragma once
// Where a page's main text stands in its visible text. The main text (one line, its blanks
// collapsed) and the visible text (in lines) come from the same page but by two roads, so the
// main text is found line by line: a line of the visible text belongs to the main text when it
// stands there, in the order of the page. A line long enough to be told apart is looked for in
// the whole main text after the last line found; a short one ("Home", "Calc") only between the
// long lines found around it, so a menu entry that the article happens to name too is not
// taken for the article.
//
// Thread safety: a pure function.

#include <string_view>
#include <vector>

#include "app/store/main_texts.h"

namespace trovano::host {

// The spans of `visible` whose lines stand in `main`, ascending and apart (lines found one
// after another make one span, the line breaks between them included); none when no line does.
std::vector<TextSpan> MainTextSpans(std::u16string_view visible, std::u16string_view main);

}  // namespace trovano::host

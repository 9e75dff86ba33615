#pragma once
// The files of the search widget (src/app/web/), built into the program at compile time so an
// installed `trovano serve` needs no file beside it.
//
// Thread safety: constant data.

#include <string_view>

namespace trovano::host {

// The content of the built-in file `name` ("widget.js", "widget.css"), or "" when there is none.
std::string_view WebAsset(std::string_view name);

}  // namespace trovano::host

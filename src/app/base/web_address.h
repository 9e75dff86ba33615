#pragma once
// Web addresses as the host compares and names them: the canonical form of an address, and the
// file name at the end of its path.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>

namespace trovano::host {

// The address without its fragment, with "//" runs in its path collapsed to one "/".
// Returns "" for an address without "http://" or "https://".
std::string CanonicalUrl(std::string_view url);

// The last segment of an address's path, without query or fragment ("" for a bare site):
// "http://h/docs/a.pdf?x=1" gives "a.pdf".
std::u16string FileNameOf(std::string_view url);

}  // namespace trovano::host

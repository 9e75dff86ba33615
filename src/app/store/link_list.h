#pragma once
// The compact byte form in which the host keeps a page's outgoing links (the addresses the
// crawl accepted from it), so that a page answered "304 Not Modified" still leads the crawl to
// the pages it links to.
//
// Byte form: each address front-coded against the one before it (the first against the page's
// own address, with which it usually shares the site and folder): a varint of the bytes it
// shares with that address, a varint of the bytes that follow, then those bytes. Addresses keep
// the order the page gave them, each once. Decoding rejects a list that runs past its end or
// names more shared bytes than there are with trovano::Error 13.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

std::string EncodeLinks(std::string_view page_url, const std::vector<std::string>& links);
std::vector<std::string> DecodeLinks(std::string_view page_url, std::string_view bytes);

}  // namespace trovano::host

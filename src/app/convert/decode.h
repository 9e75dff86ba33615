#pragma once
// Page bytes to text: UTF-8 when the bytes are UTF-8, otherwise the declared charset through
// iconv (GBK/GB2312/GB18030 as GB18030, Big5, any other name iconv knows), with code page 936
// as the fallback. Invalid bytes become U+FFFD; decoding never fails.

#include <string>
#include <string_view>

namespace trovano {
class Spider;
}

namespace trovano::host {

// The text of a fetched page, its charset chosen as the page-analysis library chooses it:
// UTF-8 when Spider::IsUTF8 says so, otherwise the charset Spider::GetPageCharset names (its
// fallback the Content-Type's charset, else GBK), decoded with DecodeCharset.
std::u16string DecodePage(const Spider& spider, std::string_view bytes,
                          std::string_view content_type);

// Decodes `bytes` from the charset `name` (case-insensitive). Unknown names decode as GBK.
std::u16string DecodeCharset(std::string_view bytes, std::string_view name);

// Charset parameter of a Content-Type header value ("text/html; charset=big5" -> "big5").
std::string CharsetOfContentType(std::string_view content_type);

// True when the bytes look binary (a NUL byte among the first 4096).
bool LooksBinary(std::string_view bytes);

}  // namespace trovano::host

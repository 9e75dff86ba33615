#pragma once
// Page bytes to text: UTF-8 when the bytes are UTF-8, otherwise the declared charset through
// iconv (GBK/GB2312/GB18030 as GB18030, Big5, any other name iconv knows), with code page 936
// as the fallback. Invalid bytes become U+FFFD; decoding never fails.

#include <string>
#include <string_view>

namespace trovano::host {

// Decodes `bytes` from the charset `name` (case-insensitive). Unknown names decode as GBK.
std::u16string DecodeCharset(std::string_view bytes, std::string_view name);

// Charset parameter of a Content-Type header value ("text/html; charset=big5" -> "big5").
std::string CharsetOfContentType(std::string_view content_type);

// True when the bytes look binary (a NUL byte among the first 4096).
bool LooksBinary(std::string_view bytes);

}  // namespace trovano::host

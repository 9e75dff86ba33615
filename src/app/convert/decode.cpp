/*
 * Turns a page's raw bytes into UTF-16 text. DecodePage settles on a charset name and
 * DecodeCharset converts, through FromUtf8 for UTF-8 and through iconv for other names.
 * Undecodable bytes do not fail the iconv path: they become U+FFFD and decoding goes on.
 */
#include "app/convert/decode.h"

#include <cerrno>
#include <span>
#include <vector>

#include "pageanalysis/spider.h"
#include "shared/iconv_descriptor.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

// The iconv name of a lower-case charset label: the label itself unless an alias applies.
// (Written into `name` rather than returned: GCC 12 at -O3 takes the returned move of the
// label for an overlapping copy and warns.)
void IconvName(std::string_view label, std::string* name) {
  *name = AsciiLower(label);
  // This refers to *name itself, so it changes with the assignments below; the else-if chain reads
  // it no more after one of them.
  const std::string& lower = *name;
  if (lower == "gbk" || lower == "gb2312" || lower == "gb18030" || lower == "x-gbk" ||
      lower == "cp936" || lower == "euc-cn" || lower.empty()) {
    *name = "GB18030";
  } else if (lower == "big5" || lower == "big-5" || lower == "x-big5") {
    *name = "BIG5-HKSCS";
  } else if (lower == "utf8") {
    *name = "UTF-8";
  }
}

// Converts with iconv into UTF-16LE, replacing each undecodable byte by U+FFFD.
bool Convert(std::string_view bytes, const std::string& from, std::u16string* out) {
  IconvDescriptor cd("UTF-16LE", from.c_str());
  if (!cd.valid()) return false;
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  std::u16string text;
  while (in_left > 0) {
    char* dst = buffer.data();
    size_t dst_left = buffer.size();
    size_t rc = iconv(cd.get(), &in, &in_left, &dst, &dst_left);
    size_t produced = buffer.size() - dst_left;
    // Joins two bytes, low one first: 2D 4E becomes U+4E2D.
    for (size_t i = 0; i + 1 < produced; i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                           (static_cast<unsigned char>(buffer[i + 1]) << 8)));
    }
    if (rc == static_cast<size_t>(-1)) {
      // The output buffer was full. What it held is already in `text` and iconv has advanced `in`,
      // so the loop goes on from there.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one byte and go on.
      text.push_back(u'\uFFFD');
      ++in;
      --in_left;
      // Puts the converter back in its initial state, so that the bad byte does not affect what
      // follows.
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  *out = std::move(text);
  return true;
}

}  // namespace

std::u16string DecodeCharset(std::string_view bytes, std::string_view name) {
  std::string iconv_name;
  IconvName(name, &iconv_name);
  if (iconv_name == "utf-8") {
    std::string_view body = bytes;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    return FromUtf8(body);
  }
  std::u16string text;
  // Convert returns false only when iconv does not know the charset; the bytes are then read as
  // GB18030.
  if (Convert(bytes, iconv_name, &text)) return text;
  Convert(bytes, "GB18030", &text);
  return text;
}

std::string CharsetOfContentType(std::string_view content_type) {
  std::string lower = AsciiLower(content_type);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset=". From `text/html; charset="GBK"; x=1` the opening quote is
  // dropped and the name ends at the next one, giving gbk.
  std::string name = lower.substr(at + 8);
  if (!name.empty() && (name[0] == '"' || name[0] == '\'')) name.erase(0, 1);
  size_t end = name.find_first_of("; \"'");
  if (end != std::string::npos) name.resize(end);
  return name;
}

// Looks for a zero byte in the first 4096 bytes only; empty input is not binary.
bool LooksBinary(std::string_view bytes) {
  return bytes.substr(0, 4096).find('\0') != std::string_view::npos;
}

std::u16string DecodePage(const Spider& spider, std::string_view bytes,
                          std::string_view content_type) {
  std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Bytes that pass as UTF-8 are decoded so whatever the header or the page declares. Otherwise
  // the header's charset, or gbk without one, is the fallback handed to GetPageCharset.
  if (spider.IsUTF8(raw)) return DecodeCharset(bytes, "utf-8");
  std::u16string fallback = U16(CharsetOfContentType(content_type));
  if (fallback.empty()) fallback = u"gbk";
  std::u16string charset = spider.GetPageCharset(FromCodePage(bytes), fallback);
  return DecodeCharset(bytes, ToUtf8(charset));
}

}  // namespace trovano::host

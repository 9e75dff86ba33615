/*
 * Packs a PdfText into bytes and unpacks it again, for the pipe between the reader program and its
 * parent. PutField and TakeField mirror each other, and PdfTextBytes and ParsePdfText must handle
 * the fields in the same order, since nothing in the bytes names them.
 */
#include "app/convert/pdf_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace trovano::host {
namespace {

void PutField(std::string_view text, std::string* out) {
  uint64_t size = text.size();
  out->append(reinterpret_cast<const char*>(&size), sizeof size);
  out->append(text);
}

bool TakeField(std::string_view* in, std::string* text) {
  uint64_t size = 0;
  if (in->size() < sizeof size) return false;
  // Copied rather than read through a cast pointer, as a length after a text of odd size is not
  // aligned.
  std::memcpy(&size, in->data(), sizeof size);
  in->remove_prefix(sizeof size);
  if (in->size() < size) return false;
  text->assign(in->substr(0, size));
  in->remove_prefix(size);
  return true;
}

}  // namespace

std::string PdfTextBytes(const PdfText& pdf) {
  std::string out;
  // Empty fields are written too, as the parser knows them by position; with no text at all the
  // answer is 24 bytes, three zero lengths.
  PutField(pdf.error, &out);
  PutField(pdf.title, &out);
  PutField(pdf.subject, &out);
  for (const std::string& page : pdf.pages) PutField(page, &out);
  return out;
}

bool ParsePdfText(std::string_view bytes, PdfText* pdf) {
  if (!TakeField(&bytes, &pdf->error) || !TakeField(&bytes, &pdf->title) ||
      !TakeField(&bytes, &pdf->subject)) {
    return false;
  }
  // No page count is stored: whatever follows the subject is pages. On false, `pdf` may already be
  // partly filled.
  while (!bytes.empty()) {
    if (!TakeField(&bytes, &pdf->pages.emplace_back())) return false;
  }
  return true;
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A short write drops only what was accepted: after 65536 of 70000 bytes, 4464 remain for the
    // next round.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace trovano::host

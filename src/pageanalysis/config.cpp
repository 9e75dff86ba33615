#include "pageanalysis/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "shared/error.h"
#include "shared/file_descriptor.h"
#include "shared/text.h"

namespace trovano {
namespace {

namespace fs = std::filesystem;

// The file-system path of a caller's path text. A NUL cannot stand in a path.
fs::path ToPath(std::u16string_view file_path) {
  if (file_path.find(u'\0') != std::u16string_view::npos) {
    throw Error(ErrorNumber::kBadFileNameOrNumber);
  }
  return fs::path(ToUtf8(file_path));
}

// A settings file exists when a regular file (or a link to one) stands at the path.
bool SettingsFileExists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Opens `path`; failure is Error 75.
FileDescriptor OpenFile(const fs::path& path, int flags) {
  FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC));
  if (!file) throw Error(ErrorNumber::kPathFileAccess);
  return file;
}

// The whole file; a read error fails with Error 75 rather than passing for the end of the file.
std::string ReadAllBytes(const fs::path& path) {
  FileDescriptor file = OpenFile(path, O_RDONLY);
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(ErrorNumber::kPathFileAccess);
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

void WriteAllBytes(const fs::path& path, std::string_view bytes) {
  FileDescriptor file = OpenFile(path, O_WRONLY | O_TRUNC);
  while (!bytes.empty()) {
    ssize_t put = ::write(file.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw Error(ErrorNumber::kPathFileAccess);
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  // Closed now, so that an error of the final write-back is reported.
  if (!file.CloseChecked()) throw Error(ErrorNumber::kPathFileAccess);
}

// The lines of the file's bytes, each without its line break. A line ends at LF, and a CR
// directly before that LF belongs to the break. Text after the last LF is a last line when it
// is not empty; so a break at the very end adds no empty line and an empty file has no lines.
// Neither byte can be the trail byte of a double-byte character, so splitting the bytes is
// the same as splitting the decoded text.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    size_t end = (lf > start && bytes[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(bytes.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

bool HasLineBreak(std::u16string_view text) {
  return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

struct Item {
  bool has_item = false;  // the line holds an "="
  std::u16string name;    // text before the first "=", lower-cased, blanks trimmed
  std::u16string value;   // text after the first "=", blanks trimmed
};

Item ParseLine(std::string_view line_bytes) {
  Item item;
  const std::u16string text = FromCodePage(line_bytes);
  const std::u16string_view view = text;
  size_t equals = view.find(u'=');
  if (equals == std::u16string_view::npos) return item;
  item.has_item = true;
  item.name = std::u16string(Trim(AsciiLower(view.substr(0, equals))));
  item.value = std::u16string(Trim(view.substr(equals + 1)));
  return item;
}

}  // namespace

std::u16string Config::Read(std::u16string_view FilePath, std::u16string_view ItemName) const {
  if (FilePath.empty() || ItemName.empty()) return u"";
  fs::path path = ToPath(FilePath);
  if (!SettingsFileExists(path)) return u"";
  const std::string bytes = ReadAllBytes(path);
  const std::u16string wanted = AsciiLower(ItemName);
  for (std::string_view line : SplitLines(bytes)) {
    Item item = ParseLine(line);
    if (item.has_item && item.name == wanted) return item.value;
  }
  return u"";
}

void Config::Update(std::u16string_view FilePath, std::u16string_view ItemName,
                    std::u16string_view ItemValue) const {
  if (FilePath.empty() || ItemName.empty()) return;
  fs::path path = ToPath(FilePath);
  if (!SettingsFileExists(path)) return;
  // A line break in the name or value would write further lines, that is other items, into
  // the file; such an item cannot be read back whole anyway.
  if (HasLineBreak(ItemName) || HasLineBreak(ItemValue)) {
    throw Error(ErrorNumber::kInvalidArgument, "a setting cannot hold a line break");
  }
  const std::string bytes = ReadAllBytes(path);
  const std::u16string wanted = AsciiLower(ItemName);
  std::u16string replacement_text(ItemName);
  replacement_text += u'=';
  replacement_text += ItemValue;
  const std::string replacement = ToCodePage(replacement_text);

  // Lines that are not rewritten keep their bytes exactly, even bytes that are not valid in
  // the code page.
  std::string out;
  out.reserve(bytes.size() + replacement.size());
  bool first = true;
  for (std::string_view line : SplitLines(bytes)) {
    if (!first) out += "\r\n";
    first = false;
    Item item = ParseLine(line);
    if (item.has_item && item.name == wanted) {
      out += replacement;
    } else {
      out += line;
    }
  }

  WriteAllBytes(path, out);
}

}  // namespace trovano

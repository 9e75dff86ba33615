// The settings file reader and writer over any file bytes and item name.
//   Read never fails on a readable file;
//   Update of a name holding a line break fails with Error 5 and leaves the file as it was;
//   after Update(name, "fuzz"), Read(name) is "fuzz" when the name was there before, and a
//   second identical Update changes nothing but a trailing empty line (each rewrite puts
//   CR LF between lines and none after the last, so an empty last line goes).
#include "fuzz_common.h"
#include "pageanalysis/config.h"

using namespace trovano;

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A name that Update writes back as it is read: no "=", no blank at either end, and the same
// after a trip through the file's code page.
bool WritesBackUnchanged(const std::u16string& name) {
  return !name.empty() && name.find(u'=') == std::u16string::npos && Trim(name) == name &&
         FromCodePage(ToCodePage(name)) == name;
}

std::string WithoutTrailingBreaks(std::string bytes) {
  while (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [file_bytes, name_bytes] = fuzz::SplitInput(data, size);
  const std::filesystem::path path = fuzz::ScratchDirectory() / "settings.ini";
  fuzz::WriteFile(path, file_bytes);
  const std::u16string file = FromUtf8(path.string());
  const std::u16string name = fuzz::TextOf(name_bytes);
  const Config config;

  const std::u16string before = config.Read(file, name);
  if (name.find_first_of(u"\r\n") != std::u16string::npos) {
    try {
      config.Update(file, name, u"fuzz");
      fuzz::Fail("a name with a line break was written");
    } catch (const Error& error) {
      FUZZ_CHECK(error.number() == 5);
    }
    FUZZ_CHECK(ReadBytes(path) == file_bytes);
    return 0;
  }
  config.Update(file, name, u"fuzz");
  const std::string once = ReadBytes(path);
  const std::u16string after = config.Read(file, name);
  if (WritesBackUnchanged(name)) {
    FUZZ_CHECK(after.empty() || after == u"fuzz");
    if (!before.empty()) FUZZ_CHECK(after == u"fuzz");
  }
  config.Update(file, name, u"fuzz");
  FUZZ_CHECK(WithoutTrailingBreaks(ReadBytes(path)) == WithoutTrailingBreaks(once));
  return 0;
}

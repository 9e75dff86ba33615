#include "shared/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <string>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

// The JIT stack starts small and may grow to this size; a lazy group repeated over a whole
// 20 MB page needs a few hundred megabytes of it.
constexpr size_t kJitStackStart = 64 * 1024;
constexpr size_t kJitStackMax = size_t{1} << 30;
// The interpreter (used only when JIT compilation fails) is bounded by heap and match limits.
constexpr uint32_t kHeapLimitKiB = 1024 * 1024;
constexpr uint32_t kMatchLimit = 2'000'000'000u;

struct CodeDeleter {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, 256);
  if (n < 0) return "regular expression error " + std::to_string(code);
  return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n)));
}

}  // namespace

struct RegExp::Impl {
  bool global = false;
  bool ignore_case = false;
  std::u16string pattern;
  bool dirty = true;
  bool jit = false;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
  std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jit_stack;

  void Compile() {
    if (!dirty) return;
    code.reset();
    match_data.reset();
    // Callers read whole matches only, so groups need not capture (which keeps a lazily
    // repeated group from saving its captures on every iteration).
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_NO_AUTO_CAPTURE;  // \uXXXX as in ECMAScript
    if (ignore_case) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         options, &error, &offset, nullptr);
    if (!compiled) {
      throw Error(ErrorNumber::kInvalidArgument, "invalid pattern: " + PcreMessage(error));
    }
    code.reset(compiled);
    jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
    match_data.reset(pcre2_match_data_create_from_pattern(compiled, nullptr));
    if (!context) {
      context.reset(pcre2_match_context_create(nullptr));
      pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
      pcre2_set_match_limit(context.get(), kMatchLimit);
    }
    if (jit && !jit_stack) {
      jit_stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
      pcre2_jit_stack_assign(context.get(), nullptr, jit_stack.get());
    }
    if (!match_data || !context) throw Error(ErrorNumber::kOutOfStackSpace, "out of memory");
    dirty = false;
  }

  // Searches from `start`; returns false when there is no further match.
  bool MatchAt(std::u16string_view text, size_t start, size_t& match_begin, size_t& match_end) {
    int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0,
                         match_data.get(), context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
      throw Error(ErrorNumber::kOutOfStackSpace, "regular expression limit: " + PcreMessage(rc));
    }
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data.get());
    match_begin = ovector[0];
    match_end = ovector[1];
    return true;
  }

  // Walks the matches as ECMAScript's global search does: after an empty match the next search
  // starts one character further on.
  template <typename F>
  void ForEach(std::u16string_view text, F&& on_match) {
    Compile();
    size_t start = 0;
    while (start <= text.size()) {
      size_t begin = 0;
      size_t end = 0;
      if (!MatchAt(text, start, begin, end)) return;
      if (!on_match(begin, end)) return;
      if (!global) return;
      start = end > begin ? end : end + 1;
    }
  }
};

RegExp::RegExp() : impl_(std::make_unique<Impl>()) {}
RegExp::~RegExp() = default;
RegExp::RegExp(RegExp&&) noexcept = default;
RegExp& RegExp::operator=(RegExp&&) noexcept = default;

void RegExp::Global(bool on) { impl_->global = on; }

void RegExp::IgnoreCase(bool on) {
  if (impl_->ignore_case != on) impl_->dirty = true;
  impl_->ignore_case = on;
}

void RegExp::Pattern(std::u16string_view pattern) {
  if (impl_->pattern != pattern || !impl_->code) impl_->dirty = true;
  impl_->pattern.assign(pattern);
}

bool RegExp::Test(std::u16string_view text) {
  impl_->Compile();
  size_t begin = 0;
  size_t end = 0;
  return impl_->MatchAt(text, 0, begin, end);
}

std::vector<Match> RegExp::Execute(std::u16string_view text) {
  std::vector<Match> matches;
  impl_->ForEach(text, [&](size_t begin, size_t end) {
    matches.push_back(Match{begin, end - begin, text.substr(begin, end - begin)});
    return true;
  });
  return matches;
}

void RegExp::Execute(std::u16string_view text, const std::function<bool(const Match&)>& on_match) {
  impl_->ForEach(text, [&](size_t begin, size_t end) {
    return on_match(Match{begin, end - begin, text.substr(begin, end - begin)});
  });
}

std::u16string RegExp::Replace(std::u16string_view text, std::u16string_view replacement) {
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  impl_->ForEach(text, [&](size_t begin, size_t end) {
    out.append(text, copied, begin - copied);
    out.append(replacement);
    copied = end;
    return true;
  });
  out.append(text, copied, std::u16string_view::npos);
  return out;
}

}  // namespace trovano

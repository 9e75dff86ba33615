#include "shared/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <mutex>
#include <string>
#include <unordered_map>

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
  return ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n)));
}

// A compiled pattern, shared by every RegExp object of the process that uses the same pattern
// and flags: compiled code is read-only while matching, so threads may share it.
struct CompiledPattern {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
};

// Compiles each (pattern, flags) once per process. The cache is bounded: when full it starts
// over, which only costs recompiling.
std::shared_ptr<const CompiledPattern> CompilePattern(const std::u16string& pattern,
                                                      bool ignore_case) {
  static std::mutex mutex;
  static std::unordered_map<std::u16string, std::shared_ptr<const CompiledPattern>> cache;
  constexpr size_t kMaxCached = 512;
  std::u16string key = (ignore_case ? u"i:" : u"c:") + pattern;
  {
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // Callers read whole matches only, so groups need not capture (which keeps a lazily
  // repeated group from saving its captures on every iteration).
  uint32_t options = PCRE2_ALT_BSUX | PCRE2_NO_AUTO_CAPTURE;  // \uXXXX as in ECMAScript
  if (ignore_case) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       options, &error, &offset, nullptr);
  if (!compiled)
    throw Error(ErrorNumber::kInvalidArgument, "invalid pattern: " + PcreMessage(error));
  auto entry = std::make_shared<CompiledPattern>();
  entry->code.reset(compiled);
  pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
  std::lock_guard lock(mutex);
  if (cache.size() >= kMaxCached) cache.clear();
  cache.emplace(std::move(key), entry);
  return entry;
}

// The match context of the calling thread, with its JIT stack: created on the thread's first
// match and reused by every later one (a JIT stack serves one match at a time).
pcre2_match_context* ThreadMatchContext() {
  struct Resources {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jit_stack;
  };
  thread_local Resources resources = [] {
    Resources r;
    r.context.reset(pcre2_match_context_create(nullptr));
    if (!r.context) throw Error(ErrorNumber::kOutOfStackSpace, "out of memory");
    pcre2_set_heap_limit(r.context.get(), kHeapLimitKiB);
    pcre2_set_match_limit(r.context.get(), kMatchLimit);
    r.jit_stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (r.jit_stack) pcre2_jit_stack_assign(r.context.get(), nullptr, r.jit_stack.get());
    return r;
  }();
  return resources.context.get();
}

}  // namespace

struct RegExp::Impl {
  bool global = false;
  bool ignore_case = false;
  std::u16string pattern;
  bool dirty = true;
  std::shared_ptr<const CompiledPattern> compiled;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;

  pcre2_code* code() const { return compiled->code.get(); }

  void Compile() {
    if (!dirty) return;
    match_data.reset();
    compiled = CompilePattern(pattern, ignore_case);
    match_data.reset(pcre2_match_data_create_from_pattern(code(), nullptr));
    if (!match_data) throw Error(ErrorNumber::kOutOfStackSpace, "out of memory");
    dirty = false;
  }

  // Searches from `start`; returns false when there is no further match.
  bool MatchAt(std::u16string_view text, size_t start, size_t& match_begin, size_t& match_end) {
    int rc = pcre2_match(code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0,
                         match_data.get(), ThreadMatchContext());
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

void RegExp::Global(bool on) {
  impl_->global = on;
}

void RegExp::IgnoreCase(bool on) {
  if (impl_->ignore_case != on) impl_->dirty = true;
  impl_->ignore_case = on;
}

void RegExp::Pattern(std::u16string_view pattern) {
  if (impl_->pattern != pattern || !impl_->compiled) impl_->dirty = true;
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

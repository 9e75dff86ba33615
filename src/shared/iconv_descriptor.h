#pragma once
// One iconv conversion descriptor, owned: closed on every path out of its scope, never copied.
//
// Threads: one descriptor is used by one thread at a time (iconv keeps shift state in it).
// Errors: none thrown; valid() is false when iconv knows neither charset name.

#include <iconv.h>

namespace trovano {

class IconvDescriptor {
 public:
  IconvDescriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvDescriptor() {
    if (valid()) iconv_close(cd_);
  }
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace trovano

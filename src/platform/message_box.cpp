/*
 * Holds one process-wide hook behind a mutex and passes each notice to it, or to standard error as
 * UTF-8 when no hook is set.
 */
#include "platform/message_box.h"

#include <iostream>
#include <mutex>

#include "shared/text.h"

namespace trovano {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxHook& CurrentHook() {
  static MessageBoxHook hook;
  return hook;
}

void DefaultMessageBox(std::u16string_view text, std::u16string_view title) {
  std::cerr << (title.empty() ? std::string() : ToUtf8(title) + ": ") << ToUtf8(text) << '\n';
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(HookMutex());
  CurrentHook() = std::move(hook);
}

void ShowMessageBox(std::u16string_view text, std::u16string_view title) {
  // Copied under the lock but called after its release, so a hook may replace itself or show
  // another notice without deadlocking.
  MessageBoxHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = CurrentHook();
  }
  if (hook) {
    hook(text, title);
  } else {
    DefaultMessageBox(text, title);
  }
}

}  // namespace trovano

#pragma once
// The message-box hook: how a component shows a modal notice. The host may set a hook; the
// default writes the notice to standard error and returns at once (a server has nobody to
// press OK). ShowMessageBox returns only after the hook returns.

#include <functional>
#include <string_view>

namespace trovano {

using MessageBoxHook = std::function<void(std::u16string_view text, std::u16string_view title)>;

// Replaces the process-wide hook; an empty function restores the default. Thread-safe.
void SetMessageBoxHook(MessageBoxHook hook);

// Shows a notice with an OK button through the current hook and returns when it returns.
void ShowMessageBox(std::u16string_view text, std::u16string_view title = u"");

}  // namespace trovano

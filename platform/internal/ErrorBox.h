#pragma once
// The application's error box, reached through a hook, and the not-implemented failure that
// shows in it.

#include <functional>
#include <string>

namespace Platform {

// Shows the message in the error box (through the hook), then the silent abort.
inline constexpr const char* SNotImplemented = "Функция не реализована";
[[noreturn]] void NotImplemented();

// The application's error box. Without a hook, messages go to stderr.
using TErrorBoxHook = std::function<void(const std::string& Message)>;
void SetErrorBoxHook(TErrorBoxHook Hook);
void ShowErrorBox(const std::string& Message);

} // namespace Platform

#pragma once
// The edge of every event handler. Qt's widget and GUI libraries are built without exception
// support, so an exception must not unwind through their frames: each handler catches at its
// own edge and hands the exception on to the application, which shows it in the error box.

#include <exception>
#include <functional>
#include <utility>

namespace PlayerUi {

// Without a handler installed, the exception is thrown again, to the event dispatch.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetExceptionHandler(TExceptionHandler Handler);
void HandleException(std::exception_ptr Exception);

// A slot that runs Handler and hands on whatever it throws.
template <typename F>
auto Guarded(F Handler) {
  return [Handler = std::move(Handler)]() {
    try {
      Handler();
    } catch (...) {
      HandleException(std::current_exception());
    }
  };
}

} // namespace PlayerUi

#include "platform/internal/ErrorBox.h"

#include <cstdio>
#include <mutex>

#include "platform/Exceptions.h"

namespace Platform {

namespace {

TErrorBoxHook& ErrorBoxHook() {
  static TErrorBoxHook Hook;
  return Hook;
}

std::mutex& ErrorBoxLock() {
  static std::mutex Lock;
  return Lock;
}

} // namespace

void NotImplemented() {
  ShowErrorBox(SNotImplemented);
  Abort();
}

void SetErrorBoxHook(TErrorBoxHook Hook) {
  const std::lock_guard Guard(ErrorBoxLock());
  ErrorBoxHook() = std::move(Hook);
}

void ShowErrorBox(const std::string& Message) {
  TErrorBoxHook Hook;
  {
    const std::lock_guard Guard(ErrorBoxLock());
    Hook = ErrorBoxHook();
  }
  // Called outside the lock: a box may run a message loop that reaches here again.
  if (Hook) {
    Hook(Message);
  } else {
    std::fprintf(stderr, "%s\n", Message.c_str());
  }
}

} // namespace Platform

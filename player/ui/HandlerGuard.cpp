/*
 * Holds one process-wide handler, created on first use, for exceptions caught in event handlers.
 */
#include "player/ui/HandlerGuard.h"

namespace PlayerUi {

namespace {

TExceptionHandler& Installed() {
  static TExceptionHandler Handler;
  return Handler;
}

} // namespace

// An empty Handler uninstalls the current one.
void SetExceptionHandler(TExceptionHandler Handler) { Installed() = std::move(Handler); }

void HandleException(std::exception_ptr Exception) {
  if (!Installed()) {
    std::rethrow_exception(Exception);
  }
  Installed()(Exception);
}

} // namespace PlayerUi

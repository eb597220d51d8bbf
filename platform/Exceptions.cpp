/*
 * Formats the layer's messages, throws its abort and list-index errors, and keeps the process-wide
 * pixel limit in an atomic that threads may read and change without a lock.
 */
#include "platform/Exceptions.h"

#include <atomic>
#include <cstdio>

namespace Platform {

std::string FormatV(const char* Fmt, std::va_list Args) {
  // Measuring uses up a va_list, so the first pass runs on a copy and Args stays fresh for the
  // second.
  std::va_list Copy;
  va_copy(Copy, Args);
  const int Length = std::vsnprintf(nullptr, 0, Fmt, Copy);
  va_end(Copy);
  if (Length <= 0) {
    return {};
  }
  // One extra byte takes the terminating zero that vsnprintf writes; the resize drops it again.
  std::string Result(static_cast<std::size_t>(Length) + 1, '\0');
  std::vsnprintf(Result.data(), Result.size(), Fmt, Args);
  Result.resize(static_cast<std::size_t>(Length));
  return Result;
}

std::string Format(const char* Fmt, ...) {
  std::va_list Args;
  va_start(Args, Fmt);
  std::string Result = FormatV(Fmt, Args);
  va_end(Args);
  return Result;
}

namespace {
std::atomic<long long> RasterLimitBytes = MaxImageBytes;
}

long long RasterLimit() { return RasterLimitBytes.load(std::memory_order_relaxed); }

void SetRasterLimit(long long Bytes) {
  RasterLimitBytes.store(Bytes < 0 ? 0 : Bytes > MaxImageBytes ? MaxImageBytes : Bytes, std::memory_order_relaxed);
}

std::string RasterTooLarge(long long Bytes) { return Format(SRasterTooLarge, Bytes, RasterLimit()); }

void Abort() { throw EAbort(SOperationAborted); }

void ListIndexError(long long Index) {
  // The message keeps its printf form for the string table; the index may exceed an int.
  std::string Msg = SListIndexError;
  Msg.replace(Msg.find("%d"), 2, std::to_string(Index));
  throw EListError(Msg);
}

} // namespace Platform

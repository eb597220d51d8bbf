#include "platform/Utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/Bitmap.h"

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

void* AllocMemo(std::int64_t Size) {
  if (Size <= 0) {
    return nullptr;
  }
  // Blocks hold pictures, and no picture buffer may exceed the limit; refusing here also
  // keeps an absurd size from reaching the allocator at all.
  if (Size > MaxImageBytes) {
    throw EOutOfMemory(SOutOfMemory);
  }
  void* Block = std::calloc(static_cast<std::size_t>(Size), 1);
  if (Block == nullptr) {
    throw EOutOfMemory(SOutOfMemory);
  }
  return Block;
}

void FreeMemo(void*& Block) {
  std::free(Block);
  Block = nullptr;
}

void StretchBitmapRectTransparent(TCanvas& Dest, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW,
                                  std::int32_t DstH, const TRect& SrcRect, TBitmap& Bitmap, TColor TransparentColor) {
  auto Edge = [](std::int64_t V) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX));
  };
  const TRect Dst{DstX, DstY, Edge(std::int64_t{DstX} + DstW), Edge(std::int64_t{DstY} + DstH)};
  Dest.StretchBitmap(Dst, Bitmap, SrcRect, TransparentColor == clNone ? clNone : ColorToRGB(TransparentColor));
}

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

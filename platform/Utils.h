#pragma once
// Routines of the utility pack: zero-filled blocks, transparent stretched drawing, the
// not-implemented failure and the error box hook.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Graphics.h"

namespace Platform {

class TBitmap;
class TCanvas;

// A zero-filled block of Size bytes, or nullptr when Size is 0 or less. EOutOfMemory when it
// cannot be allocated.
void* AllocMemo(std::int64_t Size);
// Frees the block (when there is one) and clears the reference.
void FreeMemo(void*& Block);

// Draws SrcRect of Bitmap stretched into (DstX, DstY, DstW, DstH), leaving the canvas
// unchanged wherever the bitmap's pixel has TransparentColor.
void StretchBitmapRectTransparent(TCanvas& Dest, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW,
                                  std::int32_t DstH, const TRect& SrcRect, TBitmap& Bitmap,
                                  TColor TransparentColor);

// Shows the message in the error box (through the hook), then the silent abort.
inline constexpr const char* SNotImplemented = "Функция не реализована";
[[noreturn]] void NotImplemented();

// The application's error box. Without a hook, messages go to stderr.
using TErrorBoxHook = std::function<void(const std::string& Message)>;
void SetErrorBoxHook(TErrorBoxHook Hook);
void ShowErrorBox(const std::string& Message);

} // namespace Platform

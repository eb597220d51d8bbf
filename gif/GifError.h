#pragma once
// The codec's messages, its one way of failing, and the progress callback type.

#include <cstdint>
#include <functional>
#include <string>

#include "../platform/Graphics.h"

namespace GifCodec {

// String table of the unit.
enum TGifMessage : int {
  SGIFVersion = 61092,
  SGIFEncodeError = 61093,
  SGIFCodeSize = 61095,
  SWrongGIFColors = 61096,
  SBadGIFExtension = 61097,
  SNoGIFData = 61098,
  SChangeGIFSize = 61099,
  SGIFImage = 61100,
};
const char* LoadStr(int Id); // UTF-8 text of a message id; "" for an unknown id

// Every error the codec detects: EInvalidGraphicOperation with the text.
[[noreturn]] void GifError(const std::string& Msg);
[[noreturn]] inline void GifError(int Id) { GifError(std::string(LoadStr(Id))); }

using TProgressProc =
    std::function<void(Platform::TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg)>;

} // namespace GifCodec

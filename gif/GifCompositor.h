#pragma once
// Unit GifCompositor: what an animation shows at frame k, the logical screen after the earlier
// frames and their disposal, as current browsers composite it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "GifCodec.h"

namespace GifCodec {

// Composites the frames of one image onto one canvas of its logical screen, four bytes a pixel:
// R G B A, rows top first; opaque pixels have A = 255, the others are 0 0 0 0, as the canvas
// starts.
//
// - A frame is drawn at its position, clipped to the screen; its transparent pixels leave the
//   canvas as it was. The transparent index is the one the frame is written with: the graphic
//   control's index as read while it still shows the frame's transparent colour, else the first
//   entry of that colour. Indices beyond the frame's colour table, all of them when it has none,
//   show black. A frame not yet encoded is drawn from its bitmap, transparent by colour.
// - Before the next frame the frame's disposal applies: 0, 1 and 5 to 7 leave the canvas; 2
//   clears the frame's rectangle to transparent; 3, and 4 as browsers read it, put back what
//   the rectangle held before the frame.
// - A frame that fails to decode leaves the canvas as it was, and nothing of it is disposed;
//   the failure is reported, and raised only when asked for.
//
// Stepping from frame k to k + 1 costs frame k's disposal and frame k + 1's rectangle. Another
// frame starts over from frame 0, or from a later frame that an earlier pass showed to need
// nothing before it. Memory: the canvas, a copy of the rectangle that disposal 3 puts back,
// the decoded indices of the frame being drawn and one byte a frame of what was learnt of it.
//
// With more than one decode thread (GetDecodeThreads when the compositor starts or is Reset)
// the frames after the one being drawn are decoded ahead on threads of the compositor's own,
// at most twice as many frames as there are threads, their indices within the image's memory budget;
// a frame ahead that its checks would refuse is left to its turn. A frame that covers the
// screen is also turned into canvas words ahead (four bytes a pixel more against the budget,
// where they fit): when every one is opaque they become the canvas, else they are laid over
// it. Another large frame is drawn in bands of rows on the same threads; while the caller
// waits for a frame a worker is decoding, it decodes others. The canvases, the failures and
// their messages are those of one thread. The workers decode copies of the frames' data.
//
// The image is read, never changed, and must outlive the compositor. A change of its frame
// count or screen size starts over by itself; after any other change to the frames call Reset.
class TGIFCompositor {
public:
  // Fails, like decoding, when the canvas would exceed RasterLimit().
  explicit TGIFCompositor(const TGIFImage& AImage);
  ~TGIFCompositor();
  TGIFCompositor(const TGIFCompositor&) = delete;
  TGIFCompositor& operator=(const TGIFCompositor&) = delete;

  // Shows frame Index: the canvas after the frame is drawn and before its disposal. An index
  // outside the frames fails with EListError and changes nothing. With RaiseFailures, the first
  // frame on the way that fails to decode raises its error, and the compositor stays on it.
  void SetFrameIndex(std::int32_t Index);
  // The frame shown, or -1 before the first SetFrameIndex.
  std::int32_t GetFrameIndex() const { return FFrameIndex; }

  std::int32_t GetWidth() const { return FWidth; }
  std::int32_t GetHeight() const { return FHeight; }
  // Width * Height * 4 bytes.
  std::span<const std::uint8_t> GetCanvas() const;
  const std::uint8_t* ScanLine(std::int32_t Y) const;

  // The indices of the frame shown as its data decoded, rows top first, GetItem().imageSize.x
  // apart, and whether the decoder found the data damaged; for a program that reports the
  // frames it shows without decoding them again. Empty when the frame was not drawn from its
  // data (it failed, or it is drawn from its bitmap).
  std::span<const std::uint8_t> GetFrameIndices() const;
  bool GetFrameCorrupted() const { return FShownCoded && FShownCorrupted; }

  // Whether the frame shown failed to decode, and why.
  bool GetFailed() const { return FFailed; }
  const std::string& GetFailureMessage() const { return FFailureMessage; }

  bool GetRaiseFailures() const { return FRaiseFailures; }
  void SetRaiseFailures(bool Value) { FRaiseFailures = Value; }

  // Forgets the canvas and all that was learnt of the frames; takes the screen size afresh.
  void Reset();

private:
  struct TLookAhead;
  struct TRegion {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
  };

  bool CanvasKnownBefore(std::int32_t Index) const;
  bool StandsAlone(std::int32_t Index) const;
  TRegion FrameRegion(const TGIFFrame& Frame) const;
  void Dispose(std::int32_t Index);
  void Draw(std::int32_t Index);
  // Each fails before the canvas changes, or draws the frame whole; true when every pixel it
  // drew on the screen was opaque.
  bool DrawCoded(std::int32_t Index, const TGIFFrame& Frame, const TRegion& Region, bool SaveFirst);
  // Frames Index + 1 onwards handed to the threads; those already there and still ahead stay.
  void DecodeAhead(std::int32_t Index);
  // The indices of frame Index into FIndices when they were decoded ahead; false when not.
  bool TakeAhead(std::int32_t Index, const TGIFFrame& Frame, std::uint8_t Bits, bool& Corrupted);
  bool DrawBitmap(const TGIFFrame& Frame, const Platform::TBitmap& Bitmap, const TRegion& Region, bool SaveFirst);
  void SaveRegion(const TRegion& Region);
  std::uint32_t* CanvasRow(std::int32_t Y) { return FCanvas.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth); }

  const TGIFImage& FImage;
  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  std::vector<std::uint32_t> FCanvas; // R G B A in memory order
  std::int32_t FFrameIndex = -1;
  bool FFailed = false;
  std::string FFailureMessage;
  bool FRaiseFailures = false;
  // Disposal 3 of the frame shown: the part of the screen it covers, as it was before it.
  TRegion FSavedRegion;
  std::vector<std::uint32_t> FSaved;
  // The decoded indices of the frame being drawn, kept to spare an allocation a frame.
  std::vector<std::uint8_t> FIndices;
  bool FShownCoded = false; // FIndices hold the frame shown
  bool FShownCorrupted = false;
  // Per frame, what drawing it showed (TFrameFact bits).
  std::vector<std::uint8_t> FFacts;
  std::unique_ptr<TLookAhead> FAhead; // none with one thread
};

} // namespace GifCodec

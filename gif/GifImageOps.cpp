// Image-level operations: the frame list and current frame, screen size, colours, looping,
// comments, the per-frame presentation properties and the graphic queries.

#include <algorithm>

#include "gif/internal/GifBlocks.h"
#include "gif/GifCodec.h"

namespace GifCodec {

using namespace Platform;

namespace {

// Screen sizes are 16-bit in the stream; a larger extent is kept at the largest one.
std::uint16_t ScreenExtent(std::int64_t Value) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(Value, 0, 0xFFFF)); }

} // namespace

// ---- Frames and the current frame ----

TGIFFrame& TGIFImage::GetFrame(std::int32_t Index) const {
  // The range check that DeleteFrame and MoveFrame also rely on: they call GetFrame for it alone,
  // before touching the list.
  if (Index < 0 || Index >= GetCount()) ListIndexError(Index);
  return *frameList[Index];
}

void TGIFImage::SetFrameIndex(std::int32_t Value) {
  // -1 stands for no current frame. With three frames 7 becomes 2 and -5 becomes -1; with an empty
  // list the upper bound is itself -1, so every value ends there.
  const std::int32_t V = std::min(GetCount() - 1, std::max(-1, Value));
  if (V == frameIndex) return;
  frameIndex = V;
  PaletteModified = true;
  Changed(this);
}

// The new frame belongs to this image and becomes the current one. The returned pointer is not
// owning; it survives growth of the list, which moves the unique_ptrs and not the frames, but not
// the frame's deletion.
TGIFFrame* TGIFImage::AddFrame(TGraphic* Value) {
  frameList.push_back(std::make_unique<TGIFFrame>(this));
  TGIFFrame* Frame = frameList.back().get();
  frameIndex = GetCount() - 1;
  Frame->Assign(Value);
  if (version == gvUnknown) version = gv87a;
  // One frame leaves the version as it is; a second one raises it to 89a.
  if (GetCount() > 1) version = gv89a;
  return Frame;
}

void TGIFImage::DeleteFrame(std::int32_t Index) {
  GetFrame(Index);
  frameList.erase(frameList.begin() + Index);
  UpdateScreenSize();
  // Keeps the index inside the shortened list: deleting the last of three while it is current
  // turns 2 into 1, and deleting the only frame turns 0 into -1.
  if (frameIndex >= GetCount()) --frameIndex;
  Changed(this);
}

// NewIndex is the position in the finished list. Moving 0 to 2 in A B C D first leaves B C D, then
// inserts A at 2, giving B C A D. The list is one shorter at the insertion, so the largest valid
// NewIndex lands exactly at its end. The moved frame becomes current.
void TGIFImage::MoveFrame(std::int32_t CurIndex, std::int32_t NewIndex) {
  GetFrame(CurIndex);
  GetFrame(NewIndex);
  std::unique_ptr<TGIFFrame> Frame = std::move(frameList[CurIndex]);
  frameList.erase(frameList.begin() + CurIndex);
  frameList.insert(frameList.begin() + NewIndex, std::move(Frame));
  frameIndex = NewIndex;
  Changed(this);
}

void TGIFImage::Clear() { Assign(nullptr); }

void TGIFImage::DecodeAllFrames() {
  // A progress handler hears of every code and may cancel a frame: that stays on this thread.
  const std::int32_t Threads = OnProgress ? 1 : GetDecodeThreads();
  if (Threads > 1 && GetCount() > 1) {
    DecodeFramesInParallel(Threads);
    return;
  }
  // The returned bitmaps are ignored; the calls are made for the decoding, which leaves each
  // frame's bitmap cached.
  for (std::int32_t I = GetCount() - 1; I >= 0; --I) frameList[I]->GetBitmap();
}

// ---- Screen and size ----

std::int32_t TGIFImage::GetScreenWidth() { return GetEmpty() ? 0 : screenWidth; }
std::int32_t TGIFImage::GetScreenHeight() { return GetEmpty() ? 0 : screenHeight; }

// Recomputed from nothing, so the screen can shrink here, while SetTopLeft only widens it. Each
// frame counts with its right and bottom edge: 100 pixels wide at left 50 asks for 150. Sums are
// 64-bit so that a large offset cannot overflow before the clamp.
void TGIFImage::UpdateScreenSize() {
  std::int64_t Width = 0, Height = 0;
  for (const auto& Frame : frameList) {
    const Platform::TPoint Size = Frame->ScreenSize();
    Width = std::max<std::int64_t>(Width, std::int64_t{Size.x} + Frame->topLeft.x);
    Height = std::max<std::int64_t>(Height, std::int64_t{Size.y} + Frame->topLeft.y);
  }
  screenWidth = ScreenExtent(Width);
  screenHeight = ScreenExtent(Height);
}

// The width of the current frame's bitmap, not of the screen, and asking may decode that frame.
// The index needs its own test, since GetEmpty judges the first frame when it is -1.
std::int32_t TGIFImage::GetWidth() {
  if (GetEmpty() || frameIndex < 0 || frameIndex >= GetCount()) return 0;
  return frameList[frameIndex]->GetBitmap().Width();
}

std::int32_t TGIFImage::GetHeight() {
  if (GetEmpty() || frameIndex < 0 || frameIndex >= GetCount()) return 0;
  return frameList[frameIndex]->GetBitmap().Height();
}

void TGIFImage::SetWidth(std::int32_t) { GifError(SChangeGIFSize); }
void TGIFImage::SetHeight(std::int32_t) { GifError(SChangeGIFSize); }

bool TGIFImage::GetEmpty() {
  if (frameList.empty()) return true;
  // The list has a frame by now, so the clamp's bounds are in order. Only this one frame decides,
  // whatever the others hold.
  const TGIFFrame& Frame = *frameList[std::clamp(frameIndex, 0, GetCount() - 1)];
  if (Frame.cachedBitmap) return false;
  return !(Frame.item->lzwData && Frame.item->lzwData->GetSize() > 0);
}

// ---- Colours, transparency, format ----

void TGIFImage::SetBackgroundColor(TColor Value) {
  if (Value == backgroundColor) return;
  backgroundColor = Value;
  Changed(this);
}

Platform::HPALETTE TGIFImage::GetPalette() {
  if (frameList.empty()) return nullptr;
  return GetBitmap().GetPalette();
}

bool TGIFImage::GetTransparent() {
  if (!TGraphic::GetTransparent()) return false;
  return std::any_of(frameList.begin(), frameList.end(),
                     [](const auto& Frame) { return Frame->transparentColor != clNone; });
}

TColor TGIFImage::GetTransparentColor() const {
  if (frameList.empty() || frameIndex < 0 || frameIndex >= GetCount()) return clNone;
  return frameList[frameIndex]->transparentColor;
}

// The deepest format needed by the global table or a frame; std::max relies on the enumerators
// rising with depth. A global table of 16 colours gives pf4bit, and one frame with a local table
// of 200 lifts that to pf8bit. Frames encoded with the global table add nothing.
Platform::TPixelFormat TGIFImage::GetPixelFormat() {
  if (GetEmpty()) return pfDevice;
  TPixelFormat Result = ColorsToPixelFormat(static_cast<std::uint16_t>(globalData->colorTable.colorCount));
  for (const auto& Frame : frameList) {
    const TGIFItem& Item = *Frame->item;
    if (!Item.lzwData || Item.lzwData->GetSize() == 0) {
      if (Frame->cachedBitmap) Result = std::max(Result, Frame->cachedBitmap->PixelFormat());
    } else if (Frame->localColors) {
      Result = std::max(Result, ColorsToPixelFormat(static_cast<std::uint16_t>(Item.colorTable.colorCount)));
    }
  }
  return Result;
}

// Compares identity, not content: images are equal while they share one global record, and
// separately built ones differ even with the same pictures.
bool TGIFImage::Equals(TGraphic* Graphic) {
  auto* Other = dynamic_cast<TGIFImage*>(Graphic);
  return Other && Other->globalData == globalData;
}

// ---- Looping and comment ----

void TGIFImage::SetLooping(bool Value) {
  if (Value == looping) return;
  looping = Value;
  Changed(this);
}

void TGIFImage::SetRepeatCount(std::uint16_t Value) {
  // Capped before the comparison, so repeating a value above the limit does not notify again.
  const std::uint16_t V = std::min(Value, MaxRepeatCount);
  if (V == repeatCount) return;
  repeatCount = V;
  Changed(this);
}

void TGIFImage::SetComment(const TStringList& Value) {
  // The record may be shared with other images; without a copy of its own, this image would change
  // their comment too.
  UniqueImage();
  globalData->comment->Assign(Value);
}

// ---- Frame properties ----

void TGIFFrame::SetAnimateInterval(std::uint16_t Value) {
  if (Value == animateInterval) return;
  animateInterval = Value;
  // A delay is stored in the graphic control extension, which GIF87a lacks. Going back to 0 does
  // not lower the version.
  if (Value > 0 && ownerImage) ownerImage->version = gv89a;
  OwnerChanged();
}

void TGIFFrame::SetDisposalMethod(TDisposalMethod Value) {
  if (Value == disposalMethod) return;
  disposalMethod = Value;
  if (Value != dmUndefined && ownerImage) ownerImage->version = gv89a;
  OwnerChanged();
}

void TGIFFrame::SetTransparentColor(TColor Value) {
  if (Value == transparentColor) return;
  transparentColor = Value;
  if (Value != clNone && ownerImage) ownerImage->version = gv89a;
  OwnerChanged();
}

Platform::TPoint TGIFFrame::ScreenSize() const {
  // A decoded bitmap gives the same size as the item, and a bitmap not yet encoded the only
  // one; decoding here would decode every frame ahead and let one broken frame fail whoever
  // asked for the screen.
  if (cachedBitmap && !cachedBitmap->Empty()) return {cachedBitmap->Width(), cachedBitmap->Height()};
  return item->imageSize;
}

void TGIFFrame::SetTopLeft(const Platform::TPoint& Value) {
  if (Value == topLeft) return;
  topLeft = Value;
  if (ownerImage) {
    const Platform::TPoint Size = ScreenSize();
    // Only ever widens: a frame 100 wide moved to left 50 makes the screen at least 150, and
    // moving it back leaves that until UpdateScreenSize runs.
    ownerImage->screenWidth = std::max(ownerImage->screenWidth, ScreenExtent(std::int64_t{Size.x} + Value.x));
    ownerImage->screenHeight = std::max(ownerImage->screenHeight, ScreenExtent(std::int64_t{Size.y} + Value.y));
  }
  OwnerChanged();
}

std::int32_t TGIFFrame::GetWidth() {
  if (!cachedBitmap && !item->lzwData) return 0;
  return GetBitmap().Width();
}

std::int32_t TGIFFrame::GetHeight() {
  if (!cachedBitmap && !item->lzwData) return 0;
  return GetBitmap().Height();
}

// The encoded table comes first; a bitmap not yet encoded has none, so its palette is counted
// instead. 0 means neither is there.
std::int32_t TGIFFrame::GetColorCount() const {
  if (item->colorTable.colorCount != 0) return item->colorTable.colorCount;
  if (cachedBitmap) {
    if (HPALETTE Palette = cachedBitmap->GetPalette()) return static_cast<std::int32_t>(Palette->Entries.size());
  }
  return 0;
}

// Finds the frame's last comment extension. With Create the list, extension and lines are made as
// needed, so the result is never null, which GetComment depends on; without it, null means no
// extension or one without lines.
Platform::TStringList* TGIFFrame::FindComment(bool Create) {
  TExtension* Extension = LastExtensionOfKind(extensionList.get(), ekComment);
  if (!Extension) {
    if (!Create) return nullptr;
    auto Comment = std::make_unique<TExtension>();
    Comment->extensionKind = ekComment;
    if (!extensionList) extensionList = std::make_unique<TExtensionList>();
    extensionList->push_back(std::move(Comment));
    Extension = extensionList->back().get();
  }
  if (!Extension->lines && Create) Extension->lines = std::make_unique<TStringList>();
  return Extension->lines.get();
}

Platform::TStringList& TGIFFrame::GetComment() { return *FindComment(true); }

void TGIFFrame::SetComment(const TStringList& Value) { GetComment().Assign(Value); }

} // namespace GifCodec

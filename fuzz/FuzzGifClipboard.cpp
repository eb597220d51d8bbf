// "GIF Image" data pasted from another program: a clipboard block of any size whose 32-bit
// length prefix may claim anything, with or without a clipboard bitmap beside it. What is
// pasted is used, copied back to the clipboard and pasted again.
//
// The input: a flags byte (bit 0: a CF_BITMAP block as well; bit 1: no GIF block, so the
// bitmap is pasted), then, when there is a bitmap, its 16-bit length and that many bytes of a
// headerless DIB; the rest is the GIF block as it stands.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/FuzzSupport.h"
#include "platform/internal/Clipboard.h"

using namespace Platform;

namespace {

HGLOBAL Put(std::uint16_t Format, std::span<const std::uint8_t> Bytes) {
  const HGLOBAL Block = GlobalAlloc(Bytes.size());
  if (!Block) Fuzz::Finding("no block of %zu bytes", Bytes.size());
  if (!Bytes.empty()) std::memcpy(GlobalLock(Block), Bytes.data(), Bytes.size());
  GlobalUnlock(Block);
  SetClipboardData(Format, Block);
  return Block;
}

// Every lock taken while pasting was given back.
void ExpectUnlocked(HGLOBAL Block, const char* Name) {
  if (!Block) return;
  GlobalLock(Block);
  if (GlobalUnlock(Block)) Fuzz::Finding("the %s block stays locked after the paste", Name);
}

void ExpectSameFrames(GifCodec::TGIFImage& A, GifCodec::TGIFImage& B) {
  if (A.GetCount() != B.GetCount()) Fuzz::Finding("%d frames came back as %d", A.GetCount(), B.GetCount());
  for (std::int32_t I = 0; I < A.GetCount(); ++I) {
    const GifCodec::TGIFItem& X = A.GetFrame(I).GetItem();
    const GifCodec::TGIFItem& Y = B.GetFrame(I).GetItem();
    // Data that were cut short come back with the block terminator the writer gives them.
    const auto Sent = X.lzwData->Bytes(), Got = Y.lzwData->Bytes();
    const bool SameData = Got.size() >= Sent.size() && std::ranges::equal(Sent, Got.first(Sent.size())) &&
                          std::ranges::all_of(Got.subspan(Sent.size()), [](std::uint8_t Byte) { return Byte == 0; });
    if (!SameData || X.imageSize != Y.imageSize || A.GetFrame(I).GetTopLeft() != B.GetFrame(I).GetTopLeft())
      Fuzz::Finding("frame %d came back changed", I);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::uint8_t Flags = Data[0];
  std::span<const std::uint8_t> Rest(Data + 1, Size - 1);
  std::span<const std::uint8_t> Dib;
  const bool WithBitmap = (Flags & 3) != 0;
  if (WithBitmap) {
    if (Rest.size() < 2) return 0;
    const std::size_t Length = std::min<std::size_t>(Rest[0] | (Rest[1] << 8), Rest.size() - 2);
    Dib = Rest.subspan(2, Length);
    Rest = Rest.subspan(2 + Length);
  }

  ClipboardStore().Clear();
  const HGLOBAL GifBlock = (Flags & 2) ? 0 : Put(GifCodec::CF_GIF, Rest);
  const HGLOBAL BitmapBlock = WithBitmap ? Put(CF_BITMAP, Dib) : 0;

  GifCodec::TGIFImage Image;
  Fuzz::Succeeds([&] {
    if (GifBlock)
      Image.LoadFromClipboardFormat(GifCodec::CF_GIF, GifBlock, nullptr);
    else
      Image.LoadFromClipboardFormat(CF_BITMAP, BitmapBlock, nullptr);
  });
  ExpectUnlocked(GifBlock, "GIF");
  ExpectUnlocked(BitmapBlock, "bitmap");
  Fuzz::UseImage(Image);

  // Copy and paste again: the frames come back as they went.
  if (Image.GetCount() == 0) return 0;
  std::uint16_t Format = 0;
  HGLOBAL Block = 0;
  HPALETTE Palette = nullptr;
  ClipboardStore().Clear();
  if (!Fuzz::Succeeds([&] { Image.SaveToClipboardFormat(Format, Block, Palette); })) return 0;
  if (!Block) return 0;
  SetClipboardData(Format, Block);
  if (!IsClipboardFormatAvailable(GifCodec::CF_GIF)) return 0; // frames without data: only the bitmap
  GifCodec::TGIFImage Back;
  if (!Fuzz::Succeeds([&] { Back.LoadFromClipboardFormat(Format, Block, Palette); }))
    Fuzz::Finding("the image's own clipboard data do not paste");
  ExpectSameFrames(Image, Back);
  ClipboardStore().Clear();
  return 0;
}

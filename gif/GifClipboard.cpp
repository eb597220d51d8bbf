// The clipboard pair: an image goes out as frame 0's bitmap and, once every frame is encoded,
// as "GIF Image" data too (a 32-bit length, then the GIF stream); it comes back from the GIF
// data when they are there, else from the bitmap.

#include <algorithm>
#include <cstring>
#include <utility>

#include "gif/GifCodec.h"
#include "platform/internal/Clipboard.h"

namespace GifCodec {

using namespace Platform;

namespace {

// A global block locked for as long as the object lives.
class TLockedBlock {
public:
  explicit TLockedBlock(HGLOBAL Block) : FBlock(Block), FMemory(GlobalLock(Block)) {}
  ~TLockedBlock() {
    if (FMemory) GlobalUnlock(FBlock);
  }
  TLockedBlock(const TLockedBlock&) = delete;
  TLockedBlock& operator=(const TLockedBlock&) = delete;
  std::uint8_t* Memory() const { return static_cast<std::uint8_t*>(FMemory); }

private:
  HGLOBAL FBlock;
  void* FMemory;
};

// A block that is freed unless it is handed on.
class TOwnedBlock {
public:
  explicit TOwnedBlock(HGLOBAL Block) : FBlock(Block) {}
  ~TOwnedBlock() {
    if (FBlock) GlobalFree(FBlock);
  }
  TOwnedBlock(const TOwnedBlock&) = delete;
  TOwnedBlock& operator=(const TOwnedBlock&) = delete;
  HGLOBAL Get() const { return FBlock; }
  HGLOBAL Release() { return std::exchange(FBlock, 0); }

private:
  HGLOBAL FBlock;
};

bool HasData(const TGIFItem& Item) { return Item.lzwData && Item.lzwData->GetSize() > 0; }

} // namespace

void TGIFImage::SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  if (frameList.empty()) return;
  const bool Encoded = std::all_of(frameList.begin(), frameList.end(), [](const auto& F) { return HasData(*F->item); });

  // The GIF stream is written before the bitmap's block exists, so a failure here leaves no
  // block behind that nobody would free.
  TMemoryStream Gif;
  if (Encoded) WriteStream(Gif, true);

  std::uint16_t Format = 0;
  HGLOBAL Data = 0;
  HPALETTE Palette;
  frameList[0]->GetBitmap().SaveToClipboardFormat(Format, Data, Palette);
  TOwnedBlock BitmapBlock(Data);
  if (Encoded) {
    TOwnedBlock GifBlock(GlobalAlloc(static_cast<std::size_t>(Gif.GetSize())));
    if (GifBlock.Get()) { // without the memory for it, only the bitmap is offered
      {
        const TLockedBlock Locked(GifBlock.Get());
        if (!Locked.Memory()) throw EOutOfMemory(SOutOfMemory);
        std::memcpy(Locked.Memory(), Gif.Memory(), static_cast<std::size_t>(Gif.GetSize()));
      }
      SetClipboardData(CF_GIF, GifBlock.Get());
      GifBlock.Release();
    }
  }
  if (BitmapBlock.Get()) {
    AFormat = Format;
    AData = BitmapBlock.Release();
    APalette = Palette;
  }
}

void TGIFImage::LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) {
  if (CF_GIF != 0 && IsClipboardFormatAvailable(CF_GIF)) {
    const HGLOBAL Block = GetClipboardData(CF_GIF);
    const TLockedBlock Locked(Block);
    if (!Locked.Memory()) throw EReadError(SReadError);
    // Read where it lies: the block stays locked for the whole load, and the reader takes its
    // own copy of the stream.
    TReadOnlyMemoryStream Stream(Locked.Memory(), static_cast<std::int64_t>(GlobalSize(Block)));
    std::uint8_t Count[4];
    Stream.ReadBuffer(Count, 4);
    const auto Size = static_cast<std::int32_t>(Count[0] | (Count[1] << 8) | (Count[2] << 16) |
                                                (static_cast<std::uint32_t>(Count[3]) << 24));
    // A count the block cannot hold fails before the image lets go of what it has.
    if (Size < 0 || Size > Stream.Remaining()) throw EReadError(SReadError);
    ReadStream(Size, Stream, false);
    if (!frameList.empty()) {
      frameIndex = 0;
      if (IsClipboardFormatAvailable(CF_BITMAP)) {
        auto Bitmap = std::make_unique<TBitmap>();
        Bitmap->LoadFromClipboardFormat(CF_BITMAP, GetClipboardData(CF_BITMAP), APalette);
        frameList[0]->cachedBitmap = std::move(Bitmap);
      }
    }
    return;
  }
  TBitmap Bitmap;
  Bitmap.LoadFromClipboardFormat(AFormat, AData, APalette);
  Assign(&Bitmap);
}

} // namespace GifCodec

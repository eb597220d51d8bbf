// The stream writer: every frame gets LZW data and fresh graphic controls, then the blocks are
// written in stream order. Captured data go out byte for byte, so a read and a write do not
// re-encode a single pixel.

#include <algorithm>
#include <array>
#include <limits>

#include "gif/internal/GifBlocks.h"
#include "gif/GifCodec.h"

namespace GifCodec {

using namespace Platform;

namespace {

constexpr std::uint8_t CommentLabel = 0xFE;
constexpr std::uint8_t ApplicationLabel = 0xFF;
constexpr std::int64_t MaxSubBlock = 255;
constexpr std::int32_t MaxWord = 0xFFFF;

// The fixed-block bytes each kind writes after its label.
constexpr int FixedBlockBytes(TGIFExtensionKind Kind) {
  switch (Kind) {
    case ekGraphicControl: return 6;
    case ekPlainText: return 13;
    case ekApplication: return 12;
    case ekComment: return 0;
  }
  return 0;
}

void PutWord(std::uint8_t* P, std::uint16_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}

void WriteTriples(TStream& Stream, const TGIFColorTable& Table, int Count) {
  std::uint8_t Triples[3 * 256] = {};
  const int Stored = std::clamp(Table.colorCount, 0, Count);
  for (int I = 0; I < Stored; ++I) {
    Triples[3 * I + 0] = Table.colors[I].red;
    Triples[3 * I + 1] = Table.colors[I].green;
    Triples[3 * I + 2] = Table.colors[I].blue;
  }
  Stream.WriteBuffer(Triples, 3 * Count);
}

// Lines longer than a sub-block go out as several, so nothing of them is lost; empty lines
// have no sub-block of their own.
void WriteSubBlockLines(TStream& Stream, const TStringList* Lines) {
  if (Lines) {
    for (const std::string& Line : Lines->Items()) {
      const auto Size = static_cast<std::int64_t>(Line.size());
      for (std::int64_t At = 0; At < Size; At += MaxSubBlock) {
        const std::int64_t N = std::min(MaxSubBlock, Size - At);
        Stream.WriteByte(static_cast<std::uint8_t>(N));
        Stream.WriteBuffer(Line.data() + At, N);
      }
    }
  }
  Stream.WriteByte(0);
}

bool HasText(const TStringList* Lines) {
  return Lines && std::any_of(Lines->Items().begin(), Lines->Items().end(), [](const std::string& L) { return !L.empty(); });
}

// The fixed block's size byte as the format defines it for the kind. The reader keeps whatever
// size byte it found; written back, a wrong one would make every reader lose its place.
constexpr std::uint8_t FixedBlockSize(TGIFExtensionKind Kind) {
  switch (Kind) {
    case ekGraphicControl: return 4;
    case ekPlainText: return 12;
    case ekApplication: return 11;
    case ekComment: return 0;
  }
  return 0;
}

// Every extension goes out as readers read it back: the fixed block with its proper size byte
// (and a graphic control's terminator), and no comment without a data sub-block, since an
// extension whose first sub-block is the terminator is one that giflib cannot read.
void WriteExtensionList(TStream& Stream, const TGIFFrame& Frame) {
  const TExtensionList* List = Frame.GetExtensionList();
  if (!List) return;
  for (const auto& Extension : *List) {
    if (!Extension) continue;
    const TGIFExtensionKind Kind = Extension->extensionKind;
    if (Kind == ekComment && !HasText(Extension->lines.get())) continue;
    std::array<std::uint8_t, 13> Fixed = Extension->fixedBlock;
    Fixed[0] = FixedBlockSize(Kind);
    if (Kind == ekGraphicControl) Fixed[5] = 0;
    Stream.WriteByte(ExtensionIntroducer);
    Stream.WriteByte(ExtensionLabels[Kind]);
    Stream.WriteBuffer(Fixed.data(), FixedBlockBytes(Kind));
    if (Kind != ekGraphicControl) WriteSubBlockLines(Stream, Extension->lines.get());
  }
}

void WriteLooping(TStream& Stream, std::uint16_t RepeatCount) {
  std::uint8_t Block[19] = {ExtensionIntroducer, ApplicationLabel, 11};
  std::copy_n(LoopingIdentifier, 11, Block + 3);
  Block[14] = 3; // one sub-block: 1, then the count
  Block[15] = 1;
  PutWord(Block + 16, RepeatCount);
  Block[18] = 0;
  Stream.WriteBuffer(Block, sizeof Block);
}

// The first entry of the frame's table that shows the transparent colour, or -1. The index the
// frame was read with is kept while it still shows that colour: padded tables repeat entries,
// and taking the first match would make other pixels transparent.
int TransparentIndex(const TGIFFrame& Frame) {
  if (Frame.GetTransparentColor() == clNone) return -1;
  const TColor Color = ColorToRGB(Frame.GetTransparentColor());
  const TGIFColorTable& Table = Frame.GetItem().colorTable;
  const int Count = std::clamp(Table.colorCount, 0, 256);
  if (const TExtension* Control = LastExtensionOfKind(Frame.GetExtensionList(), ekGraphicControl)) {
    const int Kept = Control->fixedBlock[4];
    if ((Control->fixedBlock[1] & 1) && Kept < Count && ItemToColor(Table.colors[Kept]) == Color) return Kept;
  }
  for (int I = 0; I < Count; ++I)
    if (ItemToColor(Table.colors[I]) == Color) return I;
  return -1;
}

// Bits of the local table the descriptor announces: the smallest that holds the item's colours.
std::uint8_t LocalTableBits(const TGIFItem& Item) {
  std::uint8_t Bits = 1;
  while (Bits < 8 && (1 << Bits) < Item.colorTable.colorCount) ++Bits;
  return Bits;
}

} // namespace

// ---- The image ----

void TGIFImage::SaveToStream(TStream& Stream) { WriteStream(Stream, false); }

void TGIFImage::WriteData(TStream& Stream) { WriteStream(Stream, true); }

void TGIFImage::WriteStream(TStream& Stream, bool WriteSize) {
  if (frameList.empty()) GifError(SNoGIFData);
  EncodeFrames(false);

  // The whole stream is built here before Stream sees a byte: a failure on the way leaves
  // Stream as it was. The count goes in front as a placeholder, so one write hands over all.
  TMemoryStream Gif;
  const std::int64_t Start = WriteSize ? 4 : 0;
  Gif.SetSize(Start);
  Gif.SetPosition(Start);

  // A comment of empty lines only has nothing to write, and an extension without a data
  // sub-block is one that giflib cannot read: such a comment is left out, as a frame's is.
  const TStringList& Comment = *globalData->comment;
  const bool WriteComment = HasText(&Comment);
  if (WriteComment) version = gv89a;
  WriteHeader(Gif);
  WriteLogicalScreen(Gif);
  const TGIFColorTable& Global = globalData->colorTable;
  if (Global.colorCount > 0) WriteTriples(Gif, Global, Global.colorCount);
  if (looping && GetCount() >= 2) WriteLooping(Gif, repeatCount);
  for (const auto& Frame : frameList) {
    WriteExtensionList(Gif, *Frame);
    Gif.WriteByte(ImageSeparator);
    Frame->WriteImageDescriptor(Gif);
    Frame->WriteLocalColorMap(Gif);
    Frame->WriteRasterData(Gif);
  }
  if (WriteComment) {
    Gif.WriteByte(ExtensionIntroducer);
    Gif.WriteByte(CommentLabel);
    WriteSubBlockLines(Gif, &Comment);
  }
  Gif.WriteByte(Trailer);

  if (WriteSize) {
    const std::int64_t Size = Gif.GetSize() - Start;
    if (Size > std::numeric_limits<std::int32_t>::max()) throw EStreamError(Format(SStreamSize, static_cast<long long>(Size)));
    PutWord(Gif.Memory(), static_cast<std::uint16_t>(Size));
    PutWord(Gif.Memory() + 2, static_cast<std::uint16_t>(Size >> 16));
  }
  Stream.WriteBuffer(Gif.Memory(), Gif.GetSize());
}

void TGIFImage::EncodeFrames(bool ReloadBitmaps) {
  for (const auto& Frame : frameList) {
    const TGIFItem& Item = *Frame->item;
    if (!Item.lzwData || Item.lzwData->GetSize() == 0) {
      Frame->item->lzwData.reset();
      Frame->EncodeRasterData();
      // A true-colour bitmap now shows what was reduced and encoded, not the original.
      if (ReloadBitmaps && Frame->cachedBitmap && !Frame->cachedBitmap->GetPalette()) {
        Frame->cachedBitmap.reset();
        Frame->GetBitmap();
      }
    }
    Frame->UpdateExtensions();
  }
}

void TGIFImage::WriteHeader(TStream& Stream) const {
  std::uint8_t Header[6] = {'G', 'I', 'F', 0, 0, 0};
  const std::string_view Version = GIFVersionStrings[version];
  std::copy_n(Version.begin(), std::min<std::size_t>(Version.size(), 3), Header + 3);
  Stream.WriteBuffer(Header, sizeof Header);
}

void TGIFImage::WriteLogicalScreen(TStream& Stream) {
  UpdateScreenSize();
  std::uint8_t Descriptor[7] = {};
  PutWord(Descriptor + 0, screenWidth);
  PutWord(Descriptor + 2, screenHeight);
  const TGIFColorTable& Table = globalData->colorTable;
  if (Table.colorCount > 0) {
    const TGIFBits Bits = ColorsToBits(static_cast<std::uint16_t>(Table.colorCount));
    std::uint8_t Background = 0;
    if (backgroundColor != clNone) {
      const TColor Color = ColorToRGB(backgroundColor);
      for (int I = 0; I < Table.colorCount; ++I)
        if (ItemToColor(Table.colors[I]) == Color) {
          Background = static_cast<std::uint8_t>(I);
          break;
        }
    }
    // The colour resolution comes from the table's size, not from what was read.
    Descriptor[4] = static_cast<std::uint8_t>(0x80 | ((Bits - 1) << 4) | ((globalData->colorBits - 1) & 7));
    Descriptor[5] = Background;
  }
  Descriptor[6] = globalData->aspectRatio;
  Stream.WriteBuffer(Descriptor, sizeof Descriptor);
}

// ---- The frame ----

void TGIFFrame::UpdateExtensions() {
  TExtension* Control = LastExtensionOfKind(extensionList.get(), ekGraphicControl);
  if (!Control && (animateInterval > 0 || transparentColor != clNone || disposalMethod != dmUndefined)) {
    auto Created = std::make_unique<TExtension>();
    Created->extensionKind = ekGraphicControl;
    Created->fixedBlock[0] = 4;
    if (!extensionList) extensionList = std::make_unique<TExtensionList>();
    extensionList->push_back(std::move(Created));
    Control = extensionList->back().get();
  }
  if (Control) {
    auto& Block = Control->fixedBlock;
    PutWord(&Block[2], static_cast<std::uint16_t>(animateInterval / 10));
    const int Transparent = TransparentIndex(*this);
    if (Transparent >= 0) {
      Block[1] |= 1;
      Block[4] = static_cast<std::uint8_t>(Transparent);
    } else {
      Block[1] &= ~1;
    }
    Block[1] = static_cast<std::uint8_t>((Block[1] & ~0x1C) | ((disposalMethod & 7) << 2));
  }
  if (!extensionList) return;
  // A comment that was only asked for, or holds nothing, is not worth a block.
  for (auto It = extensionList->end(); It != extensionList->begin();) {
    --It;
    if (*It && (*It)->extensionKind == ekComment && !HasText((*It)->lines.get())) It = extensionList->erase(It);
  }
  if (!extensionList->empty() && ownerImage) ownerImage->version = gv89a;
}

void TGIFFrame::WriteImageDescriptor(TStream& Stream) {
  const TPoint Size = item->imageSize;
  for (const std::int32_t V : {topLeft.x, topLeft.y, Size.x, Size.y})
    if (V < 0 || V > MaxWord) GifError(SGIFEncodeError);
  std::uint8_t Packed = 0;
  if (localColors) {
    // Stored only when it changes: images on other threads may share the item and read it.
    const std::uint8_t Bits = LocalTableBits(*item);
    if (item->colorBits != Bits) item->colorBits = Bits;
    Packed = static_cast<std::uint8_t>(0x80 | (Bits - 1));
  }
  if (interlaced) Packed |= 0x40;
  std::uint8_t Descriptor[9];
  PutWord(Descriptor + 0, static_cast<std::uint16_t>(topLeft.x));
  PutWord(Descriptor + 2, static_cast<std::uint16_t>(topLeft.y));
  PutWord(Descriptor + 4, static_cast<std::uint16_t>(Size.x));
  PutWord(Descriptor + 6, static_cast<std::uint16_t>(Size.y));
  Descriptor[8] = Packed;
  Stream.WriteBuffer(Descriptor, sizeof Descriptor);
}

void TGIFFrame::WriteLocalColorMap(TStream& Stream) {
  // As many entries as the descriptor announces, whatever the table holds, so the blocks
  // after it stay where a reader looks for them.
  if (localColors) WriteTriples(Stream, item->colorTable, 1 << LocalTableBits(*item));
}

void TGIFFrame::WriteRasterData(TStream& Stream) {
  if (!item->lzwData || item->lzwData->GetSize() == 0) GifError(SNoGIFData);
  const std::span<const std::uint8_t> Data = item->lzwData->Bytes();
  Stream.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));

  // Data cut short when they were read end without the zero-length block; without it the
  // next block of the file would be read as image data.
  std::size_t At = 1;
  while (At < Data.size() && Data[At] != 0) At += 1 + Data[At];
  if (At < Data.size()) return; // the terminator is there
  const std::uint8_t Zeros[256] = {};
  Stream.WriteBuffer(Zeros, static_cast<std::int64_t>(At - Data.size()) + 1);
}

} // namespace GifCodec

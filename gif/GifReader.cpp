// The stream reader: a GIF stream becomes frames with their colour tables, extensions,
// positions and the LZW data captured unchanged; the first frame is decoded at the end.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gif/internal/GifBlocks.h"
#include "gif/GifCodec.h"

namespace GifCodec {

using namespace Platform;

namespace {


bool Exhausted(TStream& Stream) { return Stream.GetPosition() >= Stream.GetSize(); }

// Fixed fields that the data cuts short keep the bytes that are there; the rest read as 0.
void ReadAvailable(TStream& Stream, std::uint8_t* Buffer, std::int64_t Count) {
  std::fill_n(Buffer, Count, std::uint8_t{0});
  Stream.Read(Buffer, Count);
}

std::uint8_t ReadAvailableByte(TStream& Stream) {
  std::uint8_t Value = 0;
  Stream.Read(&Value, 1);
  return Value;
}

std::uint16_t Word(const std::uint8_t* Bytes) { return static_cast<std::uint16_t>(Bytes[0] | (Bytes[1] << 8)); }

bool EqualsIgnoringCase(const std::uint8_t* Bytes, std::string_view Text) {
  auto Lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C; };
  for (std::size_t I = 0; I < Text.size(); ++I)
    if (Lower(Bytes[I]) != Lower(static_cast<unsigned char>(Text[I]))) return false;
  return true;
}

void ReadColorTable(TStream& Stream, TGIFColorTable& Table, std::uint8_t Bits, bool Exact) {
  Table.Clear();
  Table.colorCount = 1 << Bits;
  std::uint8_t Triples[3 * 256];
  const std::int64_t Size = 3 * Table.colorCount;
  if (Exact)
    Stream.ReadBuffer(Triples, Size);
  else
    ReadAvailable(Stream, Triples, Size);
  for (int I = 0; I < Table.colorCount; ++I)
    Table.colors[I] = {Triples[3 * I], Triples[3 * I + 1], Triples[3 * I + 2]};
}

// Data sub-blocks, one line each, up to a zero length or the end of the data. A sub-block that
// the data cuts short keeps the bytes that are there.
std::unique_ptr<TStringList> ReadSubBlockLines(TStream& Stream) {
  auto Lines = std::make_unique<TStringList>();
  char Block[255];
  for (;;) {
    const std::uint8_t Length = ReadAvailableByte(Stream);
    if (Length == 0) break;
    const auto Got = Stream.Read(Block, Length);
    if (Got > 0) Lines->Add(std::string(Block, static_cast<std::size_t>(Got)));
    if (Exhausted(Stream)) break;
  }
  return Lines;
}

// The class library's %x prints capitals; the message is ASCII apart from its Cyrillic words.
[[noreturn]] void BadExtension(std::uint8_t Label) {
  std::string Msg = Format(LoadStr(SBadGIFExtension), Label);
  for (char& C : Msg)
    if (C >= 'a' && C <= 'f') C = static_cast<char>(C - 'a' + 'A');
  GifError(Msg);
}

// One extension after its introducer: the fixed bytes in the amount its kind reads, whatever
// its block size byte says, then the sub-blocks.
std::unique_ptr<TExtension> ReadExtensionBlock(TStream& Stream) {
  const std::uint8_t Label = ReadAvailableByte(Stream);
  auto Extension = std::make_unique<TExtension>();
  int FixedBytes = 0;
  switch (Label) {
    case 0xF9: Extension->extensionKind = ekGraphicControl; FixedBytes = 6; break;
    case 0xFE: Extension->extensionKind = ekComment; break;
    case 0x01: Extension->extensionKind = ekPlainText; FixedBytes = 13; break;
    case 0xFF: Extension->extensionKind = ekApplication; FixedBytes = 12; break;
    default: BadExtension(Label);
  }
  ReadAvailable(Stream, Extension->fixedBlock.data(), FixedBytes);
  if (Extension->extensionKind != ekGraphicControl) Extension->lines = ReadSubBlockLines(Stream);
  return Extension;
}

} // namespace

// ---- The image ----

void TGIFImage::LoadFromStream(TStream& Stream) {
  ReadStream(Stream.GetSize() - Stream.GetPosition(), Stream, true);
}

void TGIFImage::ReadData(TStream& Stream) {
  std::uint8_t Count[4];
  ReadAvailable(Stream, Count, 4);
  const auto Size = static_cast<std::int32_t>(Count[0] | (Count[1] << 8) | (Count[2] << 16) |
                                              (static_cast<std::uint32_t>(Count[3]) << 24));
  ReadStream(Size, Stream, true);
}

void TGIFImage::ReadStream(std::int64_t Size, TStream& Stream, bool ForceDecode) {
  NewImage();
  // A count the source cannot deliver fails before the working copy is allocated for it.
  if (Size < 0 || Size > Stream.GetSize() - Stream.GetPosition()) throw EReadError(SReadError);
  if (Size > 0) {
    if (const auto* Memory = dynamic_cast<const TCustomMemoryStream*>(&Stream)) {
      // A stream in memory is parsed where it stands: the frames keep copies of what they
      // need, so nothing refers to the source once the load returns. It is left where one
      // exact read of the whole would leave it.
      const std::int64_t Start = Stream.GetPosition();
      TReadOnlyMemoryStream View(Memory->Memory() + Start, Size);
      Stream.SetPosition(Start + Size);
      ParseStream(View);
    } else {
      // Elsewhere a private working copy, read with one exact read.
      TMemoryStream Copy;
      Copy.SetSize(Size);
      Stream.ReadBuffer(Copy.Memory(), Size);
      Copy.SetPosition(0);
      ParseStream(Copy);
    }
  }
  if (!frameList.empty()) {
    frameIndex = 0;
    if (ForceDecode) {
      try {
        GetBitmap();
      } catch (...) {
        frameList.erase(frameList.begin());
        if (frameList.empty()) frameIndex = -1;
        throw;
      }
    }
  }
  PaletteModified = true;
  Changed(this);
}

void TGIFImage::ParseStream(TCustomMemoryStream& Copy) {
  ReadSignature(Copy);
  std::uint8_t Packed = 0, BackgroundIndex = 0;
  ReadLogicalScreen(Copy, Packed, BackgroundIndex);
  ReadGlobalColors(Copy, Packed, BackgroundIndex);

  std::uint8_t C = ReadAvailableByte(Copy);
  while (C != 0 && C != Trailer && !Exhausted(Copy)) {
    std::unique_ptr<TExtensionList> Extensions = ReadExtensionGroup(Copy, C);
    if (C == ImageSeparator) {
      auto Frame = std::make_unique<TGIFFrame>(this);
      if (globalData->colorTable.colorCount > 0)
        Frame->item->colorBits = ColorsToBits(static_cast<std::uint16_t>(globalData->colorTable.colorCount));
      Frame->extensionList = std::move(Extensions);
      Frame->LoadFromStream(Copy);
      frameList.push_back(std::move(Frame));

      if (Exhausted(Copy)) {
        C = Trailer;
      } else {
        C = Copy.ReadByte();
        while (C == 0 && !Exhausted(Copy)) C = Copy.ReadByte();
        if (C != ExtensionIntroducer && C != ImageSeparator && C != Trailer) C = 0;
      }
    } else if (GetComment().Count() == 0 && Extensions) {
      // Extensions that no image follows: their comments become the image's comment.
      TakeComments(*Extensions);
    } else if (C != 0 && C != Trailer) {
      GifError(SReadError);
    }
  }
}

void TGIFImage::TakeComments(const TExtensionList& Extensions) {
  TStringList& Comment = GetComment();
  for (const auto& Extension : Extensions) {
    if (!Extension || Extension->extensionKind != ekComment || !Extension->lines) continue;
    if (Comment.Count() > 0) Comment.Add("\r\n\r\n");
    Comment.AddStrings(*Extension->lines);
  }
}

void TGIFImage::ReadSignature(TStream& Stream) {
  version = gvUnknown;
  std::uint8_t Bytes[3];
  ReadAvailable(Stream, Bytes, 3);
  if (!EqualsIgnoringCase(Bytes, "GIF")) GifError(SGIFVersion);
  ReadAvailable(Stream, Bytes, 3);
  for (TGIFVersion V : {gv87a, gv89a})
    if (EqualsIgnoringCase(Bytes, GIFVersionStrings[V])) {
      version = V;
      break;
    }
  if (version == gvUnknown) GifError(SGIFVersion);
}

void TGIFImage::ReadLogicalScreen(TStream& Stream, std::uint8_t& Packed, std::uint8_t& BackgroundIndex) {
  std::uint8_t Descriptor[7];
  ReadAvailable(Stream, Descriptor, 7);
  screenWidth = Word(&Descriptor[0]);
  screenHeight = Word(&Descriptor[2]);
  Packed = Descriptor[4];
  BackgroundIndex = Descriptor[5];
  globalData->aspectRatio = Descriptor[6];
  globalData->colorBits = static_cast<std::uint8_t>((Packed & 7) + 1);
  globalData->colorResolution = static_cast<std::uint8_t>(((Packed >> 4) & 7) + 1);
}

void TGIFImage::ReadGlobalColors(TStream& Stream, std::uint8_t Packed, std::uint8_t BackgroundIndex) {
  if ((Packed & 0x80) == 0) return;
  TGIFColorTable& Table = globalData->colorTable;
  ReadColorTable(Stream, Table, globalData->colorBits, false);
  if (BackgroundIndex < Table.colorCount) backgroundColor = ItemToColor(Table.colors[BackgroundIndex]);
}

std::unique_ptr<TExtensionList> TGIFImage::ReadExtensionGroup(TStream& Stream, std::uint8_t& C) {
  std::unique_ptr<TExtensionList> List;
  while (C == ExtensionIntroducer) {
    std::unique_ptr<TExtension> Extension = ReadExtensionBlock(Stream);
    switch (Extension->extensionKind) {
      case ekPlainText:
        // Text drawn over the picture is not kept, and the controls gathered for it go with it.
        DisposeExtensionList(List);
        break;
      case ekApplication:
        if (IsLooping(*Extension)) {
          const std::string& Line = (*Extension->lines)[0];
          const int Count = static_cast<std::uint8_t>(Line[1]) | (static_cast<std::uint8_t>(Line[2]) << 8);
          looping = true;
          repeatCount = static_cast<std::uint16_t>(std::min<int>(Count, MaxRepeatCount));
        }
        break;
      case ekGraphicControl:
      case ekComment:
        if (!List) List = std::make_unique<TExtensionList>();
        List->push_back(std::move(Extension));
        break;
    }
    C = Exhausted(Stream) ? Trailer : Stream.ReadByte();
  }
  if (List && List->empty()) List.reset();
  return List;
}

// ---- The frame ----

void TGIFFrame::LoadFromStream(TStream& Stream) {
  item->lzwData = std::make_unique<TMemoryStream>();
  try {
    CaptureImageBlock(Stream);
  } catch (...) {
    item->lzwData.reset();
    throw;
  }
  if (!localColors) {
    if (ownerImage)
      item->colorTable = ownerImage->globalData->colorTable;
    else
      item->colorTable.Clear();
  }
  ApplyGraphicControls();
}

void TGIFFrame::CaptureImageBlock(TStream& Stream) {
  corrupted = false;
  std::uint8_t Descriptor[9];
  Stream.ReadBuffer(Descriptor, 9);
  const std::uint8_t Packed = Descriptor[8];
  interlaced = (Packed & 0x40) != 0;
  if (Packed & 0x80) {
    item->colorBits = static_cast<std::uint8_t>((Packed & 7) + 1);
    localColors = true;
    ReadColorTable(Stream, item->colorTable, item->colorBits, true);
  } else {
    localColors = false;
    item->colorTable.Clear();
  }

  // Walk the sub-block chain first, then take the whole of it with one read: the data are kept
  // exactly as they stand, and this copy is what lets the working copy of the stream go.
  const std::int64_t Start = Stream.GetPosition();
  Stream.ReadByte(); // the minimum code size, tested by the decoder
  const std::int64_t End = Stream.GetSize();
  // A stream in memory has its length bytes read where they stand, not one call each.
  const auto* Memory = dynamic_cast<const TCustomMemoryStream*>(&Stream);
  std::int64_t Pos = Start + 1;
  for (;;) {
    if (Pos >= End) {
      corrupted = true; // cut before a length byte
      break;
    }
    const std::uint8_t Length = Memory ? Memory->Memory()[Pos] : Stream.ReadByte();
    if (Pos + 1 + Length > End) {
      corrupted = true; // cut inside a sub-block: the data end with the last whole one
      break;
    }
    Pos += 1 + Length;
    if (!Memory) Stream.Seek(Length, soCurrent);
    if (Length == 0 || Pos == End) break;
  }
  Stream.SetPosition(Start);
  if (Memory) {
    // Copied from where the data stand, with no zero-fill of the copy first.
    const std::uint8_t* Data = Memory->Memory() + Start;
    try {
      item->lzwData->AdoptBytes(std::vector<std::uint8_t>(Data, Data + (Pos - Start)));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(SOutOfMemory);
    }
    Stream.SetPosition(Pos);
  } else {
    item->lzwData->SetSize(Pos - Start);
    Stream.ReadBuffer(item->lzwData->Memory(), Pos - Start);
    item->lzwData->SetPosition(0);
  }
  // The bytes of a cut sub-block belong to it; nothing after them is a block of its own.
  if (corrupted) Stream.SetPosition(End);

  topLeft = {Word(&Descriptor[0]), Word(&Descriptor[2])};
  item->imageSize = {Word(&Descriptor[4]), Word(&Descriptor[6])};
  item->descriptorFlags = Packed;
}

void TGIFFrame::ApplyGraphicControls() {
  animateInterval = 0;
  if (!extensionList) return;
  for (const auto& Extension : *extensionList) {
    if (!Extension || Extension->extensionKind != ekGraphicControl) continue;
    const auto& Block = Extension->fixedBlock;
    const std::uint8_t Packed = Block[1];
    const std::uint8_t TransparentIndex = Block[4];
    if (Packed & 1) {
      if (TransparentIndex < item->colorTable.colorCount)
        transparentColor = ItemToColor(item->colorTable.colors[TransparentIndex]);
    } else {
      transparentColor = clNone;
    }
    // Hundredths of a second to milliseconds, saturated: a wrapped value would be far too short.
    const int Interval = std::min(Word(&Block[2]) * 10, 0xFFFF);
    animateInterval = static_cast<std::uint16_t>(std::max<int>(Interval, animateInterval));
    disposalMethod = static_cast<TDisposalMethod>((Packed >> 2) & 7);
  }
}

} // namespace GifCodec

/*
 * Holds a picture as a reference-counted image that several bitmaps may share, and copies it only
 * when one of them is about to write. Changes take one of two paths: edits in place call Unshare
 * first, while resizing, most format conversions and loading build a new image and hand it to
 * Replace. Loaders parse the headers before they take the rows, and reach Replace last, so a
 * failure on the way leaves the old picture standing. Savers write rows bottom-up whichever way
 * the image stores them.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/internal/BitmapImage.h"
#include "platform/internal/BmpFormat.h"
#include "platform/Canvas.h"
#include "platform/internal/Clipboard.h"
#include "platform/Streams.h"

namespace Platform {

// The reference is good only until the bitmap gets another image, and the caller must call Changed
// itself, since nothing here reports the write.
TBitmapImage& TBitmapAccess::Writable(TBitmap& Bitmap) {
  Bitmap.Unshare();
  return *Bitmap.FImage;
}

TBitmap::TBitmap() : FImage(NewImage(0, 0, pfDevice, {})) {}

TBitmap::~TBitmap() = default;

// Must run before any write to FImage, or the change would show in each bitmap that shares it.
// Device is reset even when no copy was needed, so that it does not outlive the contents it
// belonged to; other holders of a shared image keep theirs.
void TBitmap::Unshare() {
  if (FImage.use_count() > 1) {
    FImage = CopyImage(*FImage);
  }
  FImage->Device = {};
}

// Needs no Unshare: only this bitmap's pointer moves, and others that shared the old image keep
// it. References into the old image may dangle afterwards, so callers finish reading from it
// first.
void TBitmap::Replace(std::shared_ptr<Image> AImage) {
  FImage = std::move(AImage);
  PaletteModified = !FImage->Colors.empty();
  Changed(this);
}

bool TBitmap::HasImage() const { return FImage->Width > 0 && FImage->Height > 0; }
std::int32_t TBitmap::GetWidth() { return FImage->Width; }
std::int32_t TBitmap::GetHeight() { return FImage->Height; }
std::int32_t TBitmap::ImageWidth() const { return FImage->Width; }
std::int32_t TBitmap::ImageHeight() const { return FImage->Height; }
void TBitmap::SetWidth(std::int32_t Value) { SetSize(Value, FImage->Height); }
void TBitmap::SetHeight(std::int32_t Value) { SetSize(FImage->Width, Value); }

void TBitmap::SetSize(std::int32_t AWidth, std::int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  const Image& Old = *FImage;
  if (AWidth == Old.Width && AHeight == Old.Height) {
    return;
  }
  // The picture keeps its top-left part; whatever is new is 0.
  auto New = NewImage(AWidth, AHeight, Old.Format, Old.Colors);
  // No rows are copied when the old and new widths have no column in common.
  const std::int32_t Rows = std::min(AWidth, Old.Width) > 0 ? std::min(AHeight, Old.Height) : 0;
  // Counted in bits because rows of 1 and 4 bits a pixel can end inside a byte: 10 common columns
  // at 1 bit make 10 bits, so Whole is 1 and Rest is 2.
  const std::int64_t Bits = static_cast<std::int64_t>(std::min(AWidth, Old.Width)) * Old.Bits;
  const auto Whole = static_cast<std::size_t>(Bits / 8);
  const auto Rest = static_cast<unsigned>(Bits % 8);
  for (std::int32_t Y = 0; Y < Rows; ++Y) {
    std::memcpy(New->Row(Y), Old.Row(Y), Whole);
    if (Rest != 0) {
      // Only the leftmost Rest bits are kept. For Rest = 2, 0xFF00 >> 2 is 0x3FC0, whose low byte
      // 0xC0 masks the two leftmost pixels; the columns beyond them stay 0 when the bitmap grows.
      New->Row(Y)[Whole] = static_cast<std::uint8_t>(Old.Row(Y)[Whole] & (0xFF00u >> Rest));
    }
  }
  Replace(std::move(New));
}

TPixelFormat TBitmap::PixelFormat() const { return FImage->Format; }

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  const int NewBits = BitsOfFormat(Value); // pfCustom fails here
  // We keep true colour at 24 or 32 bits: 15- and 16-bit requests are held at 24.
  const TPixelFormat Target = NewBits == 24 ? pf24bit : Value;
  const Image& Old = *FImage;
  if (Target == Old.Format) {
    return;
  }
  if (NewBits == Old.Bits) { // pfDevice and pf32bit share one layout
    // The pixel bytes stay as they are, but Format belongs to the shared image, so other holders
    // must be split off first. Old may refer to a released image after this, so it is not used
    // again.
    Unshare();
    FImage->Format = Target;
    Changed(this);
    return;
  }
  // Going up in palette size keeps the palette and the indices, so it is exact; any other
  // change to 1, 4 or 8 bits matches the pixels to a fixed table.
  const bool KeepIndices = Old.Bits <= 8 && NewBits <= 8 && Old.Bits < NewBits;
  std::vector<TRGBQuad> Colors;
  if (NewBits <= 8) {
    // From 4 to 8 bits the old colours and indices carry over; from 8 to 4, or from true colour,
    // the standard table is used and each pixel is matched to it.
    Colors = KeepIndices ? Old.Colors : StandardColors(NewBits);
  }
  auto New = NewImage(Old.Width, Old.Height, Target, Colors);
  if (KeepIndices) {
    for (std::int32_t Y = 0; Y < Old.Height; ++Y) {
      const std::uint8_t* In = Old.Row(Y);
      std::uint8_t* Out = New->Row(Y);
      for (std::int32_t X = 0; X < Old.Width; ++X) {
        SetIndex(Out, X, NewBits, GetIndex(In, X, Old.Bits));
      }
    }
  } else {
    // Matches against the new image's own table, the one the written indices will refer to. Each
    // row passes through 32-bit pixels, so one loop serves every pair of formats.
    TNearestColor Match(New->Colors);
    std::vector<std::uint32_t> Row(static_cast<std::size_t>(Old.Width));
    for (std::int32_t Y = 0; Y < Old.Height; ++Y) {
      ReadRow32(Old, Y, 0, Old.Width, Row.data());
      WriteRow32(*New, Y, 0, Old.Width, Row.data(), &Match);
    }
  }
  Replace(std::move(New));
}

std::int32_t TBitmap::BitsPerPixel() const { return FImage->Bits; }
std::int32_t TBitmap::Stride() const { return static_cast<std::int32_t>(FImage->Stride); }

bool TBitmap::Monochrome() const { return FImage->Bits == 1; }

// Turning it off goes to pfDevice, not to the format the bitmap had before it became monochrome.
void TBitmap::SetMonochrome(bool Value) {
  if (Value != Monochrome()) {
    SetPixelFormat(Value ? pf1bit : pfDevice);
  }
}

const std::vector<TRGBQuad>& TBitmap::Colors() const { return FImage->Colors; }

void TBitmap::SetColors(std::vector<TRGBQuad> Colors) {
  if (FImage->Bits > 8) {
    return; // true-colour pixels have no table to change
  }
  // The table always has one entry for each possible index, 16 at 4 bits, whatever length the
  // caller passed: longer lists are cut and shorter ones filled up.
  Colors.resize(std::size_t{1} << FImage->Bits);
  for (TRGBQuad& Q : Colors) {
    // Cleared before the comparison, so that a difference in this unused byte alone does not count
    // as a change.
    Q.rgbReserved = 0;
  }
  if (Colors == FImage->Colors) {
    return;
  }
  Unshare();
  FImage->Colors = std::move(Colors);
  // The cached palette was built from the old colours; GetPalette makes a new one when next asked.
  FImage->Palette = nullptr;
  PaletteModified = true;
  Changed(this);
}

int TBitmap::PaletteCount() const { return static_cast<int>(FImage->Colors.size()); }

HPALETTE TBitmap::GetPalette() {
  if (FImage->Colors.empty()) {
    return nullptr;
  }
  // Bitmaps that share the image also share this cache, so the lock guards the test and the
  // creation together.
  const std::lock_guard Guard(FImage->CacheLock);
  if (!FImage->Palette) {
    FImage->Palette = std::make_shared<const TLogPalette>(TLogPalette{FImage->Colors});
  }
  return FImage->Palette;
}

void TBitmap::SetPalette(HPALETTE Value) {
  if (Value) {
    SetColors(Value->Entries);
  }
}

// Unshares on each call, even if the caller only reads; the const overload does not. Ask for the
// pointer again after the bitmap was resized, converted or assigned to another, since the row may
// by then be gone or shared. Writes through it do not call Changed.
std::uint8_t* TBitmap::ScanLine(std::int32_t Y) {
  if (Y < 0 || Y >= FImage->Height) {
    throw EInvalidGraphicOperation(SScanLine);
  }
  Unshare();
  return FImage->Row(Y);
}

const std::uint8_t* TBitmap::ScanLine(std::int32_t Y) const {
  if (Y < 0 || Y >= FImage->Height) {
    throw EInvalidGraphicOperation(SScanLine);
  }
  return FImage->Row(Y);
}

TColor TBitmap::GetPixel(std::int32_t X, std::int32_t Y) const {
  if (X < 0 || Y < 0 || X >= FImage->Width || Y >= FImage->Height) {
    return clNone;
  }
  std::uint32_t P;
  ReadRow32(*FImage, Y, X, 1, &P);
  return Rgb32ToColor(P);
}

void TBitmap::SetPixel(std::int32_t X, std::int32_t Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FImage->Width || Y >= FImage->Height) {
    return;
  }
  Unshare();
  const std::uint32_t P = ColorToRgb32(Color);
  if (FImage->Bits <= 8) {
    // With a colour table the pixel takes the nearest existing entry; the table itself never grows
    // for a new colour.
    SetIndex(FImage->Row(Y), X, FImage->Bits, NearestIndex(FImage->Colors, P));
  } else {
    WriteRow32(*FImage, Y, X, 1, &P, nullptr);
  }
  Changed(this);
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>(*this);
  }
  return *FCanvas;
}

TColor TBitmap::TransparentColor() const {
  if (FTransparentColor == clDefault) {
    // Automatic transparency takes the bottom left pixel. In an empty bitmap Y is -1, so GetPixel
    // answers clNone.
    return GetPixel(0, FImage->Height - 1);
  }
  return ColorToRGB(FTransparentColor);
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (Value != FTransparentColor) {
    FTransparentColor = Value;
    Changed(this);
  }
}

TTransparentMode TBitmap::TransparentMode() const { return FTransparentColor == clDefault ? tmAuto : tmFixed; }

TBitmapHandleType TBitmap::HandleType() const { return FHandleType; }

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == FHandleType) {
    return;
  }
  FHandleType = Value;
  // The image may be shared with a bitmap that still draws from Device, so it is dropped only when
  // this one is the sole holder.
  if (Value == bmDIB && FImage.use_count() == 1) {
    FImage->Device = {}; // nobody draws from it any more
  }
}

void TBitmap::Assign(TPersistent* Source) {
  if (Source == this) {
    return;
  }
  if (Source == nullptr) {
    Replace(NewImage(0, 0, pfDevice, {}));
    return;
  }
  if (auto* Other = dynamic_cast<TBitmap*>(Source)) {
    FImage = Other->FImage; // shared until one side writes
    FHandleType = Other->FHandleType;
    FTransparent = Other->FTransparent;
    FTransparentColor = Other->FTransparentColor;
    PaletteModified = !FImage->Colors.empty();
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TBitmap::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (!HasImage()) {
    return;
  }
  ACanvas.StretchBitmap(Rect, *this, Platform::Rect(0, 0, FImage->Width, FImage->Height),
                        GetTransparent() ? TransparentColor() : clNone);
}

// ---- BMP file images ----

void TBitmap::LoadFromStream(TStream& Stream) {
  const std::int64_t Available = Stream.Remaining();
  if (Available <= 0) { // an empty stream is an empty bitmap
    Replace(NewImage(0, 0, pfDevice, {}));
    return;
  }
  // The headers come first, so that nothing is allocated for rows the stream cannot back.
  std::uint8_t FileHeader[FileHeaderSize];
  if (Available < FileHeaderSize) {
    throw EInvalidGraphic(SInvalidBitmap);
  }
  Stream.ReadBuffer(FileHeader, FileHeaderSize);
  // The offset of the pixel data, counted from the start of the file header. It must leave room
  // for the smallest information header and lie within the stream, which also bounds the
  // allocation below.
  const std::int64_t OffBits = GetLE32(FileHeader + 10);
  if (GetLE16(FileHeader) != BmpSignature || OffBits < FileHeaderSize + CoreHeaderSize || OffBits > Available) {
    throw EInvalidGraphic(SInvalidBitmap);
  }
  std::vector<std::uint8_t> Bytes = AllocBytes(OffBits);
  std::memcpy(Bytes.data(), FileHeader, FileHeaderSize);
  Stream.ReadBuffer(Bytes.data() + FileHeaderSize, OffBits - FileHeaderSize);
  const TDibLayout Layout = ParseDib(Bytes, Available, BitmapFileRules);
  try {
    Bytes.resize(static_cast<std::size_t>(Layout.Extent));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
  // Reads just up to Extent, so whatever follows the picture in the stream is left unread.
  Stream.ReadBuffer(Bytes.data() + OffBits, Layout.Extent - OffBits);
  Replace(BuildImage(Bytes, Layout, &Bytes));
}

void TBitmap::TakeFromMemoryStream(TMemoryStream& Stream) {
  const std::int64_t Position = Stream.GetPosition();
  const std::int64_t Available = Stream.GetSize() - Position;
  if (Position < 0 || Available <= 0) { // nothing to take
    Replace(NewImage(0, 0, pfDevice, {}));
    return;
  }
  const std::span<const std::uint8_t> Data = Stream.Bytes().subspan(static_cast<std::size_t>(Position));
  // Parsed while the stream still owns its bytes, so a bad header throws without emptying it.
  const TDibLayout Layout = ParseDib(Data, Available, BitmapFileRules);
  if (!Layout.Direct()) { // converted rows are new ones anyway
    auto Converted = BuildImage(Data, Layout, nullptr);
    Stream.Clear();
    Replace(std::move(Converted));
    return;
  }
  std::vector<std::uint8_t> Bytes = Stream.TakeBytes();
  // Bytes before the stream's position stay in the vector, so the picture's data starts at
  // Position within it, not at 0.
  const std::span<const std::uint8_t> Taken(Bytes.data() + Position, static_cast<std::size_t>(Available));
  Replace(BuildImage(Taken, Layout, &Bytes));
}

void TBitmap::SaveToStream(TStream& Stream) {
  if (!HasImage()) {
    return;
  }
  const Image& Img = *FImage;
  const std::vector<std::uint8_t> Headers = DibHeaders(Img, true);
  Stream.WriteBuffer(Headers.data(), static_cast<std::int64_t>(Headers.size()));
  if (!Img.TopDown) {
    // These rows already lie in file order, so one write covers them all; a top-down image goes
    // out row by row, last row first.
    Stream.WriteBuffer(Img.Bytes.data() + Img.Offset, Img.Stride * Img.Height);
  } else {
    for (std::int32_t Y = Img.Height - 1; Y >= 0; --Y) {
      Stream.WriteBuffer(Img.Row(Y), Img.Stride);
    }
  }
}

void TBitmap::LoadFromDib(std::span<const std::uint8_t> Dib) {
  const TDibLayout Layout = ParseDib(Dib, static_cast<std::int64_t>(Dib.size()), BitmapDibRules);
  Replace(BuildImage(Dib, Layout, nullptr));
}

std::vector<std::uint8_t> TBitmap::SaveToDib() const {
  if (!HasImage()) {
    return {};
  }
  const Image& Img = *FImage;
  std::vector<std::uint8_t> Result = DibHeaders(Img, false);
  const std::size_t Start = Result.size();
  const auto Stride = static_cast<std::size_t>(Img.Stride);
  try {
    Result.resize(Start + Stride * static_cast<std::size_t>(Img.Height));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
  for (std::int32_t Y = 0; Y < Img.Height; ++Y) {
    // Row 0 is the top row and goes last: with a height of 3 it lands at 2 * Stride.
    std::memcpy(Result.data() + Start + static_cast<std::size_t>(Img.Height - 1 - Y) * Stride, Img.Row(Y), Stride);
  }
  return Result;
}

// ---- clipboard ----

void TBitmap::LoadFromClipboardFormat(std::uint16_t AFormat, HGLOBAL AData, HPALETTE) {
  // The block holds a DIB with its own colour table, so the palette handle adds nothing.
  if ((AFormat != CF_BITMAP && AFormat != CF_DIB) || AData == 0) {
    throw EInvalidGraphic(SUnknownClipboardFormat);
  }
  const void* Memory = GlobalLock(AData);
  if (Memory == nullptr) {
    throw EInvalidGraphic(SInvalidBitmap);
  }
  // Unlocks the block on every way out, also when LoadFromDib throws on a malformed DIB.
  struct TUnlock {
    HGLOBAL Block;
    ~TUnlock() { GlobalUnlock(Block); }
  } Unlock{AData};
  LoadFromDib({static_cast<const std::uint8_t*>(Memory), GlobalSize(AData)});
}

void TBitmap::SaveToClipboardFormat(std::uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  const std::vector<std::uint8_t> Dib = SaveToDib();
  if (Dib.empty()) {
    return; // nothing to offer
  }
  const HGLOBAL Block = GlobalAlloc(Dib.size());
  void* Memory = GlobalLock(Block);
  if (Memory == nullptr) {
    GlobalFree(Block);
    throw EOutOfMemory(SOutOfMemory);
  }
  std::memcpy(Memory, Dib.data(), Dib.size());
  GlobalUnlock(Block);
  AFormat = CF_BITMAP;
  // The block passes to the caller unlocked. For an empty bitmap the three output arguments keep
  // the values they came with.
  AData = Block;
  APalette = GetPalette();
}

} // namespace Platform

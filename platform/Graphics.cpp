#include "platform/Graphics.h"

#include <cassert>
#include <cstring>
#include <iterator>

#include "platform/Streams.h"

namespace Platform {

namespace {

constexpr TColor Rgb(std::uint32_t Hex) { // 0xRRGGBB as written in colour pickers
  return static_cast<TColor>(((Hex >> 16) & 0xFF) | (Hex & 0xFF00) | ((Hex & 0xFF) << 16));
}

// The light scheme that the system colours resolve to, by system colour index.
constexpr TColor SystemColors[] = {
    Rgb(0xC8C8C8), // 0 scroll bar
    Rgb(0x000000), // 1 desktop background
    Rgb(0x99B4D1), // 2 active caption
    Rgb(0xBFCDDB), // 3 inactive caption
    Rgb(0xF0F0F0), // 4 menu
    Rgb(0xFFFFFF), // 5 window
    Rgb(0x646464), // 6 window frame
    Rgb(0x000000), // 7 menu text
    Rgb(0x000000), // 8 window text
    Rgb(0x000000), // 9 caption text
    Rgb(0xB4B4B4), // 10 active border
    Rgb(0xF4F7FC), // 11 inactive border
    Rgb(0xABABAB), // 12 application workspace
    Rgb(0x0078D7), // 13 highlight
    Rgb(0xFFFFFF), // 14 highlight text
    Rgb(0xF0F0F0), // 15 button face
    Rgb(0xA0A0A0), // 16 button shadow
    Rgb(0x6D6D6D), // 17 grey text
    Rgb(0x000000), // 18 button text
    Rgb(0x000000), // 19 inactive caption text
    Rgb(0xFFFFFF), // 20 button highlight
    Rgb(0x696969), // 21 3D dark shadow
    Rgb(0xE3E3E3), // 22 3D light
    Rgb(0x000000), // 23 tooltip text
    Rgb(0xFFFFE1), // 24 tooltip background
    Rgb(0x000000), // 25 unused
    Rgb(0x0066CC), // 26 hot-tracked item
    Rgb(0xB9D1EA), // 27 active caption gradient
    Rgb(0xD7E4F2), // 28 inactive caption gradient
    Rgb(0x3399FF), // 29 menu highlight
    Rgb(0xF0F0F0), // 30 menu bar
};

} // namespace

TColor ColorToRGB(TColor Color) {
  if ((Color & clSystemColor) != 0) {
    const std::uint32_t Index = static_cast<std::uint32_t>(Color) & 0xFF;
    return Index < std::size(SystemColors) ? SystemColors[Index] : clBlack;
  }
  return Color & 0xFFFFFF;
}

// ---- TSharedImage ----

void TSharedImage::DropReference() {
  // Acquire and release: the last holder sees every change the others made before it frees.
  const std::int32_t Before = FRefCount.fetch_sub(1, std::memory_order_acq_rel);
  assert(Before > 0 && "DropReference without a reference");
  if (Before == 1) {
    FreeHandle();
    delete this;
  }
}

// ---- TGraphic ----

void TGraphic::Changed(TObject*) {
  Modified = true;
  if (OnChange) {
    OnChange(this);
  }
}

bool TGraphic::Equals(TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->ClassName() != ClassName()) {
    return false;
  }
  if (Empty() || Graphic->Empty()) {
    return Empty() && Graphic->Empty();
  }
  TMemoryStream Mine;
  TMemoryStream Theirs;
  WriteData(Mine);
  Graphic->WriteData(Theirs);
  return Mine.GetSize() == Theirs.GetSize() &&
         (Mine.GetSize() == 0 ||
          std::memcmp(Mine.Memory(), Theirs.Memory(), static_cast<std::size_t>(Mine.GetSize())) == 0);
}

void TGraphic::SetTransparent(bool Value) {
  if (Value != FTransparent) {
    FTransparent = Value;
    Changed(this);
  }
}

void TGraphic::ReadData(TStream& Stream) {
  std::uint8_t Prefix[4];
  Stream.ReadBuffer(Prefix, 4);
  const std::int64_t Count =
      Prefix[0] | (Prefix[1] << 8) | (Prefix[2] << 16) | (static_cast<std::int64_t>(Prefix[3]) << 24);
  if (Count > Stream.Remaining()) { // nothing is allocated for bytes the stream does not have
    throw EReadError(SReadError);
  }
  TMemoryStream Data;
  Data.SetSize(Count);
  Stream.ReadBuffer(Data.Memory(), Count);
  Data.SetPosition(0);
  LoadFromStream(Data);
}

void TGraphic::WriteData(TStream& Stream) {
  TMemoryStream Data;
  SaveToStream(Data);
  const std::int64_t Count = Data.GetSize();
  if (Count > 0xFFFFFFFFLL) {
    throw EWriteError(SWriteError);
  }
  const std::uint8_t Prefix[4] = {static_cast<std::uint8_t>(Count), static_cast<std::uint8_t>(Count >> 8),
                                  static_cast<std::uint8_t>(Count >> 16), static_cast<std::uint8_t>(Count >> 24)};
  Stream.WriteBuffer(Prefix, 4);
  Data.SaveToStream(Stream);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream File(FileName, fmOpenRead);
  LoadFromStream(File);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream File(FileName, fmCreate);
  SaveToStream(File);
}

void TGraphic::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& Stream) { ReadData(Stream); }, [this](TStream& Stream) { WriteData(Stream); }, !Empty());
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
  if (OnProgress) {
    OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
  }
}

} // namespace Platform

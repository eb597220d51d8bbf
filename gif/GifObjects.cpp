// The object model: records, extensions, construction and emptying of frames and images, the
// shared routines, and the unit's start and end.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "gif/internal/GifBlocks.h"
#include "gif/GifCodec.h"
#include "platform/internal/Clipboard.h"
#include "platform/Picture.h"

namespace GifCodec {

using namespace Platform;

std::atomic<std::uint16_t> CF_GIF = 0;

// ---- Unit start and end ----

namespace {

// Start and end may come from any thread; the count and the registrations change together.
std::mutex StartLock;
int StartCount = 0;

TGraphicClass GIFImageClass() {
  return {"TGIFImage", [] { return std::unique_ptr<TGraphic>(std::make_unique<TGIFImage>()); }};
}

} // namespace

void GifCodecInitialize() {
  const std::lock_guard Guard(StartLock);
  if (StartCount++ > 0) return;
  if (!IsClassRegistered("TGIFFrame"))
    RegisterClass("TGIFFrame", [] { return std::unique_ptr<TPersistent>(std::make_unique<TGIFFrame>(nullptr)); });
  if (!IsClassRegistered("TGIFImage"))
    RegisterClass("TGIFImage", [] { return std::unique_ptr<TPersistent>(std::make_unique<TGIFImage>()); });
  TPicture::RegisterFileFormat("gif", LoadStr(SGIFImage), GIFImageClass());
  CF_GIF = RegisterClipboardFormat("GIF Image");
  TPicture::RegisterClipboardFormat(CF_GIF, GIFImageClass());
}

void GifCodecFinalize() {
  const std::lock_guard Guard(StartLock);
  if (StartCount == 0 || --StartCount > 0) return;
  TPicture::UnregisterGraphicClass("TGIFImage");
}

namespace {

// The unit starts before main and ends after it, so "GIF Image" is on the clipboard's list
// before anything is pasted. The registries it fills are function-local statics, built on
// first use, so they exist by then and outlive this object.
struct TUnitLifetime {
  TUnitLifetime() { GifCodecInitialize(); }
  ~TUnitLifetime() { GifCodecFinalize(); }
  TUnitLifetime(const TUnitLifetime&) = delete;
  TUnitLifetime& operator=(const TUnitLifetime&) = delete;
};
const TUnitLifetime UnitLifetime;

} // namespace

// ---- Records ----

TGIFData::TGIFData() : comment(std::make_unique<TStringList>()) {}
TGIFData::~TGIFData() = default;
void TGIFData::FreeHandle() { comment->Clear(); }

TGIFItem::TGIFItem() = default;
TGIFItem::~TGIFItem() = default;

void TGIFItem::FreeHandle() {
  if (lzwData) lzwData->SetSize(0);
}

void TExtension::Assign(TPersistent* Source) {
  auto* Other = dynamic_cast<TExtension*>(Source);
  if (!Other) {
    TPersistent::Assign(Source);
    return;
  }
  if (Other == this) return;
  extensionKind = Other->extensionKind;
  fixedBlock = Other->fixedBlock;
  if (Other->lines) {
    if (!lines) lines = std::make_unique<TStringList>();
    lines->Assign(*Other->lines);
  }
}

// ---- Shared routines ----

TGIFBits ColorsToBits(std::uint16_t ColorCount) {
  for (TGIFBits Bits = 1; Bits <= 8; ++Bits)
    if (ColorCount == (1u << Bits)) return Bits;
  GifError(SWrongGIFColors);
}

TPixelFormat ColorsToPixelFormat(std::uint16_t ColorCount) {
  if (ColorCount <= 2) return pf1bit;
  if (ColorCount <= 16) return pf4bit;
  if (ColorCount > 256) return pf24bit;
  return pf8bit;
}

void ColorTableToQuads(const TGIFColorTable& Table, std::array<TRGBQuad, 256>& Quads) {
  const int Count = std::clamp(Table.colorCount, 0, 256);
  for (int I = 0; I < Count; ++I) {
    const TGIFColorItem& C = Table.colors[I];
    Quads[I] = {C.blue, C.green, C.red, 0};
  }
  std::fill(Quads.begin() + Count, Quads.end(), TRGBQuad{128, 128, 128, 0});
}

void QuadsToColorTable(TGIFColorTable& Table, std::span<const TRGBQuad> Quads) {
  Table.Clear();
  Table.colorCount = static_cast<std::int32_t>(std::min<std::size_t>(256, Quads.size()));
  for (int I = 0; I < Table.colorCount; ++I)
    Table.colors[I] = {Quads[I].rgbRed, Quads[I].rgbGreen, Quads[I].rgbBlue};
}

bool IsLooping(const TExtension& Extension) {
  if (Extension.extensionKind != ekApplication) return false;
  // The stored block size says how much of identifier and code to compare; a larger one would
  // reach past them, so at most the 11 bytes are compared.
  const std::size_t Compared = std::min<std::size_t>(Extension.fixedBlock[0], 11);
  if (std::memcmp(&Extension.fixedBlock[1], LoopingIdentifier, Compared) != 0) return false;
  if (!Extension.lines || Extension.lines->Count() == 0) return false;
  const std::string& First = (*Extension.lines)[0];
  return First.size() >= 3 && First[0] == 1;
}

void DisposeExtensionList(std::unique_ptr<TExtensionList>& List) {
  List.reset();
}

TExtension* LastExtensionOfKind(const TExtensionList* List, TGIFExtensionKind Kind) {
  if (!List) return nullptr;
  for (auto It = List->rbegin(); It != List->rend(); ++It)
    if (*It && (*It)->extensionKind == Kind) return It->get();
  return nullptr;
}

// ---- Frames ----

TGIFFrame::TGIFFrame(TGIFImage* AOwner) : ownerImage(AOwner) {
  NewImage();
}

TGIFFrame::~TGIFFrame() {
  cachedBitmap.reset();
  DisposeExtensionList(extensionList);
}

void TGIFFrame::NewImage() {
  item = TSharedRecord<TGIFItem>::New();
  grayscale = false;
  corrupted = false;
  transparentColor = clNone;
  topLeft = {0, 0};
  interlaced = false;
  localColors = false;
  animateInterval = 0;
  disposalMethod = dmUndefined;
}

TProgressProc TGIFFrame::ProgressProc() const {
  // Without a handler the report would go nowhere; an unset callback spares the decoder a
  // call for every code.
  if (!ownerImage || !ownerImage->OnProgress) return {};
  TGIFImage* Owner = ownerImage;
  return [Owner](TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg) {
    Owner->DoProgress(Stage, PercentDone, Msg);
  };
}

void TGIFFrame::OwnerChanged() {
  if (ownerImage) ownerImage->Changed(ownerImage);
}

// ---- Images ----

TGIFImage::TGIFImage() {
  NewImage();
  SetTransparent(true);
}

TGIFImage::~TGIFImage() {
  OnChange = nullptr;
  globalData = {};
  ClearItems();
}

void TGIFImage::NewImage() {
  globalData = TSharedRecord<TGIFData>::New();
  ClearItems();
  frameIndex = -1;
  backgroundColor = clNone;
  repeatCount = 1;
  looping = false;
  version = gvUnknown;
}

void TGIFImage::UniqueImage() {
  if (!globalData) {
    NewImage();
    return;
  }
  if (globalData->RefCount() <= 1) return;
  auto Copy = TSharedRecord<TGIFData>::New();
  Copy->comment->Assign(*globalData->comment); // a failure here leaves the old record in place
  Copy->aspectRatio = globalData->aspectRatio;
  Copy->colorBits = globalData->colorBits;
  Copy->colorResolution = globalData->colorResolution;
  Copy->colorTable = globalData->colorTable;
  globalData = std::move(Copy);
}

void TGIFImage::ClearItems() { frameList.clear(); }

void TGIFImage::DoProgress(TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg) {
  Progress(this, Stage, PercentDone, false, Rect(0, 0, 0, 0), Msg);
}

} // namespace GifCodec

#pragma once
// Unit GifCodec: the GIF graphic, its frames and the reference-counted records they share.
//
// Threads. Separate objects may be used from separate threads at once: images, frames,
// bitmaps, canvases and streams, each thread with its own. One object used from several threads
// needs the caller's lock, for reading too: decoding and drawing fill caches inside it.
// Objects that share data after Assign (images sharing records, bitmaps sharing pixels) still
// count as separate for loading, decoding, drawing, writing and greying: the counts are atomic,
// caches are built under a lock, and those operations leave what is shared as it is. What is
// shared on purpose is shared across threads too, and needs the caller's lock: the comment list
// GetComment returns, the item that encoding a frame without LZW data fills in, and the global
// colour table that encoding or greying fills in when the image had none.
// Process-wide settings and services are safe to read and set at any time, from any thread:
// DefaultMappingMethod, the raster limit, the decode threads, the screen depth, the class and
// graphic registries, CF_GIF, the unit's start and end, the error box hook, the global memory
// blocks and the clipboard (whose Open and Close keep it for one thread across a copy and a paste).
//
// Frames decoded in parallel. DecodeAllFrames, the compositor and TGIFFrameDecoder decode frames
// on threads of their own, as many as GetDecodeThreads says when they start, and give the
// results a run on one thread gives: the same pixels, the same failure raised for the same frame,
// the limits and the memory budget checked in the same order, with the frames decoded at once
// counted together. Workers read copies or kept references of what they decode and write only
// buffers of their own; the frames take the results on the caller's thread. Progress notices
// come from the decoder after every code, so an image with an OnProgress handler decodes on the
// caller's thread, one frame after another, as before: the handler sees what it saw and can still
// cancel. No change notice comes from decoding, in parallel or not.

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GifError.h"
#include "../platform/Bitmap.h"
#include "../platform/Classes.h"
#include "../platform/Graphics.h"
#include "../platform/Streams.h"

namespace GifCodec {

using Platform::TColor;

enum TGIFVersion : std::uint8_t { gvUnknown, gv87a, gv89a };
static_assert(gvUnknown == 0 && gv87a == 1 && gv89a == 2);

// The version strings indexed by TGIFVersion; gvUnknown is written as three zero bytes.
inline constexpr std::array<std::string_view, 3> GIFVersionStrings = {"", "87a", "89a"};

// The 3-bit disposal field of a graphic control extension.
enum TDisposalMethod : std::uint8_t {
  dmUndefined,
  dmLeave,
  dmRestoreBackground,
  dmRestorePrevious,
  dmReserved4,
  dmReserved5,
  dmReserved6,
  dmReserved7
};
static_assert(dmUndefined == 0 && dmLeave == 1 && dmRestoreBackground == 2 && dmRestorePrevious == 3);
static_assert(dmReserved4 == 4 && dmReserved7 == 7);

// Bits per pixel of a colour table: 1 to 8.
using TGIFBits = std::uint8_t;

enum TGIFExtensionKind : std::uint8_t { ekGraphicControl, ekPlainText, ekApplication, ekComment };
static_assert(ekGraphicControl == 0 && ekPlainText == 1 && ekApplication == 2 && ekComment == 3);

// The label byte that follows the extension introducer, indexed by TGIFExtensionKind.
inline constexpr std::array<std::uint8_t, 4> ExtensionLabels = {0xF9, 0x01, 0xFF, 0xFE};

// The clipboard format registered as "GIF Image" when the unit starts; 0 before.
extern std::atomic<std::uint16_t> CF_GIF;

// The unit's start and end. Start and end nest: only the first start and the last end act.
// The unit starts once by itself before main and ends after it; a program need not call them.
// Both are safe from any thread.
void GifCodecInitialize();
void GifCodecFinalize();

// The threads that decode frames in parallel, process-wide: the machine's resource, not an
// image's. 0 (the start) means as many as std::thread::hardware_concurrency() gives, at least
// 1; 1 decodes on the caller's thread alone; values are kept to 0 to MaxDecodeThreads.
// Operations read it when they start.
inline constexpr std::int32_t MaxDecodeThreads = 256;
void SetDecodeThreads(std::int32_t Count);
// The count in force: the setting, or the cores when it is 0.
std::int32_t GetDecodeThreads();

// ---- Colour tables ----

struct TGIFColorItem {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const TGIFColorItem&) const = default;
};

struct TGIFColorTable {
  std::int32_t colorCount = 0; // 0 (no table) or 2 to 256
  std::array<TGIFColorItem, 256> colors{}; // entries at and beyond colorCount stay zero
  void Clear() { *this = TGIFColorTable(); }
  bool operator==(const TGIFColorTable&) const = default;
};

// ---- Shared records ----

// One counted reference to a shared record: a copy adds a reference, destruction drops one.
template <class T>
class TSharedRecord {
public:
  TSharedRecord() = default;
  explicit TSharedRecord(T* Record) : FRecord(Record) {
    if (FRecord) FRecord->AddReference();
  }
  TSharedRecord(const TSharedRecord& Other) : TSharedRecord(Other.FRecord) {}
  TSharedRecord(TSharedRecord&& Other) noexcept : FRecord(std::exchange(Other.FRecord, nullptr)) {}
  TSharedRecord& operator=(TSharedRecord Other) noexcept {
    std::swap(FRecord, Other.FRecord);
    return *this;
  }
  ~TSharedRecord() { Platform::DropReference(FRecord); }

  // A fresh record holding its first reference.
  static TSharedRecord New() { return TSharedRecord(new T()); }

  T* Get() const { return FRecord; }
  T* operator->() const { return FRecord; }
  T& operator*() const { return *FRecord; }
  explicit operator bool() const { return FRecord != nullptr; }
  bool operator==(const TSharedRecord& Other) const { return FRecord == Other.FRecord; }

private:
  T* FRecord = nullptr;
};

// The screen-level record of an image: comment, screen colour data, global colour table.
class TGIFData : public Platform::TSharedImage {
public:
  TGIFData();
  ~TGIFData() override;

  std::unique_ptr<Platform::TStringList> comment;
  std::uint8_t aspectRatio = 0;
  std::uint8_t colorBits = 0;       // of the global table, 1 to 8; 0 while not set
  std::uint8_t colorResolution = 0; // as read, kept with the record and never written
  TGIFColorTable colorTable;

protected:
  void FreeHandle() override;
};

// The frame-level record: the compressed pixels exactly as captured, size and colour table.
class TGIFItem : public Platform::TSharedImage {
public:
  TGIFItem();
  ~TGIFItem() override;

  // The LZW minimum code size byte, then the data sub-blocks as they stand in the stream.
  std::unique_ptr<Platform::TMemoryStream> lzwData;
  Platform::TPoint imageSize; // width, height
  std::uint8_t descriptorFlags = 0;
  std::uint8_t colorBits = 0; // of the frame's table, 1 to 8; 0 while not set
  TGIFColorTable colorTable;  // the local table, or a copy of the global one

protected:
  void FreeHandle() override;
};

// ---- Extensions ----

class TExtension : public Platform::TPersistent {
public:
  std::string ClassName() const override { return "TExtension"; }
  // Another extension: its kind, fixed block and, when it has them, its lines.
  void Assign(Platform::TPersistent* Source) override;

  TGIFExtensionKind extensionKind = ekGraphicControl;
  std::unique_ptr<Platform::TStringList> lines; // one string per data sub-block
  std::array<std::uint8_t, 13> fixedBlock{};    // block size byte, then up to 12 bytes
};

using TExtensionList = std::vector<std::unique_ptr<TExtension>>;

// ---- Shared routines ----

// 2, 4, ..., 256 give 1 to 8; any other count fails with SWrongGIFColors.
TGIFBits ColorsToBits(std::uint16_t ColorCount);
Platform::TPixelFormat ColorsToPixelFormat(std::uint16_t ColorCount);
inline TColor ItemToColor(const TGIFColorItem& Item) { return Item.red | (Item.green << 8) | (Item.blue << 16); }
// The table's colours as a bitmap colour table; the entries after them are grey (128, 128, 128).
void ColorTableToQuads(const TGIFColorTable& Table, std::array<Platform::TRGBQuad, 256>& Quads);
// Clears the table and takes min(256, Quads.size()) entries.
void QuadsToColorTable(TGIFColorTable& Table, std::span<const Platform::TRGBQuad> Quads);
// An application extension that asks the animation to loop.
bool IsLooping(const TExtension& Extension);
void DisposeExtensionList(std::unique_ptr<TExtensionList>& List);
// The last extension of the kind, or nullptr.
TExtension* LastExtensionOfKind(const TExtensionList* List, TGIFExtensionKind Kind);
// The grey of the colour's lowest three bytes, weighted 77 : 150 : 29 (no system-colour lookup).
TColor GreyOfColor(TColor Color);

class TGIFImage;

// ---- Frames ----

class TGIFFrame : public Platform::TPersistent {
public:
  explicit TGIFFrame(TGIFImage* AOwner);
  ~TGIFFrame() override;
  std::string ClassName() const override { return "TGIFFrame"; }

  void Assign(Platform::TPersistent* Source) override;
  void AssignTo(Platform::TPersistent* Dest) override;

  // A fresh item and the presentation properties at their initial values; the cached bitmap
  // and the extensions stay.
  void NewImage();

  // One image block, from just after its image separator.
  void LoadFromStream(Platform::TStream& Stream);

  // The decoded picture, built on first need and cached; lent, not handed over.
  Platform::TBitmap& GetBitmap();
  // Replaces Stream's contents with the frame's BMP file image; position 0.
  void SaveToBitmapStream(Platform::TMemoryStream& Stream);
  // Whether SaveToBitmapStream gets past its checks (a colour table, the limits, the memory
  // budget) to decoding, which may still find the data damaged.
  bool BitmapChecksPass() const {
    std::int64_t Bytes = 0;
    return BitmapDecodeFits(0, Bytes);
  }
  // The same for a frame whose data may be damaged: when decoding fails on the data (cut short,
  // a code size out of range), Stream keeps the rows decoded before the failure, the rest 0, and
  // the failure's text is returned instead of thrown; "" when the data decoded. A frame that the
  // decoder marks corrupted (GetCorrupted) also keeps what it decoded. Bounds, an abort and a
  // lack of memory still throw.
  std::string SalvageBitmapStream(Platform::TMemoryStream& Stream);
  // Decodes the frame's data straight into a caller's buffer, one palette index a byte: row y
  // (from the top) at Indices + y * Stride, GetItem().imageSize.x bytes of it, Stride at least
  // that. The buffer need not be cleared; what the data does not reach is 0. The cached bitmap
  // plays no part and stays as it is. Fails as SaveToBitmapStream does.
  void DecodeIndices(std::uint8_t* Indices, std::int64_t Stride);
  void NewBitmap();
  // Stretches the whole frame bitmap over Rect; topLeft plays no part.
  void Draw(Platform::TCanvas& Canvas, const Platform::TRect& Rect, bool Transparent);

  std::int32_t GetWidth();
  std::int32_t GetHeight();
  std::int32_t GetColorCount() const;
  // The lines of the frame's last comment extension; Create makes the extension and its lines.
  Platform::TStringList* FindComment(bool Create);
  Platform::TStringList& GetComment();
  void SetComment(const Platform::TStringList& Value);

  void SetAnimateInterval(std::uint16_t Value);
  void SetDisposalMethod(TDisposalMethod Value);
  void SetTransparentColor(TColor Value);
  void SetTopLeft(const Platform::TPoint& Value);

  // Encodes the BMP file image held by Stream (the standard form a bitmap saves, at 1, 4 or 8
  // bits) into the frame's item, in place; any other stream fails with SGIFEncodeError and
  // changes nothing.
  void EncodeBitmapStream(Platform::TMemoryStream& Stream);
  // Encodes the cached bitmap, reducing it to 8 bits first when it has no palette format.
  void EncodeRasterData();
  // 256 grey levels in a fresh item; Flag also encodes them at once.
  void GrayscaleImage(bool Flag);
  // Rewrites the graphic control extension from the frame's properties and drops empty comments.
  void UpdateExtensions();
  // The frame's image block after its separator: descriptor, local table, image data.
  void WriteImageDescriptor(Platform::TStream& Stream);
  void WriteLocalColorMap(Platform::TStream& Stream);
  void WriteRasterData(Platform::TStream& Stream);

  TGIFImage* GetOwnerImage() const { return ownerImage; }
  const TGIFItem& GetItem() const { return *item; }
  Platform::TBitmap* GetCachedBitmap() const { return cachedBitmap.get(); }
  const TExtensionList* GetExtensionList() const { return extensionList.get(); }
  Platform::TPoint GetTopLeft() const { return topLeft; }
  bool GetInterlaced() const { return interlaced; }
  bool GetCorrupted() const { return corrupted; }
  bool GetGrayscale() const { return grayscale; }
  TColor GetTransparentColor() const { return transparentColor; }
  std::uint16_t GetAnimateInterval() const { return animateInterval; }
  TDisposalMethod GetDisposalMethod() const { return disposalMethod; }
  bool GetLocalColors() const { return localColors; }

private:
  friend class TGIFImage;
  friend class TGIFFrameDecoder;

  void CaptureImageBlock(Platform::TStream& Stream);
  // Damage, when given, takes the failure of damaged data instead of a throw.
  void DecodeBitmapStream(Platform::TMemoryStream& Stream, std::string* Damage);
  // The checks DecodeBitmapStream makes before it allocates, with the bytes of pixels that
  // frames being decoded at once add to the budget; false where DecodeBitmapStream would fail.
  bool BitmapDecodeFits(std::int64_t Pending, std::int64_t& RasterBytes) const;
  // The bitmap of a frame decoded elsewhere (an empty bitmap for a frame of no pixels).
  void TakeDecodedBitmap(Platform::TMemoryStream& Stream, bool Corrupted);
  void ApplyGraphicControls();
  void AssignFrame(const TGIFFrame& Source);
  void AssignGraphic(Platform::TGraphic& Graphic);
  TProgressProc ProgressProc() const;
  void OwnerChanged();
  // The size the frame takes on the screen, without decoding it.
  Platform::TPoint ScreenSize() const;

  TGIFImage* ownerImage;
  std::unique_ptr<Platform::TBitmap> cachedBitmap;
  TSharedRecord<TGIFItem> item;
  std::unique_ptr<TExtensionList> extensionList;
  Platform::TPoint topLeft;
  bool interlaced = false;
  bool corrupted = false;
  bool grayscale = false;
  TColor transparentColor = Platform::clNone;
  std::uint16_t animateInterval = 0; // milliseconds
  TDisposalMethod disposalMethod = dmUndefined;
  bool localColors = false;
};

// ---- Images ----

class TGIFImage : public Platform::TGraphic {
public:
  TGIFImage();
  ~TGIFImage() override;
  std::string ClassName() const override { return "TGIFImage"; }
  std::unique_ptr<Platform::TGraphic> NewEmpty() const override { return std::make_unique<TGIFImage>(); }

  void Assign(Platform::TPersistent* Source) override;
  void AssignTo(Platform::TPersistent* Dest) override;
  void Draw(Platform::TCanvas& ACanvas, const Platform::TRect& Rect) override;
  // The same TGIFData record; the contents are not compared.
  bool Equals(Platform::TGraphic* Graphic) override;
  bool GetEmpty() override;
  std::int32_t GetHeight() override;
  Platform::HPALETTE GetPalette() override;
  bool GetTransparent() override;
  std::int32_t GetWidth() override;
  void SetHeight(std::int32_t Value) override; // always fails: a GIF cannot be resized
  void SetWidth(std::int32_t Value) override;  // always fails
  // The "Data" form: a signed 32-bit little-endian byte count, then a GIF stream.
  void ReadData(Platform::TStream& Stream) override;
  void WriteData(Platform::TStream& Stream) override;
  void LoadFromStream(Platform::TStream& Stream) override;
  void SaveToStream(Platform::TStream& Stream) override;
  void LoadFromClipboardFormat(std::uint16_t AFormat, Platform::HGLOBAL AData, Platform::HPALETTE APalette) override;
  void SaveToClipboardFormat(std::uint16_t& AFormat, Platform::HGLOBAL& AData, Platform::HPALETTE& APalette) override;
  // Appends a frame made from Value and makes it current.
  virtual TGIFFrame* AddFrame(Platform::TGraphic* Value);

  // Fresh records and no frames; the screen size stays.
  void NewImage();
  // A private copy of the TGIFData when another image shares it.
  void UniqueImage();

  // Reads Size bytes of Stream as one GIF stream; ForceDecode decodes the first frame.
  void ReadStream(std::int64_t Size, Platform::TStream& Stream, bool ForceDecode);
  void ReadSignature(Platform::TStream& Stream);
  // The whole stream, built in memory first: a failure leaves Stream untouched. WriteSize puts
  // the stream's byte count in front of it, as a signed 32-bit little-endian number.
  void WriteStream(Platform::TStream& Stream, bool WriteSize);
  // Gives every frame LZW data and regenerated extensions; ReloadBitmaps rebuilds the cached
  // bitmaps without palette from the new data.
  void EncodeFrames(bool ReloadBitmaps);
  void EncodeAllFrames() { EncodeFrames(true); }
  // Every frame in 256 grey levels; Flag also encodes them at once.
  void Grayscale(bool Flag);

  std::int32_t GetCount() const { return static_cast<std::int32_t>(frameList.size()); }
  TGIFFrame& GetFrame(std::int32_t Index) const;
  std::int32_t GetFrameIndex() const { return frameIndex; }
  void SetFrameIndex(std::int32_t Value);
  void DeleteFrame(std::int32_t Index);
  void MoveFrame(std::int32_t CurIndex, std::int32_t NewIndex);
  void Clear();
  // Every frame's bitmap, from the last frame to the first; the first failure in that order is
  // raised, with the frames after it decoded and the ones before it as they were.
  void DecodeAllFrames();
  // The current frame's bitmap, or frame 0's when there is no current frame.
  Platform::TBitmap& GetBitmap();

  std::int32_t GetScreenWidth();
  std::int32_t GetScreenHeight();
  // The logical screen as read, grown or recomputed, also while the image has no frames (when
  // GetScreenWidth and GetScreenHeight give 0).
  std::int32_t GetLogicalScreenWidth() const { return screenWidth; }
  std::int32_t GetLogicalScreenHeight() const { return screenHeight; }
  // The frames' bounding size, from decoded bitmaps or the sizes the stream gave; no decoding.
  void UpdateScreenSize();

  TColor GetBackgroundColor() const { return backgroundColor; }
  void SetBackgroundColor(TColor Value);
  std::int32_t GetGlobalColorCount() const { return globalData->colorTable.colorCount; }
  TColor GetTransparentColor() const;
  Platform::TPixelFormat GetPixelFormat();
  bool GetLooping() const { return looping; }
  void SetLooping(bool Value);
  std::uint16_t GetRepeatCount() const { return repeatCount; }
  void SetRepeatCount(std::uint16_t Value);
  // The shared record's comment itself: changing it changes every image that shares it.
  Platform::TStringList& GetComment() { return *globalData->comment; }
  void SetComment(const Platform::TStringList& Value);

  TGIFVersion GetVersion() const { return version; }
  const TGIFData& GetGlobalData() const { return *globalData; }

  // Bounds on what decoding this image may allocate, checked before it allocates, so that a few
  // bytes of file cannot claim gigabytes. The frame pixel limit bounds the width times height
  // of one frame; the memory budget bounds the pixel bytes of all the frames' bitmaps alive at
  // once, the one being decoded included. Either refusal is an EImageTooLarge that names the
  // frame, its size and the limit. Both start unbounded (NoLimit); Assign leaves them as they
  // are, since they belong to whoever uses the image, not to its contents.
  static constexpr std::int64_t NoLimit = INT64_MAX;
  void SetFramePixelLimit(std::int64_t Pixels) { framePixelLimit = Pixels < 0 ? 0 : Pixels; }
  std::int64_t GetFramePixelLimit() const { return framePixelLimit; }
  void SetMemoryBudget(std::int64_t Bytes) { memoryBudget = Bytes < 0 ? 0 : Bytes; }
  std::int64_t GetMemoryBudget() const { return memoryBudget; }
  // The pixel bytes the frames' cached bitmaps hold now.
  std::int64_t BitmapBytes() const;

  void DoProgress(Platform::TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg);

private:
  friend class TGIFFrame;

  void ClearItems();
  void ReadLogicalScreen(Platform::TStream& Stream, std::uint8_t& Packed, std::uint8_t& BackgroundIndex);
  void ReadGlobalColors(Platform::TStream& Stream, std::uint8_t Packed, std::uint8_t BackgroundIndex);
  std::unique_ptr<TExtensionList> ReadExtensionGroup(Platform::TStream& Stream, std::uint8_t& C);
  void TakeComments(const TExtensionList& Extensions);
  void ParseStream(Platform::TCustomMemoryStream& Copy);
  void AssignImage(const TGIFImage& Source);
  void AssignFrame(TGIFFrame& Source);
  void WriteHeader(Platform::TStream& Stream) const;
  void WriteLogicalScreen(Platform::TStream& Stream);
  // Refuses a W x H bitmap of Bytes pixel bytes for Frame when it breaks a bound.
  void CheckFrameBounds(const TGIFFrame& Frame, std::int64_t W, std::int64_t H, std::int64_t Bytes) const;
  // Whether CheckFrameBounds would pass with Pending bytes more held by the other frames.
  bool FrameBoundsFit(const TGIFFrame& Frame, std::int64_t W, std::int64_t H, std::int64_t Bytes,
                      std::int64_t Pending) const;
  void DecodeFramesInParallel(std::int32_t Threads);

  TSharedRecord<TGIFData> globalData;
  TGIFVersion version = gvUnknown;
  std::vector<std::unique_ptr<TGIFFrame>> frameList;
  std::int32_t frameIndex = -1;
  std::uint16_t screenWidth = 0;
  std::uint16_t screenHeight = 0;
  TColor backgroundColor = Platform::clNone;
  bool looping = false;
  std::uint16_t repeatCount = 1;
  std::int64_t framePixelLimit = NoLimit;
  std::int64_t memoryBudget = NoLimit;
};

} // namespace GifCodec

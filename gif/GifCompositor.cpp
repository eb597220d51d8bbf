// The compositor: frames decoded one at a time straight from their captured data, drawn row by
// row through a 256-entry colour table onto one canvas, with the disposal of the frame before.

#include "gif/GifCompositor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <new>

#include "gif/internal/GifDecodePool.h"
#include "gif/internal/LzwDecoder.h"
#include "platform/Exceptions.h"

namespace GifCodec {

using namespace Platform;

namespace {

static_assert(std::endian::native == std::endian::little, "a canvas word holds R G B A in memory order");

// What drawing a frame showed of it; each bit holds for the frame as long as the image is not
// changed.
enum TFrameFact : std::uint8_t {
  ffDrawn = 1,        // decoded and drawn
  ffCoversScreen = 2, // its rectangle holds the whole screen
  ffOpaque = 4,       // and every pixel of the screen got an opaque one from it
};

// A word of the canvas; 0 is transparent, and in a frame's colours it means "leave the canvas".
using TColors = std::array<std::uint32_t, 256>;

constexpr std::uint32_t OpaqueWord(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
  return R | (std::uint32_t{G} << 8) | (std::uint32_t{B} << 16) | 0xFF000000u;
}

// Browsers read 4 as "restore previous", which some encoders wrote for it, and ignore 5 to 7.
TDisposalMethod Effective(TDisposalMethod Method) {
  if (Method == dmReserved4) return dmRestorePrevious;
  if (Method > dmReserved4) return dmLeave;
  return Method;
}

bool HasData(const TGIFItem& Item) { return Item.lzwData && Item.lzwData->GetSize() > 0; }

// The index the frame is written with: the graphic control's as read, while that entry still
// shows the frame's transparent colour (padded tables repeat entries, and only this one is
// transparent), else the first entry of that colour.
template <class TColorAt>
int TransparentIndex(const TGIFFrame& Frame, int Count, TColorAt ColorAt) {
  if (Frame.GetTransparentColor() == clNone) return -1;
  const TColor Color = ColorToRGB(Frame.GetTransparentColor());
  if (const TExtension* Control = LastExtensionOfKind(Frame.GetExtensionList(), ekGraphicControl)) {
    const int Kept = Control->fixedBlock[4];
    if ((Control->fixedBlock[1] & 1) && Kept < Count && ColorAt(Kept) == Color) return Kept;
  }
  for (int I = 0; I < Count; ++I)
    if (ColorAt(I) == Color) return I;
  return -1;
}

// One row of indices onto the canvas; true when every pixel was opaque. A frame with no
// transparent colour among the indices it can hold takes the loop without a test.
bool DrawRow(const TColors& Colors, bool AllOpaque, const std::uint8_t* Src, std::uint32_t* Dst, std::int32_t Count) {
  if (AllOpaque) {
    for (std::int32_t X = 0; X < Count; ++X) Dst[X] = Colors[Src[X]];
    return true;
  }
  bool Kept = false;
  for (std::int32_t X = 0; X < Count; ++X) {
    const std::uint32_t Word = Colors[Src[X]];
    Kept |= Word == 0;
    Dst[X] = Word != 0 ? Word : Dst[X];
  }
  return !Kept;
}

bool NoneTransparent(const TColors& Colors, int Reachable) {
  return std::none_of(Colors.begin(), Colors.begin() + Reachable, [](std::uint32_t Word) { return Word == 0; });
}

// The colours a frame's indices draw with, and whether none of those it can hold is transparent.
struct TFrameColors {
  TColors Colors;
  bool AllOpaque = true;
  bool operator==(const TFrameColors&) const = default;
};

TFrameColors FrameColors(const TGIFFrame& Frame, std::uint8_t Bits) {
  // Colours the table lacks are black, as Chrome shows them; ImageMagick shows a frame without
  // any table black too. (The decoder already reads a literal beyond the table as index 0.)
  TFrameColors Result;
  TColors& Colors = Result.Colors;
  Colors.fill(OpaqueWord(0, 0, 0));
  const TGIFColorTable& Table = Frame.GetItem().colorTable;
  const int Count = std::clamp(Table.colorCount, 0, 256);
  for (int I = 0; I < Count; ++I) Colors[I] = OpaqueWord(Table.colors[I].red, Table.colors[I].green, Table.colors[I].blue);
  const int Transparent = TransparentIndex(Frame, Count, [&](int I) { return ItemToColor(Table.colors[I]); });
  if (Transparent >= 0) Colors[Transparent] = 0;
  Result.AllOpaque = NoneTransparent(Colors, 1 << Bits);
  return Result;
}

// One frame's indices, rows top first, decoded from a copy of its data; for a frame that
// covers the screen also its canvas words, so that the caller's thread, when every one is
// opaque, takes them for the canvas whole instead of drawing them.
class TIndicesTask : public TDecodeTask {
public:
  TIndicesTask(TFrameCode ACode, std::uint8_t ABits) : Code(std::move(ACode)), Bits(ABits) {}

  TFrameCode Code;
  std::uint8_t Bits;
  std::vector<std::uint8_t> Indices;
  bool Corrupted = false;
  // Set before it is queued; Words may come with a buffer to reuse.
  bool MakeWords = false;
  TFrameColors Colors;
  std::vector<std::uint32_t> Words;
  bool Opaque = false; // every word is

protected:
  void Run() override {
    const auto Size = static_cast<std::size_t>(std::int64_t{Code.width} * Code.height);
    Indices.resize(Size);
    TReadOnlyMemoryStream Data(Code.data);
    DecodeLzwIndices(Data, Code.width, Code.height, Code.interlaced, Bits, Indices.data(), Code.width, Corrupted,
                     TProgressProc());
    if (!MakeWords) return;
    Words.resize(Size);
    const TColors& Table = Colors.Colors;
    const std::uint8_t* Src = Indices.data();
    std::uint32_t* Dst = Words.data();
    if (Colors.AllOpaque) {
      for (std::size_t I = 0; I < Size; ++I) Dst[I] = Table[Src[I]];
      Opaque = true;
      return;
    }
    bool Kept = false;
    for (std::size_t I = 0; I < Size; ++I) {
      const std::uint32_t Word = Table[Src[I]];
      Kept |= Word == 0;
      Dst[I] = Word;
    }
    Opaque = !Kept;
  }
};

// A row of canvas words onto the canvas, the transparent ones leaving it; true when every
// word was opaque.
bool BlendRow(const std::uint32_t* Src, std::uint32_t* Dst, std::int32_t Count) {
  bool Kept = false;
  for (std::int32_t X = 0; X < Count; ++X) {
    const std::uint32_t Word = Src[X];
    Kept |= Word == 0;
    Dst[X] = Word != 0 ? Word : Dst[X];
  }
  return !Kept;
}

// Some rows of a frame drawn on a worker while the caller draws others.
class TBandTask : public TDecodeTask {
public:
  explicit TBandTask(std::function<void()> AWork) : Work(std::move(AWork)) {}
  std::function<void()> Work;

protected:
  void Run() override { Work(); }
};

// Below this many pixels a frame is drawn on the caller's thread alone.
constexpr std::int64_t BandPixels = 1 << 14;

// A frame without a colour table of its own or of the image decodes as if it had 256 entries.
std::uint8_t DecodeBits(const TGIFItem& Item) { return Item.colorBits >= 1 && Item.colorBits <= 8 ? Item.colorBits : 8; }

} // namespace

struct TGIFCompositor::TLookAhead {
  explicit TLookAhead(std::int32_t Threads) : Pool(Threads) {}

  struct TSlot {
    std::int32_t Index;
    std::shared_ptr<TIndicesTask> Task;
    std::int64_t Bytes;
  };
  std::vector<TSlot> Slots; // in frame order
  std::int64_t Bytes = 0;   // of the slots' indices and words
  // The task of the frame being drawn, and buffers to hand to the next tasks: a canvas the
  // words of a frame replaced, the indices of a frame drawn.
  std::shared_ptr<TIndicesTask> Taken;
  std::vector<std::uint32_t> SpareWords;
  std::vector<std::uint8_t> SpareIndices;
  TDecodePool Pool;         // last, so that its workers end first

  // The slot's task goes with it: one a worker has started finishes into a task no one holds.
  void Drop(std::size_t At) {
    Pool.Cancel(*Slots[At].Task);
    Forget(At);
  }
  // The slot alone, its task taken by the caller.
  void Forget(std::size_t At) {
    Bytes -= Slots[At].Bytes;
    Slots.erase(Slots.begin() + static_cast<std::ptrdiff_t>(At));
  }
  // Rows Top to Bottom drawn by DrawRows(From, To) in bands, the first on this thread and the
  // others on the workers before any work ahead; true when every band says so.
  template <class TDrawRows>
  bool InBands(std::int32_t Top, std::int32_t Bottom, std::int32_t Span, TDrawRows DrawRows) {
    const std::int64_t Rows = Bottom - Top;
    const std::int64_t Bands = std::min<std::int64_t>({Pool.GetThreads(), Rows, Rows * Span / BandPixels});
    if (Bands <= 1) return DrawRows(Top, Bottom);
    const auto Edge = [&](std::int64_t Band) { return static_cast<std::int32_t>(Top + Rows * Band / Bands); };
    std::vector<char> Results(static_cast<std::size_t>(Bands), 1);
    std::vector<std::shared_ptr<TBandTask>> Tasks;
    std::exception_ptr Failure;
    try {
      for (std::int64_t Band = 1; Band < Bands; ++Band) {
        auto Task = std::make_shared<TBandTask>([&, Band] { Results[static_cast<std::size_t>(Band)] = DrawRows(Edge(Band), Edge(Band + 1)); });
        Pool.Submit(Task, true);
        Tasks.push_back(std::move(Task));
      }
      Results[0] = DrawRows(Edge(0), Edge(1));
    } catch (...) {
      Failure = std::current_exception();
    }
    // Every band refers to this frame: none may outlive the call.
    for (const auto& Task : Tasks) {
      try {
        Pool.Wait(*Task);
      } catch (...) {
        if (!Failure) Failure = std::current_exception();
      }
    }
    if (Failure) std::rethrow_exception(Failure);
    return std::all_of(Results.begin(), Results.end(), [](char R) { return R != 0; });
  }
};

TGIFCompositor::TGIFCompositor(const TGIFImage& AImage) : FImage(AImage) { Reset(); }

TGIFCompositor::~TGIFCompositor() = default;

void TGIFCompositor::Reset() {
  const std::int32_t W = FImage.GetLogicalScreenWidth();
  const std::int32_t H = FImage.GetLogicalScreenHeight();
  const std::int64_t Bytes = std::int64_t{4} * W * H;
  if (Bytes > RasterLimit()) GifError(RasterTooLarge(Bytes));
  std::vector<std::uint32_t> Canvas;
  std::vector<std::uint8_t> Facts;
  try {
    Canvas.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
    Facts.assign(static_cast<std::size_t>(FImage.GetCount()), 0);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
  FWidth = W;
  FHeight = H;
  FCanvas = std::move(Canvas);
  FFacts = std::move(Facts);
  FFrameIndex = -1;
  FFailed = false;
  FFailureMessage.clear();
  FSavedRegion = {};
  FSaved.clear();
  FAhead.reset();
  const std::int32_t Threads = GetDecodeThreads();
  if (Threads > 1) FAhead = std::make_unique<TLookAhead>(Threads);
}

void TGIFCompositor::DecodeAhead(std::int32_t Index) {
  TLookAhead& Ahead = *FAhead;
  const std::int32_t Last = std::min<std::int64_t>(std::int64_t{Index} + 2 * Ahead.Pool.GetThreads(), FImage.GetCount() - 1);
  for (std::size_t I = Ahead.Slots.size(); I-- > 0;)
    if (Ahead.Slots[I].Index < Index || Ahead.Slots[I].Index > Last) Ahead.Drop(I);
  for (std::int32_t K = Index + 1; K <= Last; ++K) {
    if (std::any_of(Ahead.Slots.begin(), Ahead.Slots.end(), [&](const auto& Slot) { return Slot.Index == K; })) continue;
    const TGIFFrame& Frame = FImage.GetFrame(K);
    const TGIFItem& Item = Frame.GetItem();
    if (!HasData(Item)) continue;
    // A frame its checks would refuse, or one beyond the budget with those ahead of it, waits
    // for its turn, where the checks say why.
    std::int64_t Size = std::int64_t{Item.imageSize.x} * Item.imageSize.y;
    if (Item.imageSize.x < 0 || Item.imageSize.y < 0 || Size > FImage.GetFramePixelLimit() || Size > RasterLimit() ||
        Size > FImage.GetMemoryBudget() - Ahead.Bytes)
      continue;
    const std::uint8_t Bits = DecodeBits(Item);
    auto Task = std::make_shared<TIndicesTask>(FrameCode(Frame, true), Bits);
    Task->Indices = std::move(Ahead.SpareIndices);
    Ahead.SpareIndices = {};
    // A frame that covers the screen, where its words fit the budget too.
    if (Frame.GetTopLeft() == TPoint{0, 0} && Item.imageSize == TPoint{FWidth, FHeight} &&
        4 * Size <= FImage.GetMemoryBudget() - Ahead.Bytes - Size) {
      Task->MakeWords = true;
      Task->Colors = FrameColors(Frame, Bits);
      Task->Words = std::move(Ahead.SpareWords);
      Ahead.SpareWords = {};
      Size *= 5;
    }
    Ahead.Pool.Submit(Task);
    const auto At = std::find_if(Ahead.Slots.begin(), Ahead.Slots.end(), [&](const auto& Slot) { return Slot.Index > K; });
    Ahead.Slots.insert(At, {K, std::move(Task), Size});
    Ahead.Bytes += Size;
  }
}

bool TGIFCompositor::TakeAhead(std::int32_t Index, const TGIFFrame& Frame, std::uint8_t Bits, bool& Corrupted) {
  if (!FAhead) return false;
  TLookAhead& Ahead = *FAhead;
  const auto It = std::find_if(Ahead.Slots.begin(), Ahead.Slots.end(), [&](const auto& Slot) { return Slot.Index == Index; });
  if (It == Ahead.Slots.end()) return false;
  const std::shared_ptr<TIndicesTask> Task = It->Task;
  Ahead.Forget(static_cast<std::size_t>(It - Ahead.Slots.begin()));
  const TGIFItem& Item = Frame.GetItem();
  // Decoded from what the frame held then; a frame changed since without a Reset decodes again.
  if (Task->Code.width != Item.imageSize.x || Task->Code.height != Item.imageSize.y || Task->Bits != Bits ||
      Task->Code.interlaced != Frame.GetInterlaced() || !std::ranges::equal(Task->Code.data, Item.lzwData->Bytes())) {
    Ahead.Pool.Cancel(*Task);
    return false;
  }
  // One no worker has started runs here; while a worker runs it, this thread decodes others.
  Ahead.Pool.Wait(*Task, true);
  FIndices.swap(Task->Indices);
  Ahead.SpareIndices = std::move(Task->Indices);
  Corrupted = Task->Corrupted;
  Ahead.Taken = Task;
  return true;
}

std::span<const std::uint8_t> TGIFCompositor::GetFrameIndices() const {
  if (!FShownCoded) return {};
  return FIndices;
}

std::span<const std::uint8_t> TGIFCompositor::GetCanvas() const {
  return {reinterpret_cast<const std::uint8_t*>(FCanvas.data()), FCanvas.size() * 4};
}

const std::uint8_t* TGIFCompositor::ScanLine(std::int32_t Y) const {
  if (Y < 0 || Y >= FHeight) ListIndexError(Y);
  return GetCanvas().data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) * 4;
}

void TGIFCompositor::SetFrameIndex(std::int32_t Index) {
  FImage.GetFrame(Index); // an index outside the frames fails here
  if (static_cast<std::size_t>(FImage.GetCount()) != FFacts.size() || FImage.GetLogicalScreenWidth() != FWidth ||
      FImage.GetLogicalScreenHeight() != FHeight)
    Reset();
  if (Index == FFrameIndex) return;

  // Onwards from the frame shown, or over from the start; either way from the latest frame
  // before which the canvas is known.
  const std::int32_t Lowest = FFrameIndex >= 0 && FFrameIndex < Index ? FFrameIndex + 1 : 0;
  std::int32_t Start = Lowest;
  bool Fresh = Lowest == 0;
  for (std::int32_t R = Index; R > Lowest; --R)
    if (CanvasKnownBefore(R) || StandsAlone(R)) {
      Start = R;
      Fresh = true;
      break;
    }
  if (Fresh) {
    std::fill(FCanvas.begin(), FCanvas.end(), 0u);
  } else {
    Dispose(FFrameIndex);
  }
  for (std::int32_t K = Start; K <= Index; ++K) {
    if (K > Start) Dispose(K - 1);
    Draw(K);
  }
}

// Transparent before the first frame, and after a frame that cleared the whole screen.
bool TGIFCompositor::CanvasKnownBefore(std::int32_t Index) const {
  if (Index == 0) return true;
  const std::uint8_t Facts = FFacts[Index - 1];
  return (Facts & ffDrawn) && (Facts & ffCoversScreen) &&
         Effective(FImage.GetFrame(Index - 1).GetDisposalMethod()) == dmRestoreBackground;
}

// A frame that hides the whole screen needs nothing before it, unless its disposal brings that back.
bool TGIFCompositor::StandsAlone(std::int32_t Index) const {
  const std::uint8_t Facts = FFacts[Index];
  return (Facts & ffDrawn) && (Facts & ffOpaque) &&
         Effective(FImage.GetFrame(Index).GetDisposalMethod()) != dmRestorePrevious;
}

TGIFCompositor::TRegion TGIFCompositor::FrameRegion(const TGIFFrame& Frame) const {
  TPoint Size;
  if (HasData(Frame.GetItem())) {
    Size = Frame.GetItem().imageSize;
  } else if (const TBitmap* Bitmap = Frame.GetCachedBitmap()) {
    Size = {Bitmap->ImageWidth(), Bitmap->ImageHeight()};
  }
  const TPoint At = Frame.GetTopLeft();
  auto Clamp = [](std::int64_t V, std::int32_t Limit) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, 0, Limit)); };
  TRegion Region;
  Region.Left = Clamp(At.x, FWidth);
  Region.Top = Clamp(At.y, FHeight);
  Region.Right = Clamp(std::int64_t{At.x} + std::max(Size.x, 0), FWidth);
  Region.Bottom = Clamp(std::int64_t{At.y} + std::max(Size.y, 0), FHeight);
  return Region;
}

void TGIFCompositor::Dispose(std::int32_t Index) {
  if (!(FFacts[Index] & ffDrawn)) return; // a frame that did not draw leaves nothing to dispose
  const TGIFFrame& Frame = FImage.GetFrame(Index);
  switch (Effective(Frame.GetDisposalMethod())) {
    case dmRestoreBackground: {
      const TRegion Region = FrameRegion(Frame);
      for (std::int32_t Y = Region.Top; Y < Region.Bottom; ++Y)
        std::fill_n(CanvasRow(Y) + Region.Left, Region.Right - Region.Left, 0u);
      break;
    }
    case dmRestorePrevious: {
      const TRegion& Region = FSavedRegion;
      const std::int32_t W = Region.Right - Region.Left;
      for (std::int32_t Y = Region.Top; Y < Region.Bottom; ++Y)
        std::copy_n(FSaved.data() + static_cast<std::size_t>(Y - Region.Top) * static_cast<std::size_t>(W), W,
                    CanvasRow(Y) + Region.Left);
      break;
    }
    default: break;
  }
}

void TGIFCompositor::Draw(std::int32_t Index) {
  const TGIFFrame& Frame = FImage.GetFrame(Index);
  FFrameIndex = Index;
  FFailed = false;
  FFailureMessage.clear();
  FFacts[Index] = 0;
  FShownCoded = false;
  const TRegion Region = FrameRegion(Frame);
  const bool SaveFirst = Effective(Frame.GetDisposalMethod()) == dmRestorePrevious;
  bool Opaque = false;
  try {
    if (HasData(Frame.GetItem())) {
      Opaque = DrawCoded(Index, Frame, Region, SaveFirst);
      FShownCoded = true;
    } else if (const TBitmap* Bitmap = Frame.GetCachedBitmap(); Bitmap && Bitmap->HasImage()) {
      Opaque = DrawBitmap(Frame, *Bitmap, Region, SaveFirst);
    } else {
      GifError(SNoGIFData);
    }
  } catch (const std::bad_alloc&) {
    FFailed = true;
    FFailureMessage = SOutOfMemory;
    if (FRaiseFailures) throw EOutOfMemory(SOutOfMemory);
    return;
  } catch (const std::exception& Failure) {
    FFailed = true;
    FFailureMessage = Failure.what();
    if (FRaiseFailures) throw;
    return;
  }
  const bool Covers = Region.Left == 0 && Region.Top == 0 && Region.Right == FWidth && Region.Bottom == FHeight;
  FFacts[Index] = static_cast<std::uint8_t>(ffDrawn | (Covers ? ffCoversScreen : 0) | (Covers && Opaque ? ffOpaque : 0));
}

void TGIFCompositor::SaveRegion(const TRegion& Region) {
  if (Region.Empty()) {
    FSavedRegion = {};
    FSaved.clear();
    return;
  }
  const std::int32_t W = Region.Right - Region.Left;
  const std::int32_t H = Region.Bottom - Region.Top;
  FSaved.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  FSavedRegion = Region;
  for (std::int32_t Y = Region.Top; Y < Region.Bottom; ++Y)
    std::copy_n(CanvasRow(Y) + Region.Left, W, FSaved.data() + static_cast<std::size_t>(Y - Region.Top) * static_cast<std::size_t>(W));
}

bool TGIFCompositor::DrawCoded(std::int32_t Index, const TGIFFrame& Frame, const TRegion& Region, bool SaveFirst) {
  const TGIFItem& Item = Frame.GetItem();
  const std::int32_t W = Item.imageSize.x;
  const std::int32_t H = Item.imageSize.y;
  const std::uint8_t Bits = DecodeBits(Item);

  // One index a byte, rows top first; the frame's own data stream is shared with other images,
  // so it is read through a view.
  if (W < 0 || H < 0) GifError(SReadError);
  const std::int64_t Size = std::int64_t{W} * H;
  if (Size > FImage.GetFramePixelLimit())
    throw EImageTooLarge(Format("A frame is %d x %d pixels, above the limit of %lld pixels for one frame", W, H,
                                static_cast<long long>(FImage.GetFramePixelLimit())));
  if (Size > RasterLimit()) GifError(RasterTooLarge(Size));
  if (FAhead) {
    FAhead->Taken.reset();
    DecodeAhead(Index); // the next frames decode while this one is drawn
  }
  bool Corrupted = false;
  if (!TakeAhead(Index, Frame, Bits, Corrupted)) {
    FIndices.resize(static_cast<std::size_t>(Size));
    TReadOnlyMemoryStream Data(Item.lzwData->Bytes());
    DecodeLzwIndices(Data, W, H, Frame.GetInterlaced(), Bits, FIndices.data(), W, Corrupted, TProgressProc());
  }
  FShownCorrupted = Corrupted;

  const TFrameColors FrameColor = FrameColors(Frame, Bits);
  const TColors& Colors = FrameColor.Colors;
  const bool AllOpaque = FrameColor.AllOpaque;

  if (SaveFirst) SaveRegion(Region);
  if (Region.Empty()) return true; // nothing of it on the screen, or nothing at all
  const TPoint At = Frame.GetTopLeft();
  const std::int32_t Span = Region.Right - Region.Left;
  // Words made ahead for the frame as it is now, which covers the screen.
  if (const std::shared_ptr<TIndicesTask> Task = FAhead ? std::move(FAhead->Taken) : nullptr;
      Task && Task->MakeWords && Task->Colors == FrameColor && At == TPoint{0, 0} && W == FWidth && H == FHeight) {
    if (Task->Opaque) {
      FCanvas.swap(Task->Words);
      FAhead->SpareWords = std::move(Task->Words);
      return true;
    }
    const std::uint32_t* Words = Task->Words.data();
    return FAhead->InBands(0, FHeight, FWidth, [&](std::int32_t From, std::int32_t To) {
      bool Opaque = true;
      for (std::int32_t Y = From; Y < To; ++Y)
        Opaque &= BlendRow(Words + static_cast<std::size_t>(Y) * static_cast<std::size_t>(W), CanvasRow(Y), W);
      return Opaque;
    });
  }
  const auto DrawRows = [&](std::int32_t From, std::int32_t To) {
    bool Opaque = true;
    for (std::int32_t Y = From; Y < To; ++Y) {
      const std::int64_t Row = std::int64_t{Y} - At.y;
      const std::uint8_t* Src = FIndices.data() + Row * W + (std::int64_t{Region.Left} - At.x);
      Opaque &= DrawRow(Colors, AllOpaque, Src, CanvasRow(Y) + Region.Left, Span);
    }
    return Opaque;
  };
  return FAhead ? FAhead->InBands(Region.Top, Region.Bottom, Span, DrawRows) : DrawRows(Region.Top, Region.Bottom);
}

bool TGIFCompositor::DrawBitmap(const TGIFFrame& Frame, const TBitmap& Bitmap, const TRegion& Region, bool SaveFirst) {
  const std::int32_t Bpp = Bitmap.BitsPerPixel();
  const TPoint At = Frame.GetTopLeft();
  const std::int32_t Count = Region.Right - Region.Left;
  const std::int32_t FromX = Region.Left - At.x; // the first column of the bitmap drawn
  TColors Colors;
  Colors.fill(OpaqueWord(0, 0, 0));
  bool AllOpaque = true;
  if (Bpp <= 8) {
    const std::vector<TRGBQuad>& Palette = Bitmap.Colors();
    const int Entries = static_cast<int>(std::min<std::size_t>(Palette.size(), 256));
    for (int I = 0; I < Entries; ++I) Colors[I] = OpaqueWord(Palette[I].rgbRed, Palette[I].rgbGreen, Palette[I].rgbBlue);
    const int Transparent = TransparentIndex(Frame, Entries, [&](int I) {
      return RGB(Palette[I].rgbRed, Palette[I].rgbGreen, Palette[I].rgbBlue);
    });
    if (Transparent >= 0) Colors[Transparent] = 0;
    AllOpaque = NoneTransparent(Colors, 1 << Bpp);
    FIndices.resize(static_cast<std::size_t>(std::max(Count, 0)));
  }
  const TColor Transparent = Frame.GetTransparentColor() == clNone ? clNone : ColorToRGB(Frame.GetTransparentColor());

  if (SaveFirst) SaveRegion(Region);
  if (Region.Empty()) return true;
  bool Opaque = true;
  for (std::int32_t Y = Region.Top; Y < Region.Bottom; ++Y) {
    const std::uint8_t* Src = Bitmap.ScanLine(Y - At.y);
    std::uint32_t* Dst = CanvasRow(Y) + Region.Left;
    if (Bpp <= 8) {
      std::uint8_t* Indices = FIndices.data();
      for (std::int32_t X = 0; X < Count; ++X) {
        const std::int32_t Column = FromX + X;
        switch (Bpp) {
          case 1: Indices[X] = (Src[Column / 8] >> (7 - Column % 8)) & 1; break;
          case 4: Indices[X] = Column % 2 == 0 ? Src[Column / 2] >> 4 : Src[Column / 2] & 15; break;
          default: Indices[X] = Src[Column]; break;
        }
      }
      Opaque &= DrawRow(Colors, AllOpaque, Indices, Dst, Count);
    } else {
      const std::int32_t Step = Bpp / 8; // blue, green, red, and a fourth byte at 32 bits
      for (std::int32_t X = 0; X < Count; ++X) {
        const std::uint8_t* P = Src + static_cast<std::size_t>(FromX + X) * Step;
        if (Transparent != clNone && RGB(P[2], P[1], P[0]) == Transparent) {
          Opaque = false;
        } else {
          Dst[X] = OpaqueWord(P[2], P[1], P[0]);
        }
      }
    }
  }
  return Opaque;
}

} // namespace GifCodec

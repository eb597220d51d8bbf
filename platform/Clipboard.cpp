#include "platform/Clipboard.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <new>
#include <vector>

#include "platform/Bitmap.h"

namespace Platform {

namespace {

// ---- global memory ----

struct TGlobalBlock {
  std::unique_ptr<std::uint8_t[]> Memory;
  std::size_t Size = 0;
  int LockCount = 0;
};

struct TGlobalHeap {
  std::map<HGLOBAL, TGlobalBlock> Blocks;
  HGLOBAL Next = 1; // handles are never reused, so a stale one cannot reach a new block
};

TGlobalHeap& Heap() {
  static TGlobalHeap H;
  return H;
}

TGlobalBlock* FindBlock(HGLOBAL Block) {
  auto& Blocks = Heap().Blocks;
  const auto It = Blocks.find(Block);
  return It == Blocks.end() ? nullptr : &It->second;
}

// ---- the in-memory clipboard ----

class TMemoryClipboardStore : public TClipboardStore {
public:
  ~TMemoryClipboardStore() override { Clear(); }
  void Open() override { ++FOpenCount; }
  void Close() override { FOpenCount = std::max(FOpenCount - 1, 0); }
  void Clear() override {
    for (const auto& [Format, Data] : FData) {
      GlobalFree(Data);
    }
    FData.clear();
  }
  bool HasFormat(std::uint16_t Format) override { return Find(Format) != FData.end(); }
  HGLOBAL GetClipboardData(std::uint16_t Format) override {
    const auto It = Find(Format);
    return It == FData.end() ? 0 : It->second;
  }
  void SetClipboardData(std::uint16_t Format, HGLOBAL Data) override {
    const auto It = Find(Format);
    if (It != FData.end()) {
      if (It->second != Data) {
        GlobalFree(It->second);
      }
      FData.erase(It);
    }
    if (Data != 0) {
      FData.emplace_back(Format, Data);
    }
  }

private:
  using TEntries = std::vector<std::pair<std::uint16_t, HGLOBAL>>; // in the order they were put
  TEntries::iterator Find(std::uint16_t Format) {
    return std::find_if(FData.begin(), FData.end(), [&](const auto& E) { return E.first == Format; });
  }
  TEntries FData;
  int FOpenCount = 0;
};

std::unique_ptr<TClipboardStore>& CurrentStore() {
  // The heap is made first so that it outlives the store, which frees its blocks into it.
  static std::unique_ptr<TClipboardStore> Store = (Heap(), NewMemoryClipboardStore());
  return Store;
}

// Opened for the length of one transfer, closed on every path.
class TOpenClipboard {
public:
  TOpenClipboard() : FStore(ClipboardStore()) { FStore.Open(); }
  ~TOpenClipboard() { FStore.Close(); }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
  TClipboardStore& Store() { return FStore; }

private:
  TClipboardStore& FStore;
};

// A palette travels under CF_PALETTE as its entries, four bytes each.
HGLOBAL PaletteToBlock(const HPALETTE& Palette) {
  if (!Palette || Palette->Entries.empty()) {
    return 0;
  }
  const std::size_t Size = Palette->Entries.size() * 4;
  const HGLOBAL Block = GlobalAlloc(Size);
  auto* Memory = static_cast<std::uint8_t*>(GlobalLock(Block));
  if (Memory == nullptr) {
    GlobalFree(Block);
    return 0;
  }
  for (const TRGBQuad& Q : Palette->Entries) {
    *Memory++ = Q.rgbBlue;
    *Memory++ = Q.rgbGreen;
    *Memory++ = Q.rgbRed;
    *Memory++ = 0;
  }
  GlobalUnlock(Block);
  return Block;
}

HPALETTE BlockToPalette(HGLOBAL Block) {
  const auto* Memory = static_cast<const std::uint8_t*>(GlobalLock(Block));
  if (Memory == nullptr) {
    return nullptr;
  }
  auto Palette = std::make_shared<TLogPalette>();
  for (std::size_t I = 0; I + 4 <= GlobalSize(Block) && I < 256 * 4; I += 4) {
    Palette->Entries.push_back({Memory[I], Memory[I + 1], Memory[I + 2], 0});
  }
  GlobalUnlock(Block);
  return Palette;
}

} // namespace

HGLOBAL GlobalAlloc(std::size_t Size) {
  if (Size > static_cast<std::size_t>(MaxImageBytes)) {
    return 0;
  }
  try {
    TGlobalBlock Block;
    Block.Memory.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(Size, 1)]());
    if (!Block.Memory) {
      return 0;
    }
    Block.Size = Size;
    TGlobalHeap& H = Heap();
    const HGLOBAL Handle = H.Next;
    H.Blocks.emplace(Handle, std::move(Block));
    ++H.Next;
    return Handle;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void* GlobalLock(HGLOBAL Block) {
  TGlobalBlock* B = FindBlock(Block);
  if (B == nullptr) {
    return nullptr;
  }
  ++B->LockCount;
  return B->Memory.get();
}

// As the system's: true while the block is still locked afterwards.
bool GlobalUnlock(HGLOBAL Block) {
  TGlobalBlock* B = FindBlock(Block);
  if (B == nullptr || B->LockCount == 0) {
    return false;
  }
  return --B->LockCount > 0;
}

std::size_t GlobalSize(HGLOBAL Block) {
  const TGlobalBlock* B = FindBlock(Block);
  return B == nullptr ? 0 : B->Size;
}

HGLOBAL GlobalFree(HGLOBAL Block) { return Heap().Blocks.erase(Block) != 0 ? 0 : Block; }

std::uint16_t RegisterClipboardFormat(const std::string& Name) {
  static std::map<std::string, std::uint16_t> Formats;
  if (Name.empty()) {
    return 0;
  }
  std::string Key = Name; // names compare without regard to case
  std::transform(Key.begin(), Key.end(), Key.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  const auto It = Formats.find(Key);
  if (It != Formats.end()) {
    return It->second;
  }
  const std::size_t Number = 0xC000 + Formats.size();
  if (Number > 0xFFFF) {
    return 0;
  }
  Formats.emplace(Key, static_cast<std::uint16_t>(Number));
  return static_cast<std::uint16_t>(Number);
}

std::unique_ptr<TClipboardStore> NewMemoryClipboardStore() { return std::make_unique<TMemoryClipboardStore>(); }

TClipboardStore& ClipboardStore() { return *CurrentStore(); }

void SetClipboardStore(std::unique_ptr<TClipboardStore> Store) {
  CurrentStore() = Store ? std::move(Store) : NewMemoryClipboardStore();
}

// ---- TClipboard ----

void TClipboard::Assign(TGraphic& Graphic) {
  TOpenClipboard Open;
  Open.Store().Clear();
  std::uint16_t DataFormat = 0;
  HGLOBAL Data = 0;
  HPALETTE Palette;
  Graphic.SaveToClipboardFormat(DataFormat, Data, Palette);
  if (Data != 0) {
    Open.Store().SetClipboardData(DataFormat, Data);
    if (const HGLOBAL PaletteBlock = PaletteToBlock(Palette)) {
      Open.Store().SetClipboardData(CF_PALETTE, PaletteBlock);
    }
  }
}

void TClipboard::AssignTo(TPicture& Picture) {
  TOpenClipboard Open;
  TClipboardStore& Store = Open.Store();
  // Richer formats are registered after the bitmap, so the latest registered one present wins.
  for (const std::uint16_t DataFormat : TPicture::ClipboardFormatList()) {
    if (Store.HasFormat(DataFormat)) {
      const HGLOBAL Palette = Store.GetClipboardData(CF_PALETTE);
      Picture.LoadFromClipboardFormat(DataFormat, Store.GetClipboardData(DataFormat),
                                      Palette != 0 ? BlockToPalette(Palette) : nullptr);
      return;
    }
  }
  throw EConvertError(Format(SAssignError, "TClipboard", "TPicture"));
}

bool TClipboard::HasFormat(std::uint16_t Format) { return ClipboardStore().HasFormat(Format); }

TClipboard& Clipboard() {
  static TClipboard Instance;
  return Instance;
}

} // namespace Platform

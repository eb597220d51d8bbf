#include "platform/internal/Clipboard.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/Picture.h"

namespace Platform {

namespace {

// ---- global memory ----

struct TGlobalBlock {
  std::unique_ptr<std::uint8_t[]> Memory;
  std::size_t Size = 0;
  int LockCount = 0;
  // Freed while locked: the handle names no block any more, but the memory stays until the
  // last unlock, so that a thread still reading it never reads freed memory.
  bool Freed = false;
};

// One heap for the process, used from any thread: every access holds its lock.
struct TGlobalHeap {
  std::mutex Lock;
  std::map<HGLOBAL, TGlobalBlock> Blocks;
  HGLOBAL Next = 1; // handles are never reused, so a stale one cannot reach a new block
};

TGlobalHeap& Heap() {
  static TGlobalHeap H;
  return H;
}

// A live block; the caller holds the heap's lock.
TGlobalBlock* FindBlock(TGlobalHeap& H, HGLOBAL Block) {
  const auto It = H.Blocks.find(Block);
  return It == H.Blocks.end() || It->second.Freed ? nullptr : &It->second;
}

// Held from Open to Close by one thread, and around each single call into the store by any.
std::recursive_mutex& ClipboardLock() {
  static std::recursive_mutex Lock;
  return Lock;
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
  TOpenClipboard() { Clipboard().Open(); }
  ~TOpenClipboard() { Clipboard().Close(); }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
  TClipboardStore& Store() { return ClipboardStore(); }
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
    const std::lock_guard Guard(H.Lock);
    const HGLOBAL Handle = H.Next;
    H.Blocks.emplace(Handle, std::move(Block));
    ++H.Next;
    return Handle;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void* GlobalLock(HGLOBAL Block) {
  TGlobalHeap& H = Heap();
  const std::lock_guard Guard(H.Lock);
  TGlobalBlock* B = FindBlock(H, Block);
  if (B == nullptr) {
    return nullptr;
  }
  ++B->LockCount;
  return B->Memory.get();
}

// As the system's: true while the block is still locked afterwards. A block freed while locked
// is still unlocked through its handle, and goes at the last unlock.
bool GlobalUnlock(HGLOBAL Block) {
  TGlobalHeap& H = Heap();
  std::unique_ptr<std::uint8_t[]> Released; // freed after the lock is let go
  const std::lock_guard Guard(H.Lock);
  const auto It = H.Blocks.find(Block);
  if (It == H.Blocks.end() || It->second.LockCount == 0) {
    return false;
  }
  if (--It->second.LockCount > 0) {
    return true;
  }
  if (It->second.Freed) {
    Released = std::move(It->second.Memory);
    H.Blocks.erase(It);
  }
  return false;
}

std::size_t GlobalSize(HGLOBAL Block) {
  TGlobalHeap& H = Heap();
  const std::lock_guard Guard(H.Lock);
  const TGlobalBlock* B = FindBlock(H, Block);
  return B == nullptr ? 0 : B->Size;
}

HGLOBAL GlobalFree(HGLOBAL Block) {
  TGlobalHeap& H = Heap();
  std::unique_ptr<std::uint8_t[]> Released;
  const std::lock_guard Guard(H.Lock);
  TGlobalBlock* B = FindBlock(H, Block);
  if (B == nullptr) {
    return Block;
  }
  if (B->LockCount > 0) {
    B->Freed = true;
  } else {
    Released = std::move(B->Memory);
    H.Blocks.erase(Block);
  }
  return 0;
}

std::uint16_t RegisterClipboardFormat(const std::string& Name) {
  static std::mutex Lock;
  static std::map<std::string, std::uint16_t> Formats;
  if (Name.empty()) {
    return 0;
  }
  std::string Key = Name; // names compare without regard to case
  std::transform(Key.begin(), Key.end(), Key.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  const std::lock_guard Guard(Lock);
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

TClipboardStore& ClipboardStore() {
  const std::lock_guard Guard(ClipboardLock());
  return *CurrentStore();
}

void SetClipboardStore(std::unique_ptr<TClipboardStore> Store) {
  std::unique_ptr<TClipboardStore> Old;
  const std::lock_guard Guard(ClipboardLock());
  Old = std::exchange(CurrentStore(), Store ? std::move(Store) : NewMemoryClipboardStore());
}

bool IsClipboardFormatAvailable(std::uint16_t Format) {
  const std::lock_guard Guard(ClipboardLock());
  return ClipboardStore().HasFormat(Format);
}

HGLOBAL GetClipboardData(std::uint16_t Format) {
  const std::lock_guard Guard(ClipboardLock());
  return ClipboardStore().GetClipboardData(Format);
}

void SetClipboardData(std::uint16_t Format, HGLOBAL Data) {
  const std::lock_guard Guard(ClipboardLock());
  ClipboardStore().SetClipboardData(Format, Data);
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

bool TClipboard::HasFormat(std::uint16_t Format) { return IsClipboardFormatAvailable(Format); }

void TClipboard::Open() {
  ClipboardLock().lock();
  try {
    ClipboardStore().Open();
  } catch (...) {
    ClipboardLock().unlock();
    throw;
  }
}

void TClipboard::Close() {
  // Unlocked on every path: a store that fails to close must not keep other threads out.
  struct TUnlock {
    ~TUnlock() { ClipboardLock().unlock(); }
  } Unlock;
  ClipboardStore().Close();
}

TClipboard& Clipboard() {
  static TClipboard Instance;
  return Instance;
}

} // namespace Platform

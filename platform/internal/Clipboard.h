#pragma once
// The clipboard: formats registered by name, movable global memory blocks, data by format.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Graphics.h"

namespace Platform {

class TPicture;

inline constexpr std::uint16_t CF_BITMAP = 2;
inline constexpr std::uint16_t CF_DIB = 8;
inline constexpr std::uint16_t CF_PALETTE = 9;

// Movable global memory, zero-filled, one heap for the process, safe from any thread.
// GlobalAlloc returns 0 when the block cannot be had or is larger than 2^31 - 1 bytes (never
// throws). GlobalUnlock, as the system's, answers whether the block is still locked; GlobalFree
// returns the handle when it names no block. A block freed while it is locked keeps its memory
// until its last GlobalUnlock, though its handle names no block for anything else.
HGLOBAL GlobalAlloc(std::size_t Size);
void* GlobalLock(HGLOBAL Block);   // nullptr for a bad handle
bool GlobalUnlock(HGLOBAL Block);
std::size_t GlobalSize(HGLOBAL Block); // 0 for a bad handle
HGLOBAL GlobalFree(HGLOBAL Block);     // 0 on success

// Same name, same number; numbers start at 0xC000. Safe from any thread.
std::uint16_t RegisterClipboardFormat(const std::string& Name);

// Where clipboard data live: in memory by default; the viewer installs a system-backed one.
// A store is called under the clipboard's lock (see TClipboard), one thread at a time.
class TClipboardStore {
public:
  virtual ~TClipboardStore() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Clear() = 0; // frees every block it holds
  virtual bool HasFormat(std::uint16_t Format) = 0;
  virtual HGLOBAL GetClipboardData(std::uint16_t Format) = 0; // 0 when absent; still owned by the store
  virtual void SetClipboardData(std::uint16_t Format, HGLOBAL Data) = 0; // takes over the block
};
std::unique_ptr<TClipboardStore> NewMemoryClipboardStore();
// The current store. Use it between Clipboard().Open() and Close() when other threads may
// use the clipboard meanwhile.
TClipboardStore& ClipboardStore();
void SetClipboardStore(std::unique_ptr<TClipboardStore> Store); // nullptr: a fresh memory store

// Free functions over the current store, as the codec calls them; each is one locked call.
bool IsClipboardFormatAvailable(std::uint16_t Format);
HGLOBAL GetClipboardData(std::uint16_t Format);
void SetClipboardData(std::uint16_t Format, HGLOBAL Data);

// The clipboard object: copies graphics in and out through their clipboard pair. There is one
// clipboard for the process, as on a desktop: its calls are safe from any thread, and Open
// keeps it for the calling thread until the matching Close, so that a copy and the paste after
// it see the same data. Open and Close nest; other threads wait meanwhile.
class TClipboard {
public:
  void Open();
  void Close();
  // Opens, clears, SaveToClipboardFormat, puts the data (and the palette, as CF_PALETTE
  // entries), closes.
  void Assign(TGraphic& Graphic);
  // LoadFromClipboardFormat with the most recently registered format present (richer formats
  // are registered after CF_BITMAP); none: EConvertError "Cannot assign a TClipboard to a TPicture".
  void AssignTo(TPicture& Picture);
  bool HasFormat(std::uint16_t Format);
};
TClipboard& Clipboard();

} // namespace Platform

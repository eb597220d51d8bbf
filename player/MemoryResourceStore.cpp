/*
 * Keeps resources in a map keyed by type and number, and serves headers, streams and bitmaps
 * straight from the stored vectors. Find's null result becomes an empty optional for a header and
 * EResNotFound for the other two. Lookups are const, so the counts they update are mutable.
 */
#include "player/MemoryResourceStore.h"

namespace Player {

class TMemoryResourceStore::TCountedStream : public Platform::TReadOnlyMemoryStream {
public:
  // Open is the store's own counter, held by reference, so the destructor still writes into the
  // store.
  TCountedStream(std::span<const std::uint8_t> Bytes, std::int32_t& Open)
      : TReadOnlyMemoryStream(Bytes), FOpen(Open) {
    ++FOpen;
  }
  ~TCountedStream() override { --FOpen; }

private:
  std::int32_t& FOpen;
};

void TMemoryResourceStore::Add(TResourceType Type, std::int32_t Number, std::vector<std::uint8_t> Bytes) {
  // Map nodes do not move, so adding one entry leaves spans into the others valid.
  FResources[{Type, Number}] = std::move(Bytes);
}

void TMemoryResourceStore::Remove(TResourceType Type, std::int32_t Number) { FResources.erase({Type, Number}); }

const std::vector<std::uint8_t>* TMemoryResourceStore::Find(TResourceType Type, std::int32_t Number) const {
  const auto It = FResources.find({Type, Number});
  return It == FResources.end() ? nullptr : &It->second;
}

std::optional<std::span<const std::uint8_t>> TMemoryResourceStore::FindHeader(std::int32_t Number) const {
  // Logged before the search, so misses are recorded too.
  FHeaderLookups.push_back(Number);
  if (const auto* Bytes = Find(rtDemoHeader, Number)) {
    return std::span<const std::uint8_t>(*Bytes);
  }
  return std::nullopt;
}

std::unique_ptr<Platform::TStream> TMemoryResourceStore::OpenRawData(std::int32_t Number) const {
  const auto* Bytes = Find(rtRCData, Number);
  if (!Bytes) {
    ResourceNotFound(Number);
  }
  ++FStreamsOpened;
  return std::make_unique<TCountedStream>(*Bytes, FStreamsOpen);
}

void TMemoryResourceStore::LoadBitmap(Platform::TBitmap& Bitmap, std::int32_t Number) const {
  const auto* Bytes = Find(rtBitmap, Number);
  if (!Bytes) {
    ResourceNotFound(Number);
  }
  Bitmap.LoadFromDib(*Bytes);
}

} // namespace Player

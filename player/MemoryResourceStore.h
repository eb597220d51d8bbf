#pragma once
// A resource store filled at run time, for tests and tools: it owns its bytes and keeps count
// of what its callers did with it.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "player/ResourceStore.h"

namespace Player {

class TMemoryResourceStore : public TResourceStore {
public:
  TMemoryResourceStore() = default;
  // Streams opened here must not outlive the store.
  ~TMemoryResourceStore() override = default;

  // Adds or replaces a resource. Header bytes found before stay valid until their entry is
  // replaced or removed.
  void Add(TResourceType Type, std::int32_t Number, std::vector<std::uint8_t> Bytes);
  void Remove(TResourceType Type, std::int32_t Number);

  std::optional<std::span<const std::uint8_t>> FindHeader(std::int32_t Number) const override;
  std::unique_ptr<Platform::TStream> OpenRawData(std::int32_t Number) const override;
  void LoadBitmap(Platform::TBitmap& Bitmap, std::int32_t Number) const override;

  // Every header number asked for, in order.
  const std::vector<std::int32_t>& HeaderLookups() const { return FHeaderLookups; }
  std::int32_t StreamsOpened() const { return FStreamsOpened; }
  // Streams handed out and not yet destroyed.
  std::int32_t StreamsOpen() const { return FStreamsOpen; }

private:
  class TCountedStream;
  const std::vector<std::uint8_t>* Find(TResourceType Type, std::int32_t Number) const;

  std::map<std::pair<TResourceType, std::int32_t>, std::vector<std::uint8_t>> FResources;
  mutable std::vector<std::int32_t> FHeaderLookups;
  mutable std::int32_t FStreamsOpened = 0;
  mutable std::int32_t FStreamsOpen = 0;
};

} // namespace Player

#pragma once
// The resources that travel with the program: presentation headers and slide pictures, each
// found by its type and number.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "player/ResourceTable.h"

namespace Player {

class TResourceStore {
public:
  virtual ~TResourceStore() = default;
  TResourceStore() = default;
  TResourceStore(const TResourceStore&) = delete;
  TResourceStore& operator=(const TResourceStore&) = delete;

  // The bytes of a DEMOHDR resource, or nothing. Never throws.
  virtual std::optional<std::span<const std::uint8_t>> FindHeader(std::int32_t Number) const = 0;
  // A read-only stream over a raw-data resource, at position 0. EResNotFound when missing.
  virtual std::unique_ptr<Platform::TStream> OpenRawData(std::int32_t Number) const = 0;
  // Loads Bitmap from a bitmap resource. EResNotFound when missing; a damaged bitmap fails as
  // TBitmap::LoadFromDib does and leaves Bitmap as it was.
  virtual void LoadBitmap(Platform::TBitmap& Bitmap, std::int32_t Number) const = 0;
};

// "Resource 35 not found".
[[noreturn]] void ResourceNotFound(std::int32_t Number);

// A store over a table whose bytes live as long as the program: header bytes found here stay
// valid for the whole run.
class TEmbeddedResourceStore : public TResourceStore {
public:
  explicit TEmbeddedResourceStore(std::span<const TResourceEntry> Table);

  std::optional<std::span<const std::uint8_t>> FindHeader(std::int32_t Number) const override;
  std::unique_ptr<Platform::TStream> OpenRawData(std::int32_t Number) const override;
  void LoadBitmap(Platform::TBitmap& Bitmap, std::int32_t Number) const override;

private:
  std::optional<std::span<const std::uint8_t>> Find(TResourceType Type, std::int32_t Number) const;

  std::vector<TResourceEntry> FEntries; // sorted by type, then number
};

} // namespace Player

/*
 * Serves resources from a table whose entries are copied and sorted once, after which each lookup
 * is a binary search. The resource bytes are not copied with them: headers and streams refer to
 * them where the table points. Sorting and searching must use the same order, so both go through
 * EntryBefore.
 */
#include "player/ResourceStore.h"

#include <algorithm>
#include <string>

namespace Player {

namespace {

// Type decides first and Number only breaks ties, so header 9 sorts before raw data 1.
bool EntryBefore(const TResourceEntry& A, const TResourceEntry& B) {
  return A.Type != B.Type ? A.Type < B.Type : A.Number < B.Number;
}

} // namespace

void ResourceNotFound(std::int32_t Number) {
  throw Platform::EResNotFound(Platform::Format(Platform::SResNotFound, std::to_string(Number).c_str()));
}

TEmbeddedResourceStore::TEmbeddedResourceStore(std::span<const TResourceEntry> Table)
    : FEntries(Table.begin(), Table.end()) {
  // A stable sort keeps duplicates in table order, and lower_bound then finds the first of them.
  std::stable_sort(FEntries.begin(), FEntries.end(), EntryBefore);
}

std::optional<std::span<const std::uint8_t>> TEmbeddedResourceStore::Find(TResourceType Type,
                                                                          std::int32_t Number) const {
  const TResourceEntry Key{Type, Number, nullptr, 0};
  const auto It = std::lower_bound(FEntries.begin(), FEntries.end(), Key, EntryBefore);
  // lower_bound stops at the first entry not below the key: with numbers 1 and 3 stored, a search
  // for 2 lands on 3, hence the comparison.
  if (It == FEntries.end() || It->Type != Type || It->Number != Number) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(It->Data, It->Size);
}

std::optional<std::span<const std::uint8_t>> TEmbeddedResourceStore::FindHeader(std::int32_t Number) const {
  return Find(rtDemoHeader, Number);
}

std::unique_ptr<Platform::TStream> TEmbeddedResourceStore::OpenRawData(std::int32_t Number) const {
  const auto Bytes = Find(rtRCData, Number);
  if (!Bytes) {
    // This call throws and never returns, so Bytes holds a value below.
    ResourceNotFound(Number);
  }
  // The stream reads the table in place: the pictures are not copied out of the program image.
  return std::make_unique<Platform::TReadOnlyMemoryStream>(*Bytes);
}

void TEmbeddedResourceStore::LoadBitmap(Platform::TBitmap& Bitmap, std::int32_t Number) const {
  const auto Bytes = Find(rtBitmap, Number);
  if (!Bytes) {
    ResourceNotFound(Number);
  }
  Bitmap.LoadFromDib(*Bytes);
}

} // namespace Player

/*
 * Decodes presentation headers laid out as a title, a NUL, one count byte and four-byte entries.
 * ParsePresentationHeader copies nothing and returns views into the resource bytes. The other two
 * functions take those bytes from the store and copy titles or entries out, so their results do
 * not depend on the bytes afterwards.
 */
#include "player/PresentationHeader.h"

#include <algorithm>
#include <cassert>

namespace Player {

SlideEntry PresentationHeader::Entry(std::size_t Index) const {
  assert(Index < SlideCount);
  const std::uint8_t* E = Entries.subspan(Index * SlideEntrySize, SlideEntrySize).data();
  SlideEntry Result;
  Result.Kind = E[0];
  Result.Seconds = E[1];
  // The bytes are joined unsigned first, then reinterpreted: FE FF gives 0xFFFE, which becomes -2.
  Result.ResourceNumber = static_cast<std::int16_t>(static_cast<std::uint16_t>(E[2] | (E[3] << 8)));
  return Result;
}

std::optional<PresentationHeader> ParsePresentationHeader(std::span<const std::uint8_t> Resource) {
  const auto Nul = std::find(Resource.begin(), Resource.end(), std::uint8_t{0});
  // The second test guarantees the count byte, which also keeps TitleLength + 2 within Resource
  // for the subspan below.
  if (Nul == Resource.end() || Nul + 1 == Resource.end()) {
    return std::nullopt;
  }
  const auto TitleLength = static_cast<std::size_t>(Nul - Resource.begin());
  PresentationHeader Header;
  Header.Title = std::string_view(reinterpret_cast<const char*>(Resource.data()), TitleLength);
  const std::span<const std::uint8_t> Rest = Resource.subspan(TitleLength + 2);
  // With a stored count of 5 and 10 bytes left, 10 / 4 gives 2 whole entries, so SlideCount is 2.
  // The minimum never exceeds the stored byte, so the cast loses nothing.
  Header.SlideCount = static_cast<std::uint8_t>(std::min<std::size_t>(Resource[TitleLength + 1], Rest.size() / SlideEntrySize));
  Header.Entries = Rest.first(Header.SlideCount * SlideEntrySize);
  return Header;
}

std::vector<std::string> EnumerateCatalogue(const TResourceStore& Store) {
  std::vector<std::string> Titles;
  for (std::int32_t Number = 1; Number <= MaxHeaderNumber; ++Number) {
    const auto Bytes = Store.FindHeader(Number);
    if (!Bytes) {
      break;
    }
    const auto Header = ParsePresentationHeader(*Bytes);
    if (!Header) { // a damaged header ends the catalogue as a missing one does
      break;
    }
    Titles.emplace_back(Header->Title);
  }
  return Titles;
}

std::optional<std::int32_t> ReadPresentationHeader(const TResourceStore& Store, std::int32_t Number,
                                                   TSlideTable& Slides) {
  if (Number < 1 || Number > MaxHeaderNumber) {
    return std::nullopt;
  }
  const auto Bytes = Store.FindHeader(Number);
  if (!Bytes) {
    return std::nullopt;
  }
  const auto Header = ParsePresentationHeader(*Bytes);
  if (!Header) {
    return std::nullopt;
  }
  // Writing starts only after every check has passed, so a failed read leaves the caller's table
  // intact.
  for (std::size_t I = 0; I < Header->SlideCount; ++I) {
    Slides[I] = Header->Entry(I);
  }
  return Header->SlideCount;
}

} // namespace Player

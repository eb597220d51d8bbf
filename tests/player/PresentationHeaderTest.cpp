// Reading presentation headers and the catalogue over stores filled in the test.

#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/PlayerTestSupport.h"

using namespace Player;
using test::HeaderBytes;
using testing::ElementsAre;

namespace {

// Text containing NULs must come in as a string_view with an explicit length, since a plain
// literal would end at its first NUL.
std::vector<std::uint8_t> Bytes(std::string_view Text) { return {Text.begin(), Text.end()}; }

// A header is the title, a NUL, a count byte, then four bytes per entry: kind, seconds, and a
// signed 16-bit number with the low byte first, so 0x00 0x80 reads as -32768. The first row is 4 +
// 1 + 1 + 2 * 4 = 14 bytes, with octal 24 and 55 for 20 and 45 seconds. A count larger than the
// data is cut to whole entries: nine bytes after a count of 3 give two.
TEST(PresentationHeader, FieldsAndShortResources) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> resource;
    bool found;
    std::string_view title;
    std::vector<SlideEntry> entries;
  } Cases[] = {
      {"two entries", Bytes(std::string_view("Info\0\2\2\24\1\0\2\55\2\0", 14)), true, "Info", {{2, 20, 1}, {2, 45, 2}}},
      {"empty title: the count is the second byte", {0, 1, 2, 20, 1, 0}, true, "", {{2, 20, 1}}},
      {"no entries", Bytes(std::string_view("Empty\0\0", 7)), true, "Empty", {}},
      {"bytes after the entries are not read", {'A', 0, 1, 1, 2, 3, 0, 9, 9}, true, "A", {{1, 2, 3}}},
      {"resource number 34", {'A', 0, 1, 2, 5, 0x22, 0x00}, true, "A", {{2, 5, 34}}},
      {"resource number -32768", {'A', 0, 1, 2, 5, 0x00, 0x80}, true, "A", {{2, 5, -32768}}},
      {"resource number -1", {'A', 0, 1, 2, 5, 0xFF, 0xFF}, true, "A", {{2, 5, -1}}},
      {"kind and seconds are not validated", {'A', 0, 1, 0xFF, 0xFF, 0xFF, 0x7F}, true, "A", {{255, 255, 32767}}},
      {"count cut to the whole entries present", {'A', 0, 3, 2, 1, 1, 0, 2, 2, 2, 0, 2}, true, "A", {{2, 1, 1}, {2, 2, 2}}},
      {"count cut to zero", {'A', 0, 1, 2, 1, 1}, true, "A", {}},
      {"count byte alone", {'A', 0, 200}, true, "A", {}},
      {"empty resource", {}, false, "", {}},
      {"no NUL", Bytes("Info"), false, "", {}},
      {"NUL but no count", {'A', 0}, false, "", {}},
      {"NUL alone", {0}, false, "", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    const auto Header = ParsePresentationHeader(C.resource);
    // Stops the test on a mismatch, because the lines below dereference the result.
    ASSERT_EQ(Header.has_value(), C.found);
    if (!C.found) continue;
    EXPECT_EQ(Header->Title, C.title);
    ASSERT_EQ(Header->SlideCount, C.entries.size());
    // Entries is the raw byte range, so its size is counted in bytes, not slides.
    EXPECT_EQ(Header->Entries.size(), C.entries.size() * SlideEntrySize);
    for (std::size_t I = 0; I < C.entries.size(); ++I) EXPECT_EQ(Header->Entry(I), C.entries[I]) << I;
    // The views point into the resource itself.
    if (!C.entries.empty()) {
      // The 2 covers the NUL and the count byte: for "Info" the entries begin at offset 6. The
      // resource must therefore outlive the parsed header.
      EXPECT_EQ(Header->Entries.data(), C.resource.data() + C.title.size() + 2);
    }
  }
}

// The search goes up from 1 and ends at the first header that is not found. That failed lookup is
// recorded too, so headers 1 and 2 give lookups 1, 2, 3, and header 4 behind a gap is never asked
// for.
TEST(PresentationHeader, CataloguePositionIsHeaderNumberMinusOne) {
  const struct {
    const char* name;
    std::vector<std::int32_t> present;
    std::vector<std::string> titles;
    std::vector<std::int32_t> lookups;
  } Cases[] = {
      {"1 and 2", {1, 2}, {"Title 1", "Title 2"}, {1, 2, 3}},
      {"a gap hides the headers after it", {1, 2, 4}, {"Title 1", "Title 2"}, {1, 2, 3}},
      {"no header 1", {2, 3}, {}, {1}},
      {"none", {}, {}, {1}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    TMemoryResourceStore Store;
    for (const std::int32_t N : C.present) Store.Add(rtDemoHeader, N, HeaderBytes("Title " + std::to_string(N), {}));
    EXPECT_EQ(EnumerateCatalogue(Store), C.titles);
    EXPECT_EQ(Store.HeaderLookups(), C.lookups);
  }
}

TEST(PresentationHeader, CatalogueStopsAt127) {
  TMemoryResourceStore Store;
  // Header 128 does exist here, so the end at 127 comes from the limit and not from a missing
  // header.
  for (std::int32_t N = 1; N <= 128; ++N) Store.Add(rtDemoHeader, N, HeaderBytes(std::to_string(N), {}));
  const std::vector<std::string> Titles = EnumerateCatalogue(Store);
  ASSERT_EQ(Titles.size(), 127u);
  EXPECT_EQ(Titles.back(), "127");
  std::vector<std::int32_t> Expected(127);
  std::iota(Expected.begin(), Expected.end(), 1);
  // The limit is applied before the lookup, so 128 does not appear in the list.
  EXPECT_EQ(Store.HeaderLookups(), Expected);
}

TEST(PresentationHeader, CatalogueListsEmptyTitlesAndEndsAtADamagedHeader) {
  TMemoryResourceStore Store;
  Store.Add(rtDemoHeader, 1, HeaderBytes("", {}));
  Store.Add(rtDemoHeader, 2, HeaderBytes("Second", {}));
  // Without a NUL the header does not parse, which ends the list just as a missing one does. An
  // empty title, by contrast, keeps its place, so a list position still equals the header number
  // minus one.
  Store.Add(rtDemoHeader, 3, Bytes("no NUL"));
  Store.Add(rtDemoHeader, 4, HeaderBytes("Fourth", {}));
  EXPECT_THAT(EnumerateCatalogue(Store), ElementsAre("", "Second"));
}

TEST(PresentationHeader, ReadingCopiesTheEntriesAndLeavesTheRest) {
  TSlideTable Slides{};
  // A recognisable filler, so that any entry written by mistake stands out.
  Slides.fill({9, 9, 9});
  TMemoryResourceStore Store;
  std::vector<SlideEntry> Many;
  // The number runs from -12000 to 13400, which fits in 16 bits and covers both signs; no two
  // entries are equal.
  for (int I = 0; I < 255; ++I) Many.push_back({static_cast<std::uint8_t>(I), static_cast<std::uint8_t>(255 - I), static_cast<std::int16_t>(I * 100 - 12000)});
  Store.Add(rtDemoHeader, 1, HeaderBytes("Many", Many));
  Store.Add(rtDemoHeader, 2, HeaderBytes("Two", {test::Gif(5, 1), test::Gif(6, 2)}));
  Store.Add(rtDemoHeader, 3, HeaderBytes("None", {}));

  EXPECT_EQ(ReadPresentationHeader(Store, 1, Slides), 255);
  for (std::size_t I = 0; I < 255; ++I) ASSERT_EQ(Slides[I], Many[I]) << I;
  // The count is a single byte, so 255 is the most a header can hold and the last table entry
  // stays free.
  EXPECT_EQ(Slides[255], (SlideEntry{9, 9, 9})) << "the 256th entry is never written";

  EXPECT_EQ(ReadPresentationHeader(Store, 2, Slides), 2);
  EXPECT_EQ(Slides[0], test::Gif(5, 1));
  EXPECT_EQ(Slides[1], test::Gif(6, 2));
  // Entries past the new count still hold the previous presentation, so users of the table must go
  // by the returned count.
  EXPECT_EQ(Slides[2], Many[2]);

  EXPECT_EQ(ReadPresentationHeader(Store, 3, Slides), 0);
  EXPECT_EQ(Slides[0], test::Gif(5, 1)) << "a count of 0 changes no entry";
}

TEST(PresentationHeader, ReadingAMissingOrDamagedHeaderChangesNothing) {
  TMemoryResourceStore Store;
  Store.Add(rtDemoHeader, 1, {'A', 0});
  // Present in the store on purpose: refusing it shows that the range is checked, not just that
  // nothing was found.
  Store.Add(rtDemoHeader, 128, HeaderBytes("Beyond", {test::Gif(1, 1)}));
  TSlideTable Slides{};
  Slides[0] = {7, 7, 7};
  // In order: damaged, missing, and three numbers out of range.
  for (const std::int32_t N : {1, 2, 0, -1, 128}) {
    SCOPED_TRACE(N);
    // nullopt marks a header that could not be read, as distinct from 0 for a valid header without
    // slides.
    EXPECT_EQ(ReadPresentationHeader(Store, N, Slides), std::nullopt);
    EXPECT_EQ(Slides[0], (SlideEntry{7, 7, 7}));
  }
  EXPECT_THAT(Store.HeaderLookups(), ElementsAre(1, 2)) << "numbers outside 1 to 127 are never looked up";
}

} // namespace

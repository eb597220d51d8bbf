// The three lookups of both stores: headers found or not, raw-data streams and bitmaps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "player/PlayerTestSupport.h"

using namespace Player;
using testing::ThrowsMessage;

namespace {

// The same four resources are put into a store over a static table and into one filled in memory,
// and both must give the same answers through the common TResourceStore interface. The test
// parameter picks the store. A missing header comes back as an empty optional, while a missing
// stream or bitmap throws EResNotFound. The last two tests use the memory store alone, for damaged
// bitmaps and for its stream counters.
const std::uint8_t HeaderData[] = {'T', 0, 1, 2, 3, 7, 0};
const std::uint8_t RawData[] = {1, 2, 3, 4, 5};
// An array cannot have zero elements, so the empty resource points at one byte and its entry gives
// the size 0.
const std::uint8_t EmptyData[] = {0};
// Must stay above Table, which takes its data pointer and size: globals in one file are
// initialised in the order they are written.
const std::vector<std::uint8_t> Dib = test::SolidDib(3, 2, 10, 20, 30);

// Out of order on purpose: the store may not rely on the compiler's sorting.
const TResourceEntry Table[] = {
    {rtRCData, 9, RawData, sizeof RawData},
    {rtBitmap, 4, Dib.data(), Dib.size()},
    {rtDemoHeader, 1, HeaderData, sizeof HeaderData},
    {rtRCData, 3, EmptyData, 0},
};

void ExpectStreamHolds(Platform::TStream& Stream, std::span<const std::uint8_t> Bytes) {
  EXPECT_EQ(Stream.GetPosition(), 0);
  EXPECT_EQ(Stream.GetSize(), static_cast<std::int64_t>(Bytes.size()));
  std::vector<std::uint8_t> Read(Bytes.size());
  // For the empty resource this reads zero bytes, which must not throw.
  Stream.ReadBuffer(Read.data(), static_cast<std::int64_t>(Read.size()));
  EXPECT_TRUE(std::equal(Read.begin(), Read.end(), Bytes.begin(), Bytes.end()));
  const std::uint8_t B = 1;
  EXPECT_THROW(Stream.Write(&B, 1), Platform::EWriteError) << "resources are read-only";
}

// Both stores hold the same resources, so every test runs on each.
class ResourceStores : public testing::TestWithParam<bool> {
protected:
  ResourceStores() {
    Memory.Add(rtRCData, 9, {RawData, RawData + sizeof RawData});
    Memory.Add(rtBitmap, 4, Dib);
    Memory.Add(rtDemoHeader, 1, {HeaderData, HeaderData + sizeof HeaderData});
    Memory.Add(rtRCData, 3, {});
  }
  // The cast gives both arms of the conditional one type, so a reference to the member is returned
  // and not a copy.
  const TResourceStore& Store() const { return GetParam() ? static_cast<const TResourceStore&>(Embedded) : Memory; }

  TEmbeddedResourceStore Embedded{Table};
  TMemoryResourceStore Memory;
};

TEST_P(ResourceStores, HeadersAreFoundByNumberOnly) {
  const auto Header = Store().FindHeader(1);
  ASSERT_TRUE(Header.has_value());
  EXPECT_TRUE(std::equal(Header->begin(), Header->end(), std::begin(HeaderData), std::end(HeaderData)));
  EXPECT_EQ(Store().FindHeader(1)->data(), Header->data()) << "repeated lookups find the same bytes";
  // 9 and 4 exist, but as raw data and a bitmap, so finding them would mean that the type was
  // ignored.
  for (const std::int32_t N : {0, 2, 9, 4, -1, 127}) EXPECT_FALSE(Store().FindHeader(N).has_value()) << N;
}

TEST_P(ResourceStores, RawDataStreams) {
  ExpectStreamHolds(*Store().OpenRawData(9), RawData);
  ExpectStreamHolds(*Store().OpenRawData(3), {});
  // 1 is a header and 4 a bitmap; 0 and -9 are in no entry.
  for (const std::int32_t N : {1, 4, 0, -9}) {
    SCOPED_TRACE(N);
    EXPECT_THAT([&] { Store().OpenRawData(N); },
                ThrowsMessage<Platform::EResNotFound>("Resource " + std::to_string(N) + " not found"));
  }
}

TEST_P(ResourceStores, Bitmaps) {
  Platform::TBitmap Bitmap;
  Store().LoadBitmap(Bitmap, 4);
  EXPECT_EQ(Bitmap.Width(), 3);
  EXPECT_EQ(Bitmap.Height(), 2);
  // The last column of the last row, so the whole picture must have been read.
  EXPECT_EQ(Bitmap.GetPixel(2, 1), Platform::RGB(10, 20, 30));
  EXPECT_THAT([&] { Store().LoadBitmap(Bitmap, 9); }, ThrowsMessage<Platform::EResNotFound>("Resource 9 not found"));
  EXPECT_EQ(Bitmap.Width(), 3) << "a failed load keeps the bitmap";
}

INSTANTIATE_TEST_SUITE_P(, ResourceStores, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) { return Info.param ? "Embedded" : "Memory"; });

TEST(ResourceStore, ADamagedBitmapFailsAndKeepsTheBitmap) {
  TMemoryResourceStore Store;
  std::vector<std::uint8_t> Cut = Dib;
  // One byte short of the pixels its header calls for; resource 2 is too short even for the
  // header.
  Cut.resize(Cut.size() - 1);
  Store.Add(rtBitmap, 1, Cut);
  Store.Add(rtBitmap, 2, {1, 2, 3});
  Platform::TBitmap Bitmap;
  // Loaded with a good picture first, so that its width of 5 shows whether a failed load touched
  // it.
  Bitmap.LoadFromDib(test::SolidDib(5, 5, 1, 2, 3));
  for (const std::int32_t N : {1, 2}) {
    EXPECT_THAT([&] { Store.LoadBitmap(Bitmap, N); }, ThrowsMessage<Platform::EInvalidGraphic>(Platform::SInvalidBitmap));
    EXPECT_EQ(Bitmap.Width(), 5);
  }
}

TEST(ResourceStore, MemoryStoreCountsItsStreams) {
  TMemoryResourceStore Store;
  Store.Add(rtRCData, 1, {1, 2});
  {
    // Held by name so that both streams are open at once; the end of the block closes them.
    auto A = Store.OpenRawData(1);
    auto B = Store.OpenRawData(1);
    EXPECT_EQ(Store.StreamsOpen(), 2);
  }
  EXPECT_THROW(Store.OpenRawData(2), Platform::EResNotFound);
  EXPECT_EQ(Store.StreamsOpen(), 0);
  // The running total does not fall when streams close, and the failed open did not raise it.
  EXPECT_EQ(Store.StreamsOpened(), 2);
}

} // namespace

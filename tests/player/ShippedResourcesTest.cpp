// The table compiled into the viewer from resources/manifest: the two presentation headers
// byte for byte, and every slide picture as the slide show needs it.

#include <cstdio>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "player/PlaybackController.h"
#include "player/PresentationHeader.h"
#include "player/SlideLoader.h"
#include "support/Giflib.h"

using namespace Player;
using testing::ElementsAre;

namespace {

// The embedded table is read back through one shared store and held against literal headers, the
// slide files on disk and a second GIF decoder. The header tests rebuild the expected bytes by
// hand. The picture tests fetch resources 1 to 34 as streams, walk their GIF blocks, and compare
// the decoded indices and colours with giflib's. The last test joins the parts: the controller
// asks a window for slides, and the window passes them to the real slide loader.
std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> S) { return {S.begin(), S.end()}; }

std::vector<std::uint8_t> ReadFile(const std::string& Path) {
  // Opened at its end, so that the position is the file's size; the seek then goes back for the
  // read.
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  EXPECT_TRUE(In.good()) << Path;
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(In.tellg()));
  In.seekg(0);
  In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return Bytes;
}

// The file number is padded to two digits and equals the resource number: 4 gives slide04.gif.
std::string SlideFile(int Number) {
  char Name[32];
  std::snprintf(Name, sizeof Name, "/slides/slide%02d.gif", Number);
  return VELMORA_RESOURCES_DIR + std::string(Name);
}

// Low byte first, as GIF stores its sizes: 0x20, 0x03 gives 0x0320, which is 800. Needs two bytes
// from At on.
std::uint16_t Le16(std::span<const std::uint8_t> B, std::size_t At) {
  return static_cast<std::uint16_t>(B[At] | (B[At + 1] << 8));
}

std::vector<std::uint8_t> ResourceBytes(const TResourceStore& Store, std::int32_t Number) {
  auto Stream = Store.OpenRawData(Number);
  std::vector<std::uint8_t> Result(static_cast<std::size_t>(Stream->GetSize()));
  Stream->ReadBuffer(Result.data(), static_cast<std::int64_t>(Result.size()));
  return Result;
}

const TEmbeddedResourceStore& Store() {
  // Built on first use and kept until the program ends, so the loader and controller below can
  // refer to it.
  static const TEmbeddedResourceStore Instance(EmbeddedResources());
  return Instance;
}

TEST(ShippedResources, InfoHeader) {
  const std::vector<std::uint8_t> Expected = {
      'V', 'e', 'l', 'm', 'o', 'r', 'a', ' ', '3', '.', '0', '1', ' ', 'I', 'n', 'f', 'o', 0x00,
      0x03,                   // SlideCount
      0x02, 20, 0x01, 0x00,   // kind 2, 20 seconds, resource 1
      0x02, 45, 0x02, 0x00,
      0x02, 45, 0x03, 0x00,
  };
  // 17 title characters, the closing zero, the count, and 3 slides of 4 bytes. This checks the
  // list above before it is used.
  ASSERT_EQ(Expected.size(), 31u);
  const auto Header = Store().FindHeader(1);
  ASSERT_TRUE(Header.has_value());
  EXPECT_EQ(Bytes(*Header), Expected);
}

TEST(ShippedResources, DemoHeader) {
  const std::uint8_t Seconds[31] = {15, 25, 30, 25, 15, 25, 30, 20, 15, 15, 20, 20, 15, 25, 15, 30,
                                    15, 25, 20, 30, 40, 40, 20, 35, 55, 35, 60, 20, 20, 15, 15};
  std::vector<std::uint8_t> Expected = {'V', 'e', 'l', 'm', 'o', 'r', 'a', ' ', '3', '.', '0', '1',
                                        ' ', 'D', 'e', 'm', 'o', 0x00, 31};
  int Total = 0;
  for (int J = 1; J <= 31; ++J) { // slide j is raw-data resource j + 3
    // The high byte of the number can be a plain 0, since the largest is 31 + 3 = 34. Resources 1
    // to 3 belong to the Info presentation.
    Expected.insert(Expected.end(), {0x02, Seconds[J - 1], static_cast<std::uint8_t>(J + 3), 0x00});
    Total += Seconds[J - 1];
  }
  // A cross-check on the typed seconds, apart from the header's bytes.
  EXPECT_EQ(Total, 785);
  ASSERT_EQ(Expected.size(), 143u);
  const auto Header = Store().FindHeader(2);
  ASSERT_TRUE(Header.has_value());
  EXPECT_EQ(Bytes(*Header), Expected);
}

TEST(ShippedResources, CatalogueAndTable) {
  EXPECT_THAT(EnumerateCatalogue(Store()), ElementsAre("Velmora 3.01 Info", "Velmora 3.01 Demo"));
  EXPECT_FALSE(Store().FindHeader(3).has_value());
  std::vector<std::int32_t> Headers, RawData;
  for (const TResourceEntry& E : EmbeddedResources()) {
    // With bitmaps ruled out, whatever is not a header below must be raw data.
    ASSERT_NE(E.Type, rtBitmap) << "no slide is a bitmap";
    (E.Type == rtDemoHeader ? Headers : RawData).push_back(E.Number);
  }
  EXPECT_THAT(Headers, ElementsAre(1, 2));
  std::vector<std::int32_t> Expected(34);
  for (int I = 0; I < 34; ++I) Expected[static_cast<std::size_t>(I)] = I + 1;
  // Compared in table order, so this proves the sorting as well as that no number from 1 to 34 is
  // missing or doubled.
  EXPECT_EQ(RawData, Expected);
}

// What every shipped slide is: a single-image GIF87a of about 800 x 600 with a 256-colour
// global table, one image covering the screen, no local table, and the trailer.
TEST(ShippedResources, SlidePicturesAsLaidOut) {
  bool Smallest = false, Largest = false;
  for (int N = 1; N <= 34; ++N) {
    SCOPED_TRACE(testing::Message() << "slide picture " << N);
    const std::vector<std::uint8_t> File = ResourceBytes(Store(), N);
    EXPECT_EQ(File, ReadFile(SlideFile(N))) << "the table holds the file byte for byte";
    // Fatal, because fixed offsets are read below: 13 bytes of signature and screen descriptor,
    // 256 colours of 3 bytes, and at least 12 more for the image descriptor (10), the code size
    // and the block terminator.
    ASSERT_GT(File.size(), 13u + 768u + 12u);
    EXPECT_EQ(std::string(File.begin(), File.begin() + 6), "GIF87a");
    const int W = Le16(File, 6), H = Le16(File, 8);
    EXPECT_TRUE(W >= 766 && W <= 824 && H >= 565 && H <= 622) << W << " x " << H;
    // The range above would also pass if the slides were all of one size, so both extremes must
    // turn up somewhere in the loop.
    Smallest |= W == 766 && H == 565;
    Largest |= W == 824 && H == 622;
    // The top bit says that a global colour table follows, and the low three bits, 7, give its
    // size: 2 to the power 7 + 1, or 256 colours.
    EXPECT_EQ(File[10], 0xF7);
    EXPECT_EQ(File[11], 0) << "background index";
    EXPECT_EQ(File[12], 0) << "aspect";
    std::size_t At = 13 + 768;
    EXPECT_EQ(File[At], 0x2C) << "the image separator right after the global table";
    EXPECT_EQ(Le16(File, At + 1), 0);
    EXPECT_EQ(Le16(File, At + 3), 0);
    EXPECT_EQ(Le16(File, At + 5), W);
    EXPECT_EQ(Le16(File, At + 7), H);
    // With the top bit clear there is no local table, and with the next one clear the image is not
    // interlaced.
    EXPECT_EQ(File[At + 9], 0x07) << "descriptor flags";
    EXPECT_EQ(File[At + 10], 8) << "LZW minimum code size";
    // Past the 10 descriptor bytes and the code size, at the first data block's length byte. The
    // loop then goes from length to length, 256 bytes on for a full block of 255, until it meets
    // the zero length that ends the data.
    At += 11;
    while (At < File.size() && File[At] != 0) At += File[At] + 1u;
    // Fatal, as it also catches a walk that ran past the end before the trailer is read.
    ASSERT_EQ(At + 2, File.size()) << "the block terminator, then the trailer, then nothing";
    EXPECT_EQ(File[At + 1], 0x3B);
  }
  EXPECT_TRUE(Smallest) << "a 766 x 565 slide";
  EXPECT_TRUE(Largest) << "an 824 x 622 slide";
}

TEST(ShippedResources, SlidesDecodeAsGiflibDecodesThem) {
  // One image object takes all 34 files in turn, so every load must fully replace the slide before
  // it.
  GifCodec::TGIFImage Image;
  for (int N = 1; N <= 34; ++N) {
    SCOPED_TRACE(testing::Message() << "slide picture " << N);
    const std::vector<std::uint8_t> File = ResourceBytes(Store(), N);
    const std::vector<test::GiflibFrame> Expected = test::GiflibDecode(File);
    ASSERT_EQ(Expected.size(), 1u);
    const test::GiflibFrame& G = Expected[0];

    Image.LoadFromStream(*Store().OpenRawData(N));
    ASSERT_EQ(Image.GetCount(), 1);
    EXPECT_FALSE(Image.GetFrame(0).GetCorrupted());
    Platform::TBitmap& Bitmap = Image.GetBitmap();
    ASSERT_EQ(Bitmap.Width(), G.width);
    ASSERT_EQ(Bitmap.Height(), G.height);
    // At 8 bits a pixel is a palette index, so the rows can be compared with giflib's indices
    // directly and the colours apart from them.
    ASSERT_EQ(Bitmap.BitsPerPixel(), 8);
    ASSERT_EQ(G.colors.size(), 256u);
    for (std::size_t C = 0; C < 256; ++C) {
      const Platform::TRGBQuad Q = Bitmap.Colors()[C];
      ASSERT_EQ((test::Rgb{Q.rgbRed, Q.rgbGreen, Q.rgbBlue}), G.colors[C]) << "colour " << C;
    }
    for (int Y = 0; Y < G.height; ++Y) {
      const std::uint8_t* Row = Bitmap.ScanLine(Y);
      // The expected rows lie end to end without padding, so row Y starts at Y times the width.
      // Ours is fetched by row, and just the first width bytes of it are compared.
      const std::uint8_t* Want = G.pixels.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(G.width);
      ASSERT_TRUE(std::equal(Row, Row + G.width, Want)) << "row " << Y;
    }
  }
}

// The whole catalogue through the controller and the slide loader: every slide shows, with
// its seconds in the counter.
class LoaderWindow : public TPlaybackWindow {
public:
  explicit LoaderWindow(TSlideLoader& Loader) : FLoader(Loader) {}
  void ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber) override {
    // Loads first and records after, so a slide whose loading throws is missing from Shown.
    FLoader.ShowSlide(Kind, ResourceNumber);
    Shown.push_back(ResourceNumber);
  }
  // Answers at once with OK and the presentation set in Choice, with no dialog.
  TChooserResult RunChooser() override { return {mrOk, Choice}; }
  void SetCounterText(const std::string& Text) override { Counter = Text; }
  void ShowPauseState(bool) override {}

  std::int32_t Choice = 0;
  std::vector<std::int32_t> Shown;
  std::string Counter;

private:
  TSlideLoader& FLoader;
};

TEST(ShippedResources, BothPresentationsPlay) {
  // The order matters: the loader, the window and the controller are each built on objects
  // declared before them and are destroyed before those.
  Platform::TPicture Picture;
  TSlideLoader Loader(Store(), Picture);
  LoaderWindow Window(Loader);
  TPlaybackController Controller(Window, Store());
  // Info runs over resources 1 to 3, Demo over 4 to 34, which is 4 + 31 - 1.
  const struct {
    std::int32_t header;
    std::int32_t firstResource, slides;
  } Cases[] = {{1, 1, 3}, {2, 4, 31}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.header);
    Window.Choice = C.header;
    Window.Shown.clear();
    // This shows the first slide itself, so the loop below steps just slides - 1 times.
    Controller.SelectPresentation(0);
    for (int I = 1; I < C.slides; ++I) Controller.NextSlide();
    ASSERT_EQ(Window.Shown.size(), static_cast<std::size_t>(C.slides));
    for (int I = 0; I < C.slides; ++I) EXPECT_EQ(Window.Shown[static_cast<std::size_t>(I)], C.firstResource + I);
    // The counter holds the last text it was given, which must be the last slide's seconds: 45 for
    // Info and 15 for Demo.
    EXPECT_EQ(Window.Counter, std::to_string(Controller.Slides()[static_cast<std::size_t>(C.slides - 1)].Seconds));
    ASSERT_NE(dynamic_cast<GifCodec::TGIFImage*>(Picture.Graphic()), nullptr);
    EXPECT_GE(Picture.Width(), 766);
    EXPECT_GE(Picture.Height(), 565);
  }
}

} // namespace

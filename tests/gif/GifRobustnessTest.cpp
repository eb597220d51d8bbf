// Damaged input: every prefix of a few valid files and thousands of random corruptions load,
// decode, measure, copy and draw, and each either works or fails with one of the codec's
// errors. The sanitizers watch for everything else.

#include <random>

#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

using namespace GifCodec;
using test::ControlFlags;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;

namespace {

// Three starting files that differ in structure: a hand-built animation with both kinds of colour
// table, looping, comments, a text block and an interlaced frame, then two single pictures
// compressed by giflib, one at 8 bits and one interlaced at 1 bit.
std::vector<std::vector<std::uint8_t>> ValidFiles() {
  std::vector<std::vector<std::uint8_t>> Files;

  GifBuilder Animated;
  Animated.Header().Screen(12, 9, ScreenFlags(true, 2), 1).ColorTable(4).Looping(3).Comment({"first", "lines"});
  Animated.GraphicControl(ControlFlags(2, true), 10, 1).Image(0, 0, 12, 9).Pixels(2, test::TestIndices(12, 9, 2));
  // In GIF a graphic control applies to the next rendering block, here the plain text, so the
  // image that follows has no control of its own.
  Animated.GraphicControl(ControlFlags(1, false), 20, 0).PlainText({"text"});
  Animated.Image(3, 2, 6, 5, ImageFlags(true, 3, true)).ColorTable(8).Pixels(3, test::TestIndices(6, 5, 3));
  Animated.Comment({"at the end"}).Trailer();
  Files.push_back(Animated.Bytes());

  test::IndexedPicture P;
  P.width = 40;
  P.height = 30;
  P.colorBits = 8;
  P.pixels = test::TestIndices(40, 30, 8);
  Files.push_back(test::GiflibEncode(P));

  P.width = 17;
  P.height = 11;
  P.colorBits = 1;
  P.interlaced = true;
  P.pixels = test::TestIndices(17, 11, 1);
  Files.push_back(test::GiflibEncode(P));
  return Files;
}

// What a viewer does with a loaded picture; the codec's own errors are expected on the way.
void Exercise(std::span<const std::uint8_t> Bytes) {
  // The image lives outside the try blocks, so when a load fails halfway, decoding and drawing
  // still run on whatever the load left in it.
  TGIFImage Image;
  try {
    Platform::TReadOnlyMemoryStream Stream(Bytes);
    Image.LoadFromStream(Stream);
  } catch (const Platform::Exception&) {
  }
  try {
    Image.DecodeAllFrames();
  } catch (const Platform::Exception&) {
  }
  try {
    Image.UpdateScreenSize();
    TGIFImage Copy;
    Copy.Assign(&Image);
    test::Surface Screen(8, 8, 0);
    Copy.Draw(Screen.canvas, Platform::Rect(0, 0, 8, 8));
    Copy.GetWidth();
    Copy.GetPixelFormat();
  } catch (const Platform::Exception&) {
  }
}

// Exercise swallows Platform::Exception, so what arrives here is some other standard exception,
// such as std::bad_alloc or std::out_of_range.
void ExpectOnlyCodecErrors(std::span<const std::uint8_t> Bytes) {
  try {
    Exercise(Bytes);
  } catch (const std::exception& E) {
    ADD_FAILURE() << "unexpected failure: " << E.what();
  }
}

TEST(GifRobustness, EveryPrefix) {
  for (const auto& File : ValidFiles()) {
    // The bounds take in both ends: length 0 is an empty stream and the last round is the whole
    // file.
    for (std::size_t Length = 0; Length <= File.size(); ++Length) {
      SCOPED_TRACE(Length);
      ExpectOnlyCodecErrors(std::span(File).first(Length));
      // ADD_FAILURE doesn't end the test, so without this check one fault could be reported for
      // every later prefix too.
      if (HasFailure()) return;
    }
  }
}

TEST(GifRobustness, RandomCorruptions) {
  const auto Files = ValidFiles();
  // The fixed seed makes every run produce the same sequence, so the traced case number is enough
  // to find a failure again.
  std::mt19937 Random(20240601);
  for (int Case = 0; Case < 3000; ++Case) {
    // A fresh copy each time keeps damage from piling up across cases; 3000 cases over three files
    // give each file 1000.
    std::vector<std::uint8_t> Bytes = Files[static_cast<std::size_t>(Case) % Files.size()];
    const int Changes = 1 + static_cast<int>(Random() % 4);
    for (int I = 0; I < Changes; ++I) {
      // The size is read again for each change because an earlier one may have cut the file.
      const std::size_t At = Random() % Bytes.size();
      switch (Random() % 4) {
        case 0: Bytes[At] = static_cast<std::uint8_t>(Random()); break;
        case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
        case 2: Bytes[At] = Random() % 2 ? 0x00 : 0xFF; break;
        // At is below the current size, so this never grows the file, and keeping at least one
        // byte keeps the modulo above from dividing by zero.
        default: Bytes.resize(std::max<std::size_t>(At, 1)); break;
      }
    }
    SCOPED_TRACE(Case);
    ExpectOnlyCodecErrors(Bytes);
    if (HasFailure()) return;
  }
}

} // namespace

// The LZW encoder: the exact bytes of the cases that pin its particulars, byte equality with the
// plain hashed-table encoder on a gallery of pictures, and decoding of everything it writes by
// giflib and by our own decoder.

#include "gif/internal/LzwEncoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/LzwEncoderReference.h"
#include "gif/internal/LzwDecoder.h"
#include "platform/Exceptions.h"
#include "platform/internal/BmpLayout.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

namespace {

using GifCodec::EncodeLzwData;
using GifCodec::TLzwRasterHeader;
using GifCodec::TProgressProc;
using Platform::TProgressStage;
using Bytes = std::vector<std::uint8_t>;

// A picture as indices, top row first; packed into a raster only when it is encoded.
struct Picture {
  int w = 0;
  int h = 0;
  int b = 8;
  Bytes indices;
};

Bytes PackRaster(const Picture& p) {
  const auto stride = static_cast<std::size_t>(Platform::RowStride(p.w, p.b));
  Bytes raster(stride * p.h);
  for (int y = 0; y < p.h; ++y) {
    std::uint8_t* row = raster.data() + (p.h - 1 - y) * stride;
    for (int x = 0; x < p.w; ++x) {
      const std::uint8_t v = p.indices[static_cast<std::size_t>(y) * p.w + x];
      switch (p.b) {
        case 8: row[x] = v; break;
        case 4: row[x / 2] |= x % 2 == 0 ? v << 4 : v; break;
        default: row[x / 8] |= v << (7 - x % 8); break;
      }
    }
  }
  return raster;
}

Bytes UnpackRaster(const Bytes& raster, int w, int h, int b) {
  const auto stride = static_cast<std::size_t>(Platform::RowStride(w, b));
  Bytes indices;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = raster.data() + (h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      switch (b) {
        case 8: indices.push_back(row[x]); break;
        case 4: indices.push_back(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F); break;
        default: indices.push_back((row[x / 8] >> (7 - x % 8)) & 1); break;
      }
    }
  }
  return indices;
}

Bytes Encode(const Picture& p, const TProgressProc& progress = {}, bool interlaced = false) {
  const Bytes raster = PackRaster(p);
  Platform::TMemoryStream stream;
  EncodeLzwData(stream, {p.w, p.h, static_cast<std::uint16_t>(p.b), interlaced}, raster, progress);
  const auto bytes = stream.Bytes();
  return {bytes.begin(), bytes.end()};
}

// giflib reads the data wrapped in the smallest GIF around it (rows from the top, put in place
// when interlaced).
Bytes DecodeWithGiflib(const Bytes& lzw, int w, int h, int b, bool interlaced = false) {
  test::GifBuilder gif;
  gif.Header("89a")
      .Screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), test::ScreenFlags(true, b))
      .ColorTable(1 << b)
      .Image(0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), interlaced ? 0x40 : 0)
      .Raw(lzw)
      .Trailer();
  const std::vector<test::GiflibFrame> frames = test::GiflibDecode(gif.Bytes());
  if (frames.size() != 1 || frames[0].width != w || frames[0].height != h) {
    ADD_FAILURE() << "giflib read " << frames.size() << " frames";
    return {};
  }
  return frames[0].pixels;
}

Bytes DecodeWithOurs(const Bytes& lzw, int w, int h, int b) {
  Platform::TReadOnlyMemoryStream data(lzw);
  Bytes raster(static_cast<std::size_t>(Platform::RowStride(w, b)) * h);
  bool corrupted = false;
  GifCodec::DecodeLzwData(data, w, h, static_cast<std::uint16_t>(b), false, static_cast<std::uint8_t>(b),
                          raster.data(), corrupted, {});
  EXPECT_FALSE(corrupted);
  return UnpackRaster(raster, w, h, b);
}

// Where two byte strings first differ, so a mismatch in 100 kB of output stays readable.
std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) {
    return "equal";
  }
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) + ", first difference at " +
         std::to_string(a - actual.begin());
}

// Pictures.

Picture Generate(int w, int h, int b, const std::function<int(int x, int y)>& index) {
  Picture p{w, h, b, {}};
  p.indices.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p.indices.push_back(static_cast<std::uint8_t>(index(x, y) & ((1 << b) - 1)));
    }
  }
  return p;
}

Picture Noise(int w, int h, int b, unsigned seed) {
  std::mt19937 random(seed);
  return Generate(w, h, b, [&](int, int) { return static_cast<int>(random()); });
}

Picture Flat(int w, int h, int b, int value) {
  return Generate(w, h, b, [=](int, int) { return value; });
}

Picture Gradient(int w, int h, int b) {
  return Generate(w, h, b, [=](int x, int y) { return (x * 7 + y * 3) / 16; });
}

// Flat fields, a diagonal band and soft-edged discs: what a slide's lettering looks like.
Picture SlideLike(int w, int h, int b) {
  const int top = (1 << b) - 1;
  return Generate(w, h, b, [=](int x, int y) {
    if ((x / 37 + y / 23) % 5 == 0) {
      return top;
    }
    const int dx = x % 29 - 14;
    const int dy = y % 19 - 9;
    const int d = dx * dx + dy * dy;
    if (d < 40) {
      return 1 + std::min(top - 1, (40 - d) * top / 40);
    }
    return (x + 2 * y) / 64 % 3;
  });
}

// 8-bit indices in which no two neighbours repeat a pair: every pixel becomes one code, so
// pixel k (from 1) assigns code 256 + k and the table is reset at pixel 3838.
Picture DistinctPairs(int w, int h) {
  Bytes sequence;
  for (int d = 1; d < 256; d += 2) {
    for (int k = 0; k < 256; ++k) {
      sequence.push_back(static_cast<std::uint8_t>(k * d));
    }
  }
  Picture p{w, h, 8, {}};
  p.indices.assign(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(w) * h);
  return p;
}

// Runs of one value, of lengths from 1 to Longest, each of a random value among Values: strings
// that start inside a run and end with it or go on past it, runs that cross rows, and runs far
// longer than any string.
Picture Runs(int w, int h, int b, int longest, int values, unsigned seed) {
  std::mt19937 random(seed);
  int left = 0;
  int value = 0;
  return Generate(w, h, b, [&](int, int) {
    if (left-- == 0) {
      left = static_cast<int>(random() % static_cast<unsigned>(longest));
      value = static_cast<int>(random() % static_cast<unsigned>(values)) * 37;
    }
    return value;
  });
}

// The exact cases. Expected bytes are the code size byte, the sub-blocks and the terminator;
// for the long pictures only the tail, after a check of the whole size.

struct ExactCase {
  const char* name;
  Picture picture;
  Bytes expected;
  std::size_t totalSize = 0; // 0: expected is the whole output
};

TEST(LzwEncoder, WritesTheExactBytesOfTheFixedCases) {
  const ExactCase cases[] = {
      // Clear 256 and end 257 at 9 bits.
      {"empty at 8 bits", {0, 0, 8, {}}, {0x08, 0x03, 0x00, 0x03, 0x02, 0x00}},
      {"width 0", {0, 3, 8, {}}, {0x08, 0x03, 0x00, 0x03, 0x02, 0x00}},
      {"height 0", {5, 0, 8, {}}, {0x08, 0x03, 0x00, 0x03, 0x02, 0x00}},
      // m = 2: clear 4 and end 5 at 3 bits.
      {"empty at 1 bit", {0, 0, 1, {}}, {0x02, 0x01, 0x2C, 0x00}},
      // 256, 7, 257 at 9 bits.
      {"1 x 1 at 8 bits", {1, 1, 8, {7}}, {0x08, 0x04, 0x00, 0x0F, 0x04, 0x04, 0x00}},
      // 4, 1, 5 at 3 bits.
      {"1 x 1 at 1 bit", {1, 1, 1, {1}}, {0x02, 0x02, 0x4C, 0x01, 0x00}},
      // m = 4: 16, 9, 17 at 5 bits.
      {"1 x 1 at 4 bits", {1, 1, 4, {9}}, {0x04, 0x02, 0x30, 0x45, 0x00}},
      // 4, 0, 6, 6 at 3 bits (6 assigns 8 and the width grows), 1, 0, 9, 10, 10, 9, 1 (assigns
      // 15), 1 at 4 bits; a decoder enters 15 for the last code and reads the end code 5 at
      // 5 bits, one past the byte boundary that a 4-bit end code would stop at.
      {"end code one bit wider",
       {17, 1, 1, {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1}},
       {0x02, 0x07, 0x84, 0x1D, 0x90, 0xAA, 0x19, 0x51, 0x00, 0x00}},
      // ... 140 (assigns 4094), then 169, the clear code 256, both at 12 bits, and the end
      // code 257 at 9 bits: the reset on the very last pixel, across two rows stored bottom-up.
      {"reset on the last pixel",
       DistinctPairs(1919, 2),
       {0x6F, 0xC0, 0x08, 0xA9, 0x00, 0x10, 0x01, 0x01, 0x00},
       5434},
      // ... 140 (assigns 4094), 169, 256 at 12 bits; then 198 (assigns 258), 227 and 257 at
      // 9 bits again.
      {"reset at code 4094",
       DistinctPairs(3840, 1),
       {0x6F, 0xC0, 0x08, 0xA9, 0x00, 0x10, 0xC6, 0xC6, 0x05, 0x04, 0x00},
       5436},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes actual = Encode(c.picture);
    if (c.totalSize == 0) {
      EXPECT_EQ(actual, c.expected);
    } else {
      ASSERT_EQ(actual.size(), c.totalSize);
      EXPECT_EQ(Bytes(actual.end() - static_cast<std::ptrdiff_t>(c.expected.size()), actual.end()), c.expected);
    }
    if (c.picture.w > 0 && c.picture.h > 0) {
      EXPECT_EQ(DecodeWithOurs(actual, c.picture.w, c.picture.h, c.picture.b), c.picture.indices);
    }
  }
}

TEST(LzwEncoder, CutsTheDataIntoFullSubBlocks) {
  // Noise keeps the codes long; every sub-block but the last holds 255 bytes.
  const Bytes out = Encode(Noise(300, 40, 8, 5));
  ASSERT_GT(out.size(), 3 * 256u);
  std::size_t at = 1;
  std::vector<int> lengths;
  while (out.at(at) != 0) {
    lengths.push_back(out[at]);
    at += out[at] + 1u;
  }
  EXPECT_EQ(at, out.size() - 1);
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
    EXPECT_EQ(lengths[i], 255) << "sub-block " << i;
  }
  EXPECT_GT(lengths.back(), 0);
}

// The gallery: every picture is encoded byte for byte as the plain hashed table encodes it and
// decodes, by giflib and by our decoder, to its own indices.

struct GalleryCase {
  std::string name;
  std::function<Picture()> make;
  bool literals = false; // it does not compress: written as bare literals, smaller than the table's codes
};

std::vector<GalleryCase> Gallery() {
  std::vector<GalleryCase> cases;
  for (int b : {1, 4, 8}) {
    const std::string depth = "_" + std::to_string(b) + "bit";
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {7, 5}, {9, 4}, {17, 3}, {31, 9}, {64, 64}, {255, 2}}) {
      const std::string size = "_" + std::to_string(w) + "x" + std::to_string(h);
      cases.push_back({"Noise" + size + depth, [=] { return Noise(w, h, b, static_cast<unsigned>(w * 131 + h * 7 + b)); }});
      cases.push_back({"Flat" + size + depth, [=] { return Flat(w, h, b, (1 << b) - 1); }});
      cases.push_back({"Gradient" + size + depth, [=] { return Gradient(w, h, b); }});
    }
    // Many resets; long strings; strings running across rows that are a few pixels wide. At 8 bits
    // these lie above 65536 pixels and the small ones below, where the table lookup changes.
    cases.push_back({"Noise_800x600" + depth, [=] { return Noise(800, 600, b, 1); }, b == 8});
    cases.push_back({"SlideLike_800x600" + depth, [=] { return SlideLike(800, 600, b); }});
    cases.push_back({"Flat_640x480" + depth, [=] { return Flat(640, 480, b, 0); }});
    cases.push_back({"Gradient_1000x300" + depth, [=] { return Gradient(1000, 300, b); }});
    cases.push_back({"Noise_3x5000" + depth, [=] { return Noise(3, 5000, b, 3); }});
    cases.push_back({"SlideLike_20000x1" + depth, [=] { return SlideLike(20000, 1, b); }});
    cases.push_back({"Flat_1x65000" + depth, [=] { return Flat(1, 65000, b, 1); }});
  }
  // Flat stretches: runs of every length, rows each of one value (new every row, or every few
  // rows), and one value throughout, whose strings outgrow the longest runs kept.
  for (auto [name, w, h, longest, values] : {std::tuple{"Runs_997x301_8bit", 997, 301, 700, 9},
                                             {"ShortRuns_640x480_8bit", 640, 480, 24, 200},
                                             {"LongRuns_3000x90_8bit", 3000, 90, 5000, 3},
                                             {"Runs_300x200_8bit", 300, 200, 400, 5}}) {
    cases.push_back({name, [=] { return Runs(w, h, 8, longest, values, static_cast<unsigned>(w)); }});
  }
  cases.push_back({"Stripes_640x300_8bit", [] { return Generate(640, 300, 8, [](int, int y) { return y * 13; }); }});
  cases.push_back({"Bands_128x2000_8bit", [] { return Generate(128, 2000, 8, [](int, int y) { return y / 7 * 5; }); }});
  cases.push_back({"Flat_600x600_8bit", [] { return Flat(600, 600, 8, 77); }});
  // Few colours in an 8-bit raster, as in most slides.
  cases.push_back({"FewColours_400x300_8bit",
                   [] { return Generate(400, 300, 8, [](int x, int y) { return (x / 50 + y / 40) % 6 * 40; }); }});
  for (int w : {3837, 3838, 3839, 7676}) {
    cases.push_back({"DistinctPairs_" + std::to_string(w), [=] { return DistinctPairs(w, 1); }});
  }
  return cases;
}

class LzwEncoderGallery : public testing::TestWithParam<GalleryCase> {};

TEST_P(LzwEncoderGallery, MatchesTheHashedTableEncoderAndDecodesBack) {
  const Picture p = GetParam().make();
  const Bytes actual = Encode(p);
  const Bytes expected = test::LzwReferenceEncode(p.w, p.h, p.b, PackRaster(p));
  if (GetParam().literals) {
    // Nine bits a pixel and a clear code every 254 against the table's codes of up to 12 bits.
    EXPECT_LT(actual.size(), expected.size() * 85 / 100);
  } else {
    ASSERT_TRUE(actual == expected) << FirstDifference(actual, expected);
  }
  ASSERT_EQ(actual[0], p.b == 1 ? 2 : p.b);
  EXPECT_TRUE(DecodeWithGiflib(actual, p.w, p.h, p.b) == p.indices) << "giflib";
  EXPECT_TRUE(DecodeWithOurs(actual, p.w, p.h, p.b) == p.indices) << "DecodeLzwData";
}

INSTANTIATE_TEST_SUITE_P(Pictures, LzwEncoderGallery, testing::ValuesIn(Gallery()),
                         [](const testing::TestParamInfo<GalleryCase>& param) { return param.param.name; });

TEST(LzwEncoder, MatchesTheHashedTableEncoderOnRandomPictures) {
  // Random sizes and contents, mixed from runs and noise so that strings of every length meet.
  std::mt19937 random(2024);
  for (int i = 0; i < 300; ++i) {
    const int b = std::array{1, 4, 8}[random() % 3];
    const int w = static_cast<int>(random() % 90);
    const int h = static_cast<int>(random() % 40);
    const unsigned runLength = 1 + random() % 12;
    int value = 0;
    const Picture p = Generate(w, h, b, [&](int, int) {
      if (random() % runLength == 0) {
        value = static_cast<int>(random());
      }
      return value;
    });
    SCOPED_TRACE(testing::Message() << "picture " << i << ": " << w << " x " << h << " at " << b);
    const Bytes actual = Encode(p);
    ASSERT_TRUE(actual == test::LzwReferenceEncode(w, h, b, PackRaster(p)));
    if (w > 0 && h > 0) {
      ASSERT_TRUE(DecodeWithOurs(actual, w, h, b) == p.indices);
    }
  }
}

TEST(LzwEncoder, WritesNoiseAsLiteralsAndGoesBackToTheTableWhereItPays) {
  // Noise beside flat and slide-like parts, in bands of several tables' worth of pixels: each
  // part is written the smaller way, so the whole is no larger than the table alone writes it,
  // and every decoder reads the same indices, also interlaced.
  std::mt19937 random(7);
  const Picture slide = SlideLike(800, 600, 8);
  const auto band = [&](int y) { return y / 97 % 3; }; // noise, flat, slide-like
  const Picture mixed = Generate(800, 600, 8, [&](int x, int y) {
    const int part = band(y);
    return part == 0 ? static_cast<int>(random()) : part == 1 ? 40 : slide.indices[static_cast<std::size_t>(y) * 800 + x];
  });
  for (const Picture& p : {mixed, Noise(300, 400, 8, 5), Noise(1000, 66, 8, 6)}) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << p.w << " x " << p.h << (interlaced ? " interlaced" : ""));
      const Bytes actual = Encode(p, {}, interlaced);
      Picture order = p;
      if (interlaced) {
        // The reference takes the rows in the order they are written.
        order.indices.clear();
        for (int pass = 0; pass < 4; ++pass) {
          for (int y = std::array{0, 4, 2, 1}[pass]; y < p.h; y += std::array{8, 8, 4, 2}[pass]) {
            order.indices.insert(order.indices.end(), p.indices.begin() + static_cast<std::ptrdiff_t>(y) * p.w,
                                 p.indices.begin() + static_cast<std::ptrdiff_t>(y + 1) * p.w);
          }
        }
      }
      EXPECT_LT(actual.size(), test::LzwReferenceEncode(p.w, p.h, 8, PackRaster(order)).size());
      EXPECT_TRUE(DecodeWithGiflib(actual, p.w, p.h, 8, interlaced) == p.indices) << "giflib";
      if (!interlaced) {
        EXPECT_TRUE(DecodeWithOurs(actual, p.w, p.h, 8) == p.indices) << "DecodeLzwData";
      }
    }
  }
}

TEST(LzwEncoder, WritesInterlacedRowsPassByPass) {
  // Heights around the passes' starts and steps (a pass may be empty), at every depth, in rows
  // long enough for runs and in rows too short for them (a small picture goes in one stretch);
  // the rows written are those of the picture taken in the passes' order, which giflib puts back.
  for (int b : {1, 4, 8}) {
    for (auto [w, h] : {std::pair{70, 1}, {70, 2}, {70, 3}, {70, 4}, {70, 5}, {70, 7}, {70, 8}, {70, 9}, {70, 13},
                        {70, 16}, {70, 17}, {70, 29}, {70, 300}, {13, 5}, {13, 17}, {13, 300}, {3, 29}}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << b);
      const Picture p = SlideLike(w, h, b);
      Picture passes{p.w, 0, b, {}};
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < h; y += step) {
          passes.indices.insert(passes.indices.end(), p.indices.begin() + static_cast<std::ptrdiff_t>(y) * p.w,
                                p.indices.begin() + static_cast<std::ptrdiff_t>(y + 1) * p.w);
          ++passes.h;
        }
      }
      ASSERT_EQ(passes.h, h);
      const Bytes actual = Encode(p, {}, true);
      EXPECT_TRUE(actual == Encode(passes));
      EXPECT_TRUE(DecodeWithGiflib(actual, p.w, p.h, b, true) == p.indices);
    }
  }
}

// Progress.

struct Report {
  TProgressStage stage;
  int percent;
  std::string message;
  bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) { *os << "(" << int(r.stage) << ", " << r.percent << ", \"" << r.message << "\")"; }

TEST(LzwEncoder, ReportsProgressOncePerRow) {
  std::vector<Report> reports;
  Encode(Flat(5, 3, 8, 1), [&](TProgressStage stage, std::uint8_t percent, const std::string& msg) {
    reports.push_back({stage, percent, msg});
  });
  EXPECT_THAT(reports, testing::ElementsAre(Report{Platform::psStarting, 0, ""}, Report{Platform::psRunning, 33, ""},
                                            Report{Platform::psRunning, 66, ""}, Report{Platform::psRunning, 100, ""},
                                            Report{Platform::psEnding, 100, ""}));

  reports.clear();
  Encode(Flat(5, 0, 8, 1), [&](TProgressStage stage, std::uint8_t percent, const std::string& msg) {
    reports.push_back({stage, percent, msg});
  });
  EXPECT_THAT(reports, testing::ElementsAre(Report{Platform::psStarting, 0, ""}, Report{Platform::psEnding, 100, ""}));
}

TEST(LzwEncoder, AnAbortFromTheCallbackEndsTheReportsAndPassesOn) {
  std::vector<Report> reports;
  const auto abortAtHalf = [&](TProgressStage stage, std::uint8_t percent, const std::string& msg) {
    reports.push_back({stage, percent, msg});
    if (stage == Platform::psRunning && percent >= 50) {
      Platform::Abort();
    }
  };
  EXPECT_THROW(Encode(Noise(10, 4, 4, 1), abortAtHalf), Platform::EAbort);
  EXPECT_THAT(reports, testing::ElementsAre(Report{Platform::psStarting, 0, ""}, Report{Platform::psRunning, 25, ""},
                                            Report{Platform::psRunning, 50, ""},
                                            Report{Platform::psEnding, 0, Platform::SOperationAborted}));
}

// Takes a fixed number of bytes, then refuses every write.
class ShortStream : public Platform::TMemoryStream {
public:
  explicit ShortStream(std::int64_t room) : room_(room) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    const std::int64_t n = std::min(count, room_);
    room_ -= n;
    return TMemoryStream::Write(buffer, n);
  }

private:
  std::int64_t room_;
};

TEST(LzwEncoder, AFailingWriteEndsTheReportsAndPassesOn) {
  const Picture p = Noise(400, 300, 8, 9);
  const Bytes raster = PackRaster(p);
  ShortStream stream(1000);
  std::vector<Report> reports;
  const auto record = [&](TProgressStage stage, std::uint8_t percent, const std::string& msg) {
    reports.push_back({stage, percent, msg});
  };
  EXPECT_THROW(EncodeLzwData(stream, {p.w, p.h, 8}, raster, record), Platform::EWriteError);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), (Report{Platform::psStarting, 0, ""}));
  EXPECT_EQ(reports.back(), (Report{Platform::psEnding, 0, Platform::SWriteError}));
  // What was written before the failure stays: the code size byte at least.
  ASSERT_GE(stream.GetSize(), 1);
  EXPECT_EQ(stream.Memory()[0], 8);
}

// Bad requests fail before anything is written or reported.

TEST(LzwEncoder, RefusesHeadersThatTheRasterDoesNotFit) {
  struct BadCase {
    const char* name;
    TLzwRasterHeader header;
    std::size_t rasterSize;
  };
  const BadCase cases[] = {
      {"bit count 0", {4, 4, 0}, 64},
      {"bit count 2", {4, 4, 2}, 64},
      {"bit count 24", {4, 4, 24}, 64},
      {"negative width", {-1, 4, 8}, 64},
      {"negative height", {4, -4, 8}, 64},
      {"raster one byte short", {5, 3, 8}, 23},
      {"padding of the last row missing", {9, 2, 1}, 5},
      {"size beyond 32 bits", {2147483647, 2147483647, 8}, 4096},
      {"no raster", {1, 1, 1}, 0},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes raster(c.rasterSize);
    Platform::TMemoryStream stream;
    int reports = 0;
    const auto count = [&](TProgressStage, std::uint8_t, const std::string&) { ++reports; };
    EXPECT_THAT([&] { EncodeLzwData(stream, c.header, raster, count); },
                testing::ThrowsMessage<Platform::EInvalidGraphicOperation>(
                    testing::StrEq(GifCodec::LoadStr(GifCodec::SGIFEncodeError))));
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(reports, 0);
  }
}

TEST(LzwEncoder, IgnoresWhatLiesInTheRowPadding) {
  // A bitmap's padding need not be zero: set every bit that belongs to no pixel.
  for (int b : {1, 4, 8}) {
    SCOPED_TRACE(b);
    const Picture p = Noise(13, 7, b, 4);
    Bytes raster = PackRaster(p);
    const auto stride = static_cast<std::size_t>(Platform::RowStride(p.w, b));
    const std::size_t usedBits = static_cast<std::size_t>(p.w) * b;
    for (std::size_t row = 0; row < static_cast<std::size_t>(p.h); ++row) {
      for (std::size_t bit = usedBits; bit < stride * 8; ++bit) {
        raster[row * stride + bit / 8] |= 0x80 >> (bit % 8);
      }
    }
    Platform::TMemoryStream stream;
    EncodeLzwData(stream, {p.w, p.h, static_cast<std::uint16_t>(b)}, raster, {});
    EXPECT_EQ(Bytes(stream.Bytes().begin(), stream.Bytes().end()), Encode(p));
  }
}

} // namespace

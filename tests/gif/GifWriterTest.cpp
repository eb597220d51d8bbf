// The stream writer: whole files compared byte for byte with what they should be, failures that
// leave the destination untouched, and files that giflib and our reader take back unchanged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "gif/GifWritingSupport.h"
#include "platform/Exceptions.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

using namespace GifCodec;
using Platform::clNone;
using Platform::RGB;
using test::ControlFlags;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns an empty string for equal files, so a test compares the result with "" and a failure
// prints one short line instead of two byte dumps. The common length is searched first: a
// differing byte is reported with its position even if the sizes differ too, while {1, 2, 3}
// against {1, 2} gives only "3 bytes, expected 2".
std::string Difference(const Bytes& Actual, const Bytes& Expected) {
  const std::size_t N = std::min(Actual.size(), Expected.size());
  for (std::size_t I = 0; I < N; ++I)
    if (Actual[I] != Expected[I])
      return std::to_string(Actual.size()) + " bytes, expected " + std::to_string(Expected.size()) + "; first difference at " + std::to_string(I) + ": " + std::to_string(Actual[I]) + " instead of " +
             std::to_string(Expected[I]);
  if (Actual.size() != Expected.size())
    return std::to_string(Actual.size()) + " bytes, expected " + std::to_string(Expected.size());
  return {};
}

// The image data of an 800 x 600 picture as giflib compresses it: real LZW with clear codes and
// 12-bit codes, framed in sub-blocks, with its code size byte and terminator.
const Bytes& SlideData() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and the large picture is compressed only once.
  static const Bytes Data = [] {
    test::IndexedPicture P;
    P.width = 800;
    P.height = 600;
    P.colorBits = 8;
    P.pixels.resize(800 * 600);
    // The largest value is 19 + 19 * 7 + 4 = 156, so the mask cuts nothing off and each sum is a
    // valid 8-bit index.
    for (int Y = 0; Y < 600; ++Y)
      for (int X = 0; X < 800; ++X) P.pixels[static_cast<std::size_t>(Y) * 800 + X] = static_cast<std::uint8_t>((X / 40 + Y / 30 * 7 + (X * Y) % 5) & 255);
    return test::FindImageBlock(test::GiflibEncode(P)).data;
  }();
  return Data;
}

// A slide as the presentations hold them: GIF87a, 256-colour global table, screen flags F7,
// one image at (0, 0) whose descriptor has the size bits set but no local table.
Bytes Slide(std::uint8_t DescriptorFlags) {
  // The flags are the only thing that varies, so two slides with different flags differ in exactly
  // one byte. F7 has the top bit set for a global table, and its low three bits, 7, announce
  // 2^(7+1) = 256 entries. The image data go in raw because they already carry their code size
  // byte, sub-block lengths and terminator.
  GifBuilder B;
  B.Header("87a").Screen(800, 600, 0xF7, 0, 0).ColorTable(256);
  B.Image(0, 0, 800, 600, DescriptorFlags).Raw(SlideData()).Trailer();
  return B.Bytes();
}

// The start that the small cases share: a 4 x 2 screen with a four-colour table, written with
// the colour resolution that the writer derives from the table.
GifBuilder Start(std::string_view Version, std::uint8_t Background = 0) {
  GifBuilder B;
  B.Header(Version).Screen(4, 2, ScreenFlags(true, 2, 2), Background).ColorTable(4);
  return B;
}

// Appends one full-screen image and hands the same builder back, so calls nest: Frame(Frame(B), 1)
// writes the frame with seed 0 first and the one with seed 1 after it. The builder has to be a
// named object that outlives the chain.
GifBuilder& Frame(GifBuilder& B, int Seed = 0) { return B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2, Seed)); }

Bytes OneFrame(std::string_view Version) {
  GifBuilder B = Start(Version);
  return Frame(B).Trailer().Bytes();
}

// The customary looping extension: 11 bytes of application name, then a sub-block of three bytes
// holding 1 and the repeat count, low byte first, then the terminator. A count of 0 means repeat
// for ever.
const Bytes NetscapeLooping0 = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00};

std::vector<test::Rgb> WithDuplicate() {
  std::vector<test::Rgb> Colors = test::TestPalette(4);
  Colors[3] = Colors[1]; // padded tables repeat entries like this
  return Colors;
}

// One run of the writer: source is loaded, change is applied if there is one, and the saved file
// has to equal expected byte for byte.
struct WriteCase {
  const char* name;
  Bytes source;
  std::function<void(TGIFImage&)> change; // none: written as read
  Bytes expected;
};

// Builds all the cases up front, and the changes run only later, in the test. A change must
// therefore own what it uses; a reference to a local of this function would dangle by then.
std::vector<WriteCase> WriteCases() {
  std::vector<WriteCase> Cases;
  auto Add = [&](const char* Name, Bytes Source, std::function<void(TGIFImage&)> Change, Bytes Expected) {
    Cases.push_back({Name, std::move(Source), std::move(Change), std::move(Expected)});
  };
  const std::string LongLine(300, 'x');

  // Flags 07 carry size bits without the local table bit. The descriptor is rebuilt from the
  // frame, which has no local table, so the bits come out as 0 while the compressed data stay the
  // same.
  Add("slide: only the rebuilt descriptor byte changes", Slide(0x07), nullptr, Slide(0x00));

  {
    GifBuilder S = Start("89a");
    // The comment stands between the graphic control and its image, and the source is also the
    // expected output, so extensions have to be written in the order they were read.
    S.Looping(7).GraphicControl(ControlFlags(2, true), 12, 3).Comment({"first", "frame"});
    Frame(S).GraphicControl(ControlFlags(1, false), 5).Image(1, 1, 2, 1, ImageFlags(true, 3, true)).ColorTable(8);
    S.Pixels(3, test::TestIndices(2, 1, 3)).Comment({"image"}).Trailer();
    Add("animation read and written unchanged", S.Bytes(), nullptr, S.Bytes());
  }
  {
    GifBuilder S = Start("89a"), E = Start("89a");
    Frame(Frame(S), 1).Trailer();
    // The new extension belongs right after the global colour table, ahead of the first frame.
    E.Raw(NetscapeLooping0);
    Frame(Frame(E), 1).Trailer();
    Add("looping with two frames and repeat count 0", S.Bytes(),
        [](TGIFImage& I) {
          I.SetLooping(true);
          I.SetRepeatCount(0);
        },
        E.Bytes());
  }
  // Looping has no effect on a single frame, so the expected file is the source itself.
  Add("looping with one frame writes no extension", OneFrame("89a"), [](TGIFImage& I) { I.SetLooping(true); },
      OneFrame("89a"));
  {
    GifBuilder E = Start("89a");
    // Disposal "leave" is 1 in bits 2 to 4, which gives 04, and 100 ms are 10 hundredths, 0A. The
    // transparent bit and index stay 0. The header moves from 87a to 89a because graphic controls
    // exist only in the later version.
    E.Raw({0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00});
    Add("generated graphic control: 100 ms, leave", OneFrame("87a"),
        [](TGIFImage& I) {
          I.GetFrame(0).SetAnimateInterval(100);
          I.GetFrame(0).SetDisposalMethod(dmLeave);
        },
        Frame(E).Trailer().Bytes());
  }
  {
    GifBuilder E = Start("89a");
    // 125 / 10 is 12, 0C, and the remaining 5 ms are dropped rather than rounded up. No disposal
    // was set, so the flags byte is 0.
    E.Raw({0x21, 0xF9, 0x04, 0x00, 0x0C, 0x00, 0x00, 0x00});
    Add("delay truncated to hundredths: 125 ms", OneFrame("87a"), [](TGIFImage& I) { I.GetFrame(0).SetAnimateInterval(125); },
        Frame(E).Trailer().Bytes());
  }
  {
    // The frame already has a graphic control, so it is changed in place: the delay of 5 survives
    // and no second control appears.
    GifBuilder S = Start("89a"), E = Start("89a");
    Frame(S.GraphicControl(ControlFlags(2, false), 5)).Trailer();
    Frame(E.GraphicControl(ControlFlags(1, false), 5)).Trailer();
    Add("disposal changed from restore-background to leave", S.Bytes(),
        [](TGIFImage& I) { I.GetFrame(0).SetDisposalMethod(dmLeave); }, E.Bytes());
  }
  {
    // Only the transparent bit goes; the delay of 3 and the index of 3 stay in the block as they
    // were read.
    GifBuilder S = Start("89a"), E = Start("89a");
    Frame(S.GraphicControl(ControlFlags(0, true), 3, 1)).Trailer();
    Frame(E.GraphicControl(ControlFlags(0, false), 3, 1)).Trailer();
    Add("transparent colour not in the table clears the flag", S.Bytes(),
        [](TGIFImage& I) { I.GetFrame(0).SetTransparentColor(RGB(1, 2, 3)); }, E.Bytes());
  }
  {
    // Entries 1 and 3 have the same colour and the file names 3. Searching the table for the
    // colour would find 1 and change the file, so the index that was read has to win.
    GifBuilder S;
    S.Header("89a").Screen(4, 2, ScreenFlags(true, 2, 2)).ColorTable(WithDuplicate()).GraphicControl(ControlFlags(0, true), 0, 3);
    Frame(S).Trailer();
    Add("transparent index read is kept among duplicate entries", S.Bytes(), nullptr, S.Bytes());
  }
  {
    GifBuilder S, E;
    S.Header("87a").Screen(4, 2, ScreenFlags(true, 2, 2)).ColorTable(WithDuplicate());
    E.Header("89a").Screen(4, 2, ScreenFlags(true, 2, 2)).ColorTable(WithDuplicate());
    // The reverse of the case above: here only a colour is given, that of entry 3, and the search
    // from the start of the table stops at its twin, so the index byte is 1. Flags 01 is the
    // transparent bit alone.
    E.Raw({0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00});
    Add("a new transparent colour takes the first matching entry", Frame(S).Trailer().Bytes(),
        [](TGIFImage& I) {
          const test::Rgb C = WithDuplicate()[3];
          I.GetFrame(0).SetTransparentColor(RGB(C.r, C.g, C.b));
        },
        Frame(E).Trailer().Bytes());
  }
  // Asking for the comment must neither add a block nor raise the version from 87a.
  Add("a comment only asked for is not written", OneFrame("87a"), [](TGIFImage& I) { I.GetFrame(0).GetComment(); },
      OneFrame("87a"));
  {
    GifBuilder E = Start("89a");
    // A sub-block length is one byte, so 300 characters are split into 255 and 45. The empty line
    // leaves nothing behind, since a sub-block of length 0 would end the comment before "b".
    E.Comment({std::string_view(LongLine).substr(0, 255), std::string_view(LongLine).substr(255), "b"});
    // The line is captured by value because the change runs after this function has returned and
    // its locals are gone.
    Add("a 300-byte comment line becomes two sub-blocks", OneFrame("87a"),
        [LongLine](TGIFImage& I) {
          Platform::TStringList Lines;
          Lines.Add(LongLine);
          Lines.Add("");
          Lines.Add("b");
          I.GetFrame(0).SetComment(Lines);
        },
        Frame(E).Trailer().Bytes());
  }
  {
    // The expected comment follows both images and comes just before the trailer, and the header
    // rises to 89a since comments are an 89a extension.
    GifBuilder E = Start("89a");
    Frame(Frame(E), 1).Comment({"made here", "second"}).Trailer();
    GifBuilder S = Start("87a");
    Add("an image comment comes after the last frame", Frame(Frame(S), 1).Trailer().Bytes(),
        [](TGIFImage& I) {
          Platform::TStringList Lines;
          Lines.Add("made here");
          Lines.Add("second");
          I.SetComment(Lines);
        },
        E.Bytes());
  }
  {
    // The source has background index 2. The new colour matches no entry, so the writer falls back
    // to 0 instead of keeping the old index.
    GifBuilder S = Start("87a", 2), E = Start("87a", 0);
    Add("a background colour in no entry is index 0", Frame(S).Trailer().Bytes(),
        [](TGIFImage& I) { I.SetBackgroundColor(RGB(1, 2, 3)); }, Frame(E).Trailer().Bytes());
  }
  {
    const Bytes Lzw = test::PlainLzw(test::TestIndices(4, 2, 2), 2);
    GifBuilder S = Start("87a"), E = Start("87a");
    // Written by hand so that the file can stop early: the code size, one length byte, the data,
    // then neither terminator nor trailer. The single length byte holds only if the data take at
    // most 255 bytes, which eight pixels do.
    S.Image(0, 0, 4, 2).Raw({0x02, static_cast<std::uint8_t>(Lzw.size())}).Raw(Lzw);
    E.Image(0, 0, 4, 2).ImageData(2, Lzw).Trailer();
    Add("data cut before the terminator get it back", S.Bytes(), nullptr, E.Bytes());
    // The previous case already holds its own copy of the bytes, so S can grow here. The new
    // sub-block announces five bytes and only two follow; it is dropped whole, and the expected
    // file is the same as before.
    S.Raw({0x05, 0x01, 0x02});
    Add("data cut inside a sub-block end with the last whole one", S.Bytes(), nullptr, E.Bytes());
  }
  {
    // A frame of a file without colour tables, copied into another image, has a local table of
    // no entries: the descriptor announces two, and two are written.
    GifBuilder S, E;
    S.Header("87a").Screen(4, 2, 0);
    Frame(S).Trailer();
    // Flags 80 set the local table bit with size bits 0, which means 2^(0+1) = 2 entries, hence
    // the six zero bytes.
    E.Header("87a").Screen(4, 2, 0).Image(0, 0, 4, 2, 0x80).Raw({0, 0, 0, 0, 0, 0});
    E.Pixels(2, test::TestIndices(4, 2, 2)).Trailer();
    // A std::function needs a callable that can be copied, which a captured unique_ptr would
    // prevent. The shared pointer also keeps the other image alive until the change runs.
    std::shared_ptr<TGIFImage> Other = test::LoadGif(S.Bytes(), false);
    Add("a local table without entries is written with the two it announces", S.Bytes(),
        [Other](TGIFImage& I) { I.Assign(&Other->GetFrame(0)); }, E.Bytes());
  }
  return Cases;
}

// Runs every case with decoding not forced on load, so that sources with cut data can get as far
// as the writer.
TEST(GifWriter, WritesTheExpectedBytes) {
  for (const WriteCase& C : WriteCases()) {
    SCOPED_TRACE(C.name);
    auto Image = test::LoadGif(C.source, false);
    if (C.change) C.change(*Image);
    const Bytes Out = test::Saved(*Image);
    EXPECT_EQ(Difference(Out, C.expected), "");
    // A second opinion on the expected bytes: even if the writer and the table agree, giflib must
    // be able to read the file.
    EXPECT_NO_THROW(test::GiflibDecode(Out));
  }
}

// After the write the frame may have an empty extension list or none at all; either way a search
// must find no comment object left over from the GetComment call.
TEST(GifWriter, AnEmptyCommentIsGoneAfterTheWrite) {
  auto Image = test::LoadGif(OneFrame("89a"));
  Image->GetFrame(0).GetComment();
  test::Saved(*Image);
  const TExtensionList* List = Image->GetFrame(0).GetExtensionList();
  EXPECT_TRUE(List == nullptr || List->empty());
  EXPECT_EQ(Image->GetFrame(0).FindComment(false), nullptr);
}

// The file keeps sub-blocks, not line ends, so a line over 255 bytes doesn't survive as one: 300
// characters come back as lines of 255 and 45.
TEST(GifWriter, CommentLinesReadBackOnePerSubBlock) {
  auto Image = test::LoadGif(OneFrame("87a"));
  Platform::TStringList Lines;
  Lines.Add(std::string(300, 'y'));
  Image->SetComment(Lines);
  auto Back = test::LoadGif(test::Saved(*Image));
  ASSERT_EQ(Back->GetComment().Count(), 2);
  EXPECT_EQ(Back->GetComment()[0], std::string(255, 'y'));
  EXPECT_EQ(Back->GetComment()[1], std::string(45, 'y'));
}

// WriteData puts a four-byte length, low byte first, before the same file that a plain save gives.
// The length counts the file without its own four bytes.
TEST(GifWriter, DataFormHasTheLengthInFront) {
  auto Image = test::LoadGif(Slide(0x07));
  const Bytes Plain = test::Saved(*Image);
  Platform::TMemoryStream Data;
  Image->WriteData(Data);
  const Bytes Prefixed = test::StreamBytes(Data);
  ASSERT_EQ(Prefixed.size(), Plain.size() + 4);
  EXPECT_EQ(test::Le32(Prefixed, 0), Plain.size());
  EXPECT_TRUE(std::equal(Plain.begin(), Plain.end(), Prefixed.begin() + 4));

  // Back to the length, which ReadData has to meet first; writing left the position at the end.
  Data.SetPosition(0);
  TGIFImage Back;
  Back.ReadData(Data);
  EXPECT_EQ(Difference(test::Saved(Back), Plain), "");
}

// Each case builds an image that can't be written and tries it with and without the length prefix.
// The exception must carry the right message, and the stream must still hold just what it held
// before.
TEST(GifWriter, FailuresLeaveTheStreamUntouched) {
  Platform::TBitmap NoPicture;
  const struct {
    const char* name;
    std::function<std::unique_ptr<TGIFImage>()> make;
    int message;
  } Cases[] = {
      {"no frames", [] { return std::make_unique<TGIFImage>(); }, SNoGIFData},
      {"a frame with neither data nor bitmap",
       [&] {
         // The first frame is valid and only the second has nothing to write. A writer that sent
         // frames out as it went would leave the first one in the stream, so checking has to come
         // before any output.
         auto I = test::LoadGif(OneFrame("87a"));
         I->AddFrame(&NoPicture);
         return I;
       },
       SNoGIFData},
      {"a frame left of the screen",
       [] {
         auto I = test::LoadGif(OneFrame("87a"));
         // Frame offsets are unsigned 16-bit fields in the file, so -1 would wrap to 65535, and
         // 65536 in the last case would wrap to 0.
         I->GetFrame(0).SetTopLeft({-1, 0});
         return I;
       },
       SGIFEncodeError},
      {"a frame beyond 65535",
       [] {
         auto I = test::LoadGif(OneFrame("87a"));
         I->GetFrame(0).SetTopLeft({0, 65536});
         return I;
       },
       SGIFEncodeError},
  };
  const Bytes Before = {'k', 'e', 'e', 'p'};
  for (const auto& C : Cases) {
    for (const bool WithSize : {false, true}) {
      SCOPED_TRACE(testing::Message() << C.name << (WithSize ? ", with size" : ""));
      // Made anew for each attempt, so the second doesn't depend on what the first failed write
      // did to the image.
      auto Image = C.make();
      Platform::TMemoryStream Stream;
      // The position is now behind these four bytes, so the later comparison catches both
      // overwritten and appended data.
      Stream.WriteBuffer(Before.data(), 4);
      EXPECT_THAT([&] { Image->WriteStream(Stream, WithSize); },
                  ThrowsMessage<Platform::EInvalidGraphicOperation>(testing::StrEq(LoadStr(C.message))));
      EXPECT_EQ(test::StreamBytes(Stream), Before);
    }
  }
}

// ---- Peers and round trips ----

// Three frames built from bitmaps of 1, 4 and 8 bits, placed apart, with every property the
// writer turns into extensions.
std::unique_ptr<TGIFImage> Animation() {
  // The intervals are in milliseconds and are whole hundredths, so nothing is lost to truncation
  // and they can be compared after reading. The last frame has an interval of 0 but still needs a
  // graphic control for its disposal and transparency.
  auto Image = std::make_unique<TGIFImage>();
  const struct {
    int w, h, bits, x, y;
    std::uint16_t interval;
    TDisposalMethod disposal;
    int transparent; // index, or -1
  } Frames[] = {{30, 20, 1, 0, 0, 100, dmLeave, -1}, {17, 9, 4, 5, 7, 250, dmRestoreBackground, 3}, {40, 33, 8, 2, 1, 0, dmRestorePrevious, 200}};
  int Seed = 0;
  for (const auto& F : Frames) {
    const std::vector<test::Rgb> Colors = test::TestPalette(1 << F.bits);
    auto Bitmap = test::IndexedBitmap(F.w, F.h, F.bits, test::TestIndices(F.w, F.h, F.bits, ++Seed), Colors);
    TGIFFrame* Frame = Image->AddFrame(Bitmap.get());
    Frame->SetTopLeft({F.x, F.y});
    Frame->SetAnimateInterval(F.interval);
    Frame->SetDisposalMethod(F.disposal);
    if (F.transparent >= 0) {
      // The frame takes a colour, not an index. The peer test expects 3 and 200 back, which works
      // only while no earlier palette entry has the same colour.
      const test::Rgb C = Colors[static_cast<std::size_t>(F.transparent)];
      Frame->SetTransparentColor(RGB(C.r, C.g, C.b));
    }
  }
  Platform::TStringList Lines;
  Lines.Add("second frame");
  Image->GetFrame(1).SetComment(Lines);
  Lines.Clear();
  Lines.Add("whole image");
  Image->SetComment(Lines);
  Image->SetLooping(true);
  Image->SetRepeatCount(3);
  return Image;
}

// Has giflib, not our reader, judge the file, so an error that our writer and reader share can't
// cancel itself out.
TEST(GifWriterPeer, GiflibReadsAnAnimationBuiltFromBitmaps) {
  auto Image = Animation();
  const Bytes File = test::Saved(*Image);
  const std::vector<test::GiflibFrame> Frames = test::GiflibDecode(File);
  const test::GiflibExtensions Ext = test::GiflibReadExtensions(File);
  // Asserted rather than expected, because the loop below indexes both lists up to 2.
  ASSERT_EQ(Frames.size(), 3u);
  ASSERT_EQ(Ext.frames.size(), 3u);
  const int Bits[] = {1, 4, 8};
  for (int I = 0; I < 3; ++I) {
    SCOPED_TRACE(testing::Message() << "frame " << I);
    TGIFFrame& Frame = Image->GetFrame(I);
    const test::GiflibFrame& G = Frames[static_cast<std::size_t>(I)];
    EXPECT_EQ((Platform::TPoint{G.left, G.top}), Frame.GetTopLeft());
    EXPECT_FALSE(G.interlaced);
    EXPECT_EQ(G.colors, test::TestPalette(1 << Bits[I]));
    EXPECT_EQ(G.pixels, test::BitmapIndices(*Frame.GetCachedBitmap()));
    EXPECT_TRUE(Ext.frames[static_cast<std::size_t>(I)].present);
    // giflib reports the delay in hundredths, so 250 ms has to show up as 25.
    EXPECT_EQ(Ext.frames[static_cast<std::size_t>(I)].delay, Frame.GetAnimateInterval() / 10);
    EXPECT_EQ(Ext.frames[static_cast<std::size_t>(I)].disposal, Frame.GetDisposalMethod());
  }
  EXPECT_EQ(Ext.frames[0].transparent, -1);
  EXPECT_EQ(Ext.frames[1].transparent, 3);
  EXPECT_EQ(Ext.frames[2].transparent, 200);
  EXPECT_EQ(Ext.loopCount, 3);
  // File order: the second frame's comment stands before its image, the one for the whole image
  // after the last frame.
  EXPECT_EQ(Ext.comments, (std::vector<std::string>{"second frame", "whole image"}));
  EXPECT_EQ(Image->GetVersion(), gv89a);
}

// Compares the properties and pixels of two images rather than their bytes, so an image built from
// bitmaps can be checked against one read from a file. The assertion on the count only leaves this
// function, before any frame index can run past the end; the calling test carries on.
void ExpectSameFrames(TGIFImage& Read, TGIFImage& Original) {
  ASSERT_EQ(Read.GetCount(), Original.GetCount());
  EXPECT_EQ(Read.GetLooping(), Original.GetLooping());
  EXPECT_EQ(Read.GetRepeatCount(), Original.GetRepeatCount());
  EXPECT_EQ(Read.GetComment(), Original.GetComment());
  for (int I = 0; I < Read.GetCount(); ++I) {
    SCOPED_TRACE(testing::Message() << "frame " << I);
    TGIFFrame& A = Read.GetFrame(I);
    TGIFFrame& B = Original.GetFrame(I);
    EXPECT_EQ(A.GetTopLeft(), B.GetTopLeft());
    EXPECT_EQ(A.GetItem().imageSize, B.GetItem().imageSize);
    EXPECT_EQ(A.GetInterlaced(), B.GetInterlaced());
    EXPECT_EQ(A.GetAnimateInterval(), B.GetAnimateInterval());
    EXPECT_EQ(A.GetDisposalMethod(), B.GetDisposalMethod());
    EXPECT_EQ(A.GetTransparentColor(), B.GetTransparentColor());
    EXPECT_EQ(A.GetItem().colorTable, B.GetItem().colorTable);
    const Platform::TStringList* CommentA = A.FindComment(false);
    const Platform::TStringList* CommentB = B.FindComment(false);
    // A missing comment and one without lines count as equal, because the file can't tell them
    // apart.
    EXPECT_EQ(CommentA ? CommentA->Items() : std::vector<std::string>{}, CommentB ? CommentB->Items() : std::vector<std::string>{});
    EXPECT_EQ(test::FrameIndices(A), test::FrameIndices(B));
  }
}

TEST(GifWriterPeer, ReadWriteReadKeepsTheAnimation) {
  auto Built = Animation();
  const Bytes First = test::Saved(*Built);
  auto Read = test::LoadGif(First);
  ExpectSameFrames(*Read, *Built);
  // The screen grows to hold the frame that reaches furthest: the third one starts at (2, 1) and
  // is 40 x 33, which gives 42 x 34.
  EXPECT_EQ(Read->GetScreenWidth(), 42);
  EXPECT_EQ(Read->GetScreenHeight(), 34);
  // A file we wrote comes out of a read and a write as it went in.
  EXPECT_EQ(Difference(test::Saved(*Read), First), "");
}

TEST(GifWriterPeer, FilesOfGiflibComeBackAsGiflibWroteThem) {
  // The depths of 2 and 6 bits lie between the bitmap depths of 1, 4 and 8; their tables must
  // still come back with 4 and 64 entries, not widened to the next bitmap depth.
  const struct {
    int w, h, bits;
    bool interlaced;
  } Cases[] = {{800, 600, 8, false}, {799, 601, 8, true}, {1, 1, 1, false}, {33, 9, 2, true}, {64, 3, 4, false}, {255, 13, 6, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.w << " x " << C.h << " at " << C.bits << (C.interlaced ? " interlaced" : ""));
    test::IndexedPicture P;
    P.width = C.w;
    P.height = C.h;
    P.colorBits = C.bits;
    P.interlaced = C.interlaced;
    P.pixels = test::TestIndices(C.w, C.h, C.bits, C.w);
    const Bytes Original = test::GiflibEncode(P);
    auto Image = test::LoadGif(Original);
    const Bytes Written = test::Saved(*Image);
    const std::vector<test::GiflibFrame> Frames = test::GiflibDecode(Written);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].interlaced, C.interlaced);
    EXPECT_EQ(Frames[0].colors, test::TestPalette(1 << C.bits));
    EXPECT_EQ(Frames[0].pixels, P.pixels);
    // The captured data go out untouched.
    EXPECT_EQ(test::FindImageBlock(Written).data, test::FindImageBlock(Original).data);
  }
}

// Starts from a file instead of bitmaps, to cover what Animation lacks: an interlaced frame with a
// local table beside one that uses the global table, a screen larger than its frames, a background
// index and an aspect ratio.
TEST(GifWriterPeer, ReadWriteReadKeepsAReadAnimation) {
  GifBuilder S;
  S.Header("89a").Screen(30, 20, ScreenFlags(true, 2), 1, 49).ColorTable(4).Looping(7).Comment({"before"});
  S.GraphicControl(ControlFlags(2, true), 12, 3).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  S.GraphicControl(ControlFlags(3, false), 40, 0).Comment({"second", "frame"});
  S.Image(2, 3, 5, 3, ImageFlags(true, 3, true)).ColorTable(8).Pixels(3, test::TestIndices(5, 3, 3, 1));
  S.Comment({"at the end"}).Trailer();
  auto Original = test::LoadGif(S.Bytes());
  const Bytes Written = test::Saved(*Original);
  EXPECT_EQ(test::GiflibDecode(Written).size(), 2u);
  auto Back = test::LoadGif(Written);
  ExpectSameFrames(*Back, *Original);
  // ExpectSameFrames doesn't look at the background or the aspect ratio, so they are compared
  // here.
  EXPECT_EQ(Back->GetBackgroundColor(), Original->GetBackgroundColor());
  EXPECT_EQ(Back->GetGlobalData().aspectRatio, 49);
}

} // namespace

// Eight threads at once, each with its own images, and the process-wide settings changed under
// them: every result must be the one a single thread gets. Each thread's decoding runs on pools
// of threads of its own too (DecodeAllFrames, the compositor, the frame decoder), with the
// thread count changed under them. A race shows here as a wrong result
// or a crash under ASan, and as a report in the ThreadSanitizer build of this file alone.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "colour/ColorReduction.h"
#include "gif/GifCodec.h"
#include "gif/GifCompositor.h"
#include "gif/GifFrameDecoder.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/internal/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

namespace {

using namespace GifCodec;
using Platform::TBitmap;
using Platform::TMemoryStream;
using Bytes = std::vector<std::uint8_t>;

constexpr int Threads = 8;
constexpr int Rounds = 5;

// An animation of three frames: global and local tables, an interlaced frame, transparency,
// comments, looping; the pattern differs per seed.
Bytes Animation(int Seed) {
  const int W = 40 + Seed, H = 24 + Seed % 3;
  test::GifBuilder B;
  B.Header("89a").Screen(static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H), test::ScreenFlags(true, 4)).ColorTable(16);
  B.Looping(static_cast<std::uint16_t>(Seed));
  B.GraphicControl(test::ControlFlags(1, true), 5, 3);
  B.Image(0, 0, static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H)).Pixels(4, test::TestIndices(W, H, 4, Seed));
  B.Comment({"frame comment", std::string(static_cast<std::size_t>(Seed + 1), 'x')});
  B.Image(2, 1, 20, 12, test::ImageFlags(true, 8, true)).ColorTable(256).Pixels(8, test::TestIndices(20, 12, 8, Seed + 1));
  B.GraphicControl(test::ControlFlags(2, false), 7);
  B.Image(5, 3, 9, 7, test::ImageFlags(true, 1)).ColorTable(2).Pixels(2, test::TestIndices(9, 7, 1, Seed + 2));
  B.Comment({"image comment"}).Trailer();
  return B.Bytes();
}

std::unique_ptr<TGIFImage> Load(const Bytes& Gif) {
  auto Image = std::make_unique<TGIFImage>();
  TMemoryStream Stream;
  Stream.WriteBuffer(Gif.data(), static_cast<std::int64_t>(Gif.size()));
  Stream.SetPosition(0);
  Image->LoadFromStream(Stream); // decodes frame 0
  return Image;
}

Bytes Saved(TGIFImage& Image) {
  TMemoryStream Stream;
  Image.SaveToStream(Stream);
  return {Stream.Bytes().begin(), Stream.Bytes().end()};
}

Bytes StreamBytes(const TMemoryStream& Stream) { return {Stream.Bytes().begin(), Stream.Bytes().end()}; }

// Every frame's indices, one byte a pixel, one frame after another.
Bytes Indices(TGIFImage& Image) {
  Bytes All;
  for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
    TGIFFrame& Frame = Image.GetFrame(I);
    const Platform::TPoint Size = Frame.GetItem().imageSize;
    Bytes Pixels(static_cast<std::size_t>(Size.x) * static_cast<std::size_t>(Size.y));
    Frame.DecodeIndices(Pixels.data(), Size.x);
    All.insert(All.end(), Pixels.begin(), Pixels.end());
  }
  return All;
}

// Every frame drawn at twice its size onto a surface of its own.
std::vector<std::uint32_t> Drawn(TGIFImage& Image) {
  const int W = Image.GetWidth() * 2, H = Image.GetHeight() * 2;
  std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(W) * H, 0x123456);
  Platform::TCanvas Canvas(Pixels.data(), W, H, W);
  for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
    Image.SetFrameIndex(I);
    Image.Draw(Canvas, Platform::Rect(0, 0, W, H));
  }
  return Pixels;
}

// A true-colour picture with more than 256 colours, so that every reduction has work to do.
std::unique_ptr<TBitmap> TrueColour(int Seed) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(Platform::pf24bit);
  B->SetSize(33, 21);
  for (int Y = 0; Y < 21; ++Y)
    for (int X = 0; X < 33; ++X)
      B->SetPixel(X, Y, Platform::RGB(static_cast<std::uint8_t>(X * 7 + Seed), static_cast<std::uint8_t>(Y * 11),
                                      static_cast<std::uint8_t>((X ^ Y) * 5 + Seed * 3)));
  return B;
}

// What one thread makes of its own images; compared as a whole.
struct Outcome {
  std::vector<Bytes> bytes;
  std::vector<std::vector<std::uint32_t>> surfaces;
  bool operator==(const Outcome&) const = default;
};

Outcome Work(int Seed, TGIFImage* SharedCopy) {
  Outcome Out;
  const Bytes Gif = Animation(Seed);

  // Loading, decoding, drawing, writing.
  const std::unique_ptr<TGIFImage> Image = Load(Gif);
  Image->DecodeAllFrames();
  Out.surfaces.push_back(Drawn(*Image));
  Out.bytes.push_back(Saved(*Image));
  Out.bytes.push_back(Indices(*Image));
  for (std::int32_t I = 0; I < Image->GetCount(); ++I) {
    TMemoryStream Bmp;
    Image->GetFrame(I).SaveToBitmapStream(Bmp);
    Out.bytes.push_back(StreamBytes(Bmp));
  }

  // The frames again on pools: the decoder ahead of the caller, the compositor's look-ahead,
  // and a compositor left with frames in flight when the image it read goes.
  {
    const std::unique_ptr<TGIFImage> Fresh = Load(Gif);
    TGIFFrameDecoder Decoder(*Fresh, {2, 0, 1, 2}, 3);
    while (!Decoder.GetDone()) {
      TMemoryStream Bmp;
      Decoder.Next(Bmp);
      Out.bytes.push_back(StreamBytes(Bmp));
    }
    TGIFCompositor Compositor(*Fresh);
    for (std::int32_t I = 0; I < Fresh->GetCount(); ++I) {
      Compositor.SetFrameIndex(I);
      Out.bytes.emplace_back(Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
    }
    auto Gone = Load(Gif);
    TGIFCompositor Left(*Gone);
    Left.SetFrameIndex(0);
    Gone.reset();
  }

  // Assigning: the copy shares records and bitmaps with the original, then goes its own way.
  TGIFImage Copy;
  Copy.Assign(Image.get());
  Out.surfaces.push_back(Drawn(Copy));
  Platform::TStringList Comment;
  Comment.Add("copy " + std::to_string(Seed));
  Copy.SetComment(Comment);
  Out.bytes.push_back(Saved(Copy));

  // Greying, with and without encoding at once.
  TGIFImage Grey;
  Grey.Assign(Image.get());
  Grey.Grayscale(true);
  Out.bytes.push_back(Saved(Grey));
  Out.surfaces.push_back(Drawn(Grey));
  TGIFImage GreyLater;
  GreyLater.Assign(Image.get());
  GreyLater.Grayscale(false);
  Out.bytes.push_back(Saved(GreyLater));

  // Reducing with every method, and encoding a true-colour frame with the default method.
  const std::unique_ptr<TBitmap> Picture = TrueColour(Seed);
  for (int M = ColorReduction::mmHistogram; M <= ColorReduction::mmGrayscale; ++M) {
    const auto Reduced = ColorReduction::BitmapToMemoryStream(*Picture, Platform::pf8bit,
                                                              static_cast<ColorReduction::TMappingMethod>(M));
    Out.bytes.push_back(StreamBytes(*Reduced));
  }
  TGIFImage Made;
  Made.AddFrame(Picture.get());
  Out.bytes.push_back(Saved(Made));
  Out.surfaces.push_back(Drawn(Made));

  // The bitmap's clipboard pair, through a global block of this thread's own.
  {
    std::uint16_t Format = 0;
    Platform::HGLOBAL Data = 0;
    Platform::HPALETTE Palette;
    Image->GetBitmap().SaveToClipboardFormat(Format, Data, Palette);
    TBitmap Back;
    Back.LoadFromClipboardFormat(Format, Data, Palette);
    Platform::GlobalFree(Data);
    TMemoryStream Bmp;
    Back.SaveToStream(Bmp);
    Out.bytes.push_back(StreamBytes(Bmp));
  }
  // The GIF pair without holding the clipboard: what comes back may be another thread's, and a
  // block may go before it is read, which fails cleanly; it must only never crash or race.
  {
    std::uint16_t Format = 0;
    Platform::HGLOBAL Data = 0;
    Platform::HPALETTE Palette;
    Made.SaveToClipboardFormat(Format, Data, Palette);
    try {
      TGIFImage Any;
      Any.LoadFromClipboardFormat(Format, Data, Palette);
      Saved(Any);
    } catch (const Platform::Exception&) {
      // a block went meanwhile ("Stream read error", "Bitmap image is not valid")
    }
    Platform::GlobalFree(Data);
  }

  // Exchanging through the clipboard, which is one for the process: kept for this thread from
  // the copy to the paste.
  Platform::Clipboard().Open();
  try {
    Platform::Clipboard().Assign(*Image);
    Platform::TPicture Pasted;
    Platform::Clipboard().AssignTo(Pasted);
    auto* PastedGif = dynamic_cast<TGIFImage*>(Pasted.Graphic());
    Out.bytes.push_back(PastedGif ? Saved(*PastedGif) : Bytes{});
    // The pair called directly, as the clipboard object calls it.
    std::uint16_t Format = 0;
    Platform::HGLOBAL Data = 0;
    Platform::HPALETTE Palette;
    Made.SaveToClipboardFormat(Format, Data, Palette);
    Platform::SetClipboardData(Format, Data);
    TGIFImage Back;
    Back.LoadFromClipboardFormat(Format, Data, Palette);
    Out.bytes.push_back(Saved(Back));
    Out.surfaces.push_back(Drawn(Back));
  } catch (...) {
    Platform::Clipboard().Close();
    throw;
  }
  Platform::Clipboard().Close();

  // An image made by the main thread and shared, record for record, with the other threads'.
  if (SharedCopy) {
    SharedCopy->DecodeAllFrames();
    Out.bytes.push_back(Indices(*SharedCopy));
    Out.surfaces.push_back(Drawn(*SharedCopy));
    Out.bytes.push_back(Saved(*SharedCopy));
    TGIFImage Own;
    Own.Assign(SharedCopy);
    Own.Grayscale(true);
    Out.bytes.push_back(Saved(Own));
  }
  return Out;
}

// Settings and registries changed while the others work: the values stay those they had, so
// that the results must not change, but every write races the readers unless it is safe.
void ChangeSettings(const std::atomic<bool>& Done) {
  const std::uint16_t Format = Platform::RegisterClipboardFormat("Thread stress format");
  const Platform::TGraphicClass Class{"TThreadStress", [] { return std::unique_ptr<Platform::TGraphic>(std::make_unique<TGIFImage>()); }};
  while (!Done.load()) {
    ColorReduction::DefaultMappingMethod = ColorReduction::mmHistogram;
    Platform::SetRasterLimit(Platform::MaxImageBytes);
    Platform::SetScreenBitsPerPixel(32);
    static int Count = 0;
    SetDecodeThreads(++Count % 4); // 0 (the cores), 1, 2, 3: none changes a result
    GifCodecInitialize();
    Platform::TPicture::RegisterFileFormat("stress", "Thread stress", Class);
    Platform::TPicture::RegisterClipboardFormat(Format, Class);
    Platform::RegisterClass("TThreadStress", [] { return std::unique_ptr<Platform::TPersistent>(std::make_unique<TGIFImage>()); });
    std::this_thread::yield();
    Platform::UnregisterClass("TThreadStress");
    Platform::TPicture::UnregisterGraphicClass("TThreadStress");
    GifCodecFinalize();
  }
}

TEST(ThreadStress, EightThreadsWithTheirOwnImagesGetTheSingleThreadedResults) {
  // The main thread's image, and two copies of it per thread, one for each run: the copies
  // share its records.
  const Bytes SharedGif = Animation(99);
  const std::unique_ptr<TGIFImage> Source = Load(SharedGif);
  std::vector<std::unique_ptr<TGIFImage>> Copies;
  for (int T = 0; T < 2 * Threads; ++T) {
    Copies.push_back(std::make_unique<TGIFImage>());
    Copies.back()->Assign(Source.get());
  }

  std::vector<Outcome> Expected;
  for (int T = 0; T < Threads; ++T) Expected.push_back(Work(T, Copies[Threads + T].get()));

  std::vector<std::vector<Outcome>> Got(Threads);
  std::vector<std::string> Failures(Threads);
  std::atomic<bool> Done = false;
  std::thread Settings(ChangeSettings, std::cref(Done));
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T) {
    Workers.emplace_back([&, T] {
      try {
        for (int R = 0; R < Rounds; ++R) Got[T].push_back(Work(T, R == 0 ? Copies[T].get() : nullptr));
      } catch (const std::exception& E) {
        Failures[T] = E.what();
      }
    });
  }
  for (std::thread& W : Workers) W.join();
  Done = true;
  Settings.join();
  SetDecodeThreads(0);

  for (int T = 0; T < Threads; ++T) {
    SCOPED_TRACE("thread " + std::to_string(T));
    EXPECT_EQ(Failures[T], "");
    ASSERT_EQ(Got[T].size(), static_cast<std::size_t>(Rounds));
    // Round 0 had the shared copy too; the others match the same results without it.
    EXPECT_TRUE(Got[T][0] == Expected[T]);
    for (int R = 1; R < Rounds; ++R) {
      const Outcome& O = Got[T][R];
      ASSERT_LE(O.bytes.size(), Expected[T].bytes.size());
      EXPECT_TRUE(std::equal(O.bytes.begin(), O.bytes.end(), Expected[T].bytes.begin())) << "round " << R;
      EXPECT_TRUE(std::equal(O.surfaces.begin(), O.surfaces.end(), Expected[T].surfaces.begin())) << "round " << R;
    }
  }
  // What the threads did to their copies left the source as it was.
  EXPECT_EQ(Saved(*Source), Saved(*Load(SharedGif)));
  EXPECT_TRUE(Platform::TPicture::FindFileFormat("gif") != nullptr);
}

} // namespace

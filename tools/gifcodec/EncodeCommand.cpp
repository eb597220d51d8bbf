// gifcodec encode / copy / gray: the commands that write GIF files.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Commands.h"
#include "FrameBitmap.h"
#include "InputFile.h"
#include "Limits.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "Progress.h"
#include "TableFit.h"
#include "colour/ColorReduction.h"
#include "gif/GifCodec.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

using GifCodec::TGIFFrame;
using GifCodec::TGIFImage;
using Platform::TBitmap;
using Platform::TMemoryStream;
using Platform::TRGBQuad;

namespace {

const std::string EncodeUsageText = std::string(
    "usage: gifcodec encode [--delay MS] IN... -o OUT.gif [--method M] [--colors N] [--dither D] [--loop [N]]\n"
    "  One frame per input picture (BMP or PNG) and per frame of an input GIF, in order. GIF\n"
    "  frames keep their place, delay and disposal. True-colour pictures are reduced to 256\n"
    "  colours with method M: histogram (default), quantize, trunc784, trunc666, tripel,\n"
    "  grayscale, best. Pixels with alpha below 128 become the frame's transparent colour. Every\n"
    "  colour table has the fewest entries that hold its colours. IN and OUT may be - for\n"
    "  standard input and output.\n"
    "  --colors N  reduce to N colours, 2 to 256 (histogram, quantize and best), indexed\n"
    "              pictures too\n"
    "  --dither D  none (default) or floyd-steinberg: error diffusion for true colour\n"
    "  --delay MS  display time of the frames of the inputs after it, up to the next --delay,\n"
    "              0 to 65535 milliseconds, rounded to hundredths of a second; after the last\n"
    "              input, of the frames that no --delay before them sets\n"
    "  --loop [N]  loop the animation N times (0 or no N: for ever), N up to 30000\n") + LimitsUsage;
const std::string CopyUsageText = std::string(
    "usage: gifcodec copy IN.gif -o OUT.gif\n"
    "  Reads the file and writes it again; frames keep their compressed data. A frame whose data\n"
    "  are damaged is written as far as it decodes, and the exit status is 1. IN and OUT may be\n"
    "  - for standard input and output.\n") + LimitsUsage;
const std::string GrayUsageText = std::string(
    "usage: gifcodec gray IN.gif -o OUT.gif\n"
    "  Turns every frame into 256 grey levels. A frame whose data are damaged is written as far\n"
    "  as it decodes, and the exit status is 1. IN and OUT may be - for standard input and\n"
    "  output.\n") + LimitsUsage;
const char* const EncodeUsage = EncodeUsageText.c_str();
const char* const CopyUsage = CopyUsageText.c_str();
const char* const GrayUsage = GrayUsageText.c_str();

bool ParseNumber(const std::string& s, long max, long& out) {
  if (s.empty() || s.size() > 9) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out <= max;
}

std::optional<ColorReduction::TReductionMethod> ParseMethod(const std::string& s) {
  static constexpr std::array<const char*, 7> Names = {"histogram", "quantize", "trunc784", "trunc666",
                                                       "tripel",    "grayscale", "best"};
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (s == Names[i]) return static_cast<ColorReduction::TReductionMethod>(i);
  return std::nullopt;
}

// How true colour becomes indexed. Without a count, dithering or the best quantizer, the codec
// reduces as it always has, with the unit's default method; otherwise the tool asks the unit.
struct Reduction {
  ColorReduction::TReductionSettings settings;
  bool own() const {
    return settings.Colors > 0 || settings.Dithering != ColorReduction::dtNone || settings.Method == ColorReduction::rmBest;
  }
};

std::unique_ptr<TBitmap> Reduce(const TBitmap& bmp, ColorReduction::TReductionSettings settings) {
  const std::unique_ptr<TMemoryStream> reduced = ColorReduction::ReduceColors(bmp, settings);
  auto out = std::make_unique<TBitmap>();
  out->LoadFromStream(*reduced);
  return out;
}

// ---- Transparency ----
// The codec keeps transparency as a colour, so the transparent pixels must share one palette
// index whose colour no opaque pixel shows. We choose that index ourselves, on the indexed
// picture, instead of hoping that a colour survives a reduction.

struct IndexedPicture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> indices; // one per pixel, rows top first
  std::vector<TRGBQuad> palette;     // 2, 16 or 256 entries
};

IndexedPicture ReadIndexed(TBitmap& bmp) {
  IndexedPicture p;
  p.width = bmp.ImageWidth();
  p.height = bmp.ImageHeight();
  p.palette = bmp.Colors();
  const int bits = bmp.BitsPerPixel();
  p.indices.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::int32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* row = bmp.ScanLine(y);
    std::uint8_t* out = p.indices.data() + static_cast<std::size_t>(y) * p.width;
    for (std::int32_t x = 0; x < p.width; ++x) out[x] = static_cast<std::uint8_t>(PackedIndex(row, x, bits));
  }
  return p;
}

std::unique_ptr<TBitmap> WriteIndexed(const IndexedPicture& p) {
  auto bmp = std::make_unique<TBitmap>();
  const std::size_t n = p.palette.size();
  bmp->SetPixelFormat(n <= 2 ? Platform::pf1bit : n <= 16 ? Platform::pf4bit : Platform::pf8bit);
  bmp->SetSize(p.width, p.height);
  bmp->SetColors(p.palette);
  const int bits = bmp->BitsPerPixel();
  for (std::int32_t y = 0; y < p.height; ++y) {
    std::uint8_t* row = bmp->ScanLine(y);
    std::fill(row, row + bmp->Stride(), 0);
    const std::uint8_t* in = p.indices.data() + static_cast<std::size_t>(y) * p.width;
    for (std::int32_t x = 0; x < p.width; ++x) PutPackedIndex(row, x, bits, in[x]);
  }
  return bmp;
}

int Distance(const TRGBQuad& a, const TRGBQuad& b) {
  const int dr = a.rgbRed - b.rgbRed, dg = a.rgbGreen - b.rgbGreen, db = a.rgbBlue - b.rgbBlue;
  return dr * dr + dg * dg + db * db;
}

// Makes every transparent pixel use one index that no opaque pixel uses, and gives that index a
// colour found nowhere else in the palette. Returns the index.
std::uint8_t ClaimTransparentIndex(IndexedPicture& p, const std::vector<std::uint8_t>& transparent) {
  std::array<std::uint64_t, 256> used{};
  for (std::size_t i = 0; i < p.indices.size(); ++i)
    if (!transparent[i]) ++used[p.indices[i]];
  std::size_t chosen = p.palette.size();
  for (std::size_t i = 0; i < p.palette.size(); ++i)
    if (used[i] == 0) {
      chosen = i;
      break;
    }
  if (chosen == p.palette.size()) {
    if (p.palette.size() < 256) {
      // Every entry is in use: a larger table makes room instead of losing a colour.
      chosen = p.palette.size();
      p.palette.resize(p.palette.size() == 2 ? 16 : 256);
    } else {
      // A full 256-colour table: the least used colour gives way to its nearest neighbour.
      chosen = static_cast<std::size_t>(std::min_element(used.begin(), used.end()) - used.begin());
      std::size_t nearest = chosen == 0 ? 1 : 0;
      for (std::size_t i = 0; i < 256; ++i)
        if (i != chosen && Distance(p.palette[i], p.palette[chosen]) < Distance(p.palette[nearest], p.palette[chosen]))
          nearest = i;
      for (std::size_t i = 0; i < p.indices.size(); ++i)
        if (!transparent[i] && p.indices[i] == chosen) p.indices[i] = static_cast<std::uint8_t>(nearest);
    }
  }
  for (std::size_t i = 0; i < p.indices.size(); ++i)
    if (transparent[i]) p.indices[i] = static_cast<std::uint8_t>(chosen);
  // A colour that no other entry has, so the writer finds exactly this index for it.
  for (std::uint32_t candidate = 0xFF00FF;; candidate = (candidate + 0x010101 * 37 + 11) & 0xFFFFFF) {
    const TRGBQuad q{static_cast<std::uint8_t>(candidate >> 16), static_cast<std::uint8_t>(candidate >> 8),
                     static_cast<std::uint8_t>(candidate), 0};
    bool clash = false;
    for (std::size_t i = 0; i < p.palette.size() && !clash; ++i)
      clash = i != chosen && p.palette[i] == q;
    if (!clash) {
      p.palette[chosen] = q;
      break;
    }
  }
  return static_cast<std::uint8_t>(chosen);
}

// A true-colour picture with transparency, reduced to an indexed one with the chosen method.
IndexedPicture ReduceWithTransparency(TBitmap& bmp, const std::vector<std::uint8_t>& transparent, const Reduction& r) {
  // Hidden pixels take an opaque pixel's colour, so they spend no entry of the reduced palette.
  Platform::TColor fill = Platform::clBlack;
  const std::int32_t w = bmp.ImageWidth();
  for (std::size_t i = 0; i < transparent.size(); ++i)
    if (!transparent[i]) {
      fill = bmp.GetPixel(static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w));
      break;
    }
  for (std::size_t i = 0; i < transparent.size(); ++i)
    if (transparent[i]) bmp.SetPixel(static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w), fill);
  if (r.own()) {
    // The transparent colour takes an entry of the count too.
    ColorReduction::TReductionSettings settings = r.settings;
    if (settings.Colors > 2) --settings.Colors;
    return ReadIndexed(*Reduce(bmp, settings));
  }
  const std::unique_ptr<TMemoryStream> reduced =
      ColorReduction::BitmapToMemoryStream(bmp, Platform::pf8bit, static_cast<ColorReduction::TMappingMethod>(r.settings.Method));
  TBitmap indexed;
  indexed.LoadFromStream(*reduced);
  return ReadIndexed(indexed);
}

struct FrameInput {
  std::unique_ptr<TBitmap> bitmap;
  std::optional<std::uint8_t> transparentIndex;
  Platform::TColor transparentColor = Platform::clNone;
};

FrameInput PrepareFrame(Picture picture, const Reduction& r) {
  FrameInput f;
  TBitmap& bmp = *picture.bitmap;
  const bool indexed = bmp.BitsPerPixel() <= 8;
  const bool anyTransparent = std::find(picture.transparent.begin(), picture.transparent.end(), 1) != picture.transparent.end();
  // A count applies to indexed pictures too; dithering only where true colour is reduced.
  const bool reduce = r.own() && (!indexed || r.settings.Colors > 0);
  if (!anyTransparent) {
    // The writer encodes indexed pictures from their own table and reduces the others.
    f.bitmap = reduce ? Reduce(bmp, r.settings) : std::move(picture.bitmap);
    return f;
  }
  IndexedPicture p = indexed && !reduce ? ReadIndexed(bmp) : ReduceWithTransparency(bmp, picture.transparent, r);
  const std::uint8_t index = ClaimTransparentIndex(p, picture.transparent);
  const TRGBQuad& q = p.palette[index];
  f.transparentIndex = index;
  f.transparentColor = Platform::RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  f.bitmap = WriteIndexed(p);
  return f;
}

// The written file read back: every frame that should be transparent names its index.
void CheckTransparency(TMemoryStream& written, const std::vector<std::optional<std::uint8_t>>& expected) {
  written.SetPosition(0);
  TGIFImage check;
  check.ReadStream(written.GetSize(), written, false);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i]) continue;
    const TGIFFrame& frame = check.GetFrame(static_cast<std::int32_t>(i));
    const GifCodec::TExtension* gce = GifCodec::LastExtensionOfKind(frame.GetExtensionList(), GifCodec::ekGraphicControl);
    if (!gce || !(gce->fixedBlock[1] & 1) || gce->fixedBlock[4] != *expected[i])
      throw std::runtime_error("frame " + std::to_string(i) + ": the transparent colour did not survive encoding");
  }
}

// fit: cut every colour table to the colours used (copy keeps the data as they came).
void WriteImage(TGIFImage& image, const std::string& output, bool fit,
                const std::vector<std::optional<std::uint8_t>>& transparent = {}) {
  TMemoryStream out;
  image.SaveToStream(out);
  if (!transparent.empty()) CheckTransparency(out, transparent);
  if (!fit) return WriteOutput(output, out.Bytes());
  const std::span<const std::uint8_t> written = out.Bytes();
  WriteOutput(output, FitColorTables(std::vector<std::uint8_t>(written.begin(), written.end())));
}

struct CommonArgs {
  std::vector<std::string> inputs;
  std::string output;
  Limits limits;
};

// Parses "IN... -o OUT" plus the options that Extra accepts; returns 0 to go on, else the status.
template <class Extra>
int ParseArgs(const Args& args, const char* usage, const char* name, CommonArgs& common, Extra extra) {
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone) {
      common.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::cout << usage;
      return -1;
    }
    if (a == "-o") {
      if (i + 1 >= args.size()) return UsageError(std::string(name) + ": -o needs a file", usage);
      common.output = args[++i];
      continue;
    }
    std::string error;
    if (common.limits.Parse(args, i, error)) {
      if (!error.empty()) return UsageError(std::string(name) + ": " + error, usage);
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      const int r = extra(args, i);
      if (r == 0) continue;
      return r;
    }
    common.inputs.push_back(a);
  }
  if (common.inputs.empty()) return UsageError(std::string(name) + ": no input file", usage);
  if (common.output.empty()) return UsageError(std::string(name) + ": no output file (-o OUT.gif)", usage);
  common.limits.ApplyToProcess();
  return 0;
}

int Finish(int status) { return status < 0 ? 0 : status; }

// A frame of no colour table, or whose data do not decode at all: blank, at its size, with its
// colours (black and white without any).
void BlankBitmapStream(const TGIFFrame& frame, TMemoryStream& bmp) {
  const GifCodec::TGIFItem& item = frame.GetItem();
  TBitmap blank;
  blank.SetPixelFormat(Platform::pf8bit);
  blank.SetSize(item.imageSize.x, item.imageSize.y);
  std::array<TRGBQuad, 256> quads;
  if (item.colorTable.colorCount > 0) {
    GifCodec::ColorTableToQuads(item.colorTable, quads);
  } else {
    quads.fill(TRGBQuad{255, 255, 255, 0});
    quads[0] = TRGBQuad{0, 0, 0, 0};
  }
  blank.SetColors(std::vector<TRGBQuad>(quads.begin(), quads.end()));
  bmp.SetSize(0);
  blank.SaveToStream(bmp);
}

// Decodes the frame as far as its data go, one frame at a time, and lets the decoded picture go
// again. Data that are damaged are replaced by what decoded, encoded again, so that every reader
// takes the file that is written. Returns "" or what was wrong.
std::string RepairFrame(TGIFFrame& frame) {
  TMemoryStream bmp;
  std::string damage;
  try {
    damage = frame.SalvageBitmapStream(bmp);
  } catch (const Platform::EImageTooLarge&) {
    throw;
  } catch (const Platform::EAbort&) {
    throw;
  } catch (const Platform::EOutOfMemory&) {
    throw;
  } catch (const std::exception& e) {
    damage = e.what();
    BlankBitmapStream(frame, bmp);
  }
  if (damage.empty() && frame.GetCorrupted()) damage = "the LZW data are corrupted";
  if (damage.empty()) return "";
  const GifCodec::TGIFItem& item = frame.GetItem();
  // A frame of no width or height has no picture to encode; it goes out as it came.
  if (item.imageSize.x > 0 && item.imageSize.y > 0) frame.EncodeBitmapStream(bmp);
  return damage;
}

// copy and gray: one GIF in, one out. A damaged frame is said and written as far as it decodes;
// a frame above the limits stops the command before anything is written.
int Convert(const Args& args, const char* usage, const char* name, bool gray) {
  CommonArgs common;
  const int r = ParseArgs(args, usage, name, common, [&](const Args& a, std::size_t& i) {
    return UsageError(std::string(name) + ": unknown option " + a[i], usage);
  });
  if (r != 0) return Finish(r);
  if (common.inputs.size() != 1) return UsageError(std::string(name) + ": exactly one input file", usage);
  const std::string input = InputName(common.inputs[0]);
  ProgressBar progress(ProgressBar::StderrIsTerminal());
  int status = 0;
  try {
    const std::vector<std::uint8_t> bytes = ReadInput(common.inputs[0], common.limits.maxMemory);
    Platform::TReadOnlyMemoryStream data(bytes);
    TGIFImage image;
    common.limits.Apply(image);
    progress.Attach(image);
    image.ReadStream(data.GetSize(), data, false);
    if (image.GetCount() == 0) image.Grayscale(true); // says that there is nothing to write
    // The frames' sizes are known before any is decoded: a file the limits refuse is refused at
    // once, not after minutes of work on the frames before the one that breaks them.
    PixelTally tally(common.limits);
    for (std::int32_t i = 0; i < image.GetCount(); ++i) {
      const Platform::TPoint size = image.GetFrame(i).GetItem().imageSize;
      if (std::int64_t{size.x} * size.y > common.limits.maxPixels) {
        TMemoryStream refused;
        image.GetFrame(i).SaveToBitmapStream(refused); // refuses it, naming it, before allocating
      }
      tally.Add(i, size.x, size.y);
    }
    for (std::int32_t i = 0; i < image.GetCount(); ++i) {
      TGIFFrame& frame = image.GetFrame(i);
      progress.SetLabel((gray ? "converting frame " : "checking frame ") + std::to_string(i + 1) + "/" +
                        std::to_string(image.GetCount()));
      const std::string damage = RepairFrame(frame);
      if (!damage.empty()) {
        ReportError(input, "frame " + std::to_string(i) + ": " + damage + "; written as far as it decoded");
        status = 1;
      }
      if (gray) {
        frame.GrayscaleImage(true);
        frame.NewBitmap(); // one frame's pictures at a time
      }
    }
    if (gray && image.GetBackgroundColor() != Platform::clNone)
      image.SetBackgroundColor(GifCodec::GreyOfColor(image.GetBackgroundColor()));
    progress.SetLabel("writing");
    WriteImage(image, common.output, gray);
  } catch (const Platform::EImageTooLarge& e) {
    ReportError(input, WithLimitHint(e.what()));
    return 1;
  } catch (const std::exception& e) {
    ReportError(input, e.what());
    return 1;
  }
  return status;
}

} // namespace

int EncodeCommand(const Args& args) {
  CommonArgs common;
  Reduction reduction;
  long loops = 0;
  bool loop = false;
  // Each --delay applies to the inputs from the one after it on.
  struct Delay {
    std::size_t from;
    long ms;
  };
  std::vector<Delay> delays;
  const int r = ParseArgs(args, EncodeUsage, "encode", common, [&](const Args& a, std::size_t& i) {
    const std::string& opt = a[i];
    if (opt == "--method") {
      if (i + 1 >= a.size()) return UsageError("encode: --method needs a name", EncodeUsage);
      const auto m = ParseMethod(a[++i]);
      if (!m) return UsageError("encode: unknown method " + a[i], EncodeUsage);
      reduction.settings.Method = *m;
      return 0;
    }
    if (opt == "--colors") {
      long n = 0;
      if (i + 1 >= a.size() || !ParseNumber(a[i + 1], 256, n) || n < 2)
        return UsageError("encode: --colors needs a count of 2 to 256", EncodeUsage);
      ++i;
      reduction.settings.Colors = static_cast<int>(n);
      return 0;
    }
    if (opt == "--dither") {
      if (i + 1 >= a.size()) return UsageError("encode: --dither needs none or floyd-steinberg", EncodeUsage);
      const std::string& v = a[++i];
      if (v == "none") reduction.settings.Dithering = ColorReduction::dtNone;
      else if (v == "floyd-steinberg") reduction.settings.Dithering = ColorReduction::dtFloydSteinberg;
      else return UsageError("encode: --dither takes none or floyd-steinberg, not " + v, EncodeUsage);
      return 0;
    }
    if (opt == "--delay") {
      long delay = 0;
      if (i + 1 >= a.size() || !ParseNumber(a[i + 1], 65535, delay))
        return UsageError("encode: --delay needs 0 to 65535 milliseconds", EncodeUsage);
      ++i;
      delays.push_back(Delay{common.inputs.size(), delay});
      return 0;
    }
    if (opt == "--loop") {
      loop = true;
      // The count is optional, so only an argument made of digits alone is taken for it.
      const bool count = i + 1 < a.size() && !a[i + 1].empty() &&
                         a[i + 1].find_first_not_of("0123456789") == std::string::npos;
      if (count) {
        if (!ParseNumber(a[i + 1], 30000, loops)) return UsageError("encode: --loop takes 0 to 30000", EncodeUsage);
        ++i;
      }
      return 0;
    }
    return UsageError("encode: unknown option " + opt, EncodeUsage);
  });
  if (r != 0) return Finish(r);
  try {
    ColorReduction::CheckReductionSettings(reduction.settings);
  } catch (const std::exception& e) {
    return UsageError(std::string("encode: ") + e.what(), EncodeUsage);
  }

  // A GIF counts delays in hundredths of a second: each --delay is rounded to the nearest one,
  // and said when that changes it.
  for (Delay& d : delays) {
    const long rounded = std::min<long>((d.ms + 5) / 10 * 10, 65530);
    if (rounded != d.ms)
      std::cerr << "gifcodec: encode: warning: --delay " << d.ms << " becomes " << rounded
                << " ms; GIF delays are in hundredths of a second\n";
    d.ms = rounded;
  }
  // A --delay after the last input, as in "encode a.png b.png -o x.gif --delay 100", serves the
  // inputs that no --delay before them serves.
  std::optional<long> trailing;
  while (!delays.empty() && delays.back().from == common.inputs.size()) {
    if (!trailing) trailing = delays.back().ms;
    delays.pop_back();
  }
  if (trailing && !delays.empty() && delays.front().from == 0)
    std::cerr << "gifcodec: encode: warning: --delay after the last input serves no frame\n";
  const auto delayOf = [&](std::size_t input) -> std::optional<long> {
    std::optional<long> found = trailing;
    for (const Delay& d : delays)
      if (d.from <= input) found = d.ms;
    return found;
  };

  // The codec reduces true colour with the unit's default method; this program sets it once.
  if (reduction.settings.Method != ColorReduction::rmBest)
    ColorReduction::DefaultMappingMethod = static_cast<ColorReduction::TMappingMethod>(reduction.settings.Method);
  ProgressBar progress(ProgressBar::StderrIsTerminal());
  TGIFImage image;
  progress.Attach(image);
  std::vector<std::optional<std::uint8_t>> transparent;
  for (std::size_t n = 0; n < common.inputs.size(); ++n) {
    const std::string& input = common.inputs[n];
    try {
      std::vector<Picture> pictures = ReadPictures(input, common.limits);
      for (Picture& picture : pictures) {
        if (picture.partialAlpha)
          ReportError(input, "note: partly transparent pixels; alpha below 128 is taken as transparent, the rest as opaque");
        const std::optional<long> delay = delayOf(n);
        const long ms = delay ? *delay : picture.delayMs.value_or(0);
        const Platform::TPoint at{picture.left, picture.top};
        const int disposal = picture.disposal;
        FrameInput f = PrepareFrame(std::move(picture), reduction);
        TGIFFrame* frame = image.AddFrame(f.bitmap.get());
        frame->SetTransparentColor(f.transparentColor);
        frame->SetAnimateInterval(static_cast<std::uint16_t>(ms));
        frame->SetTopLeft(at);
        frame->SetDisposalMethod(static_cast<GifCodec::TDisposalMethod>(disposal));
        transparent.push_back(f.transparentIndex);
      }
    } catch (const std::exception& e) {
      ReportError(InputName(input), e.what());
      return 1;
    }
  }
  if (loop) {
    image.SetLooping(true);
    image.SetRepeatCount(static_cast<std::uint16_t>(loops));
  }
  try {
    progress.SetLabel("encoding " + std::to_string(image.GetCount()) + (image.GetCount() == 1 ? " frame" : " frames"));
    WriteImage(image, common.output, true, transparent);
  } catch (const Platform::EImageTooLarge& e) {
    ReportError(OutputName(common.output), WithLimitHint(e.what()));
    return 1;
  } catch (const std::exception& e) {
    ReportError(OutputName(common.output), e.what());
    return 1;
  }
  return 0;
}

int CopyCommand(const Args& args) { return Convert(args, CopyUsage, "copy", false); }
int GrayCommand(const Args& args) { return Convert(args, GrayUsage, "gray", true); }

} // namespace gifcodec_tool

// A GIF from outside read, written, read, written and read again. The writer rebuilds what the
// first read took as it stood (single-frame looping is dropped, descriptor flags and graphic
// controls are made from the frame's properties), so the first read is compared on its pixels
// only; from the second read on the image must be stable: the same frames, records and bytes.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Streams.h"

using namespace GifCodec;
using namespace Platform;

namespace {

// One pass over the bytes. frames[I] is the decode outcome of image.GetFrame(I), and Records
// indexes one by the other, so both must keep the same order and length.
struct TRead {
  TGIFImage image;
  std::vector<Fuzz::TFrameOutcome> frames;
  std::string records; // as read, before a write regenerates the extensions
};

std::string Records(const TRead& R);

// Out must be fresh, since the outcomes are appended to whatever frames holds. On false, frames
// and records stay as they were, though the image may already hold part of the input.
bool Read(std::span<const std::uint8_t> Bytes, TRead& Out) {
  TReadOnlyMemoryStream Stream(Bytes);
  // Frames are decoded one by one below; a first frame that fails to decode stays in the list.
  if (!Fuzz::Succeeds([&] { Out.image.ReadStream(static_cast<std::int64_t>(Bytes.size()), Stream, false); }))
    return false;
  for (std::int32_t I = 0; I < Out.image.GetCount(); ++I) Out.frames.push_back(Fuzz::DecodeFrame(Out.image.GetFrame(I)));
  // Has to follow the decoding loop, because the text includes each frame's failure and hash, and
  // has to come before any Write of this image.
  Out.records = Records(Out);
  return true;
}

// Takes the image non-const because saving may rebuild parts of it, so what is to be compared
// later must have been taken down beforehand. A codec exception here is a finding: whatever could
// be read must also be writable.
std::vector<std::uint8_t> Write(TGIFImage& Image) {
  TMemoryStream Stream;
  try {
    Image.SaveToStream(Stream);
  } catch (const Platform::Exception& E) {
    Fuzz::Finding("an image that was read does not write: %s", Fuzz::Describe(E).c_str());
  }
  return Stream.TakeBytes();
}

// The components go through int because a stream prints an 8-bit value as a character, not as a
// number.
void Table(std::ostream& Out, const TGIFColorTable& Table) {
  Out << " colours " << Table.colorCount << ':';
  for (int I = 0; I < Table.colorCount; ++I)
    Out << ' ' << int{Table.colors[I].red} << ',' << int{Table.colors[I].green} << ',' << int{Table.colors[I].blue};
  Out << '\n';
}

// A missing list prints nothing while an empty one still prints the word, so the two count as
// different in the comparison.
void Lines(std::ostream& Out, const TStringList* List) {
  if (!List) return;
  Out << " lines";
  for (const std::string& Line : List->Items()) Out << " [" << Line << ']';
}

// Everything the reader fills in, one line per record.
std::string Records(const TRead& R) {
  const TGIFImage& Image = R.image;
  std::ostringstream Out;
  const TGIFData& Global = Image.GetGlobalData();
  Out << "image version " << int{Image.GetVersion()} << " background " << Image.GetBackgroundColor() << " looping "
      << Image.GetLooping() << " repeat " << Image.GetRepeatCount() << " aspect " << int{Global.aspectRatio} << " bits "
      << int{Global.colorBits} << " resolution " << int{Global.colorResolution} << " frames " << Image.GetCount()
      << " current " << Image.GetFrameIndex();
  Table(Out, Global.colorTable);
  Out << "comment";
  Lines(Out, Global.comment.get());
  Out << '\n';
  for (std::int32_t I = 0; I < Image.GetCount(); ++I) {
    const TGIFFrame& Frame = Image.GetFrame(I);
    const TGIFItem& Item = Frame.GetItem();
    Out << "frame " << I << " at " << Frame.GetTopLeft().x << ',' << Frame.GetTopLeft().y << " size "
        << Item.imageSize.x << 'x' << Item.imageSize.y << " flags " << int{Item.descriptorFlags} << " bits "
        << int{Item.colorBits} << " interlaced " << Frame.GetInterlaced() << " corrupted " << Frame.GetCorrupted()
        << " transparent " << Frame.GetTransparentColor() << " interval " << Frame.GetAnimateInterval() << " disposal "
        << int{Frame.GetDisposalMethod()} << " local " << Frame.GetLocalColors();
    Table(Out, Item.colorTable);
    // Printed even without lzwData, so missing data and empty data give the same text, unlike the
    // lists in Lines.
    Out << " data";
    if (Item.lzwData)
      for (std::uint8_t B : Item.lzwData->Bytes()) Out << ' ' << int{B};
    Out << '\n';
    if (const TExtensionList* List = Frame.GetExtensionList())
      for (const auto& E : *List) {
        Out << " extension " << int{E->extensionKind} << " fixed";
        for (std::uint8_t B : E->fixedBlock) Out << ' ' << int{B};
        Lines(Out, E->lines.get());
        Out << '\n';
      }
    const Fuzz::TFrameOutcome& D = R.frames[static_cast<std::size_t>(I)];
    Out << " decoded " << D.failure << " hash " << D.hash << '\n';
  }
  return Out.str();
}

// The counts are compared first because the loop indexes B's frames by A's count.
void ExpectSamePixels(const TRead& A, const TRead& B, const char* Which) {
  if (A.frames.size() != B.frames.size())
    Fuzz::Finding("%s: %zu frames became %zu", Which, A.frames.size(), B.frames.size());
  for (std::size_t I = 0; I < A.frames.size(); ++I)
    if (A.frames[I] != B.frames[I])
      Fuzz::Finding("%s: frame %zu decoded as '%s' and then as '%s', or to other pixels", Which, I,
                    A.frames[I].failure.c_str(), B.frames[I].failure.c_str());
}

void ExpectSameRecords(const TRead& A, const TRead& B) {
  const std::string& X = A.records;
  const std::string& Y = B.records;
  if (X == Y) return;
  // Stops at the end of the shorter text if one is the beginning of the other, so P or Q may be an
  // end iterator; LineStart copes with that.
  const auto [P, Q] = std::ranges::mismatch(X, Y);
  const auto LineStart = [](const std::string& S, std::string::const_iterator It) {
    // Searches backwards for a line break: for a difference at offset 4 of "ab\ncd" it finds
    // offset 2 and returns 3. On the first line rfind gives npos, and adding 1 wraps it to 0.
    return S.rfind('\n', static_cast<std::size_t>(It - S.begin())) + 1;
  };
  Fuzz::Finding("the second and third reads differ:\n%s\n%s", X.substr(LineStart(X, P), 300).c_str(),
                Y.substr(LineStart(Y, Q), 300).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TRead First;
  // Input that does not read, or holds no frames, is no finding; from here on, a failed read is
  // one, since the bytes are the writer's own.
  if (!Read(std::span(Data, Size), First) || First.image.GetCount() == 0) return 0;

  const std::vector<std::uint8_t> Once = Write(First.image);
  TRead Second;
  if (!Read(Once, Second)) Fuzz::Finding("the written stream does not read");
  ExpectSamePixels(First, Second, "first and second read");

  const std::vector<std::uint8_t> Twice = Write(Second.image);
  TRead Third;
  if (!Read(Twice, Third)) Fuzz::Finding("the stream written twice does not read");
  ExpectSamePixels(Second, Third, "second and third read");
  ExpectSameRecords(Second, Third);
  // Once is never compared with Twice, as the first write may still carry traces of the foreign
  // input; only from the second write on must the bytes repeat.
  if (Write(Third.image) != Twice) Fuzz::Finding("the third write differs from the second");
  return 0;
}

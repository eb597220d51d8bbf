// The object model: initial state, shared records, the unit's routines and its registration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "platform/internal/Clipboard.h"
#include "platform/Picture.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::TRGBQuad;
using testing::ThrowsMessage;

namespace {

// ThrowsMessage compares the whole text, so this must match the exception's message exactly.
const char* const WrongColors = "Неверное число цветов; должно быть степенью числа 2";

TEST(GifObjects, NewImageIsEmptyButTransparent) {
  TGIFImage Image;
  EXPECT_EQ(Image.GetCount(), 0);
  EXPECT_EQ(Image.GetFrameIndex(), -1);
  EXPECT_EQ(Image.GetVersion(), gvUnknown);
  EXPECT_EQ(Image.GetBackgroundColor(), Platform::clNone);
  EXPECT_EQ(Image.GetRepeatCount(), 1);
  EXPECT_FALSE(Image.GetLooping());
  // The base class is named to read its own flag, which starts out true. TGIFImage's version also
  // asks the frames, and with none of them the answer is false.
  EXPECT_TRUE(Image.TGraphic::GetTransparent());
  EXPECT_FALSE(Image.GetTransparent()); // no frame has a transparent colour
  EXPECT_TRUE(Image.GetEmpty());
  // Even an empty image has a global record, held by itself alone, so GetGlobalData works before
  // anything is loaded.
  EXPECT_EQ(Image.GetGlobalData().RefCount(), 1);
  EXPECT_EQ(Image.GetComment().Count(), 0);
}

TEST(GifObjects, NewFrameHasInitialProperties) {
  TGIFImage Image;
  TGIFFrame Frame(&Image);
  EXPECT_EQ(Frame.GetOwnerImage(), &Image);
  EXPECT_EQ(Frame.GetCachedBitmap(), nullptr);
  EXPECT_EQ(Frame.GetExtensionList(), nullptr);
  EXPECT_EQ(Frame.GetTopLeft(), (Platform::TPoint{0, 0}));
  EXPECT_EQ(Frame.GetTransparentColor(), Platform::clNone);
  EXPECT_EQ(Frame.GetAnimateInterval(), 0);
  EXPECT_EQ(Frame.GetDisposalMethod(), dmUndefined);
  EXPECT_FALSE(Frame.GetInterlaced() || Frame.GetCorrupted() || Frame.GetGrayscale() || Frame.GetLocalColors());
  EXPECT_EQ(Frame.GetItem().lzwData, nullptr);
  // A new frame starts with its own data record, not yet shared and without compressed data.
  EXPECT_EQ(Frame.GetItem().RefCount(), 1);
}

// A record that tells when it is released and destroyed.
struct Probe : Platform::TSharedImage {
  // Keeps a reference, and the destructor still writes to it, so the log must outlive the record.
  explicit Probe(std::vector<std::string>& Log) : log(Log) {}
  ~Probe() override { log.push_back("destroyed"); }
  void FreeHandle() override { log.push_back("freed"); }
  std::vector<std::string>& log;
};

TEST(GifObjects, SharedRecordCountsReferences) {
  std::vector<std::string> Log;
  {
    TSharedRecord<Probe> A(new Probe(Log));
    EXPECT_EQ(A->RefCount(), 1);
    {
      // Copying adds a reference; both handles point to the same record.
      TSharedRecord<Probe> B = A;
      EXPECT_EQ(A->RefCount(), 2);
      EXPECT_TRUE(A == B);
      // Moving hands the reference over: B is left empty and the count stays at 2.
      TSharedRecord<Probe> C = std::move(B);
      EXPECT_FALSE(B);
      EXPECT_EQ(A->RefCount(), 2);
    }
    // Leaving the inner block gives back C's reference; the emptied B has none to give.
    EXPECT_EQ(A->RefCount(), 1);
    EXPECT_TRUE(Log.empty());
  }
  // The last handle releases the record: FreeHandle runs first, while the object is still whole,
  // then the destructor, once each.
  EXPECT_EQ(Log, (std::vector<std::string>{"freed", "destroyed"}));
  Platform::DropReference(nullptr); // nothing for a missing record
}

TEST(GifObjects, ColorsToBits) {
  // The argument is 16 bits wide, so 65536 + 4 arrives as 4 and gives 2 bits.
  const struct {
    int count;
    int bits;
  } Cases[] = {{2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 7}, {256, 8}, {65536 + 4, 2}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.count);
    EXPECT_EQ(ColorsToBits(static_cast<std::uint16_t>(C.count)), C.bits);
  }
  // 1 and 512 are powers of two as well, but lie outside the accepted range of 2 to 256.
  for (int Bad : {0, 1, 3, 255, 512}) {
    SCOPED_TRACE(Bad);
    EXPECT_THAT([&] { ColorsToBits(static_cast<std::uint16_t>(Bad)); },
                ThrowsMessage<Platform::EInvalidGraphicOperation>(WrongColors));
  }
}

TEST(GifObjects, ColorsToPixelFormat) {
  // The cases sit on both sides of each limit: up to 2 colours take 1 bit, up to 16 take 4, up to
  // 256 take 8, and more take 24. There is no 2-bit step, so 3 colours already need 4 bits.
  const struct {
    int count;
    Platform::TPixelFormat format;
  } Cases[] = {{0, Platform::pf1bit},    {2, Platform::pf1bit},   {3, Platform::pf4bit},
               {16, Platform::pf4bit},   {17, Platform::pf8bit},  {256, Platform::pf8bit},
               {257, Platform::pf24bit}, {65535, Platform::pf24bit}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.count);
    EXPECT_EQ(ColorsToPixelFormat(static_cast<std::uint16_t>(C.count)), C.format);
  }
}

TEST(GifObjects, ColorTableToQuadsFillsGreyAfterTheColours) {
  TGIFColorTable Table;
  Table.colorCount = 2;
  Table.colors[0] = {1, 2, 3};
  Table.colors[1] = {250, 251, 252};
  // Needs no initial values, because the conversion writes all 256 entries and not just the two
  // colours.
  std::array<TRGBQuad, 256> Quads;
  ColorTableToQuads(Table, Quads);
  // A quad stores blue first and red third, so the colour 1, 2, 3 comes out as 3, 2, 1 with a zero
  // reserved byte.
  EXPECT_EQ(Quads[0], (TRGBQuad{3, 2, 1, 0}));
  EXPECT_EQ(Quads[1], (TRGBQuad{252, 251, 250, 0}));
  // Stops at the first wrong entry and prints its index, instead of reporting up to 254 failures.
  for (int I = 2; I < 256; ++I) ASSERT_EQ(Quads[I], (TRGBQuad{128, 128, 128, 0})) << I;
}

TEST(GifObjects, QuadsToColorTableClearsAndTakesAtMost256) {
  TGIFColorTable Table;
  Table.colorCount = 256;
  // Old colours fill the whole table, so that any entry the conversion fails to clear would show
  // up as 9.
  Table.colors.fill({9, 9, 9});
  // The reserved byte 99 has no place in a table entry and is dropped; blue and red change places
  // again.
  const std::vector<TRGBQuad> Sixteen(16, TRGBQuad{10, 20, 30, 99});
  QuadsToColorTable(Table, Sixteen);
  EXPECT_EQ(Table.colorCount, 16);
  EXPECT_EQ(Table.colors[15], (TGIFColorItem{30, 20, 10}));
  EXPECT_EQ(Table.colors[16], (TGIFColorItem{0, 0, 0}));

  const std::vector<TRGBQuad> TooMany(300, TRGBQuad{1, 1, 1, 0});
  QuadsToColorTable(Table, TooMany);
  EXPECT_EQ(Table.colorCount, 256);
}

// The size byte is given apart from the identifier, so a case can announce a length that does not
// match the text. The identifier goes in right after the size byte and must fit in the rest of the
// block.
std::unique_ptr<TExtension> Application(std::uint8_t Size, std::string_view Id, std::vector<std::string> Lines) {
  auto E = std::make_unique<TExtension>();
  E->extensionKind = ekApplication;
  E->fixedBlock[0] = Size;
  std::copy(Id.begin(), Id.end(), E->fixedBlock.begin() + 1);
  // Without lines the pointer stays null, which is not the same as an empty list.
  if (!Lines.empty()) {
    E->lines = std::make_unique<Platform::TStringList>();
    for (auto& L : Lines) E->lines->Add(L);
  }
  return E;
}

TEST(GifObjects, IsLooping) {
  // The length is given because the text contains zero bytes; without it the string would end
  // after the first byte.
  const std::string Loop("\x01\x00\x00", 3);
  // The size byte says how many identifier bytes count, up to 11. With 8 just NETSCAPE is
  // compared, so 9.9 passes; with 0 anything passes; 12 and 255 are cut to 11, where 2.1 fails on
  // the last byte. A first line of at least three bytes starting with 1 is needed too.
  const struct {
    const char* name;
    std::uint8_t size;
    std::string_view id;
    std::vector<std::string> lines;
    bool looping;
  } Cases[] = {
      {"netscape", 11, "NETSCAPE2.0", {Loop}, true},
      {"other application", 11, "ANIMEXTS1.0", {Loop}, false},
      {"no lines", 11, "NETSCAPE2.0", {}, false},
      {"short line", 11, "NETSCAPE2.0", {std::string("\x01\x00", 2)}, false},
      {"first byte not 1", 11, "NETSCAPE2.0", {std::string("\x02\x00\x00", 3)}, false},
      {"size 8 compares the identifier only", 8, "NETSCAPE9.9", {Loop}, true},
      {"size 0 compares nothing", 0, "XXXXXXXXXXX", {Loop}, true},
      {"size above 11 compares 11 bytes", 12, "NETSCAPE2.0", {Loop}, true},
      {"size above 11, other identifier", 255, "NETSCAPE2.1", {Loop}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    EXPECT_EQ(IsLooping(*Application(C.size, C.id, C.lines)), C.looping);
  }
  // Everything matches except the kind, so the kind must be checked as well.
  auto Comment = Application(11, "NETSCAPE2.0", {Loop});
  Comment->extensionKind = ekComment;
  EXPECT_FALSE(IsLooping(*Comment));
}

TEST(GifObjects, LastExtensionOfKindSearchesFromTheEnd) {
  EXPECT_EQ(LastExtensionOfKind(nullptr, ekComment), nullptr);
  auto List = std::make_unique<TExtensionList>();
  for (TGIFExtensionKind Kind : {ekComment, ekGraphicControl, ekComment, ekGraphicControl}) {
    List->push_back(std::make_unique<TExtension>());
    List->back()->extensionKind = Kind;
  }
  List->push_back(nullptr); // empty slots are skipped
  // Comments are at 0 and 2, graphic controls at 1 and 3. The later one of each is wanted, and the
  // null slot at the end must not be dereferenced on the way.
  EXPECT_EQ(LastExtensionOfKind(List.get(), ekComment), (*List)[2].get());
  EXPECT_EQ(LastExtensionOfKind(List.get(), ekGraphicControl), (*List)[3].get());
  EXPECT_EQ(LastExtensionOfKind(List.get(), ekApplication), nullptr);
  // Takes the owning pointer itself and leaves it null, which is why the second call has nothing
  // to do.
  DisposeExtensionList(List);
  EXPECT_EQ(List, nullptr);
  DisposeExtensionList(List);
}

TEST(GifObjects, ExtensionAssignKeepsOwnLinesWhenSourceHasNone) {
  auto Source = Application(11, "NETSCAPE2.0", {"abc"});
  TExtension Dest;
  Dest.Assign(Source.get());
  EXPECT_EQ(Dest.extensionKind, ekApplication);
  EXPECT_EQ(Dest.fixedBlock, Source->fixedBlock);
  ASSERT_NE(Dest.lines, nullptr);
  EXPECT_EQ((*Dest.lines)[0], "abc");

  TExtension NoLines;
  NoLines.extensionKind = ekGraphicControl;
  // The kind is taken over, but a source with null lines does not clear those already there, so
  // "abc" stays.
  Dest.Assign(&NoLines);
  EXPECT_EQ(Dest.extensionKind, ekGraphicControl);
  ASSERT_NE(Dest.lines, nullptr);
  EXPECT_EQ(Dest.lines->Count(), 1);

  Platform::TBitmap NotAnExtension;
  // An object that is not an extension cannot be converted and is refused with an exception.
  EXPECT_THROW(Dest.Assign(&NotAnExtension), Platform::EConvertError);
}

TEST(GifObjects, AssignSharesRecordsAndUniqueImageSplitsThem) {
  const auto Bytes = test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2));
  auto Loaded = test::LoadGif(Bytes);
  TGIFImage Copy;
  Copy.Assign(Loaded.get());
  // Addresses are compared here, not contents: assigning copies no data, and both images hold the
  // same global and frame records.
  EXPECT_EQ(&Copy.GetGlobalData(), &Loaded->GetGlobalData());
  EXPECT_EQ(Loaded->GetGlobalData().RefCount(), 2);
  EXPECT_EQ(&Copy.GetFrame(0).GetItem(), &Loaded->GetFrame(0).GetItem());
  EXPECT_EQ(Loaded->GetFrame(0).GetItem().RefCount(), 2);
  EXPECT_TRUE(Copy.Equals(Loaded.get()));

  // Gives the copy records of its own with the same contents. The original's count falls back to
  // 1, and the two are no longer equal, because equality asks for shared records.
  Copy.UniqueImage();
  EXPECT_NE(&Copy.GetGlobalData(), &Loaded->GetGlobalData());
  EXPECT_EQ(Loaded->GetGlobalData().RefCount(), 1);
  EXPECT_EQ(Copy.GetGlobalData().colorTable, Loaded->GetGlobalData().colorTable);
  EXPECT_FALSE(Copy.Equals(Loaded.get()));

  // The address is kept to show that a record with a single holder is left in place and not copied
  // again.
  const TGIFData* Before = &Copy.GetGlobalData();
  Copy.UniqueImage(); // nobody else refers to it now
  EXPECT_EQ(&Copy.GetGlobalData(), Before);
}

TEST(GifObjects, LoadingReplacesRecordsAndLeavesCopiesAlone) {
  auto Image = test::LoadGif(test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2)));
  TGIFImage Copy;
  Copy.Assign(Image.get());
  const auto Second = test::OneFrameGif(3, 3, 1, test::TestIndices(3, 3, 1));
  Platform::TReadOnlyMemoryStream Stream(Second);
  // Loading must put new records in place and not write into the shared ones, or the copy would
  // turn into the 3 by 3 picture as well.
  Image->LoadFromStream(Stream);
  EXPECT_FALSE(Copy.Equals(Image.get()));
  EXPECT_EQ(Copy.GetFrame(0).GetItem().imageSize, (Platform::TPoint{4, 2}));
  // The loaded image has let go of the old record, which leaves the copy as its one holder.
  EXPECT_EQ(Copy.GetFrame(0).GetItem().RefCount(), 1);
  EXPECT_EQ(Copy.GetWidth(), 4);
}

TEST(GifObjects, UnitRegistersTheFormat) {
  TGIFImage FirstUse; // starts the unit once, if nothing has yet
  GifCodecInitialize();
  EXPECT_NE(CF_GIF, 0);
  // Registering the same name again gives the same number, so this finds the format without adding
  // another.
  EXPECT_EQ(CF_GIF, Platform::RegisterClipboardFormat("GIF Image"));
  EXPECT_TRUE(Platform::IsClassRegistered("TGIFImage"));
  EXPECT_TRUE(Platform::IsClassRegistered("TGIFFrame"));
  EXPECT_EQ(Platform::CreateRegisteredClass("TGIFFrame")->ClassName(), "TGIFFrame");
  // The lookup ignores case: "GIF" here and "gif" below find the same entry.
  const auto ByExtension = Platform::TPicture::FindFileFormat("GIF");
  ASSERT_NE(ByExtension, nullptr);
  EXPECT_EQ(ByExtension->Create()->ClassName(), "TGIFImage");
  EXPECT_EQ(Platform::TPicture::FileFormatDescription("gif"), "CompuServe GIF Image");
  const auto ByClipboard = Platform::TPicture::FindClipboardFormat(CF_GIF);
  ASSERT_NE(ByClipboard, nullptr);
  EXPECT_EQ(ByClipboard->Create()->ClassName(), "TGIFImage");

  // Starts nest: the inner end leaves the format registered, the outer end removes it.
  GifCodecInitialize();
  // Three starts are open at this point: the one on first use, the one at the top of the test and
  // the one just above. The ends count down 3, 2, 1, 0, and the format goes away at 0.
  GifCodecFinalize();
  EXPECT_NE(Platform::TPicture::FindFileFormat("gif"), nullptr);
  GifCodecFinalize();
  GifCodecFinalize(); // the start made on first use
  EXPECT_EQ(Platform::TPicture::FindFileFormat("gif"), nullptr);
  // The clipboard format is withdrawn together with the file format.
  EXPECT_FALSE(Platform::TPicture::SupportsClipboardFormat(CF_GIF));
  GifCodecInitialize(); // leave it registered for the other tests
  EXPECT_NE(Platform::TPicture::FindFileFormat("gif"), nullptr);
}

} // namespace

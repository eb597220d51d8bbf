/*
 * Exercises system colours, the graphic base class, the format registry and the picture that holds
 * a graphic. TNote keeps its image as plain text, so copies, streams and notifications can be
 * checked without pixels. A picture makes its own graphic of the source's class, copies into it
 * and passes on its changes and progress; when loading a file it finds the class by extension in
 * the registry. That registry is shared by the process, so tests that register TNote unregister it
 * again. File tests work in a temporary directory of their own and delete it at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Bitmap.h"
#include "platform/internal/Clipboard.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/Streams.h"

using namespace Platform;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// A graphic whose picture is a string: enough to watch the base and the picture holder at work.
class TNote : public TGraphic {
public:
  std::string ClassName() const override { return "TNote"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<TNote>(); }
  void Assign(TPersistent* Source) override {
    // Another note is copied here and counted, so a test can tell how often a picture copied its
    // source. Other sources, null included, go to the base class.
    if (auto* Other = dynamic_cast<TNote*>(Source)) {
      Text = Other->Text;
      ++AssignCount;
      Changed(this);
      return;
    }
    TGraphic::Assign(Source);
  }
  void Draw(TCanvas&, const TRect&) override {}
  bool GetEmpty() override { return Text.empty(); }
  std::int32_t GetHeight() override { return 1; }
  // The width is the length of the text, which gives a picture's size a value that is easy to
  // predict: "slide" is 5 wide.
  std::int32_t GetWidth() override { return static_cast<std::int32_t>(Text.size()); }
  void SetHeight(std::int32_t) override {}
  void SetWidth(std::int32_t) override {}
  void LoadFromStream(TStream& Stream) override {
    // A note has no length of its own in the stream and takes everything from the current position
    // to the end.
    std::string S(static_cast<std::size_t>(Stream.Remaining()), '\0');
    Stream.ReadBuffer(S.data(), static_cast<std::int64_t>(S.size()));
    // The text "bad" makes a load fail on demand. The check comes before Text is set, so a failed
    // load changes nothing and announces nothing.
    if (S == "bad") {
      throw EInvalidGraphic("bad note");
    }
    Text = S;
    Changed(this);
  }
  void SaveToStream(TStream& Stream) override {
    Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  }
  void LoadFromClipboardFormat(std::uint16_t, HGLOBAL, HPALETTE) override {}
  void SaveToClipboardFormat(std::uint16_t&, HGLOBAL&, HPALETTE&) override {}
  // Lets a test raise a progress event at will, with fixed values for everything but the
  // percentage.
  void Report(std::uint8_t Percent) { Progress(this, psRunning, Percent, false, Rect(0, 0, 1, 1), "working"); }

  std::string Text;
  int AssignCount = 0;
};

TGraphicClass NoteClass() {
  // The pointer is converted to the base type inside the lambda, so the lambda itself returns
  // std::unique_ptr<TGraphic>.
  return {"TNote", [] { return std::unique_ptr<TGraphic>(std::make_unique<TNote>()); }};
}

} // namespace

TEST(ColorToRGB, SystemColoursUseTheLightScheme) {
  // A system colour is clSystemColor combined with an index, and an index outside the table gives
  // black. Other values keep their low 24 bits, so 0x12345678 becomes 0x345678.
  const struct {
    TColor In, Out;
  } Cases[] = {
      {clWindow, clWhite},
      {clBtnFace, RGB(0xF0, 0xF0, 0xF0)},
      {clWindowText, clBlack},
      {clSystemColor | 16, RGB(0xA0, 0xA0, 0xA0)}, // button shadow
      {clSystemColor | 24, RGB(0xFF, 0xFF, 0xE1)}, // tooltip background
      {clSystemColor | 200, clBlack},              // no such system colour
      {RGB(1, 2, 3), RGB(1, 2, 3)},
      {static_cast<TColor>(0x12345678), 0x345678},
      {clNone, 0xFFFFFF},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.In);
    EXPECT_EQ(ColorToRGB(C.In), C.Out);
  }
}

TEST(Graphic, ChangeProgressAndTransparentNotifications) {
  TNote Note;
  EXPECT_FALSE(Note.Modified);
  EXPECT_FALSE(Note.Transparent());
  EXPECT_FALSE(Note.PaletteModified);
  Note.Report(10); // no handler: nothing happens

  std::vector<TObject*> Changes;
  Note.OnChange = [&](TObject* Sender) { Changes.push_back(Sender); };
  std::vector<std::pair<int, std::string>> Reports;
  Note.OnProgress = [&](TObject* Sender, TProgressStage Stage, std::uint8_t Percent, bool, const TRect& R,
                        const std::string& Msg) {
    EXPECT_EQ(Sender, &Note);
    EXPECT_EQ(Stage, psRunning);
    EXPECT_EQ(R, Rect(0, 0, 1, 1));
    Reports.emplace_back(Percent, Msg);
  };

  // Of the three calls two change the value, true and then false, so exactly two notifications are
  // expected below.
  Note.SetTransparent(true);
  Note.SetTransparent(true); // the same value: no change
  EXPECT_TRUE(Note.Transparent());
  Note.SetTransparent(false);
  EXPECT_EQ(Changes, (std::vector<TObject*>{&Note, &Note}));
  EXPECT_TRUE(Note.Modified);
  Note.Report(42);
  EXPECT_EQ(Reports, (std::vector<std::pair<int, std::string>>{{42, "working"}}));
}

TEST(Graphic, DataPropertyAndEquality) {
  TNote A, B;
  A.Text = std::string("n\0te", 4);
  TMemoryStream S;
  A.WriteData(S);
  // The data is a four-byte count, low byte first, followed by what SaveToStream wrote. The NUL
  // inside the text must be counted and kept.
  const std::vector<std::uint8_t> Want{4, 0, 0, 0, 'n', 0, 't', 'e'};
  EXPECT_EQ(std::vector<std::uint8_t>(S.Bytes().begin(), S.Bytes().end()), Want);
  S.SetPosition(0);
  B.ReadData(S);
  EXPECT_EQ(B.Text, A.Text);
  EXPECT_TRUE(A.Equals(&B));
  B.Text = "other";
  EXPECT_FALSE(A.Equals(&B));
  TNote E1, E2;
  EXPECT_TRUE(E1.Equals(&E2)); // both empty
  EXPECT_FALSE(E1.Equals(&A));
  TBitmap Bitmap;
  EXPECT_FALSE(E1.Equals(&Bitmap)); // another class, though both are empty
  EXPECT_FALSE(A.Equals(nullptr));

  // A count the stream cannot back fails before anything is read into the graphic.
  const std::uint8_t Short[] = {9, 0, 0, 0, 'a'};
  // The count promises 9 bytes and one follows. B must still hold "other" after the error.
  TReadOnlyMemoryStream Bad(Short, sizeof Short);
  EXPECT_THAT([&] { B.ReadData(Bad); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  EXPECT_EQ(B.Text, "other");
}

TEST(Graphic, FilesGoThroughFileStreams) {
  // The process number in the name keeps test runs that overlap from sharing a directory.
  const auto Dir = std::filesystem::temp_directory_path() / ("platform-graphic-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  const std::string File = (Dir / "note.txt").string();
  TNote Out;
  Out.Text = "saved";
  Out.SaveToFile(File);
  TNote In;
  In.LoadFromFile(File);
  EXPECT_EQ(In.Text, "saved");
  EXPECT_THROW(In.LoadFromFile((Dir / "missing.txt").string()), EFOpenError);
  std::filesystem::remove_all(Dir);
}

TEST(Registry, BitmapIsRegisteredFromTheStart) {
  const auto Bmp = TPicture::FindFileFormat("bmp");
  ASSERT_NE(Bmp, nullptr);
  EXPECT_EQ(Bmp->Name, "TBitmap");
  EXPECT_EQ(Bmp->Create()->ClassName(), "TBitmap");
  // The lookup ignores a leading dot and letter case, and leads to the same registration as "bmp".
  EXPECT_EQ(TPicture::FindFileFormat(".BMP"), Bmp);
  EXPECT_EQ(TPicture::FileFormatDescription("bmp"), "Bitmaps");
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
  EXPECT_EQ(TPicture::FindClipboardFormat(CF_BITMAP)->Name, "TBitmap");
  EXPECT_EQ(TPicture::FindFileFormat("nope"), nullptr);
  EXPECT_EQ(TPicture::FileFormatDescription("nope"), "");
}

TEST(Registry, RegisterFindAndUnregister) {
  const std::uint16_t Format = RegisterClipboardFormat("Registry test note");
  TPicture::RegisterFileFormat("NTE", "Notes", NoteClass());
  TPicture::RegisterClipboardFormat(Format, NoteClass());
  ASSERT_NE(TPicture::FindFileFormat("nte"), nullptr);
  EXPECT_EQ(TPicture::FindFileFormat("nte")->Name, "TNote");
  EXPECT_EQ(TPicture::FileFormatDescription("Nte"), "Notes");
  EXPECT_EQ(TPicture::FindClipboardFormat(Format)->Name, "TNote");
  EXPECT_EQ(TPicture::ClipboardFormatList().front(), Format); // the latest first
  // The bitmap was registered before the others, so it stands at the end of a list that runs from
  // latest to earliest.
  EXPECT_EQ(TPicture::ClipboardFormatList().back(), CF_BITMAP);

  // A later registration of the same extension takes it over until it is removed.
  TPicture::RegisterFileFormat("bmp", "Notes as bitmaps", NoteClass());
  EXPECT_EQ(TPicture::FindFileFormat("bmp")->Name, "TNote");
  // One call removes all three TNote entries: the "nte" extension, the clipboard format and the
  // claim on "bmp". The bitmap's own "bmp" entry was only covered, so it is found again.
  TPicture::UnregisterGraphicClass("TNote");
  EXPECT_EQ(TPicture::FindFileFormat("nte"), nullptr);
  EXPECT_EQ(TPicture::FindClipboardFormat(Format), nullptr);
  EXPECT_EQ(TPicture::FindFileFormat("bmp")->Name, "TBitmap");
}

TEST(Picture, TakesACopyByClassAndAnnouncesChanges) {
  TPicture Picture;
  int Changes = 0;
  TObject* Last = nullptr;
  Picture.OnChange = [&](TObject* Sender) {
    ++Changes;
    Last = Sender;
  };
  TNote Source;
  Source.Text = "slide";
  Picture.SetGraphic(&Source);
  auto* Held = dynamic_cast<TNote*>(Picture.Graphic());
  ASSERT_NE(Held, nullptr);
  EXPECT_NE(Held, &Source); // its own graphic, of the same class
  EXPECT_EQ(Held->Text, "slide");
  // The picture creates an empty note and assigns to it once. TNote::Assign announces a change as
  // well, yet the picture's handler must hear of the new graphic only once.
  EXPECT_EQ(Held->AssignCount, 1);
  EXPECT_EQ(Changes, 1);
  // The picture names itself as the sender of a change, while progress reports below keep the held
  // graphic as theirs.
  EXPECT_EQ(Last, &Picture);
  EXPECT_EQ(Picture.Width(), 5);

  // The held graphic's own changes and progress reach the picture's handlers.
  std::vector<int> Reports;
  Picture.OnProgress = [&](TObject* Sender, TProgressStage, std::uint8_t Percent, bool, const TRect&,
                           const std::string&) {
    EXPECT_EQ(Sender, Held);
    Reports.push_back(Percent);
  };
  Held->SetTransparent(true);
  EXPECT_EQ(Changes, 2);
  Held->Report(50);
  // The braces make a vector with the single element 50; parentheses would make 50 zeros.
  EXPECT_EQ(Reports, std::vector<int>{50});

  Source.Text = "changed"; // the caller's graphic is not the picture's
  EXPECT_EQ(Held->Text, "slide");

  TPicture Other;
  Other.Assign(&Picture);
  ASSERT_NE(Other.Graphic(), nullptr);
  EXPECT_EQ(dynamic_cast<TNote*>(Other.Graphic())->Text, "slide");

  Picture.SetGraphic(nullptr);
  EXPECT_EQ(Picture.Graphic(), nullptr);
  // The three changes are the new graphic, its transparency and its removal. Without a graphic the
  // width is 0.
  EXPECT_EQ(Changes, 3);
  EXPECT_EQ(Picture.Width(), 0);
}

TEST(Picture, BitmapReplacesAnotherClassOnlyOnce) {
  TPicture Picture;
  int Changes = 0;
  Picture.OnChange = [&](TObject*) { ++Changes; };
  TNote Note;
  Note.Text = "x";
  Picture.Assign(&Note);
  // Assigning the note already counted as a change, so the counter starts again for the bitmap
  // steps.
  Changes = 0;
  // Asking for a bitmap is not a plain read: the note is dropped and a bitmap takes its place,
  // which counts as one change.
  TBitmap& Bitmap = Picture.Bitmap();
  EXPECT_EQ(Picture.Graphic(), &Bitmap);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(&Picture.Bitmap(), &Bitmap); // a bitmap it holds is reused
  EXPECT_EQ(Changes, 1);
  Bitmap.SetSize(4, 3); // the bitmap's changes are the picture's
  // Width and height both change, but SetSize announces them together, so the count goes from 1 to
  // 2.
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Picture.Width(), 4);
  EXPECT_EQ(Picture.Height(), 3);
}

TEST(Picture, LoadFromFileChoosesTheClassByExtension) {
  const auto Dir = std::filesystem::temp_directory_path() / ("platform-picture-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  TPicture::RegisterFileFormat("nte", "Notes", NoteClass());
  TNote Note;
  Note.Text = "from file";
  // The file name has the extension in capitals and the registration in small letters, so loading
  // also checks that case is ignored.
  Note.SaveToFile((Dir / "a.NTE").string());
  // Saving does not look at the text, so this writes a file that TNote refuses to load.
  Note.Text = "bad";
  Note.SaveToFile((Dir / "bad.nte").string());

  TPicture Picture;
  Picture.LoadFromFile((Dir / "a.NTE").string());
  ASSERT_NE(dynamic_cast<TNote*>(Picture.Graphic()), nullptr);
  EXPECT_EQ(dynamic_cast<TNote*>(Picture.Graphic())->Text, "from file");

  // A file that fails to load leaves the picture as it was.
  EXPECT_THAT([&] { Picture.LoadFromFile((Dir / "bad.nte").string()); },
              ThrowsMessage<EInvalidGraphic>(StrEq("bad note")));
  EXPECT_EQ(dynamic_cast<TNote*>(Picture.Graphic())->Text, "from file");
  // No such file exists, yet the error is about the extension: the class is chosen before the file
  // is opened.
  EXPECT_THAT([&] { Picture.LoadFromFile((Dir / "a.xyz").string()); },
              ThrowsMessage<EInvalidGraphic>(StrEq("Unknown picture file extension (.xyz)")));
  // The dot belongs to the directory, not to the file name, so "nte" must not be taken as the
  // extension. An empty extension leaves just the dot in the message.
  EXPECT_THAT([&] { Picture.LoadFromFile((Dir / "dir.nte/noext").string()); },
              ThrowsMessage<EInvalidGraphic>(StrEq("Unknown picture file extension (.)")));

  Picture.SaveToFile((Dir / "copy.nte").string());
  TNote Back;
  Back.LoadFromFile((Dir / "copy.nte").string());
  EXPECT_EQ(Back.Text, "from file");
  // Without this, "nte" would still lead to TNote in tests that run later in the same process.
  TPicture::UnregisterGraphicClass("TNote");
  std::filesystem::remove_all(Dir);
}

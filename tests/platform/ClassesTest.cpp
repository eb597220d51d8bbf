/*
 * Exercises the object layer that the graphics classes build on: string lists, assignment between
 * unrelated classes, creation by class name, shared reference counts and the binary property
 * format. Small local classes play the roles each test needs, and their public fields or a log
 * show what happened. A property test runs one DefineProperties declaration both ways:
 * WriteProperties uses its write callbacks to fill a memory stream, the position is set back to 0,
 * and ReadProperties uses its read callbacks to fill a fresh object. The class registry outlives a
 * single test, so the test that adds a name also removes it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

using namespace Platform;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// The target in the assignment tests. It overrides neither Assign nor AssignTo, so a value can
// reach Seeds only through a source that knows how to write it.
class TApple : public TPersistent {
public:
  std::string ClassName() const override { return "TApple"; }
  int Seeds = 0;
};

// Knows how to put itself into an apple, though the apple knows nothing of it.
class TPear : public TPersistent {
public:
  std::string ClassName() const override { return "TPear"; }
  void AssignTo(TPersistent* Dest) override {
    // The cast picks the supported targets at run time. For an apple the copy is complete here,
    // and the early return keeps the base class from raising its error.
    if (auto* Apple = dynamic_cast<TApple*>(Dest)) {
      Apple->Seeds = Seeds;
      return;
    }
    // A target this class does not know goes to the base, which throws EConvertError with both
    // class names.
    TPersistent::AssignTo(Dest);
  }
  int Seeds = 0;
};

// Known to neither of the others, so assigning to it or from it must end in the conversion error.
class TStone : public TPersistent {
public:
  std::string ClassName() const override { return "TStone"; }
};

} // namespace

TEST(StringList, KeepsAnyBytesIncludingNul) {
  TStringList L;
  // The length is given because the literal holds a NUL: without it the constructor would stop
  // after "a" and the test would lose three of its four bytes.
  const std::string Binary("a\0b\xff", 4);
  EXPECT_EQ(L.Add(Binary), 0);
  EXPECT_EQ(L.Add(""), 1);
  L.Insert(0, "first");
  L.Insert(3, "last"); // at Count appends
  ASSERT_EQ(L.Count(), 4);
  EXPECT_EQ(L[1], Binary);
  EXPECT_EQ(L[1].size(), 4u);
  // Every item is followed by CR LF, the last one too, so the empty item shows up as a line break
  // of its own.
  EXPECT_EQ(L.Text(), "first\r\n" + Binary + "\r\n\r\nlast\r\n");
  L.Delete(0);
  EXPECT_EQ(L[0], Binary);

  TStringList Copy;
  Copy.Assign(L);
  EXPECT_EQ(Copy, L);
  // Appending a list to itself must stop at the original count. Three items become six, and index
  // 3 is the first item again.
  Copy.AddStrings(Copy); // itself
  EXPECT_EQ(Copy.Count(), 6);
  EXPECT_EQ(Copy[3], Binary);
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList L;
  L.Add("x");
  // The list holds one item, so 1 is already out of range for reading and deleting. Inserting at 1
  // would append, which makes 2 the first bad index for Insert.
  const struct {
    std::function<void()> Op;
    const char* Message;
  } Cases[] = {
      {[&] { (void)L[5]; }, "List index out of bounds (5)"},
      {[&] { (void)std::as_const(L)[1]; }, "List index out of bounds (1)"},
      {[&] { (void)L[-1]; }, "List index out of bounds (-1)"},
      {[&] { L.Delete(1); }, "List index out of bounds (1)"},
      {[&] { L.Insert(2, "y"); }, "List index out of bounds (2)"},
      {[&] { L.Insert(-1, "y"); }, "List index out of bounds (-1)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Message);
    EXPECT_THAT(C.Op, ThrowsMessage<EListError>(StrEq(C.Message)));
  }
  // The rejected inserts and deletes left the list as it was.
  EXPECT_EQ(L.Count(), 1);
  // The index does not fit in 32 bits, so the message shows that it is not cut short on its way
  // into the text.
  EXPECT_THAT([] { ListIndexError(5000000000LL); },
              ThrowsMessage<EListError>(StrEq("List index out of bounds (5000000000)")));
}

TEST(Persistent, AssignAsksTheSourceAndOtherwiseNamesBothClasses) {
  TApple Apple;
  TPear Pear;
  Pear.Seeds = 7;
  Apple.Assign(&Pear); // the apple does not know pears; the pear knows apples
  EXPECT_EQ(Apple.Seeds, 7);

  TStone Stone;
  EXPECT_THAT([&] { Apple.Assign(&Stone); }, ThrowsMessage<EConvertError>(StrEq("Cannot assign a TStone to a TApple")));
  EXPECT_THAT([&] { Stone.Assign(&Pear); }, ThrowsMessage<EConvertError>(StrEq("Cannot assign a TPear to a TStone")));
  EXPECT_THAT([&] { Apple.Assign(nullptr); }, ThrowsMessage<EConvertError>(StrEq("Cannot assign a nil to a TApple")));
  // The failed assignments must not disturb the value copied from the pear earlier.
  EXPECT_EQ(Apple.Seeds, 7);
}

TEST(ClassRegistry, CreatesByName) {
  RegisterClass("TApple", [] { return std::make_unique<TApple>(); });
  EXPECT_TRUE(IsClassRegistered("TApple"));
  auto Made = CreateRegisteredClass("TApple");
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->ClassName(), "TApple");
  EXPECT_EQ(CreateRegisteredClass("TNothing"), nullptr);
  UnregisterClass("TApple");
  EXPECT_FALSE(IsClassRegistered("TApple"));
  EXPECT_EQ(CreateRegisteredClass("TApple"), nullptr);
}

namespace {

// Counts its own lifecycle, to check the order of release and destruction.
class TRecord : public TSharedImage {
public:
  // The log is kept by reference and written to from the destructor, so it must outlive the
  // record.
  explicit TRecord(std::vector<std::string>& Log) : FLog(Log) {}
  ~TRecord() override { FLog.push_back("destroyed"); }

protected:
  void FreeHandle() override { FLog.push_back("freed"); }

private:
  std::vector<std::string>& FLog;
};

} // namespace

TEST(SharedImage, CountsReferencesAndFreesBeforeDestroying) {
  std::vector<std::string> Log;
  auto* Record = new TRecord(Log);
  EXPECT_EQ(Record->RefCount(), 0);
  Record->AddReference();
  Record->AddReference();
  EXPECT_EQ(Record->RefCount(), 2);
  DropReference(Record);
  EXPECT_EQ(Record->RefCount(), 1);
  EXPECT_TRUE(Log.empty());
  DropReference(Record);
  // The second drop took the count from 1 to 0 and deleted the record, so Record may not be used
  // from here on. The log is what remains to show the order.
  EXPECT_EQ(Log, (std::vector<std::string>{"freed", "destroyed"}));
  DropReference(nullptr); // a missing record is nothing
}

namespace {

// Two binary properties, to check framing and lookup by name.
class TTwoProps : public TPersistent {
public:
  std::string ClassName() const override { return "TTwoProps"; }
  void DefineProperties(TFiler& Filer) override {
    // The last argument decides whether the property is written: an empty string leaves out the
    // name and the count as well.
    Filer.DefineBinaryProperty(
        "Alpha", [this](TStream& S) { Alpha = ReadAll(S); },
        [this](TStream& S) { S.WriteBuffer(Alpha.data(), Size(Alpha)); }, !Alpha.empty());
    Filer.DefineBinaryProperty(
        "Beta", [this](TStream& S) { Beta = ReadAll(S); },
        [this](TStream& S) { S.WriteBuffer(Beta.data(), Size(Beta)); }, !Beta.empty());
  }
  std::string Alpha, Beta;

private:
  static std::int64_t Size(const std::string& S) { return static_cast<std::int64_t>(S.size()); }
  static std::string ReadAll(TStream& S) {
    // Reading all that remains works because the callback sees only this property's data. With
    // Alpha and Beta in one stream, Alpha still gets its three bytes and no more.
    std::string R(static_cast<std::size_t>(S.Remaining()), '\0');
    S.ReadBuffer(R.data(), static_cast<std::int64_t>(R.size()));
    return R;
  }
};

} // namespace

TEST(Properties, RoundTripWithNamesCountsAndEndMarker) {
  TTwoProps Out;
  Out.Alpha = std::string("x\0y", 3);
  Out.Beta = "beta";
  TMemoryStream S;
  WriteProperties(Out, S);
  // Each property is a length byte, the name, a four-byte count with the low byte first, and the
  // data. Alpha gives 5, the name, 3 0 0 0 and three bytes; a zero where the next name length
  // would stand ends the list.
  const std::vector<std::uint8_t> Want{5,   'A', 'l', 'p', 'h', 'a', 3, 0, 0,   0,   'x', 0,   'y', 4,
                                       'B', 'e', 't', 'a', 4,   0,   0, 0, 'b', 'e', 't', 'a', 0};
  EXPECT_EQ(std::vector<std::uint8_t>(S.Bytes().begin(), S.Bytes().end()), Want);

  TTwoProps In;
  S.SetPosition(0);
  ReadProperties(In, S);
  EXPECT_EQ(In.Alpha, Out.Alpha);
  EXPECT_EQ(In.Beta, "beta");

  // A property without data is not written at all.
  TTwoProps Half;
  Half.Beta = "b";
  TMemoryStream H;
  WriteProperties(Half, H);
  // Name length, "Beta", count, one data byte and the end marker: 11 bytes, with no trace of
  // Alpha.
  EXPECT_EQ(H.GetSize(), 1 + 4 + 4 + 1 + 1);
}

TEST(Properties, DamagedStreamsFailAsReadErrors) {
  // Each case breaks the format at a different place. The count 0x7FFFFFFF is the largest positive
  // 32-bit value with a single byte behind it, so it must be refused as a read error and not lead
  // to a huge allocation.
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Message;
  } Cases[] = {
      {"unknown name", {5, 'G', 'a', 'm', 'm', 'a', 0, 0, 0, 0, 0}, "Property Gamma does not exist"},
      {"count beyond the stream", {4, 'B', 'e', 't', 'a', 0xFF, 0xFF, 0xFF, 0x7F, 'b'}, "Stream read error"},
      {"short count", {4, 'B', 'e', 't', 'a', 1, 0}, "Stream read error"},
      {"short name", {4, 'B', 'e'}, "Stream read error"},
      {"no end marker", {4, 'B', 'e', 't', 'a', 1, 0, 0, 0, 'b'}, "Stream read error"},
      {"empty", {}, "Stream read error"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTwoProps In;
    TReadOnlyMemoryStream S(C.Bytes);
    EXPECT_THAT([&] { ReadProperties(In, S); }, ThrowsMessage<EReadError>(StrEq(C.Message)));
  }
}

TEST(Properties, BitmapDataPropertyRoundTrip) {
  TBitmap Out;
  Out.SetPixelFormat(pf24bit);
  Out.SetSize(3, 2);
  Out.SetPixel(2, 1, RGB(10, 20, 30));
  TMemoryStream S;
  WriteProperties(Out, S);
  // "Data", then the property's count, then the graphic's own count and its BMP file image.
  ASSERT_GE(S.GetSize(), 1 + 4 + 4 + 4 + 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Memory()) + 1, 4), "Data");
  // Offset 13 is 1 for the name length, 4 for the name and 4 for each of the two counts; the BMP
  // signature starts there.
  EXPECT_EQ(S.Bytes()[13], 'B');
  EXPECT_EQ(S.Bytes()[14], 'M');

  TBitmap In;
  S.SetPosition(0);
  ReadProperties(In, S);
  EXPECT_EQ(In.Width(), 3);
  EXPECT_EQ(In.Height(), 2);
  EXPECT_EQ(In.PixelFormat(), pf24bit);
  EXPECT_EQ(In.GetPixel(2, 1), RGB(10, 20, 30));
  EXPECT_TRUE(In.Equals(&Out));
}

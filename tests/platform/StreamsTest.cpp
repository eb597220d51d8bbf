/*
 * Pins down the contract of the stream classes: memory streams that grow, clamp their position and
 * hand over their buffer, a read-only stream over a caller's array, and file streams on real
 * files. Reads, writes and seeks share one position per stream, so the tests depend on the order
 * of their calls and often set the position first. Failures are matched by exception type and
 * exact message. File tests run on the TempDir fixture, which gives them a folder of their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

using namespace Platform;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// Values wrap at 256, so index 255 holds 255 and index 256 holds 0 again; index 99998 holds 158.
std::vector<std::uint8_t> Counting(std::size_t N) {
  std::vector<std::uint8_t> V(N);
  for (std::size_t I = 0; I < N; ++I) {
    V[I] = static_cast<std::uint8_t>(I);
  }
  return V;
}

// The folder name joins the process id and the test name, so tests running at the same time in
// other processes do not share files. TearDown also runs after a failed assertion, so the folder
// is removed either way.
class TempDir : public testing::Test {
protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() / ("platform-streams-" + std::to_string(::getpid()) + "-" +
                                                    testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  // An empty Name yields the folder itself with a trailing separator, which the open-failure test
  // relies on.
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
  std::filesystem::path Dir;
};

} // namespace

TEST(MemoryStream, WritesGrowZeroFilledAndReadBack) {
  TMemoryStream S;
  S.WriteBuffer("abc", 3);
  S.SetPosition(6); // writing past the end leaves a zero gap
  S.WriteByte('z');
  EXPECT_EQ(S.GetSize(), 7);
  EXPECT_EQ(S.GetPosition(), 7);
  const std::vector<std::uint8_t> Want{'a', 'b', 'c', 0, 0, 0, 'z'};
  EXPECT_EQ(std::vector<std::uint8_t>(S.Bytes().begin(), S.Bytes().end()), Want);

  S.SetPosition(1);
  char Two[2];
  S.ReadBuffer(Two, 2);
  EXPECT_EQ(std::string(Two, 2), "bc");
  // One byte back from the end of 7 is 6; reading it moves the position to 7 and leaves nothing.
  EXPECT_EQ(S.Seek(-1, soEnd), 6);
  EXPECT_EQ(S.ReadByte(), 'z');
  EXPECT_EQ(S.Remaining(), 0);
}

TEST(MemoryStream, ExactReadsFailWithoutEnoughBytes) {
  TMemoryStream S;
  S.WriteBuffer("abcd", 4);
  S.SetPosition(2);
  std::uint8_t Buffer[8] = {};
  // Two bytes remain at position 2 of 4, so an exact read of 3 must throw rather than deliver a
  // part.
  EXPECT_THAT([&] { S.ReadBuffer(Buffer, 3); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  S.SetPosition(0);
  EXPECT_THAT([&] { S.ReadBuffer(Buffer, -1); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  EXPECT_EQ(S.GetPosition(), 0); // a refused count reads nothing
  // Read reports a refused count by returning 0, where ReadBuffer throws for it.
  EXPECT_EQ(S.Read(Buffer, -5), 0);
  S.ReadBuffer(Buffer, 0); // nothing asked, nothing fails
  S.SetPosition(4);
  EXPECT_THAT([&] { S.ReadByte(); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  S.SetPosition(100); // beyond the end: reads find nothing
  EXPECT_EQ(S.Read(Buffer, 1), 0);
  EXPECT_THAT([&] { S.WriteBuffer(Buffer, -1); }, ThrowsMessage<EWriteError>(StrEq("Stream write error")));
}

TEST(MemoryStream, AppendingItsOwnBytesSurvivesTheGrowth) {
  TMemoryStream S;
  S.WriteBuffer("abcd", 4);
  for (int I = 0; I < 12; ++I) { // 4 bytes doubling to 16 KiB: the block moves several times
    // The source pointer lies inside the block that growing may replace, so the write must not
    // read it after the old block is gone. The position stands at the end after each write, so
    // each pass doubles the content.
    S.WriteBuffer(S.Memory(), S.GetSize());
  }
  // Twelve doublings of 4 bytes give 16384.
  ASSERT_EQ(S.GetSize(), 4 << 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Memory()) + S.GetSize() - 4, 4), "abcd");
}

TEST(MemoryStream, SeekOriginsAndExtremeOffsets) {
  TMemoryStream S;
  S.SetSize(10);
  EXPECT_EQ(S.Seek(3, soBeginning), 3);
  EXPECT_EQ(S.Seek(2, soCurrent), 5);
  EXPECT_EQ(S.Seek(-4, soEnd), 6);
  // Offsets that would overflow saturate instead; such positions read nothing.
  S.Seek(INT64_MAX, soEnd);
  std::uint8_t B;
  EXPECT_EQ(S.Read(&B, 1), 0);
  // Writing at the saturated position stores nothing and returns 0; it does not try to grow the
  // stream that far.
  EXPECT_EQ(S.Write(&B, 1), 0);
  // Adding INT64_MIN to the huge position takes it below the start, and a read must find nothing
  // there either.
  S.Seek(INT64_MIN, soCurrent);
  EXPECT_EQ(S.Read(&B, 1), 0);
}

TEST(MemoryStream, SetSizeClampsPositionAndRefusesNegative) {
  TMemoryStream S;
  S.SetSize(8);
  S.SetPosition(8);
  // Shrinking below the position pulls it from 8 back to the new end, 3.
  S.SetSize(3);
  EXPECT_EQ(S.GetPosition(), 3);
  S.SetSize(6);
  EXPECT_EQ(S.Bytes()[5], 0);
  EXPECT_THAT([&] { S.SetSize(-1); }, ThrowsMessage<EStreamError>(StrEq("Invalid stream size (-1)")));
  // The refused size left the previous one in force.
  EXPECT_EQ(S.GetSize(), 6);
  S.Clear();
  EXPECT_EQ(S.GetSize(), 0);
  EXPECT_EQ(S.GetPosition(), 0);
}

TEST(MemoryStream, TakeAndAdoptBytesWithoutCopying) {
  auto Bytes = Counting(1000);
  // Taken before the move, because the vector no longer owns the block afterwards. Equal pointers
  // later prove that the same block went in and came out.
  const std::uint8_t* Buffer = Bytes.data();
  TMemoryStream S;
  S.AdoptBytes(std::move(Bytes));
  EXPECT_EQ(S.Memory(), Buffer);
  EXPECT_EQ(S.GetSize(), 1000);
  EXPECT_EQ(S.GetPosition(), 0);
  EXPECT_EQ(S.ReadByte(), 0);

  std::vector<std::uint8_t> Taken = S.TakeBytes();
  EXPECT_EQ(Taken.data(), Buffer);
  EXPECT_EQ(Taken.size(), 1000u);
  EXPECT_EQ(S.GetSize(), 0);
  EXPECT_EQ(S.GetPosition(), 0);
  S.WriteByte(7); // still usable
  EXPECT_EQ(S.GetSize(), 1);
}

TEST(MemoryStream, CopyFromCountsAndWholeSource) {
  TMemoryStream Source;
  const auto Data = Counting(200);
  Source.WriteBuffer(Data.data(), 200);
  Source.SetPosition(50);

  TMemoryStream Dest;
  // A positive count copies from the source's current position: bytes 50 to 59, leaving the source
  // at 60.
  EXPECT_EQ(Dest.CopyFrom(Source, 10), 10);
  EXPECT_EQ(Source.GetPosition(), 60);
  EXPECT_EQ(Dest.Bytes()[0], 50);
  EXPECT_EQ(Dest.Bytes()[9], 59);

  // Without clearing, the next copy would land after the ten bytes already there and the
  // comparison with Data would fail.
  Dest.Clear();
  EXPECT_EQ(Dest.CopyFrom(Source, 0), 200); // 0: all of it, from the start
  EXPECT_EQ(std::vector<std::uint8_t>(Dest.Bytes().begin(), Dest.Bytes().end()), Data);

  Source.SetPosition(195);
  // Position 195 of 200 leaves five bytes, one short of the six asked for.
  EXPECT_THAT([&] { Dest.CopyFrom(Source, 6); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  EXPECT_THAT([&] { Dest.CopyFrom(Source, -1); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
}

TEST(ReadOnlyMemoryStream, ReadsButRefusesChanges) {
  const std::uint8_t Data[] = {1, 2, 3};
  TReadOnlyMemoryStream S(Data, 3);
  // The stream reads the caller's array in place, so that array has to outlive it.
  EXPECT_EQ(S.Memory(), Data);
  EXPECT_EQ(S.GetSize(), 3);
  std::uint8_t Out[3];
  S.ReadBuffer(Out, 3);
  EXPECT_EQ(Out[2], 3);
  EXPECT_THAT([&] { S.ReadByte(); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  EXPECT_THAT([&] { S.WriteByte(9); }, ThrowsMessage<EWriteError>(StrEq("Stream write error")));
  EXPECT_THAT([&] { S.SetSize(1); }, ThrowsMessage<EStreamError>(StrEq("Stream cannot be resized")));
  EXPECT_THAT([&] { TReadOnlyMemoryStream Bad(Data, -1); },
              ThrowsMessage<EStreamError>(StrEq("Invalid stream size (-1)")));
  // A null pointer is accepted together with size 0.
  TReadOnlyMemoryStream Empty(nullptr, 0);
  EXPECT_EQ(Empty.Read(Out, 1), 0);
}

TEST_F(TempDir, FileStreamsWriteReadSeekAndResize) {
  const auto Data = Counting(100000); // more than one copy chunk
  {
    // The inner block destroys Out before In opens the same file.
    TFileStream Out(Path("a.bin"), fmCreate);
    Out.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    EXPECT_EQ(Out.GetSize(), 100000);
    Out.SetSize(99999);
    // As with memory streams, cutting the size below the position moves the position to the new
    // end.
    EXPECT_EQ(Out.GetPosition(), 99999);
  }
  TFileStream In(Path("a.bin"), fmOpenRead);
  EXPECT_EQ(In.GetSize(), 99999);
  In.Seek(-1, soEnd);
  EXPECT_EQ(In.ReadByte(), Data[99998]);
  std::uint8_t B;
  EXPECT_EQ(In.Read(&B, 1), 0);
  EXPECT_THAT([&] { In.ReadByte(); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  // A file stream throws for a position before the start, whereas the memory stream above accepts
  // such a seek.
  EXPECT_THAT([&] { In.Seek(-1, soBeginning); }, ThrowsMessage<EStreamError>(StrEq("Stream seek error")));

  TMemoryStream Copy;
  // In stands at its end here; a count of 0 rewinds it first, so the whole file is still copied.
  EXPECT_EQ(Copy.CopyFrom(In, 0), 99999);
  // Only the copied 99999 bytes are compared; Data has one more, cut off by SetSize.
  EXPECT_TRUE(std::equal(Copy.Bytes().begin(), Copy.Bytes().end(), Data.begin()));
}

TEST_F(TempDir, FileStreamOpenFailuresNameTheFile) {
  const std::string Missing = Path("missing.bin");
  EXPECT_THAT([&] { TFileStream S(Missing, fmOpenRead); },
              ThrowsMessage<EFOpenError>(StrEq("Cannot open file \"" + Missing + "\"")));
  // Creating a file does not create its parent folders, so this fails with the create error, not
  // the open error.
  const std::string NoDir = Path("no/such/dir.bin");
  EXPECT_THAT([&] { TFileStream S(NoDir, fmCreate); },
              ThrowsMessage<EFCreateError>(StrEq("Cannot create file \"" + NoDir + "\"")));
  // A folder is refused when it is opened, before anything asks for its "size".
  const std::string Folder = Path("");
  const std::string Refused = "Cannot open file \"" + Folder + "\": is a directory";
  EXPECT_THAT([&] { TFileStream S(Folder, fmOpenRead); }, ThrowsMessage<EFOpenError>(StrEq(Refused)));
  EXPECT_THAT([&] { TMemoryStream().LoadFromFile(Folder); }, ThrowsMessage<EFOpenError>(StrEq(Refused)));
}

TEST_F(TempDir, MemoryStreamFileRoundTrip) {
  TMemoryStream S;
  // The length is passed explicitly because the text contains a NUL: 5 + 1 + 5 bytes.
  S.WriteBuffer("hello\0world", 11);
  S.SaveToFile(Path("m.bin"));
  TMemoryStream Back;
  // Twelve bytes, one more than the file holds, so any remainder left by loading would show in the
  // size.
  Back.WriteBuffer("old contents", 12);
  Back.LoadFromFile(Path("m.bin"));
  EXPECT_EQ(Back.GetSize(), 11);
  EXPECT_EQ(Back.GetPosition(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Back.Memory()), 11), std::string("hello\0world", 11));
}

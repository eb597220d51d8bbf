/*
 * Checks three small helpers: zero-filled memory blocks, the error box with its replaceable hook,
 * and the animated cursor image. The error box hook is global state, so its test must reset it
 * before it ends. The cursor test builds two icons of different colour and rate, then uses the
 * colours to tell which icon was drawn.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/internal/AnimatedCursor.h"
#include "platform/Canvas.h"
#include "platform/internal/Clipboard.h"
#include "platform/Streams.h"
#include "platform/internal/ErrorBox.h"
#include "platform/internal/MemoryBlocks.h"

using namespace Platform;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(Memo, ZeroFilledBlocksAndTheirRelease) {
  void* Block = AllocMemo(1000);
  ASSERT_NE(Block, nullptr);
  const auto* Bytes = static_cast<const std::uint8_t*>(Block);
  EXPECT_EQ(std::count(Bytes, Bytes + 1000, 0), 1000);
  // FreeMemo also sets the caller's pointer to null, which makes the repeated call below harmless.
  FreeMemo(Block);
  EXPECT_EQ(Block, nullptr);
  FreeMemo(Block); // nothing to free

  EXPECT_EQ(AllocMemo(0), nullptr);
  EXPECT_EQ(AllocMemo(-5), nullptr);
  // Sizes of zero or less give null, but one byte over the limit throws.
  EXPECT_THAT([] { AllocMemo(MaxImageBytes + 1); }, ThrowsMessage<EOutOfMemory>(StrEq("Out of memory")));
  EXPECT_THAT([] { AllocMemo(INT64_MAX); }, ThrowsMessage<EOutOfMemory>(StrEq("Out of memory")));
}

TEST(ErrorBox, NotImplementedShowsTheMessageThenAbortsSilently) {
  std::vector<std::string> Shown;
  // The hook holds a reference to Shown, so it must be removed before Shown goes out of scope.
  // With no hook, messages go to stderr.
  SetErrorBoxHook([&](const std::string& M) { Shown.push_back(M); });
  EXPECT_THAT([] { NotImplemented(); }, ThrowsMessage<EAbort>(StrEq("Operation aborted")));
  EXPECT_EQ(Shown, std::vector<std::string>{"Функция не реализована"});
  ShowErrorBox("second");
  EXPECT_EQ(Shown.size(), 2u);
  SetErrorBoxHook(nullptr);
  testing::internal::CaptureStderr();
  ShowErrorBox("to stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST(AnimatedCursor, IconsRatesAndDrawing) {
  TAnimatedCursorImage Cursor;
  EXPECT_TRUE(Cursor.Empty());
  EXPECT_EQ(Cursor.Width(), 0);
  int Changes = 0;
  Cursor.OnChange = [&](TObject*) { ++Changes; };
  for (std::uint32_t Rate : {6u, 10u}) {
    auto Icon = std::make_unique<TBitmap>();
    Icon->SetSize(2, 3);
    Icon->Canvas().BrushColor = Rate == 6 ? clWhite : clBlack;
    Icon->Canvas().FillRect(Rect(0, 0, 2, 3));
    Cursor.AddIcon(std::move(Icon), Rate);
  }
  // A null icon is ignored: neither the count nor the number of change notifications rises.
  Cursor.AddIcon(nullptr, 1);
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Cursor.IconCount(), 2);
  EXPECT_EQ(Cursor.Rates(1), 10u);
  EXPECT_EQ(Cursor.Icons(1).GetPixel(0, 0), clBlack);
  EXPECT_EQ(Cursor.Width(), 2);
  EXPECT_EQ(Cursor.Height(), 3);
  EXPECT_THAT([&] { Cursor.Icons(2); }, ThrowsMessage<EListError>(StrEq("List index out of bounds (2)")));
  EXPECT_THAT([&] { Cursor.Rates(-1); }, ThrowsMessage<EListError>(StrEq("List index out of bounds (-1)")));

  std::vector<std::uint32_t> Pixels(4, 0x123456);
  TCanvas Canvas(Pixels.data(), 2, 2, 2);
  Cursor.Draw(Canvas, Rect(0, 0, 1, 1)); // the first icon
  // White is the first icon's colour, and the pixel outside the target rectangle keeps its old
  // value.
  EXPECT_EQ(Pixels[0], 0xFFFFFFu);
  EXPECT_EQ(Pixels[1], 0x123456u);

  TMemoryStream S;
  EXPECT_THROW(Cursor.SaveToStream(S), EInvalidGraphic);
  EXPECT_THROW(Cursor.LoadFromStream(S), EInvalidGraphic);
  EXPECT_THROW(Cursor.LoadFromClipboardFormat(2, 0, nullptr), EInvalidGraphic);
  std::uint16_t Format = 0;
  HGLOBAL Data = 0;
  HPALETTE Palette;
  Cursor.SaveToClipboardFormat(Format, Data, Palette); // the first icon, as a bitmap
  EXPECT_EQ(Format, 2);
  EXPECT_NE(Data, 0u);
  // The handle belongs to the caller after saving, so the test frees it.
  GlobalFree(Data);
}

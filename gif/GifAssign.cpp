// Assignment between images, frames, platform bitmaps, other graphics and animated cursors.
// Copies of images and frames share their records; only a decoded bitmap is copied, and the
// platform bitmap shares its pixels until one side writes.

#include <algorithm>

#include "gif/GifCodec.h"
#include "platform/internal/AnimatedCursor.h"
#include "platform/Canvas.h"

namespace GifCodec {

using namespace Platform;

// ---- Frames ----

void TGIFFrame::Assign(TPersistent* Source) {
  if (!Source) {
    NewImage();
    cachedBitmap.reset();
  } else if (auto* Frame = dynamic_cast<TGIFFrame*>(Source)) {
    if (Frame != this) AssignFrame(*Frame);
  } else if (auto* Image = dynamic_cast<TGIFImage*>(Source)) {
    if (Image->GetCount() == 0)
      Assign(nullptr);
    else
      Assign(&Image->GetFrame(std::max(Image->frameIndex, 0)));
    return; // the nested Assign updated the screen
  } else if (auto* Graphic = dynamic_cast<TGraphic*>(Source)) {
    if (Graphic->Empty()) {
      Assign(nullptr);
      return;
    }
    AssignGraphic(*Graphic);
  } else {
    TPersistent::Assign(Source);
    return;
  }
  if (ownerImage) ownerImage->UpdateScreenSize();
}

void TGIFFrame::AssignFrame(const TGIFFrame& Source) {
  item = Source.item;
  localColors = Source.ownerImage != ownerImage ? true : Source.localColors;
  topLeft = Source.topLeft;
  interlaced = Source.interlaced;
  if (Source.cachedBitmap) {
    NewBitmap();
    // The bitmap copy shares the decoded pixels with the source until one of them draws on its
    // own, so a copied slide costs no pixel copy.
    cachedBitmap->Assign(Source.cachedBitmap.get());
  } else {
    // A bitmap kept from before would show another item's picture.
    cachedBitmap.reset();
  }
  transparentColor = Source.transparentColor;
  animateInterval = Source.animateInterval;
  disposalMethod = Source.disposalMethod;
  grayscale = Source.grayscale;
  corrupted = Source.corrupted;
  const TExtension* Comment = LastExtensionOfKind(Source.extensionList.get(), ekComment);
  if (Comment && Comment->lines && Comment->lines->Count() > 0) SetComment(*Comment->lines);
}

void TGIFFrame::AssignGraphic(TGraphic& Graphic) {
  NewImage();
  NewBitmap();
  auto* Bitmap = dynamic_cast<TBitmap*>(&Graphic);
  try {
    cachedBitmap->Assign(&Graphic);
    if (Bitmap) cachedBitmap->SetMonochrome(Bitmap->Monochrome());
  } catch (const Exception&) {
    // A graphic the bitmap cannot take is drawn instead, over fuchsia.
    const std::int32_t W = Graphic.Width(), H = Graphic.Height();
    cachedBitmap->SetSize(W, H);
    TCanvas& Canvas = cachedBitmap->Canvas();
    Canvas.BrushColor = clFuchsia;
    Canvas.FillRect(Rect(0, 0, W, H));
    Canvas.Draw(0, 0, Graphic);
  }
  if (Graphic.Transparent()) {
    if (Bitmap)
      transparentColor = Bitmap->TransparentColor();
    else
      transparentColor = GetNearestColor(cachedBitmap->Canvas(), cachedBitmap->Canvas().BrushColor);
  }
}

void TGIFFrame::AssignTo(TPersistent* Dest) {
  if (dynamic_cast<TGIFFrame*>(Dest) || dynamic_cast<TGIFImage*>(Dest)) {
    Dest->Assign(this);
  } else if (auto* Graphic = dynamic_cast<TGraphic*>(Dest)) {
    Graphic->Assign(&GetBitmap());
    if (auto* Bitmap = dynamic_cast<TBitmap*>(Graphic); Bitmap && transparentColor != clNone) {
      Bitmap->SetTransparentColor(GetNearestColor(Bitmap->Canvas(), ColorToRGB(transparentColor)));
      Bitmap->SetTransparent(true);
    }
  } else {
    TPersistent::AssignTo(Dest);
  }
}

// ---- Images ----

void TGIFImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    NewImage();
    Changed(this);
  } else if (auto* Image = dynamic_cast<TGIFImage*>(Source)) {
    AssignImage(*Image);
  } else if (auto* Frame = dynamic_cast<TGIFFrame*>(Source)) {
    AssignFrame(*Frame);
  } else if (auto* Bitmap = dynamic_cast<TBitmap*>(Source)) {
    NewImage();
    AddFrame(Bitmap);
    Changed(this);
  } else if (auto* Cursor = dynamic_cast<TAnimatedCursorImage*>(Source)) {
    NewImage();
    backgroundColor = clWindow;
    for (int I = 0; I < Cursor->IconCount(); ++I) {
      TGIFFrame* Added = AddFrame(&Cursor->Icons(I));
      // Sixtieths of a second to milliseconds, kept to the field's range.
      Added->animateInterval =
          static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{Cursor->Rates(I)} * 100 / 6, 0xFFFF));
    }
    Changed(this);
  } else {
    TGraphic::Assign(Source);
  }
}

void TGIFImage::AssignImage(const TGIFImage& Source) {
  globalData = Source.globalData;
  version = Source.version;
  backgroundColor = Source.backgroundColor;
  repeatCount = Source.repeatCount;
  looping = Source.looping;
  ClearItems();
  for (const auto& SourceFrame : Source.frameList) {
    auto Frame = std::make_unique<TGIFFrame>(this);
    Frame->Assign(SourceFrame.get());
    Frame->localColors = SourceFrame->localColors;
    frameList.push_back(std::move(Frame));
  }
  // After the frames: the source's screen wins over the one their assignment recomputed.
  screenWidth = Source.screenWidth;
  screenHeight = Source.screenHeight;
  frameIndex = Source.frameIndex;
  Changed(this);
}

void TGIFImage::AssignFrame(TGIFFrame& Source) {
  // One of our own frames would go with the image: take it out of the list first, so it lives
  // until it has been copied.
  std::unique_ptr<TGIFFrame> Own;
  auto It = std::find_if(frameList.begin(), frameList.end(), [&](const auto& F) { return F.get() == &Source; });
  if (It != frameList.end()) {
    Own = std::move(*It);
    frameList.erase(It);
  }
  // Held across NewImage, which lets go of our own record.
  const TSharedRecord<TGIFData> SourceData = Source.ownerImage ? Source.ownerImage->globalData : TSharedRecord<TGIFData>();
  NewImage();
  if (SourceData) {
    globalData->aspectRatio = SourceData->aspectRatio;
    globalData->colorBits = SourceData->colorBits;
    globalData->colorResolution = SourceData->colorResolution;
    globalData->colorTable = SourceData->colorTable;
  }
  frameList.push_back(std::make_unique<TGIFFrame>(this));
  frameIndex = GetCount() - 1;
  frameList.back()->Assign(&Source);
  version = gv87a;
  Changed(this);
}

void TGIFImage::AssignTo(TPersistent* Dest) {
  if (auto* Image = dynamic_cast<TGIFImage*>(Dest)) {
    Image->Assign(this);
  } else if (auto* Graphic = dynamic_cast<TGraphic*>(Dest)) {
    if (GetEmpty())
      Graphic->Assign(nullptr);
    else if (frameIndex >= 0)
      GetFrame(frameIndex).AssignTo(Graphic);
    else
      Graphic->Assign(&GetBitmap());
  } else {
    TGraphic::AssignTo(Dest);
  }
}

} // namespace GifCodec

#include "player/SlideLoader.h"

#include "platform/Bitmap.h"
#include "player/PresentationHeader.h"

namespace Player {

TSlideLoader::TSlideLoader(const TResourceStore& Store, Platform::TPicture& Picture)
    : FStore(Store), FPicture(Picture), FGIFImage(std::make_unique<GifCodec::TGIFImage>()) {}

void TSlideLoader::ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber) {
  switch (Kind) {
    case skBitmap: ShowBitmapSlide(ResourceNumber); break;
    case skGIF: ShowGIFSlide(ResourceNumber); break;
    default: break; // a slide that shows nothing: the picture on show stays
  }
}

void TSlideLoader::ShowBitmapSlide(std::int32_t ResourceNumber) {
  // The holder's bitmap is replaced first, so a bitmap that fails to load after a GIF slide
  // leaves the view empty (black) rather than showing the old picture.
  Platform::TBitmap& Bitmap = FPicture.Bitmap();
  FStore.LoadBitmap(Bitmap, ResourceNumber);
}

void TSlideLoader::ShowGIFSlide(std::int32_t ResourceNumber) {
  const std::unique_ptr<Platform::TStream> Stream = FStore.OpenRawData(ResourceNumber);
  FGIFImage->LoadFromStream(*Stream);
  // The holder takes its own TGIFImage by Assign: it shares the screen and frame records and
  // copies the decoded bitmap, so FGIFImage can take the next slide while this one is on show.
  FPicture.SetGraphic(FGIFImage.get());
}

} // namespace Player

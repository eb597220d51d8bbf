#pragma once
// Puts one slide on show: reads its picture from the resources and hands it to the picture
// holder of the window's image view.

#include <cstdint>
#include <memory>

#include "gif/GifCodec.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "player/ResourceStore.h"

namespace Player {

class TSlideLoader {
public:
  // Picture is the image view's holder; it must outlive the loader.
  TSlideLoader(const TResourceStore& Store, Platform::TPicture& Picture);
  TSlideLoader(const TSlideLoader&) = delete;
  TSlideLoader& operator=(const TSlideLoader&) = delete;

  // Kind and ResourceNumber as the slide entry holds them, widened. Fails with the exception
  // of the lookup or the decoder; a kind other than skBitmap and skGIF shows nothing and
  // returns normally.
  void ShowSlide(std::int32_t Kind, std::int32_t ResourceNumber);

  // The one image that every GIF slide is read into. Never shown itself.
  GifCodec::TGIFImage& GIFImage() const { return *FGIFImage; }

private:
  void ShowBitmapSlide(std::int32_t ResourceNumber);
  void ShowGIFSlide(std::int32_t ResourceNumber);

  const TResourceStore& FStore;
  Platform::TPicture& FPicture;
  std::unique_ptr<GifCodec::TGIFImage> FGIFImage;
};

} // namespace Player

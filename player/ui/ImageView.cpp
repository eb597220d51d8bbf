#include "player/ui/ImageView.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/Bitmap.h"
#include "player/SlideLoader.h"
#include "player/ui/HandlerGuard.h"

namespace PlayerUi {

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
  // Every pixel comes from the buffer, so Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FPicture.OnChange = [this](Platform::TObject*) { PictureChanged(); };
}

TImage::~TImage() { FPicture.OnChange = nullptr; }

void TImage::PictureChanged() {
  // Every slide is drawn opaque: a GIF image starts out transparent, and this view is not.
  // Resetting it announces another change, which lands here again with nothing to reset.
  if (Platform::TGraphic* Graphic = FPicture.Graphic()) {
    Graphic->SetTransparent(false);
  }
  FBufferStale = true;
  update(); // drawn by the message loop, never inside the change
}

QRect TImage::DestRect() const {
  Platform::TGraphic* Graphic = FPicture.Graphic();
  if (Graphic == nullptr) {
    return {};
  }
  const Platform::TRect R = Player::SlidePlacement(width(), height(), Graphic->Width(), Graphic->Height());
  return {R.Left, R.Top, R.Width(), R.Height()};
}

void TImage::resizeEvent(QResizeEvent*) { FBufferStale = true; }

void TImage::Render() {
  if (FBuffer.size() != size()) {
    FBuffer = QImage(size(), QImage::Format_RGB32);
  }
  // Marked fresh first: a graphic that fails to draw is reported once, not at every repaint.
  FBufferStale = false;
  if (FBuffer.isNull()) {
    return;
  }
  Platform::TCanvas Canvas(reinterpret_cast<std::uint32_t*>(FBuffer.bits()), FBuffer.width(), FBuffer.height(),
                           static_cast<std::int32_t>(FBuffer.bytesPerLine() / 4));
  Canvas.BrushColor = Platform::clBlack;
  const std::int32_t W = FBuffer.width(), H = FBuffer.height();
  Platform::TGraphic* Graphic = FPicture.Graphic();
  if (Graphic == nullptr || Graphic->Empty()) {
    Canvas.FillRect(Platform::Rect(0, 0, W, H));
    return;
  }
  const QRect Q = DestRect();
  const Platform::TRect R = Platform::Bounds(Q.x(), Q.y(), Q.width(), Q.height());
  if (Graphic->Transparent()) {
    Canvas.FillRect(Platform::Rect(0, 0, W, H));
  } else {
    // An opaque slide covers its own rectangle: only the black bands around it are filled.
    Canvas.FillRect(Platform::Rect(0, 0, W, R.Top));
    Canvas.FillRect(Platform::Rect(0, R.Bottom, W, H));
    Canvas.FillRect(Platform::Rect(0, R.Top, R.Left, R.Bottom));
    Canvas.FillRect(Platform::Rect(R.Right, R.Top, W, R.Bottom));
  }
  try {
    Graphic->Draw(Canvas, R);
  } catch (...) {
    Canvas.FillRect(R); // nothing of the slide before stays under one that failed
    throw;
  }
}

void TImage::paintEvent(QPaintEvent* Event) {
  if (FBufferStale || FBuffer.size() != size()) {
    try {
      Render();
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  QPainter P(this);
  const QRect Exposed = Event->rect();
  P.drawImage(Exposed.topLeft(), FBuffer, Exposed);
}

} // namespace PlayerUi

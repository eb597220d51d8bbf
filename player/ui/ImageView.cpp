#include "player/ui/ImageView.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "player/SlideCanvas.h"
#include "player/ui/HandlerGuard.h"

namespace PlayerUi {

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
  // Every pixel comes from the buffer, so Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FPicture.OnChange = [this](Platform::TObject*) { PictureChanged(); };
}

TImage::~TImage() { FPicture.OnChange = nullptr; }

void TImage::PictureChanged() {
  Player::MarkSlideOpaque(FPicture);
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
    FPainter.Forget();
  }
  // Marked fresh first: a graphic that fails to draw is reported once, not at every repaint.
  FBufferStale = false;
  if (FBuffer.isNull()) {
    return;
  }
  Platform::TCanvas Canvas(reinterpret_cast<std::uint32_t*>(FBuffer.bits()), FBuffer.width(), FBuffer.height(),
                           static_cast<std::int32_t>(FBuffer.bytesPerLine() / 4));
  FPainter.Paint(Canvas, FPicture.Graphic());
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

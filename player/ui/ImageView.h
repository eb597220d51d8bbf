#pragma once
// The image view: fills its parent, owns a picture holder and draws the held graphic centred
// and unscaled through the graphic's own Draw, opaque, on black.

#include <QImage>
#include <QWidget>

#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "player/SlideCanvas.h"

namespace PlayerUi {

class TImage : public QWidget {
  Q_OBJECT

public:
  explicit TImage(QWidget* Parent);
  ~TImage() override;

  Platform::TPicture& Picture() { return FPicture; }

  // Where the picture lands in the view: its own size, centred, halves truncated toward zero.
  QRect DestRect() const;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  void PictureChanged();
  void Render();

  Platform::TPicture FPicture;
  // The one copy of the picture on this side: the codec draws into it when the picture or the
  // size changes, so that repaints (the countdown's, the menu's) only blit what they expose.
  QImage FBuffer;
  Player::TSlidePainter FPainter; // paints FBuffer
  bool FBufferStale = true;
};

} // namespace PlayerUi

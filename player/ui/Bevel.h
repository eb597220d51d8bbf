#pragma once
// A raised box: a one-pixel edge, light above and left, dark below and right; the inside is
// left to whatever lies under it.

#include <QWidget>

namespace PlayerUi {

class TBevel : public QWidget {
  Q_OBJECT

public:
  explicit TBevel(QWidget* Parent);

protected:
  void paintEvent(QPaintEvent* Event) override;
};

} // namespace PlayerUi

#pragma once
// The presentation chooser: a small modal dialog listing the titles of the catalogue. A new
// one is made for every choice; its modal result and FSelectedNumber tell what was chosen.

#include <QDialog>

#include "player/ResourceStore.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace PlayerUi {

class TDemosForm : public QDialog {
  Q_OBJECT

public:
  // Placed at its design place on the owner's screen, not centred.
  TDemosForm(const Player::TResourceStore& Store, QWidget* Owner);

  // The header number chosen (list position + 1), or 0.
  std::int32_t SelectedNumber() const { return FSelectedNumber; }

  QLabel* Label1;
  QListWidget* List;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  void done(int Result) override;
  // The close box: the dialog is cancelled, but the selection is kept.
  void reject() override;

protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void FormShow();
  void FormClose();
  void btnCancelClick();

  const Player::TResourceStore& FStore;
  std::int32_t FSelectedNumber = 0;
};

} // namespace PlayerUi

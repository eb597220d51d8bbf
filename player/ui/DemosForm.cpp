#include "player/ui/DemosForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include "player/PlaybackController.h"
#include "player/PresentationHeader.h"
#include "player/ui/HandlerGuard.h"
#include "player/ui/Look.h"

namespace PlayerUi {

namespace {

// List rows of a fixed height, as the dialog was laid out.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
  TItemHeightDelegate(int Height, QObject* Parent) : QStyledItemDelegate(Parent), FHeight(Height) {}
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), FHeight};
  }

private:
  int FHeight;
};

} // namespace

TDemosForm::TDemosForm(const Player::TResourceStore& Store, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      FStore(Store) {
  setWindowTitle("Choose presentation");
  setFont(FormFont());
  setFixedSize(266, 221);
  const QScreen* Screen = Owner != nullptr ? Owner->screen() : QWidget::screen();
  move((Screen != nullptr ? Screen->geometry().topLeft() : QPoint()) + QPoint(267, 164));

  // The label sizes itself to its text, as designed; the stand-in font may be a little wider.
  Label1 = new QLabel("Presentations:", this);
  Label1->setGeometry(0, 0, 67, 13);
  Label1->resize(Label1->sizeHint().expandedTo(Label1->size()));

  List = new QListWidget(this);
  List->setGeometry(0, 16, 265, 169);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  List->setItemDelegate(new TItemHeightDelegate(13, List));
  List->setUniformItemSizes(true);

  btnOk = new QPushButton("Select", this);
  btnOk->setGeometry(24, 192, 75, 25);
  btnOk->setDefault(true);

  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setGeometry(168, 192, 75, 25);

  setTabOrder(List, btnOk);
  setTabOrder(btnOk, btnCancel);
  List->setFocus();

  connect(btnOk, &QPushButton::clicked, this, [this] { done(Player::mrOk); });
  // As its modal result is set before its click handler runs, Cancel ends the dialog after
  // btnCancelClick has removed the selection.
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    btnCancelClick();
    done(Player::mrCancel);
  });
  // A double click, or Enter on the list, only selects: activation is left unconnected, and the
  // default button takes Enter.
}

void TDemosForm::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    try {
      FormShow();
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  QDialog::showEvent(Event);
}

void TDemosForm::FormShow() {
  List->clear();
  for (const std::string& Title : Player::EnumerateCatalogue(FStore)) {
    // Titles are stored one byte per character.
    List->addItem(QString::fromLatin1(Title.data(), static_cast<qsizetype>(Title.size())));
  }
  if (List->count() == 0) {
    btnOk->setEnabled(false);
  } else {
    List->setCurrentRow(0);
  }
}

void TDemosForm::keyPressEvent(QKeyEvent* Event) {
  // Esc is a click on Cancel; the close box, which also arrives as a rejection, is not.
  if (Event->key() == Qt::Key_Escape && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    btnCancel->click();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TDemosForm::btnCancelClick() {
  List->setCurrentRow(-1);
  List->clearSelection();
}

void TDemosForm::reject() { done(Player::mrCancel); }

void TDemosForm::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

void TDemosForm::FormClose() {
  const QList<QListWidgetItem*> Selected = List->selectedItems();
  if (!Selected.isEmpty()) {
    FSelectedNumber = List->row(Selected.first()) + 1;
  }
}

} // namespace PlayerUi

#pragma once
// Drawn program windows for the tour slides: frame and title bar, menus, tool bar, status bar,
// and the panels, lists and tables inside them. Everything is shapes and text; the parts are
// laid out from the top down as they are added.

#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "Icons.h"
#include "SlidePainter.h"

namespace slidegen {

struct TableColumn {
  QString title;
  double share = 1;      // of the table's width, relative to the other columns
  bool numeric = false;  // right-aligned
};

class MockWindow {
public:
  MockWindow(SlidePainter& slide, const QRectF& frame, const QString& title);

  void Menus(const QStringList& names);
  void Toolbar(const std::vector<Icon>& icons, int active = -1, const QString& search = {});
  void StatusBar(const QString& left, const QString& right);
  // What is left for the window's content.
  QRectF Client() const;

  // A framed panel with a caption; returns the area inside it.
  QRectF Panel(const QRectF& rect, const QString& caption);
  // Rows of text, one selected; a swatch in front of each row when swatches are given.
  void List(const QRectF& rect, const QStringList& rows, int selected, const std::vector<QColor>& swatches = {});
  // A row of tabs at the top of rect; returns the area under it.
  QRectF Tabs(const QRectF& rect, const QStringList& names, int active);
  void Table(const QRectF& rect, const std::vector<TableColumn>& columns, const std::vector<QStringList>& rows,
             int selected = -1);
  // A label and a value in one row, as property sheets show them.
  void Field(const QRectF& row, const QString& label, const QString& value);
  void Button(const QRectF& rect, const QString& text, bool primary);

  static constexpr double RowHeight = 21;

private:
  SlidePainter& slide_;
  QRectF frame_;
  double top_;    // first free line under the parts added so far
  double bottom_; // top of the status bar
};

} // namespace slidegen

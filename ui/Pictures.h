#pragma once
// Small widgets of the main window that show drawn artwork: the symbol
// pictures (h, γ(h)) and the ruled lines.

#include <QWidget>

namespace kardelo {

class SymbolPicture : public QWidget {
  Q_OBJECT

 public:
  enum class Symbol { H, GammaH };
  SymbolPicture(Symbol symbol, double pointSize, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  double pointSize_;
};

// A horizontal rule of one pixel in the window-text colour.
class RuleLine : public QWidget {
  Q_OBJECT

 public:
  explicit RuleLine(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kardelo

/*
 * Paints two small widgets afresh from their current size and palette at each paint event, keeping
 * no image between repaints. The symbol's shape comes from the artwork routines, while the rule is
 * filled here.
 */
#include "ui/Pictures.h"

#include <QPainter>

#include "draw/Artwork.h"

namespace kardelo {

SymbolPicture::SymbolPicture(Symbol symbol, double pointSize, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pointSize_(pointSize) {}

void SymbolPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(palette().color(QPalette::WindowText));
  if (symbol_ == Symbol::H) PaintSymbolH(painter, rect(), pointSize_);
  else PaintSymbolGammaH(painter, rect(), pointSize_);
}

void RuleLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Covers the top pixel row only, however tall the widget is.
  painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::WindowText));
}

}  // namespace kardelo

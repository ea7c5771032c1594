/*
 * Turns places designed in twips into pixel geometry, keeping the unrounded rectangle on the
 * widget itself as a dynamic property that can be read back later.
 */
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>

namespace kardelo {
namespace {
constexpr char kTwipsProperty[] = "kardeloTwips";
}

void PlaceInTwips(QWidget* widget, double left, double top, double width, double height) {
  widget->setProperty(kTwipsProperty, QRectF(left, top, width, height));
  // Edges are rounded rather than sizes, so neighbours designed to touch still touch.
  const int x = TwipsToPixels(left);
  const int y = TwipsToPixels(top);
  widget->setGeometry(x, y, TwipsToPixels(left + width) - x, TwipsToPixels(top + height) - y);
}

// A widget that was not placed has no such property, and its invalid variant converts to a null
// rectangle.
QRectF TwipsGeometry(const QWidget* widget) { return widget->property(kTwipsProperty).toRectF(); }

void CentreOnScreen(QWidget* form, double width, double height) {
  // The form's own screen comes first; the primary one is the fallback.
  const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  form->move(area.left() + area.width() / 2 - TwipsToPixels(width) / 2,
             area.top() + area.height() / 2 - TwipsToPixels(height) / 2);
}

}  // namespace kardelo

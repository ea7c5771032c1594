#pragma once
// The program's own artwork, drawn with QPainter so that it is sharp on any
// device: the symbols h and γ(h) of the table headings and axis titles, and
// the window icon.

#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace kardelo {

// The symbol h in serif bold italic at `pointSize`, centred in `box`.
void PaintSymbolH(QPainter& painter, const QRectF& box, double pointSize);

// γ (h) in serif at `pointSize`: γ and h bold italic, the parentheses
// upright, centred in `box`.
void PaintSymbolGammaH(QPainter& painter, const QRectF& box, double pointSize);

// The window icon: a variogram rising to its sill, at 16 and 32 pixels.
QIcon ApplicationIcon();

}  // namespace kardelo

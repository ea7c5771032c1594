#pragma once
// Widgets placed in twips: each control keeps its designed place so that it
// can be moved in twips later.

#include <QRect>
#include <QWidget>

#include "draw/Twips.h"

namespace kardelo {

// Places `widget` at left, top, width x height twips in its parent and
// remembers that place (see TwipsGeometry).
void PlaceInTwips(QWidget* widget, double left, double top, double width, double height);

// The place last given by PlaceInTwips, in twips.
QRectF TwipsGeometry(const QWidget* widget);


// Sizes nothing; moves `form` so that a frame of width x height twips is
// centred on the primary screen.
void CentreOnScreen(QWidget* form, double width, double height);

}  // namespace kardelo

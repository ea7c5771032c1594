#pragma once
// The main window's controls as the form places them: captions, boxes,
// rules and symbols at their designed places in twips.

#include <QLabel>
#include <QLineEdit>
#include <QRectF>
#include <QString>

#include "ui/Pictures.h"

namespace kardelo {

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QRectF twips, Qt::Alignment alignment,
                  bool bold = false, bool underline = false);
QLineEdit* MakeBox(QWidget* parent, const QString& name, QRectF twips);
RuleLine* MakeRule(QWidget* parent, const QString& name, double x1, double x2, double y);
SymbolPicture* MakeSymbol(QWidget* parent, const QString& name, SymbolPicture::Symbol symbol, double pointSize, QRectF twips);
// Liberation Sans runs wider than the face the layout's sizes assume: a
// left-aligned caption may grow to the right rather than lose its end.
void FitWidthToText(QLabel* label);

}  // namespace kardelo

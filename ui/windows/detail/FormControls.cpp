#include "ui/windows/detail/FormControls.h"

#include "draw/Fonts.h"
#include "ui/Twips.h"
#include "ui/windows/MainWindow.h"

namespace kardelo {

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QRectF twips, Qt::Alignment alignment,
                  bool bold, bool underline) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);  // a description or a file name is never markup
  label->setAlignment(alignment);
  QFont font = FormFont(8.25, bold);
  font.setUnderline(underline);
  label->setFont(font);
  PlaceInTwips(label, twips.left(), twips.top(), twips.width(), twips.height());
  return label;
}

QLineEdit* MakeBox(QWidget* parent, const QString& name, QRectF twips) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // What a screen reader says of the box: its caption stands apart from it.
  box->setAccessibleName(name);
  // A line edit keeps 32,767 characters unless told otherwise and cuts the
  // rest silently (a pasted text, a text kept between sessions).
  box->setMaxLength(kLongestBoxText);
  PlaceInTwips(box, twips.left(), twips.top(), twips.width(), twips.height());
  return box;
}

RuleLine* MakeRule(QWidget* parent, const QString& name, double x1, double x2, double y) {
  auto* line = new RuleLine(parent);
  line->setObjectName(name);
  PlaceInTwips(line, x1, y, x2 - x1, 15);
  return line;
}

SymbolPicture* MakeSymbol(QWidget* parent, const QString& name, SymbolPicture::Symbol symbol, double pointSize, QRectF twips) {
  auto* picture = new SymbolPicture(symbol, pointSize, parent);
  picture->setObjectName(name);
  PlaceInTwips(picture, twips.left(), twips.top(), twips.width(), twips.height());
  return picture;
}

void FitWidthToText(QLabel* label) {
  const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
  if (needed > label->width()) label->resize(needed, label->height());
}

}  // namespace kardelo

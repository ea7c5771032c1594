/*
 * Builds a white window of fixed size with one plot box and a row of value labels along each axis,
 * all placed in twips. The labels and the plot are children of the form, so Qt deletes them with
 * it and the stored pointers own nothing.
 */
#include "ui/PrintGraph.h"

#include "ui/Artwork.h"
#include "ui/Twips.h"
#include "ui/WindowFonts.h"

namespace kardelo {

PrintGraph::PrintGraph(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PrintGraph"));
  setWindowTitle(QStringLiteral("PrintGraph"));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  setAutoFillBackground(true);
  // Fixed colours keep a dark desktop theme out of the captured graph.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setFixedSize(TwipsToPixels(kPrintGraphClientWidth), TwipsToPixels(kPrintGraphClientHeight));

  plot_ = new VarioPlot(VarioPlot::Kind::Print, this);
  PlaceInTwips(plot_, 840, 180, 5000, 3800);
  for (int i = 0; i < kAxisLabels; ++i) {
    auto* x = new QLabel(this);
    x->setObjectName(QStringLiteral("XValue(%1)").arg(i));
    x->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Each label starts 493 twips right of the one before: label 2 at 600 + 986 = 1586.
    PlaceInTwips(x, 600 + 493.0 * i, 4020, i == 0 ? 495 : 493, 255);
    auto* y = new QLabel(this);
    y->setObjectName(QStringLiteral("YValue(%1)").arg(i));
    y->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Twips grow downwards, so higher values get smaller tops: label 0 at 3840, label 1 at 3468.
    PlaceInTwips(y, 60, 3840 - 372.0 * i, 735, 255);
    xValues_[static_cast<std::size_t>(i)] = x;
    yValues_[static_cast<std::size_t>(i)] = y;
  }
  // Only the origin has a text from the start; the other labels begin empty.
  xValues_[0]->setText(QStringLiteral("0"));
  yValues_[0]->setText(QStringLiteral("0"));
}

}  // namespace kardelo

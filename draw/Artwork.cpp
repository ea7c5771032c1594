/*
 * Paints short runs of serif text as the symbols h and γ(h), and draws a small variogram chart as
 * the window icon. The symbols go through PaintRuns, which measures the runs first and then draws
 * them from one shared baseline. The icon is built from fractions of its side, so one routine
 * serves each size that ApplicationIcon asks for.
 */
#include "draw/Artwork.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPixmap>

namespace kardelo {
namespace {

QFont SerifFont(double pointSize, bool boldItalic) {
  QFont font(QStringLiteral("Liberation Serif"));
  font.setStyleHint(QFont::Serif);
  font.setPointSizeF(pointSize);
  font.setBold(boldItalic);
  font.setItalic(boldItalic);
  return font;
}

struct Run {
  QString Text;
  bool BoldItalic;
};

// Draws the runs side by side, centred in `box`.
void PaintRuns(QPainter& painter, const QRectF& box, double pointSize, std::initializer_list<Run> runs) {
  painter.save();
  double width = 0;
  double ascent = 0;
  double descent = 0;
  for (const Run& run : runs) {
    // Measuring against the painter's own device gives widths at its resolution, so the centring
    // also holds on a printer.
    const QFontMetricsF metrics(SerifFont(pointSize, run.BoldItalic), painter.device());
    width += metrics.horizontalAdvance(run.Text);
    ascent = std::max(ascent, metrics.ascent());
    descent = std::max(descent, metrics.descent());
  }
  // Text wider than the box makes the offset negative and sticks out equally on both sides.
  double x = box.left() + (box.width() - width) / 2;
  // The tallest ascent and deepest descent set the height: in a box 40 high, with 15 and 5, the
  // baseline lies 10 + 15 = 25 below the top.
  const double baseline = box.top() + (box.height() - (ascent + descent)) / 2 + ascent;
  for (const Run& run : runs) {
    const QFont font = SerifFont(pointSize, run.BoldItalic);
    painter.setFont(font);
    painter.drawText(QPointF(x, baseline), run.Text);
    x += QFontMetricsF(font, painter.device()).horizontalAdvance(run.Text);
  }
  painter.restore();
}

QPixmap IconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xF4, 0xEE, 0xDC));
  painter.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.15, s * 0.15);
  // The pen never gets thinner than a pixel: side 16 would give 0.8 and takes 1, side 64 takes
  // 3.2.
  painter.setPen(QPen(QColor(0x40, 0x40, 0x40), std::max(1.0, s / 20)));
  painter.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.9, s * 0.85));
  painter.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.15, s * 0.1));
  // A spherical model: rises from a nugget to the sill.
  QPainterPath curve;
  curve.moveTo(s * 0.15, s * 0.7);
  curve.cubicTo(s * 0.35, s * 0.4, s * 0.5, s * 0.25, s * 0.62, s * 0.25);
  curve.lineTo(s * 0.9, s * 0.25);
  painter.setPen(QPen(QColor(0xB0, 0x30, 0x20), std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
  // The sample dots are left out of small icons, where at side 16 their radius would be under a
  // pixel.
  if (size >= 32) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x40, 0x80));
    for (const QPointF& p : {QPointF(0.27, 0.56), QPointF(0.4, 0.42), QPointF(0.55, 0.3), QPointF(0.72, 0.22), QPointF(0.84, 0.28)}) {
      painter.drawEllipse(QPointF(p.x() * s, p.y() * s), s / 22, s / 22);
    }
  }
  return pixmap;
}

}  // namespace

void PaintSymbolH(QPainter& painter, const QRectF& box, double pointSize) {
  PaintRuns(painter, box, pointSize, {{QStringLiteral("h"), true}});
}

void PaintSymbolGammaH(QPainter& painter, const QRectF& box, double pointSize) {
  // Upright and slanted characters need different fonts, hence four runs; a thin space sets γ off
  // from the parenthesis.
  PaintRuns(painter, box, pointSize,
            {{QStringLiteral("\u03B3"), true}, {QStringLiteral("\u2009("), false}, {QStringLiteral("h"), true}, {QStringLiteral(")"), false}});
}

QIcon ApplicationIcon() {
  QIcon icon;
  icon.addPixmap(IconPixmap(16));
  icon.addPixmap(IconPixmap(32));
  icon.addPixmap(IconPixmap(64));
  return icon;
}

}  // namespace kardelo

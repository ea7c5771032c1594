/*
 * Lays out text and pictures in inches and paints them on a paged device. ReportPrinter measures
 * text on a fixed 1440 dpi image, keeps the current position and hands placed items to its
 * PageSink, so the layout does not depend on the output's resolution. PainterSink turns inches
 * into device pixels and starts its painter on first use; after a failure it drops further items
 * and End returns false.
 */
#include "report/ReportPrinter.h"

#include <QFontMetricsF>
#include <QImage>

#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

constexpr double kMeasureDpi = 1440.0;

// A device at 1440 dpi for measuring text in inches without screen rounding.
const QPaintDevice* MeasureDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32);
    // QImage takes whole dots per meter: 1440 / 0.0254 rounds to 56693, which is still 1440 dpi.
    const int dots_per_meter = qRound(kMeasureDpi / 0.0254);
    image.setDotsPerMeterX(dots_per_meter);
    image.setDotsPerMeterY(dots_per_meter);
    return image;
  }();
  return &device;
}

}  // namespace

QFont ToQFont(const ReportFont& font) {
  QString family = font.Name;
  QFont::StyleHint hint = QFont::AnyStyle;
  if (family == QLatin1String("Times New Roman")) {
    family = QStringLiteral("Liberation Serif");
    hint = QFont::Serif;
  } else if (family == QLatin1String("Courier New")) {
    family = QStringLiteral("Liberation Mono");
    hint = QFont::Monospace;
  }
  QFont q(family);
  q.setStyleHint(hint);
  q.setPointSizeF(font.Size);
  q.setBold(font.Bold);
  q.setHintingPreference(QFont::PreferNoHinting);
  return q;
}

bool PainterSink::Begin() {
  // The painter is started once; later calls report that outcome, or a failed page change since.
  if (started_) return !failed_;
  started_ = true;
  failed_ = !painter_.begin(device_);
  if (!failed_) {
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
  }
  return !failed_;
}

QPointF PainterSink::ToDevice(double x, double y) const {
  return {x * device_->logicalDpiX(), y * device_->logicalDpiY()};
}

void PainterSink::Text(const QString& text, double x, double y, double width, const ReportFont& font) {
  if (!Begin()) return;
  const QFont q = ToQFont(font);
  painter_.setFont(q);
  painter_.setPen(Qt::black);
  const QFontMetricsF metrics(q, device_);
  const QPointF top_left = ToDevice(x, y);
  // drawText wants the baseline, while callers give the top left corner.
  const QPointF baseline(top_left.x(), top_left.y() + metrics.ascent());
  if (!text.trimmed().isEmpty()) painter_.drawText(baseline, text);
  // The rule is at least 1/144 inch, half a point, thick: about 4.2 pixels at 600 dpi.
  if (font.Underline && width > 0) {
    // Drawn by hand so that runs of blanks, which serve as rules, are underlined too.
    const double thickness = std::max(metrics.lineWidth(), device_->logicalDpiY() / 144.0);
    const double under = baseline.y() + metrics.underlinePos();
    painter_.fillRect(QRectF(baseline.x(), under, width * device_->logicalDpiX(), thickness), Qt::black);
  }
}

void PainterSink::Image(const Picture& picture, const QRectF& inches) {
  if (!Begin()) return;
  const QPointF top_left = ToDevice(inches.x(), inches.y());
  // Both corners are converted, so differing horizontal and vertical resolutions are respected.
  const QPointF bottom_right = ToDevice(inches.right(), inches.bottom());
  picture.Paint(painter_, QRectF(top_left, bottom_right));
}

void PainterSink::NewPage() {
  if (!Begin()) return;
  failed_ = !device_->newPage();
}

bool PainterSink::End() {
  // With nothing placed yet this still starts the painter, so an empty report is a document too.
  if (!Begin()) return false;
  return painter_.end() && !failed_;
}

double ReportPrinter::TextWidth(const QString& text, const ReportFont& font) {
  return QFontMetricsF(ToQFont(font), const_cast<QPaintDevice*>(MeasureDevice())).horizontalAdvance(text) / kMeasureDpi;
}

double ReportPrinter::LineHeight() const {
  return QFontMetricsF(ToQFont(Font), const_cast<QPaintDevice*>(MeasureDevice())).lineSpacing() / kMeasureDpi;
}

void ReportPrinter::Print(const QString& text, bool endLine) {
  const double width = TextWidth(text);
  // An empty text places no item, which lets NewLine just move the position; blanks do go to the
  // sink, as they may be underlined.
  if (!text.isEmpty()) sink_.Text(text, CurrentX, CurrentY, width, Font);
  if (endLine) {
    CurrentX = 0.0;
    CurrentY += LineHeight();
  } else {
    CurrentX += width;
  }
}

void ReportPrinter::PrintNumber(double value, bool endLine) {
  // The blank counts in the width, so CurrentX ends up behind it.
  Print(QString::fromStdString(NumberText(value)) + QLatin1Char(' '), endLine);
}

void ReportPrinter::PaintPicture(const Picture& picture, double x, double y) {
  const QSizeF size = picture.OwnSizeInches();
  PaintPicture(picture, x, y, size.width(), size.height());
}

void ReportPrinter::PaintPicture(const Picture& picture, double x, double y, double width, double height) {
  // The current position stays as it is, for null and painted pictures alike.
  if (picture.IsNull()) return;
  sink_.Image(picture, QRectF(x, y, width, height));
}

}  // namespace kardelo

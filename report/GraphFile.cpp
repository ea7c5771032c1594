#include "report/GraphFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include "core/engine/VariogramOptions.h"
#include "draw/FileWriting.h"
#include "draw/Graph.h"
#include "draw/LocaleFormat.h"
#include "report/ReportArtwork.h"
#include "report/VariogramReport.h"

namespace kardelo {
namespace {

// Twips throughout, as the report places the same pieces.
constexpr double kCaptionBand = 480.0;   // above the graph: the caption and the γ(h) title
constexpr double kXTitleTop = 4320.0;    // below the graph's top, as on the page
constexpr double kXTitleLeft = 3240.0;
constexpr double kSettingsTop = kCaptionBand + kXTitleTop + 380.0;
constexpr double kSettingsLeft = 120.0;
constexpr double kSettingsWidth = kGraphWidthTwips - 2 * kSettingsLeft;
constexpr double kSettingsFace = 10.0;   // points
constexpr double kCaptionFace = 12.0;
constexpr double kBottomMargin = 120.0;

QStringList SettingsLines(const QString& settings) {
  if (settings.isEmpty()) return {};
  return WrapAtCommas(settings, kSettingsWidth, TwipsTextWidth, kSettingsFace);
}

double LineHeight(double points) { return QFontMetricsF(TwipsFont(points)).lineSpacing(); }

// Names each font of an SVG with the faces that can stand in for it, so that
// a viewer without the Liberation fonts still draws text of the same kind.
QByteArray WithFontFallbacks(QByteArray svg) {
  svg.replace("font-family=\"Liberation Sans\"", "font-family=\"'Liberation Sans', Arial, Helvetica, sans-serif\"");
  svg.replace("font-family=\"Liberation Serif\"",
              "font-family=\"'Liberation Serif', 'Times New Roman', Times, serif\"");
  return svg;
}

}  // namespace

GraphTexts GraphTextsOf(const AnalysisState& state) {
  return {VariogramCaption(state.ParameterName).trimmed(), ToQ(DescribeShownAnalysis(state))};
}

QSizeF TitledGraphSize(const GraphTexts& texts) {
  const auto lines = static_cast<double>(SettingsLines(texts.Settings).size());
  return {kGraphWidthTwips, kSettingsTop + lines * LineHeight(kSettingsFace) + kBottomMargin};
}

void PaintTitledGraph(QPainter& painter, const QRectF& target, const AnalysisState& state, const GraphTexts& texts) {
  const QSizeF own = TitledGraphSize(texts);
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(target.width() / own.width(), target.height() / own.height());
  painter.fillRect(QRectF(QPointF(0, 0), own), Qt::white);

  YAxisTitlePicture().Paint(painter, QRectF(QPointF(100, 40), YAxisTitlePicture().OwnSizeTwips()));
  painter.setPen(Qt::black);
  painter.setFont(TwipsFont(kCaptionFace));
  // Centred over the plot, right of the γ(h) title.
  painter.drawText(QRectF(900, 60, kGraphWidthTwips - 960, kCaptionBand - 60), Qt::AlignHCenter | Qt::AlignVCenter, texts.Caption);

  PaintGraph(painter, QRectF(QPointF(0, kCaptionBand), QSizeF(kGraphWidthTwips, kGraphHeightTwips)), state);
  XAxisTitlePicture().Paint(painter, QRectF(QPointF(kXTitleLeft, kCaptionBand + kXTitleTop), XAxisTitlePicture().OwnSizeTwips()));

  painter.setPen(Qt::black);
  painter.setFont(TwipsFont(kSettingsFace));
  double y = kSettingsTop;
  for (const QString& line : SettingsLines(texts.Settings)) {
    painter.drawText(QRectF(kSettingsLeft, y, kSettingsWidth, LineHeight(kSettingsFace)), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += LineHeight(kSettingsFace);
  }
  painter.restore();
}

QString WritePaintedFile(const QString& path, const QString& what, QSize size, const QString& title, int scale,
                         const std::function<void(QPainter&, const QRectF&)>& paint) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // A failed write leaves an older file as it was.
  return WriteWholeFile(path, what, [&](QIODevice& file) {
    if (suffix == QLatin1String("svg")) {
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      QSvgGenerator svg;
      svg.setOutputDevice(&buffer);
      svg.setSize(size);
      svg.setViewBox(QRect(QPoint(0, 0), size));
      svg.setTitle(title);
      QPainter painter;
      if (!painter.begin(&svg)) return false;
      paint(painter, QRectF(QPointF(0, 0), size));
      if (!painter.end()) return false;
      const QByteArray text = WithFontFallbacks(buffer.data());
      return file.write(text) == text.size();
    }
    if (suffix == QLatin1String("pdf")) {
      // The writer puts the document on the device when it is ended and
      // destroyed; it embeds the fonts it uses.
      QPdfWriter pdf(&file);
      pdf.setTitle(title);
      pdf.setCreator(QStringLiteral("Kardelo"));
      pdf.setPageSize(QPageSize(QSizeF(size.width() / 96.0, size.height() / 96.0), QPageSize::Inch));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter painter;
      if (!painter.begin(&pdf)) return false;
      paint(painter, QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())));
      return painter.end();
    }
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      paint(painter, QRectF(QPointF(0, 0), size));
    }
    // Encoded in memory first: the PNG encoder gives up on a failed write by
    // jumping out of itself, leaving its own buffers behind.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    if (!image.save(&encoded, "PNG")) return false;
    return file.write(encoded.data()) == encoded.data().size();
  });
}

QString WriteGraphFile(const QString& path, const AnalysisState& state, const GraphTexts& texts, int scale) {
  const QSizeF own = TitledGraphSize(texts);
  // At 96 dpi a pixel is 15 twips.
  const QSize size(static_cast<int>(std::ceil(own.width() / 15.0)), static_cast<int>(std::ceil(own.height() / 15.0)));
  return WritePaintedFile(path, QStringLiteral("the graph"), size, texts.Caption, scale,
                          [&](QPainter& painter, const QRectF& target) { PaintTitledGraph(painter, target, state, texts); });
}

}  // namespace kardelo

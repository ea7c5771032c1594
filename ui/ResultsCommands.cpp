/*
 * Takes the shown analysis out of the window, as CSV, clipboard text or a graph file. The two
 * commands that write files ask UiServices for a path first, do nothing when cancelled, and show
 * the problem text if the write returns one. WriteGraphFile paints with the same PaintGraph for
 * each format, so only the paint device and the target rectangle differ.
 */
#include "ui/ResultsCommands.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <sstream>

#include "core/FileNames.h"
#include "core/ResultsCsv.h"
#include "draw/FileWriting.h"
#include "draw/Graph.h"
#include "draw/LocaleFormat.h"
#include "ui/MainWindow.h"
#include "ui/Services.h"

namespace kardelo {
namespace {


// The graph's size on screen at 1x: the report graph's frame at 96 dpi.
QSize ScreenGraphSize() {
  // 1440 twips to the inch at 96 dpi make 15 twips a pixel; the cast drops any fraction.
  return QSize(static_cast<int>(kGraphWidthTwips / 15.0), static_cast<int>(kGraphHeightTwips / 15.0));
}

}  // namespace

void ExportResults(MainWindow& window) {
  UiServices& services = window.Services();
  const std::optional<QString> path =
      services.ChooseFileToSave(QStringLiteral("Export Results"), QStringLiteral("CSV Files (*.csv)|*.csv"), ToQ(SuggestedFileName(window.State().ParameterName, "csv")));
  if (!path) return;
  std::ostringstream csv;
  WriteResultsCsv(window.State().Result, csv);
  const std::string text = csv.str();
  // A failed write leaves an older file as it was.
  const QString problem = WriteWholeFile(*path, QStringLiteral("the results"), [&text](QIODevice& file) {
    // A short write counts as a failure too, so the callback compares the bytes written with the
    // full length.
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  });
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
}

void CopyResults(MainWindow& window) { QGuiApplication::clipboard()->setText(ToQ(ResultsTabText(window.State().Result))); }

QString WriteGraphFile(const QString& path, const AnalysisState& state, int scale) {
  // Only what follows the last dot counts, in either case: "Plot.SVG" gives svg. Any suffix but
  // svg and pdf, or none, ends in the PNG branch.
  const QString suffix = QFileInfo(path).suffix().toLower();
  const QSize size = ScreenGraphSize();
  // A failed write leaves an older file as it was.
  return WriteWholeFile(path, QStringLiteral("the graph"), [&](QIODevice& file) {
    if (suffix == QLatin1String("svg")) {
      QSvgGenerator svg;
      svg.setOutputDevice(&file);
      svg.setSize(size);
      svg.setViewBox(QRect(QPoint(0, 0), size));
      svg.setTitle(ToQ(state.ParameterName) + QStringLiteral(" Variogram"));
      QPainter painter;
      if (!painter.begin(&svg)) return false;
      PaintGraph(painter, QRectF(QPointF(0, 0), size), state);
      return painter.end();
    }
    if (suffix == QLatin1String("pdf")) {
      // The writer puts the document on the device when it is ended and destroyed.
      QPdfWriter pdf(&file);
      pdf.setTitle(ToQ(state.ParameterName) + QStringLiteral(" Variogram"));
      pdf.setPageSize(QPageSize(QSizeF(kGraphWidthTwips / 1440.0, kGraphHeightTwips / 1440.0), QPageSize::Inch));
      // Without margins the writer's width and height cover the full page, and the graph fills it.
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter painter;
      if (!painter.begin(&pdf)) return false;
      PaintGraph(painter, QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())), state);
      return painter.end();
    }
    // With scale 2 the image has twice the pixels each way, and the pixel ratio set next lets
    // PaintGraph keep its 1x coordinates. A scale of 0 would give a null image, which cannot be
    // saved.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so it is filled before painting.
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is saved.
      QPainter painter(&image);
      PaintGraph(painter, QRectF(QPointF(0, 0), size), state);
    }
    return image.save(&file, "PNG");
  });
}

void SaveGraph(MainWindow& window) {
  UiServices& services = window.Services();
  const std::optional<GraphFileChoice> choice = services.ChooseGraphFile(ToQ(SuggestedFileName(window.State().ParameterName, "png")));
  if (!choice) return;
  const QString problem = WriteGraphFile(choice->Path, window.State(), choice->Scale);
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
}

}  // namespace kardelo

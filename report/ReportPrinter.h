#pragma once
// A small printer in the manner the report is written for: inch units from
// the top-left of the printable area, a current font and a current position,
// text that continues or ends the line, numbers printed with their blanks,
// and pictures painted at their own size or scaled.
//
// The printer places items on a PageSink: a painter on a real printer or PDF
// writer, or (in the tests) a recorder of the placed items.

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <memory>
#include <vector>

#include "report/Picture.h"

namespace kardelo {

struct ReportFont {
  QString Name = QStringLiteral("Times New Roman");
  double Size = 12.0;  // points
  bool Bold = false;
  bool Underline = false;
  bool operator==(const ReportFont&) const = default;
};

class PageSink {
 public:
  virtual ~PageSink() = default;
  // Text with its top-left corner at (x, y) inches, `width` inches wide.
  virtual void Text(const QString& text, double x, double y, double width, const ReportFont& font) = 0;
  virtual void Image(const Picture& picture, const QRectF& inches) = 0;
  // Ends the page and begins another (a report of several variables has a
  // page for their matrix).
  virtual void NewPage() {}
  // Ends the page and the document; false when the output failed.
  virtual bool End() = 0;
};

// Paints on a printer or PDF writer; the painter starts with the first item.
class PainterSink : public PageSink {
 public:
  explicit PainterSink(QPagedPaintDevice* device) : device_(device) {}
  void Text(const QString& text, double x, double y, double width, const ReportFont& font) override;
  void Image(const Picture& picture, const QRectF& inches) override;
  void NewPage() override;
  bool End() override;

 private:
  bool Begin();
  QPointF ToDevice(double x, double y) const;

  QPagedPaintDevice* device_;
  QPainter painter_;
  bool started_ = false;
  bool failed_ = false;
};

// The font of a ReportFont, with Liberation fonts standing in for the
// Microsoft faces they are metric-compatible with.
QFont ToQFont(const ReportFont& font);

class ReportPrinter {
 public:
  explicit ReportPrinter(PageSink& sink) : sink_(sink) {}

  ReportFont Font;  // the current font
  double CurrentX = 0.0;
  double CurrentY = 0.0;

  // Width of `text` in the current font, inches.
  double TextWidth(const QString& text) const { return TextWidth(text, Font); }
  // Width of `text` in `font`, inches.
  static double TextWidth(const QString& text, const ReportFont& font);
  // One line of the current font, inches.
  double LineHeight() const;

  // Prints at the current position; the line continues (CurrentX advances)
  // or ends (CurrentX to 0, CurrentY down one line).
  void Print(const QString& text, bool endLine);
  // A number as NumberText gives it, followed by one blank.
  void PrintNumber(double value, bool endLine);
  // Ends the line without printing.
  void NewLine() { Print(QString(), true); }
  void PaintPicture(const Picture& picture, double x, double y);
  void PaintPicture(const Picture& picture, double x, double y, double width, double height);
  // Ends the page; what follows goes on a new one, from its top left.
  void NewPage() {
    sink_.NewPage();
    CurrentX = 0.0;
    CurrentY = 0.0;
  }
  bool EndDoc() { return sink_.End(); }

 private:
  PageSink& sink_;
};

}  // namespace kardelo

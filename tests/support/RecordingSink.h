#pragma once
// A PageSink that keeps what the report placed, for tests of the page.

#include <vector>

#include "report/ReportPrinter.h"

namespace kardelo {

// Keeps what was placed, in order.
class RecordingSink : public PageSink {
 public:
  struct Item {
    QString Kind;  // "text", "picture" or "page" (a new page begins)
    QString Text;  // the text, or the picture's name
    double X = 0, Y = 0, Width = 0, Height = 0;
    ReportFont Font;
  };
  void Text(const QString& text, double x, double y, double width, const ReportFont& font) override;
  void Image(const Picture& picture, const QRectF& inches) override;
  void NewPage() override { items.push_back({QStringLiteral("page"), {}, 0, 0, 0, 0, {}}); }
  bool End() override {
    ended = true;
    return true;
  }
  std::vector<Item> items;
  bool ended = false;
};

}  // namespace kardelo

/*
 * Appends each placed text or picture to one list, so a test can check content, position and
 * order.
 */
#include "tests/support/RecordingSink.h"

namespace kardelo {

void RecordingSink::Text(const QString& text, double x, double y, double width, const ReportFont& font) {
  // Height stays 0: the call brings only a width.
  items.push_back({QStringLiteral("text"), text, x, y, width, 0, font});
}

void RecordingSink::Image(const Picture& picture, const QRectF& inches) {
  items.push_back({QStringLiteral("picture"), picture.Name(), inches.x(), inches.y(), inches.width(), inches.height(), {}});
}

}  // namespace kardelo

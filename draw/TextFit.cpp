#include "draw/TextFit.h"

#include <algorithm>
#include <cmath>

namespace kardelo {
namespace {

// Faces from maxSize down to minSize; the last one is always minSize.
std::vector<double> Faces(double maxSize, double minSize) {
  std::vector<double> faces;
  for (double size = maxSize; size > minSize; size -= kFaceStep) faces.push_back(size);
  faces.push_back(minSize);
  return faces;
}

struct Placed {
  double Left, Right;
};

// Boxes of the shown labels at one face and stride; nothing when two shown
// texts come closer than `gap` or a text does not fit the room.
std::optional<std::vector<LabelBox>> PlaceLabels(const QStringList& texts, const std::vector<double>& centres, double minWidth,
                                                 double roomLeft, double roomRight, double gap, double size, int stride,
                                                 const MeasureText& measure) {
  std::vector<LabelBox> boxes(static_cast<std::size_t>(texts.size()));
  std::optional<Placed> previous;
  for (int i = 0; i < texts.size(); i += stride) {
    const double text_width = measure(texts[i], size);
    const double width = std::max(minWidth, text_width);
    if (text_width > roomRight - roomLeft) return std::nullopt;
    // The text stays on its centre unless it would leave the room; its box
    // (which may be wider) is centred on the text, so that a wide box never
    // pushes a text off its place.
    const double text_left = std::clamp(centres[static_cast<std::size_t>(i)] - text_width / 2, roomLeft, roomRight - text_width);
    const double middle = text_left + text_width / 2;
    const double left = middle - width / 2;
    const Placed text{text_left, text_left + text_width};
    if (previous && text.Left < previous->Right + gap) return std::nullopt;
    previous = text;
    boxes[static_cast<std::size_t>(i)] = {left, width, true};
  }
  return boxes;
}

}  // namespace

double WidestText(const QStringList& texts, double pointSize, const MeasureText& measure) {
  double widest = 0.0;
  for (const QString& text : texts) widest = std::max(widest, measure(text, pointSize));
  return widest;
}

std::optional<double> LargestFittingFace(const QStringList& texts, double width, double maxSize, double minSize,
                                         const MeasureText& measure) {
  for (const double size : Faces(maxSize, minSize)) {
    if (WidestText(texts, size, measure) <= width) return size;
  }
  return std::nullopt;
}

ColumnFit FitColumn(const QStringList& texts, const QStringList& fallback, double designedLeft, double right, double roomLeft,
                    double maxSize, const MeasureText& measure) {
  const double room_left = std::min(roomLeft, designedLeft);
  const struct {
    const QStringList& texts;
    bool fallback;
  } forms[] = {{texts, false}, {fallback, true}};
  for (const auto& form : forms) {
    if (form.fallback && form.texts.isEmpty()) break;
    if (const auto size = LargestFittingFace(form.texts, right - designedLeft, maxSize, kSmallestFace, measure)) {
      return {*size, designedLeft, right, form.fallback};
    }
    if (const auto size = LargestFittingFace(form.texts, right - room_left, maxSize, kSmallestFace, measure)) {
      const double left = std::min(designedLeft, right - WidestText(form.texts, *size, measure));
      return {*size, left, right, form.fallback};
    }
  }
  return {kSmallestFace, room_left, right, !fallback.isEmpty()};
}

std::vector<ColumnFit> FitTable(const std::vector<ColumnDesign>& columns, const std::vector<QStringList>& texts,
                                const std::vector<QStringList>& fallback, double firstRoomLeft, double gap, double maxSize,
                                const MeasureText& measure) {
  std::vector<ColumnFit> fits;
  double room_left = firstRoomLeft;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    ColumnFit fit = FitColumn(texts[c], fallback[c], columns[c].Left, columns[c].Right, room_left, maxSize, measure);
    if (c > 0) {
      // The column before makes way: its texts end left of this one's.
      ColumnFit& before = fits.back();
      before.Right = std::min(before.Right, fit.Left - gap);
    }
    const QStringList& shown = fit.Fallback ? fallback[c] : texts[c];
    room_left = std::min(fit.Right, fit.Left + WidestText(shown, fit.PointSize, measure)) + gap;
    fits.push_back(fit);
  }
  return fits;
}

AxisFit FitAxisLabels(const QStringList& texts, const std::vector<double>& centres, double minWidth, double roomLeft,
                      double roomRight, double gap, double maxSize, const MeasureText& measure) {
  for (const int stride : {1, 2, 5, 10}) {
    for (const double size : Faces(maxSize, kSmallestFace)) {
      if (auto boxes = PlaceLabels(texts, centres, minWidth, roomLeft, roomRight, gap, size, stride, measure)) {
        return {size, stride, std::move(*boxes)};
      }
    }
  }
  // Not even label 0 and the last fit: show label 0 alone.
  AxisFit fit{kSmallestFace, std::max<int>(1, static_cast<int>(texts.size())), {}};
  fit.Boxes.resize(static_cast<std::size_t>(texts.size()));
  if (!texts.isEmpty()) {
    const double width = std::max(minWidth, measure(texts[0], kSmallestFace));
    fit.Boxes[0] = {std::max(roomLeft, centres[0] - width / 2), width, true};
  }
  return fit;
}

CaptionFit FitCaption(const QString& text, double maxWidth, double padding, double maxSize, double minSize,
                      const MeasureText& measure) {
  const double room = maxWidth - padding;
  if (const auto size = LargestFittingFace({text}, room, maxSize, minSize, measure)) {
    return {*size, text, false, measure(text, *size) + padding};
  }
  // Elided in the middle: keep as much of both ends as fits (a binary
  // search, so that a very long description costs little).
  const QString ellipsis(QChar(0x2026));
  auto elide = [&](qsizetype keep) {
    const qsizetype head = (keep + 1) / 2;
    return text.left(head) + ellipsis + text.right(keep - head);
  };
  qsizetype low = 0;  // keeps that fit
  qsizetype high = text.size();  // keeps that do not
  while (high - low > 1) {
    const qsizetype mid = low + (high - low) / 2;
    if (measure(elide(mid), minSize) <= room) low = mid;
    else high = mid;
  }
  if (low > 0) {
    const QString elided = elide(low);
    return {minSize, elided, true, measure(elided, minSize) + padding};
  }
  return {minSize, ellipsis, true, measure(ellipsis, minSize) + padding};
}

CaptionFit FitCaptionAtWords(const QString& text, double maxWidth, double padding, double maxSize, double minSize,
                             const MeasureText& measure) {
  const double room = maxWidth - padding;
  if (const auto size = LargestFittingFace({text}, room, maxSize, minSize, measure)) {
    return {*size, text, false, measure(text, *size) + padding};
  }
  // The text up to a blank, with the ellipsis after the last whole word
  // (and its comma, if any, dropped). Leading blanks (the padding of a
  // caption) stay; so does one trailing blank when the text had one.
  const QString ellipsis(QChar(0x2026));
  const bool trailing = text.endsWith(QLatin1Char(' '));
  qsizetype start = 0;
  while (start < text.size() && text[start] == QLatin1Char(' ')) ++start;
  QString best;
  for (qsizetype at = text.indexOf(QLatin1Char(' '), start); at >= 0; at = text.indexOf(QLatin1Char(' '), at + 1)) {
    QString head = text.left(at);
    while (head.endsWith(QLatin1Char(' '))) head.chop(1);
    if (head.size() <= start) continue;
    while (!head.isEmpty() && (head.endsWith(QLatin1Char(',')) || head.endsWith(QLatin1Char(';')) || head.endsWith(QChar(0x2013)))) {
      head.chop(1);
      while (head.endsWith(QLatin1Char(' '))) head.chop(1);
    }
    const QString candidate = head + QLatin1Char(' ') + ellipsis + (trailing ? QStringLiteral("  ") : QString());
    if (measure(candidate, minSize) > room) break;
    best = candidate;
  }
  if (!best.isEmpty()) return {minSize, best, true, measure(best, minSize) + padding};
  // Not even the first word: cut where it must be.
  return FitCaption(text, maxWidth, padding, maxSize, minSize, measure);
}

}  // namespace kardelo

/*
 * Builds the report's pictures as drawings that run when they are painted: the symbols h and γ(h),
 * the model formulas and the logo. The public functions pair an own size in twips with a lambda,
 * which captures what it draws by value because it outlives the call that made it. A formula
 * passes two stages: FormulaLines or NestedFormulaLines lists runs of text in points, and
 * PaintLines later sets them on the device. PixelsPerPoint takes the scale from the target's width
 * alone, so a target of another aspect ratio does not stretch the text.
 */
#include "report/ReportArtwork.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "draw/Artwork.h"

namespace kardelo {
namespace {

// 20 twips make a point. An own width of 6802 twips is 340.1 points; painted 680.2 pixels wide,
// PixelsPerPoint gives 2.
constexpr double kPointsPerTwip = 1.0 / 20.0;

// Device pixels per point when `own` (twips) is painted into `target`.
double PixelsPerPoint(const QRectF& target, QSizeF own) { return target.width() / (own.width() * kPointsPerTwip); }

// A font whose size is `points` of the picture's own scale, on the painter's device.
QFont SerifAt(QPainter& painter, double points, double pixelsPerPoint, bool italic = false, bool bold = false) {
  QFont font(QStringLiteral("Liberation Serif"));
  font.setStyleHint(QFont::Serif);
  // Without hinting the glyph widths grow in step with the size, so a line keeps its proportions
  // at any scale.
  font.setHintingPreference(QFont::PreferNoHinting);
  const double device_pixels = points * pixelsPerPoint;
  // Qt turns a point size into pixels by the device's dpi, so the inverse factor is applied first:
  // 12 points at 2 pixels per point are 24 pixels, asked for as 18 points on a 96 dpi device. The
  // floor of 0.5 keeps the size positive for a target of almost no width, since QFont refuses
  // zero.
  font.setPointSizeF(std::max(0.5, device_pixels * 72.0 / painter.device()->logicalDpiY()));
  font.setItalic(italic);
  font.setBold(bold);
  return font;
}

// `points` is the symbol's size when the picture has its own size. At 96 dpi a width of 200 twips
// is 10 points or 13.33 pixels, so the scale is 1.333 * 72 / 96 = 1 and the helper gets `points`
// unchanged; a target twice as wide doubles it.
Picture SymbolPictureOf(const QString& name, QSizeF own, double points, bool gamma) {
  return Picture::FromDrawing(name, own, [own, points, gamma](QPainter& painter, const QRectF& target) {
    // The ui helpers take sizes in points of the device: scale them to the target.
    const double scale = PixelsPerPoint(target, own) * 72.0 / painter.device()->logicalDpiY();
    painter.setPen(Qt::black);
    if (gamma) PaintSymbolGammaH(painter, target, points * scale);
    else PaintSymbolH(painter, target, points * scale);
  });
}

// Typesetting of the formula pictures: a line is a list of runs.
struct Run {
  // Drawn as it stands, blanks included. Its measured width places the next run, so leading blanks
  // serve as an indent.
  QString Text;
  bool Italic = false;
  // PaintLines looks at the sign alone, so scripts have one level and cannot be nested.
  int Script = 0;  // -1 subscript, +1 superscript
};
struct Line {
  std::vector<Run> Runs;
  bool Underline = false;
  // Comes on top of the kLineStep that the line before leaves behind it.
  double GapBefore = 0;  // points
};

Run I(const QString& text) { return {text, true, 0}; }
Run U(const QString& text) { return {text, false, 0}; }
Run Sub(const QString& text) { return {text, false, -1}; }
Run SupI(const QString& text) { return {text, true, 1}; }
Run SupU(const QString& text) { return {text, false, 1}; }

constexpr double kBodyPoints = 12.0;
constexpr double kScriptPoints = 7.0;
// From baseline to baseline, whether or not the line has scripts.
constexpr double kLineStep = 15.0;

std::vector<Run> Gamma() { return {I(QStringLiteral("\u03B3")), U(QStringLiteral("(")), I(QStringLiteral("h")), U(QStringLiteral(")"))}; }
std::vector<Run> C0() { return {I(QStringLiteral("C")), Sub(QStringLiteral("0"))}; }

std::vector<Run> Join(std::initializer_list<std::vector<Run>> parts) {
  std::vector<Run> runs;
  for (const auto& part : parts) runs.insert(runs.end(), part.begin(), part.end());
  return runs;
}

// `withSill` is the model's Bounded flag. The formulas of Power and Linear have no C, so their
// legend leaves it out.
std::vector<Line> Legend(bool withSill) {
  std::vector<Line> lines;
  lines.push_back({{U(QStringLiteral("VARIABLES"))}, true, 8});
  lines.push_back({Join({Gamma(), {U(QStringLiteral(" = variogram function"))}}), false, 2});
  lines.push_back({{I(QStringLiteral("h")), U(QStringLiteral(" = distance between points"))}});
  lines.push_back({{I(QStringLiteral("a")), U(QStringLiteral(" = range of variogram"))}});
  if (withSill) lines.push_back({{I(QStringLiteral("C")), U(QStringLiteral(" = sill of variogram"))}});
  lines.push_back({Join({C0(), {U(QStringLiteral(" = nugget constant"))}})});
  return lines;
}

// The model's formula as the program computes it (see core/models/ModelTable.h),
// typeset; nothing for Model::Unknown.
std::vector<Run> FormulaRuns(Model model) {
  const QString minus = QStringLiteral(" \u2212 ");
  const std::vector<Run> head = Join({Gamma(), {U(QStringLiteral(" = "))}, C0(), {U(QStringLiteral(" + "))}});
  // C is the whole sill here, nugget included, so the rise is C − C0. With C0 = 2 and C = 10 the
  // spherical bracket is 1.5 − 0.5 = 1 at h = a and the sum 2 + 8 = 10, which meets the "γ(h) = C"
  // line that FormulaLines adds. NestedFormulaLines writes partial sills instead.
  const std::vector<Run> sill_part = Join({{U(QStringLiteral("(")), I(QStringLiteral("C")), U(minus)}, C0(), {U(QStringLiteral(")\u00B7"))}});
  const std::vector<Run> half_a2 = {U(QStringLiteral("\u00BD")), I(QStringLiteral("a")), SupU(QStringLiteral("2")), U(QStringLiteral("\u00B7"))};
  switch (model) {
    case Model::Spherical:
      return Join({head, sill_part,
                   {U(QStringLiteral("[(3/2)(")), I(QStringLiteral("h")), U(QStringLiteral("/")), I(QStringLiteral("a")),
                    U(QStringLiteral(")") + minus + QStringLiteral("(1/2)(")), I(QStringLiteral("h")), SupU(QStringLiteral("3")),
                    U(QStringLiteral("/")), I(QStringLiteral("a")), SupU(QStringLiteral("3")), U(QStringLiteral(")]"))}});
    case Model::Exponential:
      return Join({head, sill_part,
                   {U(QStringLiteral("(1 \u2212 ")), I(QStringLiteral("e")), SupU(QStringLiteral("\u2212")), SupI(QStringLiteral("h")),
                    SupU(QStringLiteral("/")), SupI(QStringLiteral("a")), U(QStringLiteral(")"))}});
    // The exponent is itself raised, and a run has a single script level, so its squares are the
    // character ² inside superscript runs.
    case Model::Gaussian:
      return Join({head, sill_part,
                   {U(QStringLiteral("(1 \u2212 ")), I(QStringLiteral("e")), SupU(QStringLiteral("\u2212")), SupI(QStringLiteral("h")),
                    SupU(QStringLiteral("\u00B2/")), SupI(QStringLiteral("a")), SupU(QStringLiteral("\u00B2")), U(QStringLiteral(")"))}});
    case Model::Power:
      return Join({head, half_a2, {I(QStringLiteral("h")), SupU(QStringLiteral("2"))}});
    case Model::Linear:
      return Join({head, half_a2, {I(QStringLiteral("h"))}});
    case Model::Unknown:
      break;
  }
  return {};
}

std::vector<Line> FormulaLines(Model model) {
  const ModelFormula* formula = FormulaOf(model);
  // No table entry means no lines at all, not a legend without a formula.
  if (!formula) return {};
  std::vector<Line> lines;
  // The name is handed over with its length, so it need not end in a zero byte.
  lines.push_back({{U(QString::fromLatin1(formula->Name.data(), static_cast<int>(formula->Name.size())).toUpper() +
                      QStringLiteral(" MODEL"))},
                   true});
  lines.push_back({FormulaRuns(model), false, 8});
  // The spherical curve has two branches: the formula above holds below the range, and from the
  // range on the value stays at C.
  if (model == Model::Spherical) {
    lines.push_back({{U(QStringLiteral("          where ")), I(QStringLiteral("h")), U(QStringLiteral(" < ")), I(QStringLiteral("a"))}});
    lines.push_back({Join({Gamma(), {U(QStringLiteral(" = ")), I(QStringLiteral("C")), U(QStringLiteral(",  where ")), I(QStringLiteral("h")),
                                     U(QStringLiteral(" \u2265 ")), I(QStringLiteral("a"))}}),
                     false, 4});
  }
  const std::vector<Line> legend = Legend(formula->Bounded);
  lines.insert(lines.end(), legend.begin(), legend.end());
  return lines;
}

// Each picture's own size, twips.
QSizeF FormulaOwnSize(Model model) {
  // Set by hand, not derived from the lines: the width fixes the scale, and PaintLines does not
  // fit text to the height. A line added to FormulaLines or Legend takes 15 points, 300 twips, of
  // the height given here.
  switch (model) {
    case Model::Spherical: return {5840, 4280};
    case Model::Exponential: return {3700, 3260};
    case Model::Gaussian: return {3780, 3300};
    case Model::Power: return {3700, 2900};
    case Model::Linear: return {3700, 2880};
    case Model::Unknown: break;
  }
  // A default QSizeF is invalid (-1 by -1) and counts as empty, which FormulaPicture turns into a
  // null picture.
  return {};
}

void PaintLines(QPainter& painter, const QRectF& target, QSizeF own, const std::vector<Line>& lines) {
  const double unit = PixelsPerPoint(target, own);
  painter.setPen(Qt::black);
  // Text is placed by its baseline, so the first one lies a body size below the top. At 2 pixels
  // per point and a top of 0 it is at 24; a second line with a gap of 8 points comes to 24 + 30 +
  // 16 = 70.
  double baseline = target.top() + kBodyPoints * unit;
  for (const Line& line : lines) {
    baseline += line.GapBefore * unit;
    double x = target.left();
    for (const Run& run : line.Runs) {
      const double points = run.Script == 0 ? kBodyPoints : kScriptPoints;
      const QFont font = SerifAt(painter, points, unit, run.Italic);
      // y grows downwards, so a subscript adds to the baseline and a superscript takes away from
      // it.
      const double shift = run.Script < 0 ? 3.0 * unit : (run.Script > 0 ? -5.0 * unit : 0.0);
      painter.setFont(font);
      painter.drawText(QPointF(x, baseline + shift), run.Text);
      // Measured with the font and device just drawn with, so the next run joins on without a gap
      // or overlap.
      x += QFontMetricsF(font, painter.device()).horizontalAdvance(run.Text);
    }
    // Has to follow the runs: x now stands at the end of the text and gives the rule its length.
    if (line.Underline) {
      painter.fillRect(QRectF(target.left(), baseline + 2.0 * unit, x - target.left(), 0.75 * unit), Qt::black);
    }
    baseline += kLineStep * unit;
  }
}

// A structure's own name in the nested formula: "Sph", "Exp", "Gau".
QString ShapeName(Model model) {
  const ModelFormula* formula = FormulaOf(model);
  return formula ? QString::fromLatin1(formula->GstatName.data(), static_cast<int>(formula->GstatName.size())) : QStringLiteral("?");
}

// The nested sum as the program computes it (its title is the text line
// above it, which states the values): C0 plus each structure's rise
// (a bounded one's partial sill times its shape, Power's and Linear's
// ½a²·h² and ½a²·h), each shape defined once, the anisotropic distance
// when there is one, and the variables.
std::vector<Line> NestedFormulaLines(const VariogramModel& model) {
  std::vector<Line> lines;
  QStringList names;
  for (const Structure& s : model.Structures) names << ShapeName(s.Type);
  std::vector<Run> sum = Join({Gamma(), {U(QStringLiteral(" = "))}, C0()});
  std::vector<Model> shapes;
  for (std::size_t i = 0; i < model.Structures.size(); ++i) {
    const Structure& s = model.Structures[i];
    // Structures are numbered from 1, so the first one's variables read C₁ and a₁.
    const QString n = QString::number(i + 1);
    sum.push_back(U(QStringLiteral(" + ")));
    const ModelFormula* formula = FormulaOf(s.Type);
    if (formula && formula->Bounded) {
      sum.insert(sum.end(), {I(QStringLiteral("C")), Sub(n), U(QStringLiteral("\u00B7") + ShapeName(s.Type) + QStringLiteral("(")),
                             I(QStringLiteral("h")), U(QStringLiteral("; ")), I(QStringLiteral("a")), Sub(n), U(QStringLiteral(")"))});
      // Each shape is kept once, in order of first use: Sph, Exp, Sph leave Sph and Exp, defined
      // below for a general a while the sum names each structure's own range.
      if (std::find(shapes.begin(), shapes.end(), s.Type) == shapes.end()) shapes.push_back(s.Type);
    } else {
      sum.insert(sum.end(), {U(QStringLiteral("\u00BD")), I(QStringLiteral("a")), Sub(n), SupU(QStringLiteral("2")), U(QStringLiteral("\u00B7")),
                             I(QStringLiteral("h"))});
      // Power and Linear share the term ½a²·h and differ by this square alone.
      if (s.Type == Model::Power) sum.push_back(SupU(QStringLiteral("2")));
    }
  }
  lines.push_back({sum, false, 0});
  const QString minus = QStringLiteral(" \u2212 ");
  for (const Model shape : shapes) {
    // Only the first definition is set off from the sum; as `shapes` holds no duplicates, the
    // comparison is true just once.
    const double gap = shape == shapes.front() ? 4.0 : 0.0;
    const std::vector<Run> head = {U(ShapeName(shape) + QStringLiteral("(")), I(QStringLiteral("h")), U(QStringLiteral("; ")),
                                   I(QStringLiteral("a")), U(QStringLiteral(") = "))};
    switch (shape) {
      case Model::Spherical:
        lines.push_back({Join({head,
                               {U(QStringLiteral("(3/2)(")), I(QStringLiteral("h")), U(QStringLiteral("/")), I(QStringLiteral("a")),
                                U(QStringLiteral(")") + minus + QStringLiteral("(1/2)(")), I(QStringLiteral("h")), SupU(QStringLiteral("3")),
                                U(QStringLiteral("/")), I(QStringLiteral("a")), SupU(QStringLiteral("3")), U(QStringLiteral(")  where ")),
                                I(QStringLiteral("h")), U(QStringLiteral(" < ")), I(QStringLiteral("a")), U(QStringLiteral(","))}}),
                         false, gap});
        lines.push_back({{U(QStringLiteral("                   1  where ")), I(QStringLiteral("h")), U(QStringLiteral(" \u2265 ")),
                          I(QStringLiteral("a"))}});
        break;
      case Model::Exponential:
        lines.push_back({Join({head,
                               {U(QStringLiteral("1 \u2212 ")), I(QStringLiteral("e")), SupU(QStringLiteral("\u2212")), SupI(QStringLiteral("h")),
                                SupU(QStringLiteral("/")), SupI(QStringLiteral("a"))}}),
                         false, gap});
        break;
      case Model::Gaussian:
        lines.push_back({Join({head,
                               {U(QStringLiteral("1 \u2212 ")), I(QStringLiteral("e")), SupU(QStringLiteral("\u2212")), SupI(QStringLiteral("h")),
                                SupU(QStringLiteral("\u00B2/")), SupI(QStringLiteral("a")), SupU(QStringLiteral("\u00B2"))}}),
                         false, gap});
        break;
      // `shapes` takes bounded types only; the unbounded ones are written out in the sum and need
      // no definition.
      default:
        break;
    }
  }
  // Reduces a lag to the equal distance along the major axis. Along that axis θ − φ = 0 and h = d;
  // across it, with r = 0.5, h = d·√(1/0.25) = 2d, so the range is reached at half the distance.
  if (model.Anisotropic()) {
    lines.push_back({{I(QStringLiteral("h")), U(QStringLiteral(" = ")), I(QStringLiteral("d")), U(QStringLiteral("\u00B7\u221A(cos\u00B2(")),
                      I(QStringLiteral("\u03B8")), U(minus), I(QStringLiteral("\u03C6")), U(QStringLiteral(") + sin\u00B2(")),
                      I(QStringLiteral("\u03B8")), U(minus), I(QStringLiteral("\u03C6")), U(QStringLiteral(")/")), I(QStringLiteral("r")),
                      SupU(QStringLiteral("2")), U(QStringLiteral(")"))},
                     false, 2});
  }
  // The variables, in two lines under the formulas.
  lines.push_back({Join({{U(QStringLiteral("where "))}, C0(), {U(QStringLiteral(" = nugget, ")), I(QStringLiteral("C")), Sub(QStringLiteral("i")),
                                U(QStringLiteral(", ")), I(QStringLiteral("a")), Sub(QStringLiteral("i")),
                                U(QStringLiteral(" = partial sill, range of structure ")), I(QStringLiteral("i"))}}),
                   false, 4});
  // With anisotropy h is already defined by its formula, so the symbols in that formula are
  // explained instead.
  if (model.Anisotropic()) {
    lines.push_back({{I(QStringLiteral("d")), U(QStringLiteral(", ")), I(QStringLiteral("\u03B8")), U(QStringLiteral(" = lag distance, azimuth; ")),
                      I(QStringLiteral("\u03C6")), U(QStringLiteral(" = major axis; ")), I(QStringLiteral("r")), U(QStringLiteral(" = ratio"))}});
  } else {
    lines.push_back({{I(QStringLiteral("h")), U(QStringLiteral(" = distance between points"))}});
  }
  return lines;
}

}  // namespace

Picture NestedFormulaPicture(const VariogramModel& model) {
  if (model.Structures.empty()) return {};
  const std::vector<Line> lines = NestedFormulaLines(model);
  // Down to the last line's descent.
  double points = kBodyPoints + 4 - kLineStep;
  // Starts from 12 + 4 − 15 = 1 because the loop adds a step after the last line too. One
  // isotropic exponential structure gives four lines with gaps of 8 in all: 1 + 60 + 8 = 69
  // points, 4 below the last baseline at 65.
  for (const Line& line : lines) points += line.GapBefore + kLineStep;
  const QSizeF own(kNestedFormulaWidthTwips, points / kPointsPerTwip);
  return Picture::FromDrawing(QStringLiteral("nested formula"), own,
                              [own, lines](QPainter& painter, const QRectF& target) { PaintLines(painter, target, own, lines); });
}

Picture HHeadingPicture() { return SymbolPictureOf(QStringLiteral("h heading"), {200, 279}, 12, false); }
Picture GammaHeadingPicture() { return SymbolPictureOf(QStringLiteral("gamma heading"), {560, 320}, 12, true); }
Picture YAxisTitlePicture() { return SymbolPictureOf(QStringLiteral("y-axis title"), {760, 420}, 18, true); }
Picture XAxisTitlePicture() { return SymbolPictureOf(QStringLiteral("x-axis title"), {260, 360}, 18, false); }

Picture FormulaPicture(Model model) {
  const QSizeF own = FormulaOwnSize(model);
  if (own.isEmpty()) return {};
  const std::vector<Line> lines = FormulaLines(model);
  // The name ends in the enum's integer value, so reordering Model would rename the pictures.
  return Picture::FromDrawing(QStringLiteral("formula %1").arg(static_cast<int>(model)), own,
                              [own, lines](QPainter& painter, const QRectF& target) { PaintLines(painter, target, own, lines); });
}

Picture LogoPicture() {
  const QSizeF own(6802, 1240);
  return Picture::FromDrawing(QStringLiteral("logo"), own, [own](QPainter& painter, const QRectF& target) {
    const double u = PixelsPerPoint(target, own);  // the logo is 340 x 62 points
    const QPointF o = target.topLeft();
    // Maps logo points to the device: with u = 2, (70, 38) lies 140 right of and 76 below the
    // target's corner. Pen widths and sizes need the factor u as well.
    auto at = [&](double x, double y) { return QPointF(o.x() + x * u, o.y() + y * u); };
    const QColor ink(0x1F, 0x3A, 0x4D);

    // A quill: the vane as two curves, the shaft as a line, over a ring.
    painter.setPen(QPen(ink, 1.6 * u));
    // Clears any brush the painter brings along, which would fill the ring.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(at(3, 3), QSizeF(56 * u, 56 * u)));
    QPainterPath vane;
    vane.moveTo(at(16, 50));
    vane.cubicTo(at(20, 30), at(34, 14), at(50, 8));
    vane.cubicTo(at(44, 22), at(36, 36), at(22, 46));
    vane.closeSubpath();
    painter.setBrush(ink);
    painter.drawPath(vane);
    // White on the filled vane, so the shaft must be drawn after it.
    painter.setPen(QPen(Qt::white, 1.0 * u));
    painter.drawLine(at(20, 46), at(45, 13));
    painter.setPen(QPen(ink, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(at(16, 50), at(12, 55));

    QFont word = SerifAt(painter, 34, u, true, true);
    painter.setFont(word);
    painter.setPen(ink);
    painter.drawText(at(70, 38), QStringLiteral("Quillmark"));
    QFont tag = SerifAt(painter, 8.5, u);
    // Absolute spacing is in pixels, unlike the font size, hence the factor u. It has to be set
    // before setFont, as the painter keeps its own copy of the font.
    tag.setLetterSpacing(QFont::AbsoluteSpacing, 0.9 * u);
    painter.setFont(tag);
    painter.drawText(at(72, 55), QStringLiteral("GEOSTATISTICAL SOFTWARE"));
    // The rule lies between the two baselines at 38 and 55 and ends at 72 + 262 = 334 of the 340
    // points.
    painter.fillRect(QRectF(at(72, 44), QSizeF(262 * u, 0.8 * u)), ink);
  });
}

}  // namespace kardelo

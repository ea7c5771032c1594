#include "report/VariogramReport.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <QLocale>
#include <QPageLayout>
#include <QStringList>
#include <optional>
#include <vector>
#include <QPdfWriter>

#include "core/models/FitState.h"
#include "core/models/Fitting.h"
#include "core/models/Models.h"
#include "core/engine/Variogram.h"
#include "draw/FileWriting.h"
#include "draw/Graph.h"
#include "draw/TextFit.h"
#include "draw/VariablesDrawing.h"
#include "report/ReportArtwork.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

QString Format(double value, NumberPattern pattern, const NumberSymbols& symbols) {
  return ToQ(FormatNumber(value, pattern, symbols));
}

// Widths in inches of texts in `font` at any size, for fitting them.
MeasureText MeasureIn(ReportFont font) {
  return [font](const QString& text, double points) mutable {
    font.Size = points;
    return ReportPrinter::TextWidth(text, font);
  };
}

// Prints `text` so that it ends at `right` inches.
void PrintRightAligned(ReportPrinter& printer, const QString& text, double right, bool endLine) {
  printer.CurrentX = right - printer.TextWidth(text);
  printer.Print(text, endLine);
}

void PrintHeader(const ReportInputs& in, ReportPrinter& printer) {
  printer.CurrentY = 0.5;
  PrintRightAligned(printer, in.Date, 7.5, true);

  printer.CurrentX = 0.5;
  printer.CurrentY = 0.5;
  printer.Font.Bold = true;
  printer.Font.Size = 14;
  printer.Print(in.Company, true);

  printer.CurrentX = 0.5;
  printer.Font.Bold = false;
  printer.Font.Size = 12;
  printer.Print(in.Address, true);
  printer.NewLine();

  printer.CurrentX = 0.5;
  if (!in.Project.isEmpty()) printer.Print(QStringLiteral("Project: ") + in.Project, true);

  printer.CurrentX = 0.5;
  printer.CurrentY = 1.5;
  printer.Font.Underline = true;
  printer.Font.Size = 14;
  printer.Print(QStringLiteral("VARIOGRAM ANALYSIS OF ") + TitleUpperCase(ToQ(in.State->ParameterName)), true);
}

// The face of the table's rows, and of the model's structures under its row.
constexpr double kStructuresFace = 12.0;

void PrintTable(const ReportInputs& in, ReportPrinter& printer) {
  const AnalysisState& state = *in.State;
  printer.Font.Underline = false;
  printer.Font.Size = 12;
  printer.CurrentX = 0.5;
  printer.CurrentY = 1.9;
  printer.Font.Underline = true;
  printer.Print(QStringLiteral("RESULTS"), true);
  printer.NewLine();

  printer.CurrentX = 0.6;
  printer.Print(QStringLiteral("    Bin    "), false);
  printer.CurrentX = 1.3;
  printer.Print(QStringLiteral("# of Pairs"), false);
  printer.CurrentX = 2.0;
  printer.Print(QString(12, QLatin1Char(' ')), false);
  printer.CurrentX = 2.55;
  printer.Print(QString(16, QLatin1Char(' ')), true);
  printer.Font.Underline = false;

  const int rows = std::max(0, std::min<int>(std::min(state.Result.Grid.BinCount, kReportRows), static_cast<int>(state.Result.Bins.size()) - 1));
  // Each column takes one face for all its rows, as large as the widest
  // number allows, and may grow left into the free room before it; numbers
  // that even then cannot be printed whole are printed in scientific form.
  struct Column {
    double Left, Right;
  };
  constexpr Column kColumns[] = {{0.6, 1.1}, {1.3, 1.9}, {2.0, 2.5}, {2.55, 3.2}};
  constexpr double kGap = 0.06;
  std::array<QStringList, 4> texts;
  std::array<QStringList, 4> shorter;
  for (int i = 1; i <= rows; ++i) {
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(i)];
    const double values[] = {bin.BinDistance, static_cast<double>(bin.PairCount), bin.MeanDistance, bin.Semivariance};
    // As the window's table: the bins with the decimals of the bin width, h
    // and γ with at least three significant digits.
    const double step = state.Result.Grid.BinInterval;
    texts[0] << ToQ(FormatFixed(bin.BinDistance, DecimalsFor(step), in.Symbols));
    texts[1] << Format(values[1], NumberPattern::Whole, in.Symbols);
    texts[2] << ToQ(DistanceText(bin.MeanDistance, step, in.Symbols));
    texts[3] << ToQ(SemivarianceText(bin.Semivariance, state.GammaFormat, in.Symbols));
    for (std::size_t c = 0; c < 4; ++c) shorter[c] << Format(values[c], NumberPattern::Scientific, in.Symbols);
  }
  const double row_font = printer.Font.Size;
  const MeasureText measure = MeasureIn(printer.Font);
  std::vector<ColumnDesign> designs;
  for (const Column& column : kColumns) designs.push_back({column.Left, column.Right});
  const std::vector<ColumnFit> fits =
      FitTable(designs, {texts.begin(), texts.end()}, {shorter.begin(), shorter.end()}, 0.5, kGap, row_font, measure);
  for (int i = 0; i < rows; ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      printer.Font.Size = fits[c].PointSize;
      PrintRightAligned(printer, (fits[c].Fallback ? shorter[c] : texts[c])[i], fits[c].Right, false);
    }
    printer.Font.Size = row_font;
    printer.NewLine();
  }
  if (state.Result.Grid.BinCount > kReportRows) {
    printer.NewLine();
    printer.CurrentX = 0.6;
    printer.Font.Underline = true;
    printer.Print(QStringLiteral("Note"), false);
    printer.Font.Underline = false;
    printer.Print(QStringLiteral(": Only the first %1 bins are listed.").arg(kReportRows), true);
  }
}

// The status caption above the graph, centred on x 6.1 by the status
// label's width on screen scaled by 1 / 0.78. A caption too long for the
// room between the γ(h) axis title and the page's edge moves left, then
// takes a smaller face, then is elided in the middle.
void PrintStatusCaption(const ReportInputs& in, ReportPrinter& printer) {
  constexpr double kRoomLeft = 3.6 + 760.0 / 1440.0 + 0.06;  // right of the γ(h) title
  constexpr double kRoomRight = 8.0;
  const double size = printer.Font.Size;
  const CaptionFit fit = FitCaption(in.StatusCaption, kRoomRight - kRoomLeft, 0.0, size, 8.0, MeasureIn(printer.Font));
  const double designed = 6.1 - in.StatusWidthTwips / 2246.4;
  printer.CurrentX = std::max(kRoomLeft, std::min(designed, kRoomRight - fit.Width));
  printer.CurrentY = 2.2;
  printer.Font.Size = fit.PointSize;
  printer.Print(fit.Text, false);
  printer.Font.Size = size;
  printer.NewLine();
}

// One line under the model's row from `left` to the page's right edge (8
// inches), in a face from 10 points down to the smallest legible one.
void PrintLineUnderModel(const QString& line, double left, ReportPrinter& printer) {
  constexpr double kRight = 8.0;
  const double size = printer.Font.Size;
  const CaptionFit fit = FitCaption(line, kRight - left, 0.0, 10.0, kSmallestFace, MeasureIn(printer.Font));
  printer.CurrentX = left;
  printer.Font.Size = fit.PointSize;
  printer.Print(fit.Text, true);
  printer.Font.Size = size;
}

// A model whose parameters are still those of a least-squares fit says so
// in one line under them, in a face that fits between the graph's left edge
// and the page's right one.
void PrintFitLine(const AnalysisState& state, ReportPrinter& printer) {
  if (!ParametersAreFitted(state)) return;
  const QString line = QStringLiteral("Fitted by weighted least squares (weights %1), weighted SS = %2")
                           .arg(ToQ(std::string(WeightingName(state.LastFit->Weights))), ToQ(SignificantText(state.LastFit->WeightedSS, 6)));
  PrintLineUnderModel(line, 4.0, printer);
}

// A structure in words: "Spherical, partial sill 1, range 300".
QString StructureText(const Structure& s) {
  const QString name = ToQ(std::string(ModelNameText(s.Type)));
  if (!ModelUsesSill(s.Type)) return name + QStringLiteral(", a = ") + ToQ(SignificantText(s.Range, 6));
  return name + QStringLiteral(", partial sill ") + ToQ(SignificantText(s.PartialSill, 6)) + QStringLiteral(", range ") +
         ToQ(SignificantText(s.Range, 6));
}

QString AnisotropyText(const Anisotropy& anis) {
  return QStringLiteral("anisotropy: major axis ") + ToQ(FormatFixed(anis.Azimuth, 1)) + QChar(0x00B0) + QStringLiteral(", ratio ") +
         ToQ(SignificantText(anis.Ratio, 6));
}

// A model of several structures (or with an anisotropy): the row above
// shows its nugget, first structure and total sill; under it the whole
// model, a structure a line, in the table's face (a line too long for the
// room wraps at its commas), with the fit when it is one. Returns where the
// lines end, inches.
double PrintStructures(const AnalysisState& state, ReportPrinter& printer) {
  if (!state.Structures) return printer.CurrentY;
  const VariogramModel& model = *state.Structures;
  const VariogramModel3d* model3d = state.Model3d();
  QStringList lines;
  lines << QStringLiteral("%1: nugget %2, total sill %3")
               .arg(model.Anisotropic() || model3d ? QStringLiteral("Nested model, anisotropic") : QStringLiteral("Nested model"),
                    ToQ(SignificantText(model.Nugget, 6)), ToQ(SignificantText(model.TotalSill(), 6)));
  for (std::size_t i = 0; i < model.Structures.size(); ++i) {
    const Structure& s = model.Structures[i];
    QString line = QStringLiteral("Structure %1: ").arg(i + 1) + StructureText(s);
    if (s.Anis) line += QStringLiteral(", ") + AnisotropyText(*s.Anis);
    lines << line;
  }
  if (model.Anis) {
    QString line = AnisotropyText(*model.Anis);
    line[0] = line[0].toUpper();
    lines << line;
  }
  if (model3d) {
    // GSLIB's angles, at a tenth of a degree as the plan's azimuth, and the two ratios.
    const Anisotropy3d& a = model3d->Anis;
    const QString degree(QChar(0x00B0));
    lines << QStringLiteral("3-D anisotropy: ang1 %1%6, ang2 %2%6, ang3 %3%6, anis1 %4, anis2 %5")
                 .arg(ToQ(FormatFixed(a.Ang1, 1)), ToQ(FormatFixed(a.Ang2, 1)), ToQ(FormatFixed(a.Ang3, 1)), ToQ(SignificantText(a.Anis1, 6)),
                      ToQ(SignificantText(a.Anis2, 6)), degree);
  }
  if (state.LastNestedFit && state.LastNestedFit->Fitted == model) {
    lines << QStringLiteral("Fitted by weighted least squares (weights %1), weighted SS %2")
                 .arg(ToQ(std::string(WeightingName(state.LastNestedFit->Weights))), ToQ(SignificantText(state.LastNestedFit->WeightedSS, 6)));
  }
  constexpr double kLeft = 3.6;
  constexpr double kRight = 8.0;
  const double size = printer.Font.Size;
  printer.Font.Size = kStructuresFace;
  const MeasureText measure = MeasureIn(printer.Font);
  for (const QString& line : lines) {
    for (const QString& piece : WrapAtCommas(line, kRight - kLeft, measure, kStructuresFace)) {
      printer.CurrentX = kLeft;
      printer.Print(piece, true);
    }
  }
  printer.Font.Size = size;
  return printer.CurrentY;
}

// What the graph is of (a transform, a trend removed), its directions and
// its estimator, when they differ from the defaults, in one line under the
// x-axis title, in a face from 10 points down to 8. A longer text (many
// directions) is not set smaller: the line then gives the number of
// directions and the rest, and the azimuths follow in full, wrapped, at the
// foot of the page right of the logo. The foot also takes the trend removed,
// as an equation, and the cross-validation of the model when one was run.
void PrintVariogramSettingsLine(const AnalysisState& state, ReportPrinter& printer) {
  if (!state.IsCalculated) return;
  const VariogramOptions& options = state.Result.Options;
  const std::string settings = DescribeShownAnalysis(state);
  constexpr double kLeft = 3.6;
  constexpr double kRight = 8.0;
  constexpr double kLegible = 8.0;
  const double size = printer.Font.Size;
  const MeasureText measure = MeasureIn(printer.Font);
  QStringList foot;
  if (!settings.empty()) {
    CaptionFit fit = FitCaption(ToQ(settings), kRight - kLeft, 0.0, 10.0, kLegible, measure);
    if (fit.Elided && !options.Azimuths.empty()) {
      VariogramOptions counted = options;
      counted.Azimuths.clear();
      const std::string rest = DescribeVariogramOptions(counted);
      QString summary = QStringLiteral("%1 directions, listed at the foot of the page (tolerance \u00B1%2\u00B0")
                            .arg(options.Azimuths.size())
                            .arg(ToQ(PlainDegrees(options.Tolerance)));
      if (options.Bandwidth) summary += QStringLiteral(", bandwidth ") + ToQ(SignificantText(*options.Bandwidth, 6));
      summary += QLatin1Char(')');
      if (!rest.empty()) summary += QStringLiteral("; ") + ToQ(rest);
      if (state.ShownPreparation.Any()) summary = ToQ(PreparationText(state.ShownPreparation, state.ParameterName)) + QStringLiteral("; ") + summary;
      fit = FitCaption(summary, kRight - kLeft, 0.0, 10.0, kLegible, measure);
      QStringList list;
      for (const double azimuth : options.Azimuths) list << ToQ(PlainDegrees(azimuth)) + QChar(0x00B0);
      foot << QStringLiteral("Directions: ") + list.join(QStringLiteral(", "));
    }
    printer.CurrentX = kLeft;
    printer.CurrentY = 5.6;
    printer.Font.Size = fit.PointSize;
    printer.Print(fit.Text, true);
    printer.Font.Size = size;
  }
  // An equation has no commas to wrap at: it takes a smaller face instead.
  std::optional<QString> equation;
  if (state.ShownTrend) {
    equation = QStringLiteral("Trend removed: ") + ToQ(TrendEquation(state.ShownPreparation, *state.ShownTrend, state.ParameterName, 5));
  }
  if (const std::string masked = MaskedLinesText(state); !masked.empty()) foot << ToQ(masked);
  if (const CrossValidationRecord* cv = CurrentCrossValidation(state)) {
    foot << QStringLiteral("Leave-one-out (%1): RMSE %2, mean squared z-score %3")
                .arg(ToQ(NeighbourhoodText(cv->Neighbours)), ToQ(SignificantText(cv->Results.Summary.Rmse, 5)),
                     ToQ(SignificantText(cv->Results.Summary.MeanSquaredZScore, 4)));
  }
  if (foot.isEmpty() && !equation) return;

  // The foot of the page: below the tallest formula picture (it ends at
  // 9.47), right of the logo.
  printer.Font.Size = 10.0;
  printer.CurrentY = 9.55;
  for (const QString& text : foot) {
    for (const QString& line : WrapAtCommas(text, kRight - kLeft, MeasureIn(printer.Font), 10.0)) {
      printer.CurrentX = kLeft;
      printer.Print(line, true);
    }
  }
  if (equation) {
    const CaptionFit fit = FitCaption(*equation, kRight - kLeft, 0.0, 10.0, 6.0, MeasureIn(printer.Font));
    // Too long for one line even in the smallest face (a quadratic trend
    // in x, y and z has ten terms): two lines, split before the sign of the
    // term nearest the middle, in the face that fits both.
    std::vector<QString> lines{fit.Text};
    double face = fit.PointSize;
    if (fit.Elided) {
      const QString& text = *equation;
      const qsizetype start = text.indexOf(QLatin1Char('='));
      qsizetype split = -1;
      for (qsizetype at = std::max<qsizetype>(start, 0); at + 2 < text.size(); ++at) {
        const bool sign = text[at] == QLatin1Char(' ') && (text[at + 1] == QLatin1Char('+') || text[at + 1] == QLatin1Char('-')) &&
                          text[at + 2] == QLatin1Char(' ');
        if (sign && (split < 0 || std::abs(at - text.size() / 2) < std::abs(split - text.size() / 2))) split = at;
      }
      if (split > 0) {
        const MeasureText measure = MeasureIn(printer.Font);
        const QString left = text.left(split), right = QStringLiteral("    ") + text.mid(split + 1);
        face = std::min(FitCaption(left, kRight - kLeft, 0.0, 10.0, 6.0, measure).PointSize,
                        FitCaption(right, kRight - kLeft, 0.0, 10.0, 6.0, measure).PointSize);
        lines = {FitCaption(left, kRight - kLeft, 0.0, face, face, measure).Text, FitCaption(right, kRight - kLeft, 0.0, face, face, measure).Text};
      }
    }
    printer.Font.Size = face;
    for (const QString& line : lines) {
      printer.CurrentX = kLeft;
      printer.Print(line, true);
    }
  }
  printer.Font.Size = size;
}

// Prints the model's row and what goes under it; returns where that ends, inches.
double PrintModelBlock(const ReportInputs& in, ReportPrinter& printer) {
  const AnalysisState& state = *in.State;
  printer.Font.Underline = true;
  printer.CurrentY = 5.8;
  const char* headings[] = {"Model", "Nugget", "Range", "Sill"};
  for (int i = 0; i < 4; ++i) {
    printer.CurrentX = 4.0 + i;
    printer.Print(QLatin1String(headings[i]), i == 3);
  }
  printer.Font.Underline = false;
  printer.CurrentX = 4.0;
  printer.Print(ToQ(std::string(ModelNameText(state.ModelName))), false);
  printer.CurrentX = 5.0;
  printer.PrintNumber(state.NuggetValue, false);
  printer.CurrentX = 6.0;
  printer.PrintNumber(state.RangeValue, false);
  printer.CurrentX = 7.0;
  printer.PrintNumber(state.SillValue, true);
  PrintFitLine(state, printer);
  return PrintStructures(state, printer);
}

QPageLayout ReportLayout(QPageSize::PageSizeId size) {
  return QPageLayout(QPageSize(size), QPageLayout::Portrait, QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch);
}

}  // namespace

QStringList WrapAtCommas(const QString& text, double width, const MeasureText& measure, double points) {
  QStringList lines;
  QString line;
  for (const QString& piece : text.split(QStringLiteral(", "))) {
    const QString longer = line.isEmpty() ? piece : line + QStringLiteral(", ") + piece;
    // The comma stays at the end of a line that the list continues after.
    if (!line.isEmpty() && measure(longer + QLatin1Char(','), points) > width) {
      lines << line + QLatin1Char(',');
      line = piece;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

QString TitleUpperCase(const QString& text) {
  // A Latin letter whose capital is one letter that turns back into it (a,
  // é, ñ); any other character as typed: "µ" (micro) and "μ" would become
  // "Μ", which reads as an M, and "ß" would become two letters.
  QString upper = text;
  for (qsizetype i = 0; i < upper.size(); ++i) {
    const QChar c = upper[i];
    if (c.isSurrogate() || c.script() != QChar::Script_Latin || !c.isLower()) continue;
    const QString capital = QString(c).toUpper();
    if (capital.size() != 1 || capital.toLower() != QString(c)) continue;
    upper[i] = capital[0];
  }
  return upper;
}

QPageSize::PageSizeId LocalePageSize(const QLocale& locale) {
  // Letter where letter paper is the norm (the United States, Canada,
  // Mexico and their neighbours use the imperial-US measurement system in
  // QLocale; Canada is metric but prints on letter), A4 elsewhere.
  if (locale.measurementSystem() == QLocale::ImperialUSSystem || locale.territory() == QLocale::Canada) return QPageSize::Letter;
  return QPageSize::A4;
}

std::optional<QPageSize::PageSizeId> PageSizeOf(ReportPaper paper) {
  switch (paper) {
    case ReportPaper::A4: return QPageSize::A4;
    case ReportPaper::Letter: return QPageSize::Letter;
    case ReportPaper::Default: break;
  }
  return std::nullopt;
}

std::optional<QPageSize::PageSizeId> PageSizeFromName(const QString& name) {
  const QString lowered = name.trimmed().toLower();
  if (lowered == QLatin1String("a4")) return QPageSize::A4;
  if (lowered == QLatin1String("letter")) return QPageSize::Letter;
  return std::nullopt;
}

namespace {

// The page of several variables: its heading, and the matrix under it.
void PrintVariablesPage(const ReportInputs& in, ReportPrinter& printer) {
  printer.NewPage();
  printer.Font = ReportFont{QStringLiteral("Times New Roman"), 14.0, true, false};
  printer.CurrentX = 0.5;
  printer.CurrentY = 0.5;
  printer.Print(QStringLiteral("Variograms of %1 Variables").arg(in.Variables->Variables), true);
  printer.Font = ReportFont{};
  printer.CurrentX = 0.5;
  printer.Print(QStringLiteral("Direct variograms on the diagonal, cross-variograms above it (pairs counted once)%1.")
                    .arg(in.Variables->Options.Azimuths.empty() ? QStringLiteral(", omnidirectional") : QString()),
                true);
  if (!in.VariablesAnalysed.isEmpty()) {
    printer.CurrentX = 0.5;
    printer.Print(QStringLiteral("Analysed: ") + in.VariablesAnalysed + QStringLiteral("."), true);
  }
  if (in.VariablesModel) {
    printer.CurrentX = 0.5;
    printer.Print(QStringLiteral("Each with its model of the linear model of coregionalization fitted to all of them."), true);
    for (const QString& line : in.VariablesFit) {
      printer.CurrentX = 0.5;
      printer.Print(line, true);
    }
  }
  // Under the lines above it, however many there are.
  printer.PaintPicture(VariablesPicture(*in.Variables, in.VariablesModel), 0.5, std::max(1.3, printer.CurrentY + 0.15), 7.0, 7.0);
}

}  // namespace

bool PrintReport(const ReportInputs& in, ReportPrinter& printer) {
  // Inches from the top-left corner of the printable area throughout.
  printer.Font = ReportFont{QStringLiteral("Courier New"), 12, false, false};
  printer.NewLine();  // starts the page
  printer.Font.Name = QStringLiteral("Times New Roman");

  PrintHeader(in, printer);
  PrintTable(in, printer);

  printer.PaintPicture(HHeadingPicture(), 2.2, 2.28);
  printer.PaintPicture(GammaHeadingPicture(), 2.75, 2.25);

  PrintStatusCaption(in, printer);

  printer.PaintPicture(YAxisTitlePicture(), 3.6, 2.1);
  printer.PaintPicture(XAxisTitlePicture(), 5.75, 5.4);

  printer.PaintPicture(GraphPicture(*in.State), 3.5, 2.4);
  PrintVariogramSettingsLine(*in.State, printer);

  const double model_end = PrintModelBlock(in, printer);
  if (in.State->Structures) {
    // The nested sum under the model's lines, in the face of the other formulas.
    printer.PaintPicture(NestedFormulaPicture(*in.State->Structures), 3.5, std::max(6.5, model_end));
  } else {
    printer.PaintPicture(FormulaPicture(in.State->ModelName), 3.5, 6.5);
  }
  if (in.PrintLogo) printer.PaintPicture(LogoPicture(), 0.5, 9.8, 2.98, 0.55);
  if (in.Variables && in.Variables->Variables > 1) PrintVariablesPage(in, printer);
  return printer.EndDoc();
}

Picture VariablesPicture(const MultiVariogram& matrix, const CoregionalizationModel* model) {
  return Picture::FromDrawing(QStringLiteral("variables"), {kVariablesSizeTwips, kVariablesSizeTwips},
                              [&matrix, model](QPainter& painter, const QRectF& target) {
                                // Painted on the page's device: its points are the paper's.
                                PaintVariablesMatrix(painter, target, matrix, ToQFont(ReportFont{QStringLiteral("Arial"), 9.0, false, false}),
                                                     model);
                              });
}

Picture GraphPicture(const AnalysisState& state) {
  return Picture::FromDrawing(QStringLiteral("graph"), {kGraphWidthTwips, kGraphHeightTwips},
                              [&state](QPainter& painter, const QRectF& target) { PaintGraph(painter, target, state); });
}

QString WriteReportPdf(const QString& path, const ReportInputs& inputs) {
  // Written whole or not at all: an earlier file of that name survives a
  // failed write, and a device or pipe is written straight.
  return WriteWholeFile(path, QStringLiteral("the report"), [&inputs](QIODevice& file) {
    // The writer puts the last of the document on the device when it is destroyed.
    QPdfWriter writer(&file);
    writer.setResolution(kPdfDpi);
    writer.setPageLayout(ReportLayout(inputs.PageSize));
    writer.setTitle(QStringLiteral("Variogram Analysis of ") + ToQ(inputs.State->ParameterName));
    writer.setCreator(QStringLiteral("Kardelo"));
    PainterSink sink(&writer);
    ReportPrinter printer(sink);
    return PrintReport(inputs, printer);
  });
}

}  // namespace kardelo

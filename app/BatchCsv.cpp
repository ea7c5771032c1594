/*
 * Turns analysis results into CSV text and writes the finished blocks out. Short tables are built
 * whole and returned as strings, while point, pair and cross-validation listings go to a stream
 * row by row. Either kind fits in an OutputBlock, whose Write callback WriteBlocks runs for the
 * output stream and, with a folder, again for the block's file, so a callback has to give the same
 * text twice. A value that does not exist is left as an empty field, so that the rows keep the
 * header's width.
 */
#include "app/BatchCsv.h"

#include <array>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

#include "core/engine/VariogramOptions.h"
#include "core/formats/NumberFormat.h"
#include "core/formats/ResultsCsv.h"
#include "core/reading/TextNumbers.h"

namespace kardelo::batch {

OutputBlock TextBlock(std::string name, std::string text, std::string extension) {
  return {std::move(name), [text = std::move(text)](std::ostream& out) { out << text; }, std::move(extension)};
}

namespace {

// A text as one CSV field: quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text) {
  // The text 5" core, A comes out as "5"" core, A", while a text with none of these characters is
  // returned unquoted.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The header of a points listing, its last column `last` (none when empty).
std::string PointsHeader(const SampleSet& samples, bool lines, const char* last) {
  // The column order has to match WritePointFields, which tests the same conditions. `last` brings
  // its own leading comma: with elevations and lines, ",back_transformed" gives
  // x,y,elevation,z,line,back_transformed.
  std::string header = samples.HasElevation() ? "x,y,elevation,z" : "x,y,z";
  if (lines) header += ",line";
  if (samples.HasHoles()) header += ",hole";
  return header + last + "\n";
}

// Point `i` as the listing's first columns.
void WritePointFields(const SampleSet& samples, bool lines, std::size_t i, std::ostream& out) {
  const SamplePoint& p = samples.Points[i];
  out << CsvNumber(p.X) << ',' << CsvNumber(p.Y);
  if (samples.HasElevation()) out << ',' << CsvNumber(samples.Elevations[i]);
  out << ',' << CsvNumber(p.Value);
  if (lines) out << ',' << samples.LineOf(i);
  // Holes gives the point's index into HoleNames. The name goes through CsvField because, unlike
  // the numbers, it may hold a comma.
  if (samples.HasHoles()) out << ',' << CsvField(samples.HoleNames[samples.Holes[i]]);
}

}  // namespace

void WritePointsCsv(const SampleSet& samples, bool lines, std::ostream& out) {
  out << PointsHeader(samples, lines, "");
  // Testing the stream before a row ends a long listing soon after a write fails; the failure
  // stays in the stream's state for the caller to find.
  for (std::size_t i = 0; i < samples.size() && out; ++i) {
    WritePointFields(samples, lines, i, out);
    out << '\n';
  }
}
void WriteBackTransformedPointsCsv(const SampleSet& samples, bool lines, const NormalScoreTable& table, const BackTransformTails& tails,
                                   std::ostream& out) {
  out << PointsHeader(samples, lines, ",back_transformed");
  for (std::size_t i = 0; i < samples.size() && out; ++i) {
    WritePointFields(samples, lines, i, out);
    // The z column keeps the score and this one adds its back-transform, so the set must hold
    // normal scores that belong to `table`, not raw values.
    out << ',' << CsvNumber(BackTransform(table, samples.Points[i].Value, tails)) << '\n';
  }
}
void WriteCloudRows(const SampleSet& samples, const PairCloud& cloud, std::ostream& out) {
  for (std::size_t k = 0; k < cloud.Pairs.size() && out; ++k) {
    const CloudPair& pair = cloud.Pairs[k];
    // I() and J() are indexes into the samples, so `samples` must be the set the pairs were
    // gathered from. Rows keep the cloud's order, and no header is written.
    out << samples.LineOf(pair.I()) << ',' << samples.LineOf(pair.J()) << ',' << CsvNumber(pair.Distance) << ','
        << CsvNumber(pair.HalfSquaredDifference) << '\n';
  }
}

std::string FitsCsv(const std::vector<FitResult>& fits, Weighting weighting) {
  std::ostringstream out;
  out << "model,nugget,sill,range,weighting,weighted_ss\n";
  for (const FitResult& fit : fits) {
    out << ModelNameText(fit.FittedModel) << ',';
    if (!fit.Ok) {
      // A failed fit keeps its row: the three commas leave nugget, sill and range empty and the
      // last one weighted_ss, which still makes six fields.
      out << ",,," << WeightingName(weighting) << ",\n";
      continue;
    }
    out << CsvNumber(fit.Nugget) << ',' << (ModelUsesSill(fit.FittedModel) ? CsvNumber(fit.Sill) : std::string()) << ','
        << CsvNumber(fit.Range) << ',' << WeightingName(weighting) << ',' << CsvNumber(fit.WeightedSS) << '\n';
  }
  return out.str();
}

std::string StructureNames(const VariogramModel& shape) {
  std::string names;
  for (const Structure& s : shape.Structures) {
    if (!names.empty()) names.push_back('+');
    names += ModelNameText(s.Type);
  }
  return names;
}

namespace {

std::string JoinedRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "," : "") + fields[i];
  return row + '\n';
}

}  // namespace

// structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss: the
// nugget as structure 0, then each structure; values empty when the fit failed.
std::string NestedFitCsv(const NestedFitResult& fit, const VariogramModel& shape, Weighting weighting) {
  const std::string w(WeightingName(weighting));
  const std::string ss = fit.Ok ? CsvNumber(fit.WeightedSS) : std::string();
  std::string csv = "structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss\n";
  csv += JoinedRow({"0", "Nugget", fit.Ok ? CsvNumber(fit.Fitted.Nugget) : "", "", "", "", w, ss});
  for (std::size_t i = 0; i < shape.Structures.size(); ++i) {
    // Names and row count come from the requested shape, so a failed fit still lists its
    // structures; a successful one must hold them in the same order. Structure 0 is the nugget, so
    // Spherical+Exponential gives rows 0, 1 and 2.
    std::vector<std::string> row = {std::to_string(i + 1), std::string(ModelNameText(shape.Structures[i].Type)), "", "", "", ""};
    if (fit.Ok) {
      const Structure& s = fit.Fitted.Structures[i];
      row[2] = CsvNumber(s.PartialSill);
      row[3] = CsvNumber(s.Range);
      // A structure's own anisotropy goes before the model's shared one; with neither, angle and
      // ratio stay empty.
      if (const std::optional<Anisotropy>& anis = s.Anis ? s.Anis : fit.Fitted.Anis) {
        row[4] = CsvNumber(anis->Azimuth);
        row[5] = CsvNumber(anis->Ratio);
      }
    }
    row.push_back(w);
    row.push_back(ss);
    csv += JoinedRow(row);
  }
  return csv;
}

// The curve of a nested fit: distance,model over 0..MaxDistance, or with an
// anisotropy direction,distance,model in each binned direction.
std::string NestedCurveCsv(const VariogramModel& model, const Variogram& variogram) {
  std::ostringstream out;
  if (!model.Anis) {
    out << "distance,model\n";
    for (const CurvePoint& point : SampleModelCurve(model, variogram.Grid.MaxDistance)) {
      out << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
    }
    return out.str();
  }
  out << "direction,distance,model\n";
  for (const double azimuth : variogram.Options.Azimuths) {
    for (const CurvePoint& point : SampleModelCurve(model, variogram.Grid.MaxDistance, azimuth)) {
      out << PlainDegrees(azimuth) << ',' << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
    }
  }
  return out.str();
}

std::string NestedCurve3dCsv(const VariogramModel3d& model, const Variogram& variogram) {
  std::ostringstream out;
  out << "direction,distance,model\n";
  for (std::size_t i = 0; i < variogram.Options.Azimuths.size(); ++i) {
    const Direction3d direction = DirectionOf(variogram.Options, i);
    const std::array<double, 3> u = DirectionVector(direction.Azimuth, direction.Dip);
    const std::string label = PlainDegrees(direction.Azimuth) + '/' + PlainDegrees(direction.Dip);
    // Both ends are included, which makes kCurveSegments + 1 rows a direction. With 100 segments
    // and a MaxDistance of 500, k = 3 gives h = 15.
    for (int k = 0; k <= kCurveSegments; ++k) {
      const double h = variogram.Grid.MaxDistance * k / kCurveSegments;
      // By the usual definition a semivariogram is 0 at a lag of exactly 0 and jumps to the nugget
      // just above it. Writing the nugget at k = 0 keeps that jump out of the curve.
      const double value = k == 0 ? model.Model.Nugget : EvaluateModelAt(model, h * u[0], h * u[1], h * u[2]);
      out << label << ',' << CsvNumber(h) << ',' << CsvNumber(value) << '\n';
    }
  }
  return out.str();
}

std::string ExportExtension(ExportTool tool) {
  switch (tool) {
    case ExportTool::Gstat:
      return ".R";
    case ExportTool::Gslib:
      return ".par";
    case ExportTool::Gstools:
      return ".py";
  }
  // Reached only by a value that is none of the enumerators above.
  return ".txt";
}

std::string CurveCsv(const AnalysisState& state) {
  std::ostringstream out;
  out << "distance,model\n";
  for (const CurvePoint& point : state.Curve) out << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
  return out.str();
}

void WriteCrossValidationCsv(const CrossValidation& cv, std::ostream& out, bool with_elevation) {
  out << (with_elevation ? "line,x,y,elevation,observed,predicted,variance,zscore\n" : "line,x,y,observed,predicted,variance,zscore\n");
  for (std::size_t i = 0; i < cv.Rows.size() && out; ++i) {
    const CrossValidationRow& r = cv.Rows[i];
    out << r.Line << ',' << CsvNumber(r.X) << ',' << CsvNumber(r.Y) << ',';
    if (with_elevation) out << CsvNumber(r.Z) << ',';
    out << CsvNumber(r.Observed) << ',' << CsvNumber(r.Predicted)
        << ',' << CsvNumber(r.Variance) << ',' << CsvNumber(r.ZScore) << '\n';
  }
}

std::string CrossValidationSummaryCsv(const CrossValidationSummary& summary) {
  std::ostringstream out;
  out << "statistic,value\n"
      << "mean_error," << CsvNumber(summary.MeanError) << "\n"
      << "rmse," << CsvNumber(summary.Rmse) << "\n"
      << "mean_squared_zscore," << CsvNumber(summary.MeanSquaredZScore) << "\n"
      << "mean_zscore," << CsvNumber(summary.MeanZScore) << "\n"
      << "correlation," << (summary.Correlation ? CsvNumber(*summary.Correlation) : std::string()) << "\n";
  return out.str();
}

std::string WriteBlocks(const std::vector<OutputBlock>& blocks, std::ostream& out, const CheckedStreamBuf& checked,
                        const std::optional<std::string>& folder) {
  const auto kept = [&](const char* how) {
    return folder ? std::string("; ") + how + " in \"" + *folder + "\" was changed" : std::string();
  };
  for (std::size_t i = 0; i < blocks.size() && out; ++i) {
    if (i > 0) out << '\n';
    blocks[i].Write(out);
  }
  // Buffered text may fail only when it is flushed, so the flush comes before the test. Returning
  // here, before a pending file is made, leaves the folder as it was.
  if (!out.flush() || checked.Failed()) return "cannot write the results: " + checked.Reason() + kept("no file");
  if (!folder) return {};
  std::vector<std::unique_ptr<PendingFile>> files;
  for (const OutputBlock& block : blocks) {
    // The pending files are held until the last one is finished. Committing inside this loop would
    // replace an early file before a later block turned out to fail.
    files.push_back(std::make_unique<PendingFile>((std::filesystem::path(*folder) / (block.Name + block.Extension)).string()));
    if (files.back()->Stream()) block.Write(files.back()->Stream());
    if (const Status finished = files.back()->Finish(); !finished) return finished.Problem + kept("no file");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A commit can fail after earlier ones went through, so the message splits the names at i. If
    // the second of a.csv, b.csv and c.csv fails, it ends "; written: a.csv; kept their earlier
    // contents: b.csv, c.csv".
    if (const Status committed = files[i]->Commit(); !committed) {
      std::string problem = committed.Problem;
      const auto names = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t k = from; k < to; ++k) text += (text.empty() ? "" : ", ") + blocks[k].Name + blocks[k].Extension;
        return text;
      };
      problem += i > 0 ? "; written: " + names(0, i) : std::string();
      return problem + "; kept their earlier contents: " + names(i, files.size());
    }
  }
  return {};
}

}  // namespace kardelo::batch

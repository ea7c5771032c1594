#include "core/state/ProjectState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/engine/Variogram3d.h"
#include "core/formats/Sha256.h"

namespace kardelo {
namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF), which a JSON text can hold.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) extra = 1, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, code = c & 0x07;
    else return false;
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// A column by its name when the name finds it alone (in any case), else by
// its number: a duplicated or missing name would find another column, and a
// name in another encoding than UTF-8 (a Latin-1 file's "µg") has no JSON
// form.
ProjectColumn ColumnOf(const Table& table, std::size_t index) {
  ProjectColumn column;
  column.Number = index + 1;
  if (index >= table.Columns.size()) return column;
  const std::string& name = table.Columns[index].Name;
  if (name.empty() || !IsUtf8(name)) return column;
  const std::string lowered = Lowered(name);
  const auto same = std::count_if(table.Columns.begin(), table.Columns.end(),
                                  [&](const TableColumn& other) { return Lowered(other.Name) == lowered; });
  if (same == 1) {
    column.Name = name;
    column.Number = 0;
  }
  return column;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

Project CaptureProject(const AnalysisState& state) {
  Project project;
  std::size_t shown = 0;  // the variable shown, as in ShownVariable
  project.Data.Path = AbsolutePath(state.FilePath);
  if (state.Source) {
    const Table& table = *state.Source;
    project.Data.Layout = ProjectLayout::Table;
    project.Import.X = ColumnOf(table, state.SourceColumns.X);
    project.Import.Y = ColumnOf(table, state.SourceColumns.Y);
    if (state.SourceColumns.Elevation) project.Import.Elevation = ColumnOf(table, *state.SourceColumns.Elevation);
    if (state.SourceColumns.Hole) project.Import.Hole = ColumnOf(table, *state.SourceColumns.Hole);
    // The variable shown first and the others after it in their order, as
    // the shown variogram took them (SampleSet::WithFirstVariable), so that
    // reopening shows the same variable.
    std::vector<std::size_t> values{state.SourceColumns.Value};
    values.insert(values.end(), state.SourceColumns.MoreValues.begin(), state.SourceColumns.MoreValues.end());
    shown = state.IsCalculated && state.ShownVariable < values.size() ? state.ShownVariable : 0;
    std::rotate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(shown), values.begin() + static_cast<std::ptrdiff_t>(shown) + 1);
    project.Import.Value = ColumnOf(table, values.front());
    for (std::size_t k = 1; k < values.size(); ++k) project.Import.MoreValues.push_back(ColumnOf(table, values[k]));
    // The decimal mark the table was read with, so that a doubt the user
    // settled is read the same way again.
    if (table.DecimalComma) project.Import.Decimal = DecimalMark::Comma;
    else if (table.Thousands) project.Import.Decimal = DecimalMark::Point;
  } else {
    project.Data.Layout = ProjectLayout::Classic;
    project.Import.X.Number = 1;
    project.Import.Y.Number = 2;
    project.Import.Value.Number = 3;
  }
  project.Import.MissingCodes = state.MissingCodes;
  project.Description = state.ParameterName;

  // A calculated study keeps what its shown variogram was calculated with,
  // so that reopening it shows the same numbers.
  project.Variogram.Calculated = state.IsCalculated;
  if (state.IsCalculated) {
    project.Variogram.BinWidth = state.Result.Grid.BinInterval;
    project.Variogram.MaxDistance = state.Result.Grid.MaxDistance;
    project.Variogram.Options = state.Result.Options;
    project.Prepare = state.ShownPreparation;
  } else {
    project.Variogram.Options = state.Options;
    project.Prepare = state.Prepare;
  }
  project.MaskedLines = state.MaskedLines;
  if (shown != 0 && state.Points && shown < state.Points->VariableCount()) {
    // Reopened, the points are the rows of the variable shown: a masked
    // line without it masks nothing there.
    std::vector<std::int64_t> unmeasured;
    for (std::size_t i = 0; i < state.Points->size(); ++i) {
      if (std::isnan(state.Points->ValueOf(shown, i))) unmeasured.push_back(state.Points->LineOf(i));
    }
    std::sort(unmeasured.begin(), unmeasured.end());
    std::erase_if(project.MaskedLines, [&](std::int64_t line) { return std::binary_search(unmeasured.begin(), unmeasured.end(), line); });
  }

  project.Model.Name = state.ModelName;
  project.Model.Nugget = state.NuggetValue;
  project.Model.Sill = state.SillValue;
  project.Model.Range = state.RangeValue;
  project.Model.Structures = state.Structures;
  if (const VariogramModel3d* model3d = state.Model3d()) {
    project.Model.Anisotropy = model3d->Anis;
    project.Model.AnisotropyFitted = state.Model3dFitted;
  }

  project.Fit.FitAnisotropy = state.FitAnisotropy;
  project.Fit.Holds = state.StructureHolds;
  // The 3-D fit's choices mean something only for points with an elevation
  // (the downhole nugget: with holes too).
  if (project.Import.Elevation) {
    project.Fit.Holds3d = state.StructureHolds3d;
    if (!project.Import.Hole) project.Fit.Holds3d.DownholeNugget = false;
  }
  project.Fit.Last = state.LastFit;
  project.Fit.LastNested = state.LastNestedFit;

  if (const CrossValidationRecord* cv = CurrentCrossValidation(state)) {
    project.CrossValidation.Run = true;
    project.CrossValidation.Neighbours = cv->Neighbours;
  } else if (state.LastCrossValidation) {
    project.CrossValidation.Neighbours = state.LastCrossValidation->Neighbours;
  }
  project.ShowPairCounts = state.ShowPairCounts;
  return project;
}

Status StampProjectData(Project& project) {
  Outcome<FileStamp> stamp = StampFile(project.Data.Path);
  if (!stamp) return Status::Failure(std::move(stamp.Problem));
  project.Data.Size = stamp->Size;
  project.Data.Sha256 = stamp->Sha256;
  return Status::Done();
}

std::optional<BinGrid> ProjectBinGrid(const Project& project) {
  if (!project.Variogram.Calculated) return std::nullopt;
  const Outcome<BinGrid, BinGridRefusal> grid = ConfirmBinGrid(project.Variogram.BinWidth, project.Variogram.MaxDistance);
  if (grid) return *grid;
  // Reading refuses too many classes; a maximum whose quotient by the width
  // is 0 gives a grid of no class, which the engine calculates as empty.
  return BinGrid{project.Variogram.BinWidth, 0.0, 0};
}

Status ApplyProjectData(const Project& project, const ProjectData& data, AnalysisState& state) {
  ResetForNewFile(state);
  state.FilePath = data.Path;
  state.ParameterName = project.Description.empty() ? std::string("Unknown") : project.Description;
  const SharedSamples& samples = data.Selection.Samples ? data.Selection.Samples : std::make_shared<const SampleSet>();
  state.Points = std::make_shared<const SampleSet>(SortedByX(*samples));
  // A classic file's points are all it has: it is not kept twice.
  state.Source = project.Data.Layout == ProjectLayout::Classic ? nullptr : data.Source;
  state.SourceColumns = data.Columns;
  state.MissingCodes = project.Import.MissingCodes;
  ReadVariablePoints(state);
  state.IsCalculated = false;
  state.Options = project.Variogram.Options;
  state.Prepare = project.Prepare;
  MaskLines(state, project.MaskedLines);
  state.ShowPairCounts = project.ShowPairCounts;
  return Status::Done();
}

Status CalculateShownVariogram(AnalysisState& state, const BinGrid& grid, const Progress& progress, const EngineSettings& engine) {
  SharedSamples points = state.IncludedPoints();
  std::optional<TrendSurface> trend;
  // As the window's Calculate: declustering alone leaves the values as
  // they are and gives the declustered variance the plot draws.
  std::optional<double> declustered_variance;
  std::optional<NormalScoreTable> score_table;
  if (state.Prepare.Any() || state.Prepare.Declustering.Any()) {
    Outcome<PreparedSamples> prepared = PrepareSamples(*points, state.Prepare);
    if (!prepared) return Status::Failure(std::move(prepared.Problem));
    trend = std::move(prepared->Trend);
    declustered_variance = prepared->DeclusteredVariance;
    score_table = std::move(prepared->ScoreTable);
    if (state.Prepare.Any()) points = std::make_shared<const SampleSet>(std::move(prepared->Samples));
  }
  Outcome<Variogram> outcome = CalculateVariogram(*points, grid, state.Options, progress, {}, engine);
  if (!outcome) return Status::Failure(outcome.Problem.empty() ? std::string("The calculation was stopped.") : outcome.Problem);
  // The downhole and between-holes series the plot draws beside the variogram.
  std::vector<HoleSeries> holes;
  if (points->HasHoles()) {
    Outcome<std::vector<HoleSeries>> series = CalculateHoleSeries(*points, grid, state.Options, {}, engine);
    if (!series) return Status::Failure(series.Problem.empty() ? std::string("The calculation was stopped.") : series.Problem);
    holes = std::move(*series);
  }
  state.Result = std::move(*outcome);
  state.Analysed = std::move(points);
  state.ShownPreparation = state.Prepare;
  state.ShownVariable = 0;
  state.ShownTrend = std::move(trend);
  state.ShownDeclusteredVariance = declustered_variance;
  state.ShownScoreTable = std::move(score_table);
  state.ShownHoleSeries = std::move(holes);
  state.Result.MaxSemivariance = MaxSemivarianceWith(state.Result, state.ShownHoleSeries);
  state.LastCrossValidation.reset();
  state.LastNestedFit.reset();
  ChooseNumberFormats(state);
  state.IsCalculated = true;
  return Status::Done();
}

void ApplyProjectModel(const Project& project, AnalysisState& state) {
  state.ModelName = project.Model.Name;
  state.NuggetValue = project.Model.Nugget;
  state.SillValue = project.Model.Sill;
  state.RangeValue = project.Model.Range;
  state.Structures = project.Model.Structures;
  state.FitAnisotropy = project.Fit.FitAnisotropy;
  state.StructureHolds = project.Fit.Holds;
  state.StructureHolds3d = project.Fit.Holds3d;
  state.LastFit = project.Fit.Last;
  state.LastNestedFit = project.Fit.LastNested;
  state.Fitted3d.reset();
  if (project.Model.Structures && project.Model.Anisotropy) state.Fitted3d = VariogramModel3d{*project.Model.Structures, *project.Model.Anisotropy};
  state.Model3dFitted = state.Fitted3d && project.Model.AnisotropyFitted;
  EvaluateModelCurve(state);
}

}  // namespace kardelo

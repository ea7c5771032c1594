// The study of several variables (--z A,B,C): every direct and
// cross-variogram in one table. A point is read where x, y and any of the
// variables are there; each variable is masked, transformed and detrended
// as one variable is, on the points at which it is measured; the analyses
// that take one variable alone are refused, never run on the first.

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/BatchModes.h"
#include "core/engine/MultiVariogram.h"
#include "core/engine/Variogram3d.h"
#include "core/formats/CoregionalizationCsv.h"
#include "core/formats/MultiVariogramCsv.h"
#include "core/formats/NumberFormat.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Coregionalization.h"
#include "core/models/CoregionalizationOf.h"
#include "core/models/ModelTable.h"
#include "core/preparation/Preparation.h"
#include "core/preparation/Transforms.h"
#include "core/preparation/Trend.h"
#include "core/reading/ColumnChoice.h"
#include "core/reading/LikelyMissingCodes.h"
#include "core/reading/LineSelection.h"
#include "core/reading/TableReader.h"
#include "core/reading/VariableSelection.h"
#include "core/state/ProjectState.h"

namespace kardelo::batch {
namespace {

// The options a study of several variables takes; any other is refused.
const std::set<std::string>& TakenOptions() {
  // This is a list of what is accepted, so an option added to the program is refused for several
  // variables until its name is put here. StudyOfProject checks against the same list and lets two
  // more names through, those that go with a project.
  static const std::set<std::string> taken = {"--bin",       "--max",       "--x",         "--y",     "--z",       "--missing",
                                              "--delimiter", "--decimal",   "--direction", "--tolerance", "--bandwidth",
                                              "--estimator", "--transform", "--trend",     "--exclude", "--out",
                                              "--pseudo-cross", "--model",   "--fit",       "--export-model",
                                              "--min-pairs",    "--range-max", "--lmc-scaling", "--cv",
                                              "--neighbours",   "--radius",    "--anisotropy", "--hold",
                                              "--save-project", "--elevation", "--hole",   "--pairs",
                                              "--dip-tolerance", "--vertical-bandwidth"};
  return taken;
}

// Each comma closes an item and the end of the text closes the last, so n commas give n + 1 items.
// Nothing is trimmed or dropped: "A,,B" gives "A", "" and "B", and "A," ends with an empty item.
// RunVariables then looks each one up as a column and refuses those it cannot find.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (const char c : text) {
    if (c == ',') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(item);
  return items;
}

// The structures of --model (A+B, or the one model).
std::vector<Model> LmcStructures(const BatchOptions& options) {
  // An empty list means that no model is asked for; the callers test for that to decide whether to
  // fit at all. Structures is filled for a sum such as A+B, otherwise the single ModelName is
  // wrapped in a list of one.
  if (!options.ModelName) return {};
  return options.Structures.empty() ? std::vector<Model>{*options.ModelName} : options.Structures;
}

// The sum and how it was searched, as the nested fit's line says it; the
// next-best basin with its ranges.
std::string LmcSearchLine(const LmcFitResult& fit) {
  std::string line = "global search: " + std::to_string(fit.BasinsRefined) + " grid minima refined; ";
  // No next-best sum of squares means the refined minima ended in one place, so there is nothing
  // to compare and the line ends here.
  if (!fit.NextBasinSS) return line + "all led to this optimum";
  // How much worse the runner-up is, in percent of the best sum: 2.0 against 2.1 gives 100 * 0.1 /
  // 2.0 = 5. A small figure tells the user that the optimum is hardly distinguished from another
  // one. A best sum of 0 would divide by zero, so 0 is shown instead.
  const double above = fit.WeightedSS > 0 ? 100.0 * (*fit.NextBasinSS - fit.WeightedSS) / fit.WeightedSS : 0.0;
  line += "the next-best optimum has weighted_ss " + SignificantText(*fit.NextBasinSS, 6) + " (" + SignificantText(above, 3) + "% above)";
  if (!fit.NextBasinRanges.empty()) {
    line += fit.NextBasinRanges.size() == 1 ? ", at range " : ", at ranges ";
    for (std::size_t k = 0; k < fit.NextBasinRanges.size(); ++k) line += (k == 0 ? "" : ", ") + SignificantText(fit.NextBasinRanges[k], 6);
  }
  if (fit.NextBasinAnis) {
    line += ", azimuth " + SignificantText(fit.NextBasinAnis->Azimuth, 6) + ", ratio " + SignificantText(fit.NextBasinAnis->Ratio, 6);
  }
  return line;
}

// Each matrix's eigenvalues, rising: all at or above 0 (to rounding) for a
// valid model.
std::string LmcEigenvalueLine(const LmcFitResult& fit, const std::vector<Model>& structures) {
  std::string line = "eigenvalues of the sill matrices (rising): ";
  // Matrix 0 is the nugget's and matrix k belongs to structures[k - 1], hence the shift by one in
  // the name. With Spherical and Exponential, the matrices are the nugget, structure 1 (Spherical)
  // and structure 2 (Exponential). The "?" keeps the index in range should there be more matrices
  // than structures.
  for (std::size_t k = 0; k < fit.MatrixEigenvalues.size(); ++k) {
    line += k == 0 ? "nugget " : "; structure " + std::to_string(k) + " (" +
                                     (k - 1 < structures.size() ? std::string(ModelNameText(structures[k - 1])) : std::string("?")) + ") ";
    for (std::size_t e = 0; e < fit.MatrixEigenvalues[k].size(); ++e) {
      line += (e == 0 ? "" : ", ") + SignificantText(fit.MatrixEigenvalues[k][e], 6);
    }
  }
  return line;
}

// What the options ask that several variables cannot do yet; empty when nothing.
std::string RefusedWithSeveral(const BatchOptions& options) {
  // The checks run from the general to the particular and the first that fails gives the message.
  // Options on the accepted list can still be refused below, for a value or a combination that
  // does not suit several variables.
  for (const std::string& name : options.Given) {
    if (TakenOptions().count(name) == 0) {
      return name + " works on one variable: it cannot go with several variables in --z yet (analyse one at a time)";
    }
  }
  if (options.Hold.Given) {
    // Sill holds one optional value per structure, so its size alone says nothing: a sill counts
    // as held only where an entry has a value.
    if (options.Hold.Nugget || std::any_of(options.Hold.Sill.begin(), options.Hold.Sill.end(), [](const auto& v) { return v.has_value(); })) {
      return "with several variables in --z, --hold takes range=, azimuth= and ratio=: the nugget and the partial sills are "
             "matrices, fitted exactly";
    }
  }
  // The elevation makes the points three-dimensional, while the anisotropy fitted here is an
  // azimuth and a ratio in the plan. StudyOfProject applies the same rule to what a project holds.
  if (options.ElevationColumn && options.Anisotropy) {
    return "with several variables in --z, --anisotropy fits a coregionalization in the plan; for points with an elevation (--elevation) "
           "it takes isotropic structures only yet: leave out --anisotropy";
  }
  if (options.ElevationColumn && (options.Hold.Azimuth || options.Hold.Ratio)) {
    return "with several variables in --z, --hold azimuth= and ratio= set an anisotropy in the plan; for points with an elevation "
           "(--elevation) the coregionalization takes isotropic structures only yet";
  }
  if (options.ModelName && !options.Fit) {
    return "with several variables in --z, --model needs --fit: the model of coregionalization (a matrix of sills per "
           "structure) is fitted, not given";
  }
  if (options.Export && !options.Fit) return "with several variables in --z, --export-model needs --model and --fit";
  if (options.CrossValidate && !options.Fit) {
    return "with several variables in --z, --cv needs --model and --fit: the first variable is cokriged with the fitted model of "
           "coregionalization";
  }
  // The fit looks for a matrix of sills for each structure, so a model type without a sill has
  // nothing to be fitted. The list is empty without --model, and the loop then does nothing.
  for (const Model type : LmcStructures(options)) {
    if (!ModelUsesSill(type)) {
      return std::string(ModelNameText(type)) + " has no sill: a model of coregionalization joins Spherical, Exponential and Gaussian";
    }
  }
  // For given ranges the sill matrices are solved as a linear problem, which needs weights that do
  // not themselves depend on the fitted model. Cressie's weights divide by the model's own value,
  // so they change with the sills.
  if (options.Fit && *options.Fit == Weighting::Cressie) {
    return "Cressie's weights are not linear in the sills: the coregionalization takes npairs/h2, npairs or ols";
  }
  // Tried before any data is read into variables or fitted, so that a long run does not end in a
  // refusal that could be known at once. The other tools are not tried here; a refusal from them
  // shows up in StudyVariables, after the fit.
  if (options.Export && *options.Export == ExportTool::Gstools) {
    // The core's own refusal, on a model of the shape asked.
    CoregionalizationModel shape;
    // The smallest model that counts as several variables: two names, a nugget matrix and one
    // structure of range 1. Only whether the export accepts this shape matters, so the text it
    // returns is thrown away.
    shape.Variables = {"a", "b"};
    shape.Nugget = SillMatrix(2);
    shape.Structures = {{Model::Spherical, 1.0, SillMatrix(2)}};
    const Outcome<std::string> trial = ExportCoregionalization(shape, *options.Export);
    if (!trial) return "--export-model " + std::string(ExportToolName(*options.Export)) + ": " + MessageLine(trial.Problem);
  }
  if (options.Variogram.Estimate == Estimator::CressieHawkins) {
    return "the Cressie-Hawkins estimator is defined for direct variograms only, not for cross-variograms: with several "
           "variables in --z take the classical estimator";
  }
  return {};
}

// Transforms and detrends each variable on the points at which it is
// measured, as --transform and --trend do one variable; what was done goes
// to `err`. An empty text, or why it cannot be done.
std::string PrepareEach(SampleSet& samples, const Preparation& preparation, std::ostream& err) {
  // Without a transform or a trend the samples stay as they are and nothing is written to `err`.
  if (!preparation.Any()) return {};
  Outcome<PreparedVariables> done = PrepareEachVariable(samples, preparation);
  if (!done) {
    std::string problem = done.Problem;
    // The caller puts this text into a line of its own through Refuse, so one closing full stop is
    // taken off.
    if (!problem.empty() && problem.back() == '.') problem.pop_back();
    return problem;
  }
  // Only the Samples member is moved out; done->Trends is still read in the loop below.
  samples = std::move(done->Samples);
  for (std::size_t v = 0; v < samples.VariableCount(); ++v) {
    const std::string& name = samples.ValueNames[v];
    bool measured = false;
    // A missing value is a NaN, and the scan stops at the first number found. A variable with no
    // measured point left, for instance after --exclude, gets no line claiming that it was
    // transformed or detrended.
    for (std::size_t i = 0; i < samples.size() && !measured; ++i) measured = !std::isnan(samples.ValueOf(v, i));
    if (!measured) continue;
    if (preparation.Transform.Kind != TransformKind::None) {
      err << "kardelo-batch: " << TransformKindName(preparation.Transform.Kind) << " transform applied to " << name << ": "
          << TransformedName(preparation.Transform, name) << '\n';
    }
    // Trends runs parallel to the variables, and an entry is empty where no trend was removed from
    // that variable.
    if (done->Trends[v]) {
      err << "kardelo-batch: " << TrendKindName(preparation.Trend) << " trend removed from " << name << ": "
          << TrendEquation(preparation, *done->Trends[v], name, 10) << '\n';
    }
  }
  return {};
}

// Leaves the lines of --exclude out, saying what was left out.
void ExcludeFrom(SampleSet& samples, const LineSelection& lines, std::ostream& err) {
  if (lines.empty()) return;
  // The split gives three parts: the points kept, the lines that were left out, and the lines
  // asked for that hold no point. The last are reported but do not stop the run. `samples` is
  // replaced only at the end, once the messages are written.
  MaskedSamples masked = ExcludeLines(samples, lines);
  const std::int64_t n = masked.Excluded.Count();
  err << "kardelo-batch: --exclude: " << n << (n == 1 ? " point" : " points") << " left out";
  if (!masked.Excluded.empty()) err << " (" << (n == 1 ? "line " : "lines ") << LineSelectionText(masked.Excluded) << ")";
  err << '\n';
  if (!masked.Missing.empty()) {
    err << "kardelo-batch: --exclude: " << (masked.Missing.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Missing)
        << (masked.Missing.Count() == 1 ? " holds" : " hold") << " no point of the file\n";
  }
  samples = std::move(masked.Kept);
}

// Writes the project of a run of several variables (--save-project). An
// empty text or what went wrong.
std::string SaveVariablesProject(const BatchOptions& options, const Table& table, const ColumnChoice& choice, const SampleSet& read,
                                 const VariablesStudy& study) {
  Project project = VariablesProject(options.File, table, choice, options.MissingCodes, read, study);
  // The separator and decimal mark given on the command line are stored so that the file is read
  // the same way when the project is replayed. A decimal mark left to detection does not overwrite
  // what VariablesProject has already put there.
  project.Import.Separator = options.Separator;
  if (options.Decimal != DecimalMark::Detect) project.Import.Decimal = options.Decimal;
  // The stamp goes into the project itself, so it has to come before the file is written. Either
  // failure is returned as text, and RunVariables turns it into the exit status for a failed
  // write.
  if (const Status stamped = StampProjectData(project); !stamped) return "--save-project: " + stamped.Problem;
  if (const Status written = WriteProjectFile(*options.SaveProject, project); !written) return "--save-project: " + written.Problem;
  return {};
}

}  // namespace

// Builds the project in two steps: the parts shared with a study of one variable go through an
// AnalysisState and CaptureProject, then the settings of the fit, the cross-validation and the
// variables are set on the result. StudyOfProject reads the same fields back, so a setting added
// to one needs its counterpart in the other.
Project VariablesProject(const std::string& dataPath, const Table& table, const ColumnChoice& choice, const std::vector<double>& missingCodes,
                         const SampleSet& read, const VariablesStudy& study) {
  AnalysisState saved;
  saved.FilePath = dataPath;
  saved.Source = ColumnNamesOf(table);
  saved.SourceColumns = choice;
  saved.MissingCodes = missingCodes;
  saved.ParameterName = "Unknown";
  saved.IsCalculated = true;
  saved.Result.Grid = study.Grid;
  saved.Result.Options = study.Variogram;
  saved.ShownPreparation = study.Prepare;
  // `read` must be the points before the exclusion, since a point already taken out could not be
  // found here. A line in study.Exclude that holds no point is therefore not saved.
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (study.Exclude.Contains(read.LineOf(i))) saved.MaskedLines.push_back(read.LineOf(i));
  }
  std::sort(saved.MaskedLines.begin(), saved.MaskedLines.end());
  saved.MaskedLines.erase(std::unique(saved.MaskedLines.begin(), saved.MaskedLines.end()), saved.MaskedLines.end());
  Project project = CaptureProject(saved);
  project.Fit.Weights = study.Lmc.Weights;
  project.Fit.MinPairs = study.Lmc.MinPairs;
  project.Fit.Holds.RangeMax = study.Lmc.RangeMax;
  project.CrossValidation.Neighbours = study.Neighbours;
  ProjectVariables variables;
  variables.Cross = study.Cross;
  variables.Structures = study.Structures;
  variables.Scaling = study.Lmc.Scaling;
  // Cokriging needs a fitted model, so the flag is saved only together with structures. Otherwise
  // StudyOfProject would refuse the project for asking for a cross-validation without a model.
  variables.CrossValidate = study.CrossValidate && !study.Structures.empty();
  if (!study.Structures.empty()) {
    // Held ranges match the structures by position, so those beyond the last structure are cut off
    // and empty ones at the end are dropped. For two structures, {500, none} is saved as {500};
    // {none, 500} keeps its empty first place, because without it 500 would move to the first
    // structure.
    variables.HeldRanges.assign(study.Lmc.FixedRanges.begin(),
                                study.Lmc.FixedRanges.begin() + static_cast<std::ptrdiff_t>(std::min(study.Lmc.FixedRanges.size(), study.Structures.size())));
    while (!variables.HeldRanges.empty() && !variables.HeldRanges.back()) variables.HeldRanges.pop_back();
    variables.FitAnisotropy = study.Lmc.FitAnisotropy;
    // A held azimuth or ratio means something only when an anisotropy is fitted, so without one
    // they are left empty in the project.
    if (variables.FitAnisotropy) {
      variables.HeldAzimuth = study.Lmc.FixedAzimuth;
      variables.HeldRatio = study.Lmc.FixedRatio;
    }
  }
  project.Variables = variables;
  return project;
}

// Fills `study` from the project and lets the command line change the model, the anisotropy, the
// export and the cross-validation. Returns an error text, or an empty one when the study can be
// run. The project must hold a study of several variables, as project.Variables is used without a
// test; on an error `study` may be partly filled.
std::string StudyOfProject(const BatchOptions& options, const Project& project, VariablesStudy& study) {
  for (const std::string& name : options.Given) {
    if (TakenOptions().count(name) == 0 && name != "--project" && name != "--accept-changed-data") {
      return name + " works on one variable, and the project is a study of several variables";
    }
  }
  const ProjectVariables& variables = *project.Variables;
  study.Exclude = SelectLines(project.MaskedLines);
  study.Prepare = project.Prepare;
  study.Variogram = project.Variogram.Options;
  // When the project gives no grid of bins, the one already in `study` is left as it was.
  if (const std::optional<BinGrid> grid = ProjectBinGrid(project)) study.Grid = *grid;
  study.Cross = variables.Cross;
  study.Structures = variables.Structures;
  // A model on the command line replaces the project's structures as a whole and has to pass the
  // test for a sill again, because RefusedWithSeveral is not called on this path.
  if (options.ModelName) {
    if (!options.Fit) return "with several variables, --model needs --fit: the model of coregionalization is fitted, not given";
    study.Structures = LmcStructures(options);
    for (const Model type : study.Structures) {
      if (!ModelUsesSill(type)) {
        return std::string(ModelNameText(type)) + " has no sill: a model of coregionalization joins Spherical, Exponential and Gaussian";
      }
    }
  }
  if (options.Fit && study.Structures.empty()) return "the project has no model to fit: give --model";
  study.Lmc.Weights = project.Fit.Weights;
  study.Lmc.Scaling = variables.Scaling;
  study.Lmc.MinPairs = project.Fit.MinPairs;
  study.Lmc.RangeMax = project.Fit.Holds.RangeMax;
  // The project's held ranges and anisotropy belong to its structures: a
  // model given beside it starts without them (--anisotropy asks for one).
  if (!options.ModelName) {
    study.Lmc.FixedRanges = variables.HeldRanges;
    study.Lmc.FitAnisotropy = variables.FitAnisotropy;
    study.Lmc.FixedAzimuth = variables.HeldAzimuth;
    study.Lmc.FixedRatio = variables.HeldRatio;
  }
  // The option can only switch the anisotropy on; leaving it out does not switch off one that the
  // project asks for. It stands after the project's values so that they cannot overwrite it.
  if (options.Anisotropy) study.Lmc.FitAnisotropy = true;
  // Tested on the merged settings, so it catches an anisotropy saved in the project as well as one
  // asked for now.
  if (project.Import.Elevation && (study.Lmc.FitAnisotropy || study.Lmc.FixedAzimuth || study.Lmc.FixedRatio)) {
    return "the project's points have an elevation: their coregionalization takes isotropic structures only yet, without "
           "--anisotropy or a held azimuth or ratio";
  }
  study.Export = options.Export;
  // Either side is enough to ask for the cross-validation. The tests below then look at the merged
  // result, so a request from the project is refused too when there is no model to krige with.
  study.CrossValidate = variables.CrossValidate || options.CrossValidate;
  study.Neighbours = project.CrossValidation.Neighbours;
  if (study.Export && study.Structures.empty()) return "--export-model needs a model, and the project has none: give --model and --fit";
  if (study.CrossValidate && study.Structures.empty()) return "--cv needs a model, and the project has none: give --model and --fit";
  // The weights matter only to a fit, so a project without structures may carry Cressie's weights
  // and still give its variograms.
  if (!study.Structures.empty() && study.Lmc.Weights == Weighting::Cressie) {
    return "Cressie's weights are not linear in the sills: the coregionalization takes npairs/h2, npairs or ols";
  }
  if (study.Variogram.Estimate == Estimator::CressieHawkins) {
    return "the Cressie-Hawkins estimator is defined for direct variograms only, not for cross-variograms: a study of several "
           "variables takes the classical estimator";
  }
  return {};
}

// Checks made on the command line alone, before a file is opened. Columns[2] is the text of --z,
// and a comma in it is taken here as a list; whether it is really the name of one column is
// settled later by RunVariables, which can look at the table.
std::string CheckVariablesOptions(const BatchOptions& options) {
  const bool list = options.Columns[2] && options.Columns[2]->find(',') != std::string::npos;
  if (options.PseudoCross && !list) return "--pseudo-cross needs several variables in --z (--z A,B)";
  if (options.LmcScale && !list) return "--lmc-scaling needs several variables in --z (--z A,B) and --fit";
  if (options.LmcScale && !options.Fit) return "--lmc-scaling changes the fit of several variables: it needs --model and --fit";
  if (list && options.ProjectFile) return "--project replays the variables its study saved: several variables in --z cannot go with it";
  return {};
}

// RunVariables uses the text of --z without testing that it was given, so this has to be true
// before it is called. A project is left out because its variables come from the project and not
// from --z.
bool SeveralVariables(const BatchOptions& options) {
  return !options.ProjectFile && options.Columns[2] && options.Columns[2]->find(',') != std::string::npos;
}

// Sets `taken` to say who finishes the run. False with a status of 0 means that --z turned out to
// name a single column and nothing was done, so the caller must go on with the study of one
// variable; true means that the returned status is final.
int RunVariables(const RunContext& run, bool& taken) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  taken = false;
  run.At.Doing = "reading " + options.File;
  TableOptions table_options;
  table_options.Separator = options.Separator;
  table_options.Decimal = options.Decimal;
  Outcome<Table> read = ReadTableFile(options.File, table_options);
  if (!read) return (taken = true, Refuse(err, read.Problem));
  const Table& table = *read;
  // A column whose name holds a comma is one variable, as it always was
  // (the study of one variable reads the file again; standard input cannot
  // be read twice, so there the text is always a list).
  if (options.File != "-" && FindColumn(table, *options.Columns[2])) {
    if (options.PseudoCross) return (taken = true, Refuse(err, "--pseudo-cross needs several variables in --z (--z A,B)"));
    return 0;
  }
  taken = true;
  if (table.Doubt) {
    return Refuse(err, "\"" + table.Name + "\": " + MessageLine(CommaDoubtText(table), FirstLetter::Lower) +
                           "; give --decimal comma or --decimal point");
  }
  // Comes after the test for a single column, since these refusals would be wrong for a study of
  // one variable.
  if (std::string problem = RefusedWithSeveral(options); !problem.empty()) return Refuse(err, problem);

  ColumnRequest request;
  std::vector<std::size_t> columns;
  for (const std::string& item : SplitList(*options.Columns[2])) {
    const Outcome<std::size_t> column = FindColumn(table, item);
    if (!column) return Refuse(err, "--z: " + MessageLine(column.Problem, FirstLetter::Lower));
    // Compares the columns found and not the texts typed, so two different ways of naming the same
    // column are caught as well. The order of --z is kept: the first column becomes the variable
    // that is cross-validated.
    if (std::find(columns.begin(), columns.end(), *column) != columns.end()) {
      return Refuse(err, "--z names " + table.ColumnLabel(*column) + " twice: a column takes one role");
    }
    columns.push_back(*column);
  }
  if (columns.size() > kMaxVariables) {
    return Refuse(err, "--z names " + std::to_string(columns.size()) + " variables; at most " + std::to_string(kMaxVariables) +
                           " can be analysed together");
  }
  // Pointers into `request`, in the same order as the names and as Columns[0] and Columns[1], so
  // that one loop fills both. An option that was not given leaves its place empty, and
  // ChooseColumns gets the request that way.
  std::optional<std::size_t>* targets[] = {&request.X, &request.Y};
  const char* names[] = {"--x", "--y"};
  for (const int i : {0, 1}) {
    if (!options.Columns[i]) continue;
    const Outcome<std::size_t> column = FindColumn(table, *options.Columns[i]);
    if (!column) return Refuse(err, std::string(names[i]) + ": " + MessageLine(column.Problem, FirstLetter::Lower));
    *targets[i] = *column;
  }
  if (request.X && request.Y && *request.X == *request.Y) {
    return Refuse(err, "--x and --y name the same column (" + table.ColumnLabel(*request.X) + "): a column takes one role");
  }
  request.Value = columns.front();
  request.MoreValues.assign(columns.begin() + 1, columns.end());
  // Each tuple holds pointers, to the option's text and to the place to fill, so the assignment in
  // the loop reaches `request` itself and not a copy.
  for (const auto& [name, given, target] : {std::tuple{"--elevation", &options.ElevationColumn, &request.Elevation},
                                            std::tuple{"--hole", &options.HoleColumn, &request.Hole}}) {
    if (!*given) continue;
    const Outcome<std::size_t> column = FindColumn(table, **given);
    if (!column) return Refuse(err, std::string(name) + ": " + MessageLine(column.Problem, FirstLetter::Lower));
    *target = *column;
  }
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  if (!choice) return Refuse(err, MessageLine(choice.Problem, FirstLetter::Lower));

  SkippedRows skipped;
  Outcome<SampleSet> samples = SelectVariables(table, *choice, options.MissingCodes, &skipped);
  if (!samples) return Refuse(err, MessageLine(samples.Problem, FirstLetter::Lower));
  WriteSkippedRows(err, skipped);
  BinGrid grid;
  // CheckBins fills `grid` and has reported the problem itself when it returns something other
  // than 0, so the status is only passed on.
  if (const int refused = CheckBins(run, grid); refused != 0) return refused;
  VariablesStudy study;
  study.Exclude = options.Exclude;
  study.Prepare = options.Prepare;
  // Points in the plan take the plan's directions: a dip of 0 given as A/0 names the direction as A alone.
  study.Variogram = OptionsForSamples(options.Variogram, *samples);
  study.Grid = grid;
  study.Cross = options.PseudoCross ? CrossKind::Pseudo : CrossKind::Cross;
  // Structures are set only with --fit. An empty list makes StudyVariables stop at the variograms,
  // without a fit, an export or a cross-validation.
  if (options.Fit) study.Structures = LmcStructures(options);
  study.Lmc.Weights = options.Fit.value_or(Weighting::PairsOverH2);
  study.Lmc.Scaling = options.LmcScale.value_or(LmcScaling::Raw);
  // Without --min-pairs the value that LmcOptions starts with stays in force.
  if (options.MinPairs) study.Lmc.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  study.Lmc.RangeMax = options.RangeMax;
  // Entries are copied by position, empty ones included, so that a range held for the second
  // structure stays with the second. The loop ends at the shorter of the two lists.
  for (std::size_t k = 0; k < study.Structures.size() && k < options.Hold.Range.size(); ++k) {
    study.Lmc.FixedRanges.push_back(options.Hold.Range[k]);
  }
  study.Lmc.FitAnisotropy = options.Anisotropy;
  study.Lmc.FixedAzimuth = options.Hold.Azimuth;
  study.Lmc.FixedRatio = options.Hold.Ratio;
  study.Export = options.Export;
  study.CrossValidate = options.CrossValidate;
  study.Neighbours = options.CvNeighbourhood;
  // The samples are passed by value, so the exclusion and the preparation inside work on a copy.
  // *samples still holds the points as read, which the project saved below needs in order to find
  // the excluded lines.
  const int status = StudyVariables(run, table, *choice, *samples, study);
  // A run that failed, including one whose fit found no parameters, saves no project.
  if (status != 0 || !options.SaveProject) return status;
  run.At.Doing = "the project";
  if (std::string problem = SaveVariablesProject(options, table, *choice, *samples, study); !problem.empty()) {
    return Refuse(err, problem, kBatchWriteFailed);
  }
  return 0;
}

void WriteSkippedRows(std::ostream& err, const SkippedRows& skipped) {
  if (skipped.Count == 0) return;
  err << "kardelo-batch: " << skipped.Count << (skipped.Count == 1 ? " row" : " rows") << " skipped (the first, line " << skipped.FirstLine
      << ": " << skipped.FirstReason << ")\n";
}

// Runs a study whose choices are already made: it describes the points, excludes, prepares,
// computes the variograms, then fits, exports and cross-validates as `study` asks. Results are
// gathered as blocks and written together at the end, so a refusal on the way leaves no partial
// results, while remarks go to standard error as they arise.
int StudyVariables(const RunContext& run, const Table& table, const ColumnChoice& choice, SampleSet samples, const VariablesStudy& study) {
  std::ostream& err = run.Err;
  const std::size_t count = samples.VariableCount();
  if (samples.empty()) return Refuse(err, "no point read from \"" + table.Name + "\": no row has x, y and any of the variables of --z");
  {
    std::string line = "several variables: x = " + table.ColumnLabel(choice.X) + ", y = " + table.ColumnLabel(choice.Y) +
                       (choice.Elevation ? ", elevation = " + table.ColumnLabel(*choice.Elevation) : std::string()) +
                       (choice.Hole ? ", hole = " + table.ColumnLabel(*choice.Hole) : std::string()) + "; " +
                       Counted(samples.size(), "point", "points") + ", ";
    // Counted for each variable because a point is kept when any one of them is measured. These
    // counts are taken before the exclusion and the preparation, so they describe the file as
    // read.
    for (std::size_t v = 0; v < count; ++v) {
      std::size_t n = 0;
      for (std::size_t i = 0; i < samples.size(); ++i) n += std::isnan(samples.ValueOf(v, i)) ? 0 : 1;
      line += (v == 0 ? "" : ", ") + samples.ValueNames[v] + " measured at " + FormatNumber(static_cast<double>(n), NumberPattern::Whole);
    }
    err << "kardelo-batch: " << line << '\n';
  }
  // A usual missing-value code read as data, variable by variable, as for one variable.
  for (std::size_t v = 0; v < count; ++v) {
    // The search is for samples of one variable, so it gets only the points where variable v has a
    // value, with v put in first place. It has to run before the preparation: after a transform, a
    // code would no longer have its usual value.
    std::vector<std::size_t> measured;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!std::isnan(samples.ValueOf(v, i))) measured.push_back(i);
    }
    const std::vector<LikelyMissingCode> codes = FindLikelyMissingCodes(samples.Taken(measured).WithFirstVariable(v));
    if (!codes.empty()) {
      err << "kardelo-batch: " << samples.ValueNames[v] << ": " << LikelyMissingCodesText(codes) << ": --missing "
          << SignificantText(codes.front().Value, 15) << " leaves " << (codes.size() == 1 ? "them" : "such values") << " out\n";
    }
  }
  // The exclusion comes first so that the points left out have no influence on the transform or on
  // the trend fitted by PrepareEach.
  ExcludeFrom(samples, study.Exclude, err);
  if (std::string problem = PrepareEach(samples, study.Prepare, err); !problem.empty()) return Refuse(err, problem);

  const Progress progress = ProgressOn(err, run.ProgressOnErr);
  run.At.Doing = "the variograms of " + std::to_string(count) + " variables at " + Counted(samples.size(), "point", "points");
  const Outcome<MultiVariogram> result = CalculateVariograms(samples, study.Grid, study.Variogram, study.Cross, progress);
  // The progress line is cleared before the result is tested, so that an error message or a note
  // does not run into it.
  ClearProgress(err, run.ProgressOnErr);
  if (!result) return Refuse(err, result.Problem);
  for (const std::string& note : result->Notes) err << "kardelo-batch: " << note << '\n';
  // The block holds a function that is called only by WriteResults, and it refers to `result`,
  // which must therefore live until then.
  std::vector<OutputBlock> blocks = {{"table", [&](std::ostream& to) { WriteMultiVariogramCsv(*result, to); }}};
  int status = 0;
  // Declared outside the branch below because the "cv" block refers to it and is written after
  // that branch has ended.
  std::optional<CrossValidation> validation;
  if (!study.Structures.empty()) {
    const Outcome<CoregionalizationData> data = CoregionalizationDataOf(*result);
    if (!data) return Refuse(err, MessageLine(data.Problem, FirstLetter::Lower));
    const std::vector<Model>& structures = study.Structures;
    const LmcOptions& lmc = study.Lmc;
    run.At.Doing = "the coregionalization of " + std::to_string(count) + " variables";
    const LmcFitResult fit = FitCoregionalization(*data, structures, lmc);
    if (!fit.Note.empty()) err << "kardelo-batch: coregionalization: " << fit.Note << '\n';
    // Added before fit.Ok is tested, so the "fit" block is among the results even when no
    // parameters were found.
    blocks.push_back(TextBlock("fit", CoregionalizationCsv(fit, data->Variables, structures, *data, lmc)));
    if (fit.Ok) {
      err << "kardelo-batch: coregionalization: weighted_ss " << SignificantText(fit.WeightedSS, 6) << "; " << LmcSearchLine(fit) << '\n';
      err << "kardelo-batch: " << LmcEigenvalueLine(fit, structures) << '\n';
      // The curve is written only for a fitted model that has an anisotropy.
      if (fit.Fitted.Anis) blocks.push_back(TextBlock("curve", CoregionalizationCurveCsv(fit.Fitted, *data)));
      if (study.Export) {
        const Outcome<std::string> text = ExportCoregionalization(fit.Fitted, *study.Export);
        if (text) {
          blocks.push_back(TextBlock("model", *text, ExportExtension(*study.Export)));
        } else {
          // A refusal to export is only reported: the fit and the table are still written and the
          // exit status does not change.
          err << "kardelo-batch: --export-model " << ExportToolName(*study.Export) << ": " << MessageLine(text.Problem) << '\n';
        }
      }
      if (study.CrossValidate) {
        // The first variable, cokriged from every variable with the fitted model.
        run.At.Doing = "the cross-validation of " + samples.ValueNames.front() + " by cokriging";
        Outcome<CrossValidation> cv = CrossValidateCokriging(samples, fit.Fitted, study.Neighbours, {}, progress);
        ClearProgress(err, run.ProgressOnErr);
        if (!cv) return Refuse(err, MessageLine(cv.Problem, FirstLetter::Lower));
        validation = std::move(*cv);
        // Whether the points have an elevation is copied into the function when the block is made;
        // the validation is reached by reference.
        blocks.push_back({"cv", [&, elevation = samples.HasElevation()](std::ostream& to) { WriteCrossValidationCsv(*validation, to, elevation); }});
        blocks.push_back(TextBlock("cv_summary", CrossValidationSummaryCsv(validation->Summary)));
      }
    } else {
      err << "kardelo-batch: the fit found no parameters\n";
      // Only noted here and not returned, so that the variograms already computed are still
      // written.
      status = kBatchFitFailed;
    }
  }
  run.At.Doing = "writing the results";
  const int written = WriteResults(run, blocks);
  // A failure to write outranks a failed fit. When the writing succeeds, the status is
  // kBatchFitFailed after a failed fit and 0 otherwise.
  return written != 0 ? written : status;
}

}  // namespace kardelo::batch

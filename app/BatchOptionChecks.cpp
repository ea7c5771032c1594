/*
 * Decides whether the options given can go together, and answers with one sentence for the first
 * problem met or an empty text when there is none. CheckModes settles the runs that need no
 * distance classes, such as help, a replayed project or a listing of points, and returns no value
 * when the choice is still open. CheckVariogramCombinations then holds the rules for the rest and
 * also normalises the directions in the options it is handed. The order of the tests matters in
 * both, because later ones read values and rely on conditions that earlier ones have settled.
 */
#include "app/BatchOptionChecks.h"

#include "app/BatchAnalyses.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/ModelExport.h"
#include "core/models/ModelTable.h"
#include "core/models/Models.h"
#include "core/engine/VariogramMap.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo::batch {
namespace {

// The checks of --hold and --range-max against the model; empty when they pass.
std::string CheckHolds(const BatchOptions& options) {
  const BatchOptions::Holds& hold = options.Hold;
  // Nothing is held or bounded, so the rules below, which presume a fit, must not be applied.
  if (!hold.Given && !options.RangeMax) return {};
  if (!options.Fit || options.FitAll) return "--hold and --range-max need --fit";
  if (options.ModelName && !ModelUsesSill(*options.ModelName)) return "--hold and --range-max fit Spherical, Exponential and Gaussian structures";
  if (options.RangeMax && !(*options.RangeMax > 0)) return "--range-max must be greater than 0";
  // A single model may leave Structures empty and still counts as one structure.
  const std::size_t structures = std::max<std::size_t>(1, options.Structures.size());
  // The holds have a slot for each possible structure, counted from 0 here and from 1 in the
  // messages. With two structures, a held sill3 sits at i = 2, and since 2 >= 2 it is refused as
  // structure 3 of a model that has 2.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxStructures); ++i) {
    if ((hold.Sill[i] || hold.Range[i]) && i >= structures) {
      return "--hold names structure " + std::to_string(i + 1) + ", but --model has " + std::to_string(structures) +
             (structures == 1 ? " structure" : " structures");
    }
    // Written as a negated comparison so that a value that is not a number is refused as well. A
    // range of 0 is refused, while a partial sill of 0 passes the next test.
    if (hold.Range[i] && !(*hold.Range[i] > 0)) return "a held range must be greater than 0 (range" + std::to_string(i + 1) + ")";
    if (hold.Sill[i] && *hold.Sill[i] < 0) return "a held partial sill must not be negative (sill" + std::to_string(i + 1) + ")";
  }
  if (hold.Nugget && *hold.Nugget < 0) return "the held nugget must not be negative";
  // Two sources for the same parameter are refused even when their values agree, so no rule of
  // precedence is needed.
  if (hold.Nugget && options.FixNugget) return "--fix-nugget and --hold nugget= both hold the nugget: give one";
  if ((hold.Azimuth || hold.Ratio) && !options.Anisotropy) return "--hold azimuth= and ratio= need --anisotropy";
  // A ratio of exactly 1 is allowed and 0 is not.
  if (hold.Ratio && !(*hold.Ratio > 0 && *hold.Ratio <= 1)) return "the held ratio must lie in (0, 1]";
  const auto& angles = hold.Anisotropy3d;
  // One held value among the five is enough to make this a 3-D hold, which the next two tests
  // allow only with an anisotropy and an elevation.
  const bool held3d = std::any_of(angles.begin(), angles.end(), [](const std::optional<double>& v) { return v.has_value(); });
  if (held3d && !options.Anisotropy) return "--hold ang1=, ang2=, ang3=, anis1= and anis2= need --anisotropy";
  if (held3d && !options.ElevationColumn) {
    return "--hold ang1=, ang2=, ang3=, anis1= and anis2= name a 3-D anisotropy and need --elevation (in the plan: azimuth= and ratio=)";
  }
  // The mirror of the test above: the plan's two names are refused in 3-D, so that a run holds its
  // anisotropy by one set of names or the other.
  if ((hold.Azimuth || hold.Ratio) && options.ElevationColumn) {
    return "in 3-D the anisotropy is ang1, ang2, ang3, anis1 and anis2: hold ang1= (the major axis's azimuth) or anis1= instead of "
           "azimuth= and ratio=";
  }
  // Entries 3 and 4 are anis1 and anis2, which share the ratio's interval. The three angles before
  // them have no range to check here.
  for (const std::size_t i : {std::size_t{3}, std::size_t{4}}) {
    if (angles[i] && !(*angles[i] > 0 && *angles[i] <= 1)) return std::string("the held anis") + (i == 3 ? "1" : "2") + " must lie in (0, 1]";
  }
  return {};
}

// The checks of --model A+B, --anisotropy and --export-model; empty when they pass.
std::string CheckNestedOptions(const BatchOptions& options) {
  if (options.Anisotropy && options.ModelName && !ModelUsesSill(*options.ModelName)) return "Power and Linear take no anisotropy";
  // The holds come first because their rules also apply to a fit of a single model, which may not
  // enter the nested block below.
  if (std::string problem = CheckHolds(options); !problem.empty()) return problem;
  const std::size_t structures = std::max<std::size_t>(1, options.Structures.size());
  for (const auto& [name, list] : {std::pair{"--sill", &options.Sills}, std::pair{"--range", &options.Ranges}}) {
    // A single value or none passes whatever the number of structures; a longer list must match
    // it. Three sills for two structures give "--sill gives 3 values for 2 structures". Where one
    // value is too few, the nested block below refuses it.
    if (list->size() > 1 && list->size() != structures) {
      return std::string(name) + " gives " + std::to_string(list->size()) + " values for " + std::to_string(structures) +
             (structures == 1 ? " structure" : " structures");
    }
  }
  if (NestedRun(options)) {
    if (options.FitAll) return "--fit-all fits the single isotropic models; fit a nested or anisotropic model with --fit";
    // An anisotropy is found by the fit and cannot be given as a finished model, so it is refused
    // here when nothing is fitted.
    if (!options.Fit && options.Anisotropy) return "--anisotropy is fitted: add --fit (or --hold azimuth= and ratio= with it)";
    if (!options.ModelName) return "--anisotropy needs --model";
    if (!options.Fit) {
      // A given nested model: every structure's partial sill and range.
      if (options.Sills.size() != structures || options.Ranges.size() != structures) {
        // The sizes must be equal to the number of structures, not merely large enough, and the
        // loop below indexes both lists on the strength of it.
        return "a nested model without --fit needs --sill and --range with one value per structure (" + std::to_string(structures) +
               ")";
      }
      if (options.Nugget && *options.Nugget < 0) return "the nugget must not be negative";
      for (std::size_t i = 0; i < structures; ++i) {
        // A structure may have a partial sill of 0, but its range must be greater than 0.
        if (options.Sills[i] < 0) return "the partial sills must not be negative";
        if (!(options.Ranges[i] > 0)) return "the ranges of a nested model must be greater than 0";
      }
    } else if (options.Nugget || !options.Sills.empty() || !options.Ranges.empty()) {
      // In a nested or anisotropic fit these values would be neither the model nor held, so they
      // are refused and --hold is named as the way to keep them.
      return "--nugget, --sill and --range give a model as it is; --fit fits it (--hold keeps values as given)";
    }
  }
  // Outside the nested block, so the minimum of two applies in the plan and in 3-D alike.
  if (options.Anisotropy && options.Variogram.Azimuths.size() < 2) {
    return "--anisotropy needs at least two directions in --direction (three or more tell the ratio and the azimuth apart)";
  }
  if (options.DownholeNugget) {
    if (!options.HoleColumn) return "--downhole-nugget needs --hole: the downhole variogram pairs points of one hole";
    if (!options.Anisotropy || !options.Fit) return "--downhole-nugget gives the nugget of a 3-D anisotropic fit: add --anisotropy and --fit";
    // The nugget may come from the downhole variogram, from --fix-nugget or from --hold, but from
    // one of them only.
    if (options.FixNugget || options.Hold.Nugget) return "--downhole-nugget and --fix-nugget or --hold nugget= all set the nugget: give one";
  }
  // The directions are distinct axes by now. A 3-D fit holds what its directions cannot tell, and says so.
  if (options.Anisotropy && options.Fit && !options.ElevationColumn && options.Variogram.Azimuths.size() < 3 && !options.Hold.Azimuth &&
      !options.Hold.Ratio) {
    // Fewer than two directions were refused above, so there are exactly two here. They are
    // accepted once either the azimuth or the ratio is held, which leaves the fit one of the two
    // to find.
    return "--anisotropy on two directions cannot tell the azimuth from the ratio: hold one (--hold azimuth=D) or give three or more "
           "directions";
  }
  if (options.Export && !options.ModelName && !options.FitAll) return "--export-model needs --model (or --fit-all)";
  if (options.Export && options.ModelName && !options.FitAll && !ModelUsesSill(*options.ModelName)) {
    // A trial with placeholder parameters whose text is thrown away: only its failure counts. It
    // shows before the study runs that the chosen tool cannot express a model without a sill.
    const Outcome<std::string> trial = ExportModel(ClassicModel(*options.ModelName, 0, 0, 1), *options.Export);
    if (!trial) return "--export-model " + std::string(ExportToolName(*options.Export)) + ": " + MessageLine(trial.Problem);
  }
  return {};
}

// The map options: what is wrong with them, or an empty text.
std::string CheckMapOptions(const BatchOptions& options, const OptionTexts& texts) {
  const auto given = [&](const char* name) { return texts.Given(name); };
  // Without --map its settings would have no effect, so each group of them is refused by name.
  // Past this block the tests can take the map as asked for.
  if (!options.Map) {
    if (given("--map-cell") || given("--map-lags") || given("--map-min-pairs")) return "--map-cell, --map-lags and --map-min-pairs need --map";
    if (given("--map-plane") || given("--map-azimuth")) return "--map-plane and --map-azimuth need --map";
    if (given("--map-vertical-lag") || given("--map-thickness")) return "--map-vertical-lag and --map-thickness need --map";
    return {};
  }
  if (given("--map-plane") && !options.ElevationColumn) return "--map-plane needs --elevation: without it the points lie in the plan";
  if (options.MapAzimuth && !options.MapSection) return "--map-azimuth needs --map-plane section";
  // Any finite number of degrees passes, including negative ones and those above 360.
  if (options.MapAzimuth && !std::isfinite(*options.MapAzimuth)) return "the section's azimuth must be a number of degrees";
  if (options.MapVerticalLag && !options.MapSection) return "--map-vertical-lag needs --map-plane section";
  // The positive condition is negated as a whole, so 0, negative numbers, infinity and a value
  // that is not a number are all refused.
  if (options.MapVerticalLag && !(*options.MapVerticalLag > 0 && std::isfinite(*options.MapVerticalLag))) {
    return "the section's vertical lag must be greater than 0";
  }
  if (given("--map-thickness") && !options.ElevationColumn) return "--map-thickness needs --elevation: without it the points lie in the plan";
  if (options.MapThickness && !(*options.MapThickness > 0 && std::isfinite(*options.MapThickness))) {
    return "the map's thickness must be greater than 0";
  }
  if (options.MapCell && !(*options.MapCell > 0)) return "the map's cell size must be greater than 0";
  // The option is held as a floating-point number, so wholeness needs its own test: 2.5 differs
  // from its floor, 2. A value that is not a number slips past the two bounds but differs from
  // itself and is caught there too. MapOf relies on this when it converts the count to 32 bits.
  if (options.MapLags && (*options.MapLags < 1 || *options.MapLags > kMaxMapLags || *options.MapLags != std::floor(*options.MapLags))) {
    return "--map-lags needs a whole number from 1 to " + std::to_string(kMaxMapLags);
  }
  // The bound of 1e15 keeps the number where a double still holds each whole number exactly and
  // where the conversion to 64 bits in MapOf cannot overflow.
  if (options.MapMinPairs &&
      (*options.MapMinPairs < 1 || *options.MapMinPairs != std::floor(*options.MapMinPairs) || *options.MapMinPairs > 1e15)) {
    return "--map-min-pairs needs a whole number of at least 1";
  }
  return {};
}

// The options a replayed study honours: its outputs and the settings that
// override the project's (see --help). Any other is refused, never ignored.
const std::set<std::string_view>& ReplayedOptions() {
  // A list of what is allowed, so an option added to the program is refused with --project until
  // it is entered here. The set is built on the first call, and its views point to string
  // literals, which last as long as the program.
  static const std::set<std::string_view> taken = {
      "--project",   "--accept-changed-data", "--save-project", "--out",        "--report",     "--graph",
      "--export-model", "--cv",            "--neighbours",   "--radius",     "--x",          "--y",
      "--z",         "--missing",           "--delimiter",    "--decimal",    "--parameter",  "--bin",
      "--max",       "--direction",         "--tolerance",    "--bandwidth",  "--dip-tolerance", "--vertical-bandwidth",
      "--pairs",     "--estimator",         "--transform",    "--indicator",  "--trend",      "--exclude",
      "--model",     "--nugget",            "--sill",         "--range",      "--fit",        "--min-pairs",
      "--anisotropy", "--range-max",        "--company",      "--address",    "--header-project", "--no-logo",
      "--page",      "--help",              "--version"};
  return taken;
}

// What may go with --project STUDY: the outputs, and the settings that
// override the project's (see --help); an empty text when they fit.
std::string CheckProjectOptions(const BatchOptions& options) {
  const auto given = [&](const char* name) { return options.Given.count(name) > 0; };
  // Asked for by name ahead of the general loop, so that these are the ones reported when several
  // unsuitable options are given.
  for (const char* name : {"--points", "--map", "--map-cell", "--map-lags", "--map-min-pairs", "--cloud", "--fit-all", "--hold", "--fix-nugget"}) {
    if (given(name)) return std::string("--project replays a saved study and cannot be combined with ") + name;
  }
  for (const BatchAnalysis& analysis : BatchAnalyses()) {
    // Rows without an option name must be skipped: the last row of the table accepts any run, so
    // without this test every replay would be refused.
    if (!analysis.Option.empty() && Asks(options, analysis)) {
      return "--project replays a saved study and cannot be combined with " + std::string(analysis.Option);
    }
  }
  // The values' blocks and declustering run on a sample file; the others
  // belong to analyses a replay does not run.
  for (const std::string& name : options.Given) {
    if (ReplayedOptions().count(name) > 0) continue;
    // The calls to rfind with position 0 test for a prefix, so a whole family of options that
    // begin alike is covered. Such a name gets the hint to run on the data file: --stats adds
    // "(kardelo-batch FILE --stats ...)", while --hole ends after its name.
    const bool values = name == "--stats" || name.rfind("--histogram", 0) == 0 || name.rfind("--declus", 0) == 0 ||
                        name == "--weights-out" || name == "--tails" || name == "--tail-bounds" || name == "--back-transform";
    return "--project replays a saved study and cannot be combined with " + name +
           (values ? ": the statistics, histogram, declustering and back-transform are run on the data file itself (kardelo-batch FILE " +
                         name + " ...)"
                   : std::string());
  }
  // Unlike in a study of a sample file, neither value is required: a replay has the project's own,
  // and these are tested only as replacements for them.
  if (options.Bin && *options.Bin <= 0) return "the bin interval must be greater than 0";
  if (options.Max && *options.Max <= 0) return "the maximum distance must be greater than 0";
  if ((options.Nugget || !options.Sills.empty() || !options.Ranges.empty()) && !options.ModelName) {
    return "--nugget, --sill and --range need --model";
  }
  if (options.Range && *options.Range < 0) return "the range must not be negative";
  // These settings act on the fit alone and would be silently without effect in a replay that does
  // not ask for one.
  if ((given("--min-pairs") || options.Anisotropy || options.RangeMax) && !options.Fit) {
    return "--min-pairs, --anisotropy and --range-max change the fit: they need --fit";
  }
  if (options.MinPairs && (*options.MinPairs < 1 || *options.MinPairs != std::floor(*options.MinPairs) || *options.MinPairs > 1e15)) {
    return "--min-pairs needs a whole number of at least 1";
  }
  if (options.RangeMax && !(*options.RangeMax > 0)) return "--range-max must be greater than 0";
  const std::size_t structures = std::max<std::size_t>(1, options.Structures.size());
  // Stricter than the loop below: with two structures and no fit, a single sill is refused here,
  // though the loop would let one value pass.
  if (options.Structures.size() > 1 && !options.Fit &&
      (options.Sills.size() != structures || options.Ranges.size() != structures)) {
    return "a nested model without --fit needs --sill and --range with one value per structure (" + std::to_string(structures) + ")";
  }
  for (const auto& [name, list] : {std::pair{"--sill", &options.Sills}, std::pair{"--range", &options.Ranges}}) {
    if (list->size() > 1 && list->size() != structures) {
      return std::string(name) + " gives " + std::to_string(list->size()) + " values for " + std::to_string(structures) +
             (structures == 1 ? " structure" : " structures");
    }
  }
  // Checked only when the command line replaces the directions; otherwise the options do not hold
  // the ones that the replay will use.
  if (given("--direction")) {
    // The two answers are joined, so the text is empty only when both checks pass.
    if (std::string problem = CheckVariogramOptions(options.Variogram) + RepeatedDirection(options.Variogram); !problem.empty()) {
      return MessageLine(problem, FirstLetter::Lower);
    }
  }
  if (options.Report && options.Report->empty()) return "--report needs a file name";
  if (options.Graph && options.Graph->empty()) return "--graph needs a file name";
  // Two documents written to the same stream could not be told apart by whoever reads it.
  if (WritesToStdout(options.Report) && WritesToStdout(options.Graph)) return "--report and --graph cannot both write to standard output";
  return {};
}

// --save-project beside an analysis other than the variogram's: "--save-project
// saves a variogram study: not with --points, --map or --cloud".
std::string SaveProjectRefusal(const BatchOptions& options) {
  std::vector<std::string_view> names;
  bool asked = false;
  for (const BatchAnalysis& analysis : BatchAnalyses()) {
    // The rows without a name include the variogram's own, the very study that a project saves.
    if (analysis.Option.empty()) continue;
    names.push_back(analysis.Option);
    // The loop goes on after a match because the message lists each named analysis, not just the
    // one that was asked for.
    asked = asked || Asks(options, analysis);
  }
  if (!asked) return {};
  std::string text = "--save-project saves a variogram study: not with ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The test for the first name precedes the one for the last, so a single name gets no
    // separator. Three names give "--points, --map or --cloud": nothing at 0, a comma at 1 and
    // "or" at 2.
    text += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
  }
  return text;
}

// --map or one of its settings.
bool MapAsked(const OptionTexts& texts, const BatchOptions& options) {
  // A setting counts even without --map itself, so that --points with --map-cell is refused and
  // not run with the setting ignored.
  return options.Map || texts.Given("--map-cell") || texts.Given("--map-lags") || texts.Given("--map-min-pairs") || texts.Given("--map-plane") ||
         texts.Given("--map-azimuth") || texts.Given("--map-vertical-lag") || texts.Given("--map-thickness");
}

}  // namespace

// There are three answers: an empty text accepts the run as it stands, any other text refuses it,
// and no value means that the rules of CheckVariogramCombinations have still to be applied. A
// caller must therefore not treat an empty text and no value alike.
std::optional<std::string> CheckModes(const OptionTexts& texts, const BatchOptions& options) {
  // Comes first so that a request for help or the version is accepted whatever else is given, even
  // without a sample file.
  if (options.Help || options.Version) return std::string();
  // A replay leaves here with its own rules, so the tests below can presume that there is no
  // project to replay.
  if (options.ProjectFile) return CheckProjectOptions(options);
  if (options.AcceptChangedData) return "--accept-changed-data needs --project";
  if (options.File.empty()) return "no sample file given (see --help)";
  if (options.SaveProject) {
    if (options.File == "-") return "--save-project needs a sample file, not standard input: a project names its data file";
    // Asked before the modes below return, since a run with --points would otherwise be accepted
    // with nothing to save.
    if (std::string problem = SaveProjectRefusal(options); !problem.empty()) return problem;
    if (std::string problem = SaveProjectProblem(*options.SaveProject, options.File); !problem.empty()) return problem;
  }
  if (options.Points) {
    if (options.AnalysisGiven) return "--points prints the points as read and cannot be combined with a model, a fit, a report, a graph, directions or an estimator";
    if (MapAsked(texts, options)) {
      return "--points prints the points as read and cannot be combined with a map";
    }
    return std::string();
  }
  // Holds only when both --bin and --max are absent. With --stats and --bin but no --max the run
  // falls through, and the next set of checks asks for both.
  if (!options.Bin && !options.Max && options.Values.Blocks()) {
    // The values alone: no variogram to take a model, a fit or a report.
    if (options.AnalysisGiven || options.CrossValidate) {
      return "without --bin and --max, --stats, --histogram and --weights-out print the values' blocks only and cannot be combined "
             "with a model, a fit, a report, a graph, cross-validation, directions or an estimator";
    }
    if (MapAsked(texts, options)) return "--map needs --bin and --max";
    return std::string();
  }
  return std::nullopt;
}

// The options are taken by a reference that can be changed because the azimuths are normalised on
// the way; a refusal before that step leaves them as they were.
std::string CheckVariogramCombinations(const OptionTexts& texts, BatchOptions& options) {
  // Both must be present before anything else is looked at, as the next two tests read their
  // values directly.
  if (!options.Bin || !options.Max) return "--bin and --max are required (see --help)";
  if (*options.Bin <= 0) return "the bin interval must be greater than 0";
  if (*options.Max <= 0) return "the maximum distance must be greater than 0";
  for (const BatchAnalysis& analysis : BatchAnalyses()) {
    // An analysis with a refusal text is turned down when an option it excludes was given. The
    // report's texts are tracked by a flag of their own and so are tested beside the search.
    if (!analysis.Refusal.empty() && Asks(options, analysis) && (options.ReportTextGiven || texts.FirstRefused(analysis.Refuses))) {
      return std::string(analysis.Refusal);
    }
  }
  if (std::string problem = CheckMapOptions(options, texts); !problem.empty()) return problem;
  if ((options.Nugget || !options.Sills.empty() || !options.Ranges.empty()) && !options.ModelName) {
    return "--nugget, --sill and --range need --model";
  }
  if (options.Range && *options.Range < 0) return "the range must not be negative";
  if (options.Fit && !options.FitAll && !options.ModelName) return "--fit needs --model (or use --fit-all)";
  if ((options.FixNugget || options.MinPairs) && !options.Fit) return "--fix-nugget and --min-pairs need --fit or --fit-all";
  if (options.FixNugget && *options.FixNugget < 0) return "the fixed nugget must not be negative";
  if (options.MinPairs && (*options.MinPairs < 1 || *options.MinPairs != std::floor(*options.MinPairs) || *options.MinPairs > 1e15)) {
    return "--min-pairs needs a whole number of at least 1";
  }
  if (options.DirectionSettingsGiven && options.Variogram.Azimuths.empty()) return "--tolerance and --bandwidth need --direction";
  std::string variogram_problem = CheckVariogramOptions(options.Variogram);
  // Repeats are looked for only among directions that have passed the first check, so its message
  // comes before theirs.
  if (variogram_problem.empty()) variogram_problem = RepeatedDirection(options.Variogram);
  if (!variogram_problem.empty()) return MessageLine(variogram_problem, FirstLetter::Lower);
  // Must stay between the checks above and CheckNestedOptions, which counts the directions and
  // takes them as distinct axes.
  NormaliseAzimuths(options.Variogram);
  if (std::string problem = CheckNestedOptions(options); !problem.empty()) return problem;
  // A saved project keeps them for its report.
  if (options.ReportTextGiven && !options.Report && !options.SaveProject) {
    return "--company, --address, --project, --no-logo and --page need --report";
  }
  // A graph shows the parameter's name as well, so it satisfies this test although it does not
  // satisfy the one for the report's texts.
  if (options.ParameterGiven && !options.Report && !options.Graph && !options.SaveProject) return "--parameter needs --report or --graph";
  if (options.Report && options.Report->empty()) return "--report needs a file name";
  if (options.Graph && options.Graph->empty()) return "--graph needs a file name";
  if (WritesToStdout(options.Report) && WritesToStdout(options.Graph)) return "--report and --graph cannot both write to standard output";
  // Cross-validation needs a model to estimate with, whether given or fitted, so either --model or
  // a fit is enough.
  if (options.CrossValidate && !options.ModelName && !options.Fit) return "--cv needs a model: --model, --fit or --fit-all";
  return {};
}

}  // namespace kardelo::batch

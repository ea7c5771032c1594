/*
 * Turns the argument list of the batch command into a filled BatchOptions, or into one error text;
 * an empty text means success. ParseOptions registers the option table with CLI11, parses, copies
 * the flags and plain texts, then runs the Read... steps in a fixed order, and the first problem
 * ends the run of steps. The steps share the BatchOptions: later ones read fields that earlier
 * ones filled, such as ProjectFile, ReportTextGiven, the azimuths and the chosen transform. Checks
 * that span several options follow, in CheckVariablesOptions, CheckModes and
 * CheckVariogramCombinations. The small text helpers at the top keep numbers, names and messages
 * uniform across the steps.
 */
#include "app/BatchOptions.h"

#include "app/BatchOptionChecks.h"
#include "app/BatchOptionTable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/models/Fitting.h"
#include "core/reading/LineSelection.h"
#include "core/models/ModelExport.h"
#include "core/models/ModelTable.h"
#include "core/models/Models.h"
#include "core/formats/Project.h"
#include "core/reading/TableReader.h"
#include "core/preparation/Transforms.h"
#include "core/preparation/Trend.h"
#include "core/engine/VariogramMap.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo::batch {

// Reads the whole text as one finite number, or gives nothing. "50" and "+50" both give 50, while
// "", "50m", " 50" and "1e999" are refused, so a caller never sees a number cut off at the first
// odd character.
std::optional<double> StrictNumber(std::string_view text) {
  double value = 0.0;
  const char* first = text.data();
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over first.
  // The end is still measured from the full text.
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  // The end test refuses trailing characters. The isfinite test is needed because from_chars
  // itself reads "inf" and "nan" as numbers.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  // Adding 0.0 turns a negative zero into plain zero, so "-0" gives 0 and no "-0" shows up later
  // in printed values.
  return value + 0.0;
}

std::string Lowered(std::string text) {
  // std::tolower is undefined for negative values, which plain char can hold for bytes above 127;
  // the cast to unsigned char keeps such bytes in range.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

namespace {

// The message of a CLI11 error in the form of this program's others.
std::string ParseMessage(const CLI::ParseError& error) {
  // Only the first letter is lowered; the rest of the CLI11 text, option names included, stays as
  // it came.
  std::string message = error.what();
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return message;
}

}  // namespace

std::string MessageLine(std::string problem, FirstLetter first) {
  // "The ..." becomes "the ...", but a name such as "GSLIB" stays as it is unless asked.
  if (first == FirstLetter::Lower ? !problem.empty() : problem.size() > 1 && std::islower(static_cast<unsigned char>(problem[1]))) {
    problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
  }
  if (!problem.empty() && problem.back() == '.') problem.pop_back();
  return problem;
}

namespace {

// The pieces of `text` between the separators: "1,,2" gives "1", "" and "2";
// an empty text gives one empty piece.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  // The loop runs while start <= size, not <, so that a trailing separator yields a last empty
  // piece: for "1," start goes 0, then 2, which equals the size, and gives "". Callers depend on
  // these empty pieces, since they turn a stray comma into an error instead of dropping it.
  for (std::size_t start = 0; start <= text.size();) {
    // find gives npos when no separator is left; the minimum brings that down to the text's size,
    // so the last piece ends there and start moves past the end.
    const std::size_t end = std::min(text.find(separator, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

// A path that was not given is not standard output. The comparison is on the exact text, so
// another spelling such as "./-" counts as an ordinary file.
bool WritesToStdout(const std::optional<std::string>& path) { return path && (*path == "-" || *path == "/dev/stdout"); }

// Any one of these is enough, even with a single model. Structures holds two or more entries or
// none after ReadModelOption, so "Nug+Sph" alone does not make a nested run. RangeMax counts by
// being given, whatever its value.
bool NestedRun(const BatchOptions& options) {
  return options.Structures.size() > 1 || options.Anisotropy || options.Hold.Given || options.RangeMax;
}

namespace {

// Reads the cross-validation, transform and trend options; an error text,
// empty when they are fine.
std::string ReadCvOptions(const OptionTexts& texts, BatchOptions& options) {
  // CrossValidate and Points must already be copied from the flags when this runs, because the
  // checks at its end read them.
  const auto given = [&](const char* name) { return texts.Given(name); };
  if (given("--transform")) {
    const std::optional<TransformKind> kind = TransformKindFromName(Lowered(texts.Text("--transform")));
    // The name lookup can also give None and Indicator, but neither is a choice here: an indicator
    // needs a threshold, which only --indicator carries.
    if (!kind || *kind == TransformKind::None || *kind == TransformKind::Indicator) {
      return "unknown transform '" + texts.Text("--transform") + "' (log, log10 or nscore)";
    }
    options.Prepare.Transform.Kind = *kind;
  }
  if (given("--indicator")) {
    if (given("--transform")) return "--transform and --indicator cannot be combined";
    const std::optional<double> threshold = StrictNumber(texts.Text("--indicator"));
    if (!threshold) return "option --indicator: '" + texts.Text("--indicator") + "' is not a number";
    // The kind and the threshold are set together, replacing the whole transform. This cannot
    // overwrite a --transform, since giving both was refused just above.
    options.Prepare.Transform = {TransformKind::Indicator, *threshold};
  }
  if (given("--trend")) {
    const std::optional<TrendKind> kind = TrendKindFromName(Lowered(texts.Text("--trend")));
    if (!kind || *kind == TrendKind::None) return "unknown trend '" + texts.Text("--trend") + "' (linear or quadratic)";
    options.Prepare.Trend = *kind;
  }
  if (given("--neighbours")) {
    const std::optional<double> count = StrictNumber(texts.Text("--neighbours"));
    // The upper limit comes before the cast to a 64-bit integer, where a value out of range would
    // be undefined. For example 12 passes, while 0, 2.5 and 1e16 are refused.
    if (!count || *count < 1 || *count != std::floor(*count) || *count > 1e15) return "--neighbours needs a whole number of at least 1";
    options.CvNeighbourhood.Nearest = static_cast<std::int64_t>(*count);
  }
  if (given("--radius")) {
    options.CvNeighbourhood.Radius = StrictNumber(texts.Text("--radius"));
    if (!options.CvNeighbourhood.Radius) return "option --radius: '" + texts.Text("--radius") + "' is not a number";
    if (*options.CvNeighbourhood.Radius <= 0) return "the neighbourhood radius must be greater than 0";
  }
  // Checked after both options are read, so one test covers either of them. The neighbourhood
  // means something only to a cross-validation.
  if (!options.CrossValidate && !options.CvNeighbourhood.Global()) return "--neighbours and --radius need --cv";
  if (options.Points && options.CrossValidate) return "--points prints the points and cannot be combined with --cv";
  return {};
}

// Reads --cloud and --exclude and checks what --cloud is combined with; an
// error text, empty when they are fine.
std::string ReadCloudOptions(const OptionTexts& texts, BatchOptions& options) {
  // ReadOutputs and ReadInputOptions must have run before: the checks below use ReportTextGiven
  // and the azimuths they fill.
  const auto given = [&](const char* name) { return texts.Given(name); };
  if (given("--exclude")) {
    const Outcome<LineSelection> lines = ParseLineSelection(texts.Text("--exclude"));
    if (!lines) return "--exclude: " + MessageLine(lines.Problem);
    options.Exclude = *lines;
  }
  // --exclude is read above this return because it also works without --cloud; everything below
  // concerns --cloud alone.
  if (!given("--cloud")) return {};
  const std::optional<double> bin = StrictNumber(texts.Text("--cloud"));
  // The limit kMaxBinCount is tested on the double, before the value is cast to 32 bits. Bins
  // count from 1 here, so 0 is refused too.
  if (!bin || *bin < 1 || *bin != std::floor(*bin) || *bin > static_cast<double>(kMaxBinCount)) {
    return "--cloud needs a bin number, a whole number from 1";
  }
  options.Cloud = static_cast<std::int32_t>(*bin);
  if (options.Points) return "--points prints the points and cannot be combined with --cloud";
  if (options.Map) return "--map and --cloud cannot be combined";
  // The modes in a table row are fixed, while --project is a report text only beside a sample
  // file. ReportTextGiven knows that difference, so it is asked as well as the table.
  if (options.ReportTextGiven || texts.FirstRefused(Mode::Cloud)) {
    return "--cloud prints the pairs of a bin and cannot be combined with a model, a fit, a report, a graph, cross-validation or "
           "an estimator";
  }
  if (options.Variogram.Azimuths.size() > 1) return "--cloud lists the pairs of one series: give at most one direction";
  return {};
}

// A model by its name or gstat's short one (Sph, Exp, Gau), in any case.
Model ModelFromAnyName(std::string_view name) {
  // The program's own names are tried first; the gstat names only come into play when that lookup
  // fails.
  if (const Model model = ModelFromName(name); model != Model::Unknown) return model;
  for (const Model model : {Model::Spherical, Model::Exponential, Model::Gaussian}) {
    // FormulaOf is dereferenced without a test, so each model listed in this loop must have a
    // formula.
    if (Lowered(std::string(FormulaOf(model)->GstatName)) == Lowered(std::string(name))) return model;
  }
  return Model::Unknown;
}

// --hold nugget=N,sill1=S,range1=A,...,azimuth=D,ratio=R into `hold`.
std::string ReadHolds(const std::string& text, BatchOptions::Holds& hold) {
  // Set before the items are read, since NestedRun goes by the option being given and not by which
  // parameters it names. An empty text does not pass as "hold nothing": SplitAt gives one empty
  // item, which is refused below.
  hold.Given = true;
  for (const std::string& item : SplitAt(text, ',')) {
    const std::size_t equals = item.find('=');
    // The test for npos must come first: npos + 1 wraps to 0, so "5" without an equals sign would
    // otherwise be read as its own value.
    const std::optional<double> value = equals == std::string::npos ? std::nullopt : StrictNumber(item.substr(equals + 1));
    if (!value) return "option --hold: '" + item + "' is not name=number";
    const std::string name = Lowered(item.substr(0, equals));
    // Points to the field the name stands for. It stays null until a name matches, and each search
    // below stops once it is set; if it is still null after them, the name is unknown.
    std::optional<double>* target = nullptr;
    if (name == "nugget") target = &hold.Nugget;
    else if (name == "azimuth") target = &hold.Azimuth;
    else if (name == "ratio") target = &hold.Ratio;
    constexpr std::string_view kAngles[] = {"ang1", "ang2", "ang3", "anis1", "anis2"};
    for (std::size_t i = 0; i < std::size(kAngles) && !target; ++i) {
      if (name == kAngles[i]) target = &hold.Anisotropy3d[i];
    }
    // The names count from 1 and the arrays from 0: "range2=300" matches at i = 1 and fills
    // Range[1]. A number above kMaxStructures matches nothing and ends as an unknown parameter.
    for (int i = 0; i < kMaxStructures && !target; ++i) {
      if (name == "sill" + std::to_string(i + 1)) target = &hold.Sill[static_cast<std::size_t>(i)];
      if (name == "range" + std::to_string(i + 1)) target = &hold.Range[static_cast<std::size_t>(i)];
    }
    if (!target) {
      return "unknown parameter '" + item.substr(0, equals) + "' in --hold (nugget, sill1, range1, sill2, range2, sill3, range3, azimuth or "
             "ratio)";
    }
    // The optional itself serves as the record of what was named, so hold must arrive with its
    // parameters unset. "sill1=2,SILL1=3" is caught too, as names are lowered first.
    if (target->has_value()) return "--hold names " + name + " twice";
    *target = *value;
  }
  return {};
}

// What the parser would take silently or name wrongly, in this program's
// words: a flag given a value ("--anisotropy=0" would turn it off) and an
// option that takes a value given twice (the parser keeps one of them).
std::string CheckOptionUse(const CLI::App& app, const std::vector<std::string>& args) {
  // Counts each option by its name without the value, so "--bin 50 --bin=60" counts --bin twice.
  std::map<std::string, int> given;
  for (const std::string& arg : args) {
    if (!arg.starts_with("--")) continue;
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const CLI::Option* option = nullptr;
    // The options of app are searched, so OptionTexts must have registered the table before this
    // is called. CLI11 keeps long names without their dashes, hence the substr(2), which is in
    // range because the argument starts with "--".
    for (const CLI::Option* candidate : app.get_options()) {
      const std::vector<std::string>& names = candidate->get_lnames();
      if (std::find(names.begin(), names.end(), name.substr(2)) != names.end()) option = candidate;
    }
    // An unknown name is passed over here; ParseOptions names it after the parse from what the
    // parser left over.
    if (!option) continue;
    // An expected maximum of 0 marks a flag. A repeated flag is harmless, so it skips the count
    // below.
    if (option->get_expected_max() == 0) {
      if (equals != std::string::npos) return "option " + name + " takes no value ('" + arg + "')";
      continue;
    }
    if (++given[name] == 2) return "option " + name + " is given more than once";
  }
  return {};
}

}  // namespace

std::string SaveProjectProblem(const std::string& projectPath, const std::string& dataPath) {
  std::error_code error;
  // Compares the files themselves and not the spelling, so "data.csv" and "./data.csv" are the
  // same, as are two links to one file. The overload with an error code gives false instead of
  // throwing when the project does not exist yet, which is the usual case.
  if (std::filesystem::equivalent(projectPath, dataPath, error)) {
    return "--save-project: \"" + projectPath + "\" is the data file itself; give the project another name";
  }
  return {};
}

namespace {

// --header-project and --save-project.
std::string ReadProjectOptions(const OptionTexts& texts, BatchOptions& options) {
  if (texts.Given("--header-project")) {
    // When --project names a study to replay, ProjectFile is set and the two options do not clash;
    // --header-project then supplies the report's project line.
    if (texts.Given("--project") && !options.ProjectFile) return "--project TEXT and --header-project both give the report's project line: give one";
    options.Project = texts.Text("--header-project");
  }
  if (texts.Given("--save-project")) {
    if (texts.Text("--save-project").empty()) return "--save-project needs a file name";
    options.SaveProject = texts.Text("--save-project");
  }
  return {};
}

// The options whose value is a number or a list of numbers, and --hold.
std::string ReadNumbers(const OptionTexts& texts, BatchOptions& options) {
  // Leaves the target untouched when the option is absent, so "not given" stays distinct from 0.
  // Only the form of the number is checked here, not its range.
  const auto number = [&](const char* name, const std::string& value, std::optional<double>& target) -> std::string {
    if (!texts.Given(name)) return {};
    target = StrictNumber(value);
    if (!target) return std::string("option ") + name + ": '" + value + "' is not a number";
    return {};
  };
  for (const auto& [name, target] : {std::pair{"--bin", &options.Bin},
                                     std::pair{"--max", &options.Max},
                                     std::pair{"--nugget", &options.Nugget},
                                     std::pair{"--range-max", &options.RangeMax},
                                     std::pair{"--fix-nugget", &options.FixNugget},
                                     std::pair{"--min-pairs", &options.MinPairs},
                                     std::pair{"--bandwidth", &options.Variogram.Bandwidth},
                                     std::pair{"--map-cell", &options.MapCell},
                                     std::pair{"--map-lags", &options.MapLags},
                                     std::pair{"--map-min-pairs", &options.MapMinPairs},
                                     std::pair{"--map-azimuth", &options.MapAzimuth},
                                     std::pair{"--map-vertical-lag", &options.MapVerticalLag},
                                     std::pair{"--map-thickness", &options.MapThickness}}) {
    // Text gives "" for an option that was not given, which is no number; number() asks Given
    // first, so that text is never parsed.
    if (std::string problem = number(name, texts.Text(name), *target); !problem.empty()) return problem;
  }
  if (texts.Given("--map-plane")) {
    const std::string& plane = texts.Text("--map-plane");
    if (plane != "horizontal" && plane != "section") return "unknown map plane '" + plane + "' (horizontal or section)";
    options.MapSection = plane == "section";
  }
  // --sill and --range: one number, or one per structure of a nested --model.
  for (const auto& [name, list, single] : {std::tuple{"--sill", &options.Sills, &options.Sill},
                                           std::tuple{"--range", &options.Ranges, &options.Range}}) {
    if (!texts.Given(name)) continue;
    for (const std::string& item : SplitAt(texts.Text(name), ',')) {
      const std::optional<double> value = StrictNumber(item);
      if (!value) return std::string("option ") + name + ": '" + item + "' is not a number";
      list->push_back(*value);
    }
    // A lone value is stored in both places: "--sill 2" gives Sills = {2} and Sill = 2, while
    // "--sill 2,3" fills Sills and leaves Sill unset. Whether the count fits the model is not
    // decided here, as --model is read in a later step.
    if (list->size() == 1) *single = list->front();
  }
  if (texts.Given("--hold")) {
    if (std::string problem = ReadHolds(texts.Text("--hold"), options.Hold); !problem.empty()) return problem;
  }
  if (texts.Given("--tolerance")) {
    // number() fills an optional, so the value passes through a local one; Variogram.Tolerance
    // keeps what it held when the option is absent. The dereference below is reached only after a
    // successful read.
    std::optional<double> tolerance;
    if (std::string problem = number("--tolerance", texts.Text("--tolerance"), tolerance); !problem.empty()) return problem;
    options.Variogram.Tolerance = *tolerance;
  }
  options.DirectionSettingsGiven = texts.Given("--tolerance") || texts.Given("--bandwidth");
  return {};
}

// --report, --graph, --page and --out, and whether the report's texts were given.
std::string ReadOutputs(const OptionTexts& texts, BatchOptions& options) {
  if (texts.Given("--report")) options.Report = texts.Text("--report");
  if (texts.Given("--graph")) options.Graph = texts.Text("--graph");
  if (texts.Given("--page")) {
    const std::optional<ReportPaper> paper = ReportPaperFromName(Lowered(texts.Text("--page")));
    // Default is the value for "no page chosen", so it is refused as a name the user may type.
    if (!paper || *paper == ReportPaper::Default) return "unknown page '" + texts.Text("--page") + "' (a4 or letter)";
    options.Page = *paper;
  }
  if (texts.Given("--out")) {
    if (texts.Text("--out").empty()) return "--out needs a folder";
    std::error_code error;
    // With the error code, a missing or unreadable folder gives false and this message, where the
    // plain overload could throw.
    if (!std::filesystem::is_directory(texts.Text("--out"), error)) return "--out: '" + texts.Text("--out") + "' is not a folder";
    options.OutFolder = texts.Text("--out");
  }
  // --project counts as a report text only when it is not the study to replay. ReadAnalysisOptions
  // and ReadCloudOptions use the result, so this step has to stay before them.
  options.ReportTextGiven = texts.Given("--company") || texts.Given("--address") || (texts.Given("--project") && !options.ProjectFile) ||
                            texts.Given("--header-project") || options.NoLogo || texts.Given("--page");
  options.ParameterGiven = texts.Given("--parameter");
  return {};
}

// --fit and --fit-all and their weighting.
std::string ReadFitOptions(const OptionTexts& texts, BatchOptions& options) {
  const auto weighting = [](const std::vector<std::string>& value, std::optional<Weighting>& target) -> std::string {
    // No value and an empty value both mean "weighting not named": the target stays unset and no
    // error is given, which leaves the choice to the other option or the default.
    if (value.empty() || value[0].empty()) return {};
    const std::optional<Weighting> w = WeightingFromName(Lowered(value[0]));
    if (!w) return "unknown weighting '" + value[0] + "' (npairs/h2, npairs, ols or cressie)";
    target = w;
    return {};
  };
  std::optional<Weighting> fit_weights, all_weights;
  if (std::string problem = weighting(texts.Values("--fit"), fit_weights); !problem.empty()) return problem;
  if (std::string problem = weighting(texts.Values("--fit-all"), all_weights); !problem.empty()) return problem;
  // Naming the same weighting twice is fine; only two different ones are refused.
  if (fit_weights && all_weights && *fit_weights != *all_weights) return "--fit and --fit-all name different weightings";
  options.FitWeightsGiven = fit_weights || all_weights;
  options.FitAll = texts.Given("--fit-all");
  // The weighting of --fit-all comes first, then that of --fit, then npairs/h2. So "--fit ols
  // --fit-all" fits with ols, and a bare "--fit" with npairs/h2. Without either option Fit is not
  // touched.
  if (texts.Given("--fit") || options.FitAll) options.Fit = all_weights.value_or(fit_weights.value_or(Weighting::PairsOverH2));
  return {};
}

// --direction, the columns and how the file is read, and --estimator.
std::string ReadInputOptions(const OptionTexts& texts, BatchOptions& options) {
  if (texts.Given("--direction")) {
    // A or A/D; the dips are kept only when one is given.
    std::vector<DirectionDip> dips;
    // Records whether a slash was written at all. "45,90/-30" gives azimuths {45, 90} and dips {0,
    // -30}; "45,90" leaves Variogram.Dips as it was.
    bool dipped = false;
    for (const std::string& item : SplitAt(texts.Text("--direction"), ',')) {
      const std::size_t slash = item.find('/');
      // Without a slash the substr up to npos is the whole item, so "45" is read entirely as the
      // azimuth.
      const std::optional<double> azimuth = StrictNumber(item.substr(0, slash));
      const std::optional<double> dip = slash == std::string::npos ? std::optional<double>(0.0) : StrictNumber(item.substr(slash + 1));
      if (!azimuth || !dip) {
        return "option --direction: '" + item + "' is not an angle in degrees" +
               (slash == std::string::npos ? std::string() : std::string(" nor an azimuth and a dip (A/D)"));
      }
      if (*dip < -90 || *dip > 90) return "option --direction: the dip of '" + item + "' is not from -90 to 90 degrees";
      dipped = dipped || slash != std::string::npos;
      options.Variogram.Azimuths.push_back(*azimuth);
      // One dip is added per azimuth, 0 where none was written, so the two lists share their
      // index. ReadSpaceOptions relies on this when it pairs Azimuths[i] with Dips[i].
      dips.push_back({*dip});
    }
    if (dipped) options.Variogram.Dips = std::move(dips);
  }
  // The index is also the slot in Columns: 0 for x, 1 for y, 2 for z. The text may be a name or a
  // number, and is stored without being resolved.
  for (const int i : {0, 1, 2}) {
    const char* name = i == 0 ? "--x" : i == 1 ? "--y" : "--z";
    if (!texts.Given(name)) continue;
    if (texts.Text(name).empty()) return std::string(name) + " needs a column name or number";
    options.Columns[i] = texts.Text(name);
  }
  if (texts.Given("--missing")) {
    for (const std::string& item : SplitAt(texts.Text("--missing"), ',')) {
      const std::optional<double> code = StrictNumber(item);
      if (!code) return "option --missing: '" + item + "' is not a number";
      options.MissingCodes.push_back(*code);
    }
  }
  if (texts.Given("--delimiter")) {
    options.Separator = DelimiterFromName(texts.Text("--delimiter"));
    // Detect is what an unknown name gives, and it is also no answer to the question, so the
    // option cannot be used to ask for detection.
    if (options.Separator == Delimiter::Detect) return "unknown delimiter '" + texts.Text("--delimiter") + "' (tab, comma, semicolon or space)";
  }
  if (texts.Given("--decimal")) {
    options.Decimal = DecimalMarkFromName(texts.Text("--decimal"));
    if (options.Decimal == DecimalMark::Detect) return "unknown decimal mark '" + texts.Text("--decimal") + "' (comma or point)";
    // Must follow the reading of --delimiter, whose result it compares with. Only a comma chosen
    // for both is refused here.
    if (options.Decimal == DecimalMark::Comma && options.Separator == Delimiter::Comma) {
      return "--decimal comma and --delimiter comma: a comma cannot be both";
    }
  }
  if (texts.Given("--estimator")) {
    const std::string name = Lowered(texts.Text("--estimator"));
    if (name == "classical") options.Variogram.Estimate = Estimator::Classical;
    else if (name == "cressie") options.Variogram.Estimate = Estimator::CressieHawkins;
    else return "unknown estimator '" + texts.Text("--estimator") + "' (classical or cressie)";
  }
  return {};
}

// --model: one model, or the structures of a nested one (A+B).
std::string ReadModelOption(const OptionTexts& texts, BatchOptions& options) {
  // The plus sign alone selects the nested form, so a bare "Nug" goes to the single-model branch
  // below and is not taken as a nugget there.
  if (texts.Given("--model") && texts.Text("--model").find('+') != std::string::npos) {
    const std::vector<std::string> items = SplitAt(texts.Text("--model"), '+');
    for (std::size_t item_index = 0; item_index < items.size(); ++item_index) {
      const std::string& item = items[item_index];
      // gstat's Nug: the nugget every model has, named first.
      if (Lowered(item) == "nug") {
        // The nugget is no structure, so it adds nothing to the list; allowed at index 0 only, it
        // can appear at most once.
        if (item_index > 0) return "Nug is the nugget, named first in --model (Nug+Sph)";
        continue;
      }
      const Model model = ModelFromAnyName(item);
      // A stray plus sign lands here as well: "Sph+" splits into "Sph" and "", and the empty name
      // is unknown.
      if (model == Model::Unknown) return "unknown model '" + item + "' in --model (Spherical, Exponential or Gaussian)";
      if (!ModelUsesSill(model)) return "Power and Linear stand alone: a nested --model joins Spherical, Exponential and Gaussian";
      options.Structures.push_back(model);
    }
    if (options.Structures.empty()) return "--model Nug needs a structure after it (Nug+Sph)";
    if (options.Structures.size() > static_cast<std::size_t>(kMaxStructures)) return "--model takes at most 3 structures";
    // The first structure also becomes ModelName, so code that looks at a single model finds one.
    // For "Nug+Sph+Exp" that is Spherical, with Structures = {Spherical, Exponential}.
    options.ModelName = options.Structures.front();
    if (options.Structures.size() == 1) options.Structures.clear();  // Nug+Sph is Sph
  } else if (texts.Given("--model")) {
    const Model model = ModelFromAnyName(texts.Text("--model"));
    if (model == Model::Unknown) return "unknown model '" + texts.Text("--model") + "' (Spherical, Exponential, Gaussian, Power or Linear)";
    options.ModelName = model;
  }
  return {};
}

// The analyses that work in the plan only, by the option that asks for one.
std::string_view PlanOnlyAnalysis(std::string_view option) {
  // Holds the wording for the options whose table row refuses Mode::Space. A row newly marked that
  // way still gets a readable message through the fallback, but needs an entry here to be called
  // by its name.
  constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"--anisotropy", "the anisotropic fit"}};
  for (const auto& [name, analysis] : kNames) {
    if (name == option) return analysis;
  }
  return "this analysis";
}

// --elevation, --hole and --pairs, and what a survey in the plan or in 3-D
// refuses; an error text, empty when they are fine. Runs after --direction
// was read.
std::string ReadSpaceOptions(const OptionTexts& texts, BatchOptions& options) {
  // ReadAnalysisOptions must also have run before this, since the declustering method checked
  // below is read there.
  for (const auto& [name, target] : {std::pair{"--elevation", &options.ElevationColumn}, std::pair{"--hole", &options.HoleColumn}}) {
    if (!texts.Given(name)) continue;
    if (texts.Text(name).empty()) return std::string(name) + " needs a column name or number";
    *target = texts.Text(name);
  }
  if (options.ProjectFile && (options.ElevationColumn || options.HoleColumn)) {
    return "--project replays a saved study with its own columns and cannot be combined with --elevation or --hole";
  }
  if (options.HoleColumn && !options.ElevationColumn) return "--hole needs --elevation: drillholes are a survey in 3-D";
  // A replayed study may bring its own holes, so --pairs is let through without --hole when
  // ProjectFile is set.
  if (texts.Given("--pairs") && !options.HoleColumn && !options.ProjectFile) return "--pairs needs --hole: the pairs are chosen by their holes";
  if (texts.Given("--pairs")) {
    const std::string pairs = Lowered(texts.Text("--pairs"));
    if (pairs == "all") options.Variogram.Pairs = HolePairs::All;
    else if (pairs == "downhole") options.Variogram.Pairs = HolePairs::WithinHoles;
    else if (pairs == "between") options.Variogram.Pairs = HolePairs::BetweenHoles;
    else return "unknown pairs '" + texts.Text("--pairs") + "' (all, downhole or between)";
  }
  for (const auto& [name, target] : {std::pair{"--dip-tolerance", &options.Variogram.DipTolerance},
                                     std::pair{"--vertical-bandwidth", &options.Variogram.VerticalBandwidth}}) {
    if (!texts.Given(name)) continue;
    *target = StrictNumber(texts.Text(name));
    // These two are read before the return for a replayed study, so they take effect there too;
    // the checks that need to know whether the points are in 3-D come after it.
    if (!*target) return std::string("option ") + name + ": '" + texts.Text(name) + "' is not a number";
  }
  // A replayed study's points are known only once its data file is read (SpaceProblem).
  if (options.ProjectFile) return {};
  if (texts.Given("--declus-vertical") && !options.ElevationColumn) {
    return "--declus-vertical needs --elevation: without it the cells are squares in the plan";
  }
  if (options.ElevationColumn && options.Values.Declustering == DeclusteringMethod::Polygon) {
    return "--declus polygon does not work in 3-D: the volumes nearest to the outer samples of a drillhole survey reach to whatever box "
           "is drawn around it; use --declus SIZE or auto (cells, see --declus-vertical), or leave out --elevation";
  }
  // Points in the plan: only a dip other than 0 is refused, so "45/0" is accepted without
  // --elevation and means the same as "45".
  if (!options.ElevationColumn) {
    const std::vector<DirectionDip>& dips = options.Variogram.Dips;
    for (std::size_t i = 0; i < dips.size(); ++i) {
      if (dips[i].Dip != 0) {
        return "--direction " + PlainDegrees(options.Variogram.Azimuths[i]) + "/" + PlainDegrees(dips[i].Dip) +
               ": a dip other than 0 needs --elevation; without it the points lie in the plan";
      }
    }
    if (texts.Given("--dip-tolerance") || texts.Given("--vertical-bandwidth")) return "--dip-tolerance and --vertical-bandwidth need --elevation";
    return {};
  }
  // From here on the survey is in 3-D. Both settings shape a direction, so they need at least one
  // azimuth.
  if ((texts.Given("--dip-tolerance") || texts.Given("--vertical-bandwidth")) && options.Variogram.Azimuths.empty()) {
    return "--dip-tolerance and --vertical-bandwidth need --direction";
  }
  // The first refused option in the table's order is the one named, even when several were given.
  if (const std::optional<std::string_view> refused = texts.FirstRefused(Mode::Space)) {
    std::string analysis(PlanOnlyAnalysis(*refused));
    // The phrase opens the sentence, so its first letter is raised: "the anisotropic fit" becomes
    // "The anisotropic fit (--anisotropy) does not work in 3-D yet". The index is valid because
    // PlanOnlyAnalysis never returns an empty text.
    analysis[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(analysis[0])));
    return analysis + " (" + std::string(*refused) + ") does not work in 3-D yet: leave out --elevation to analyse the points in the plan";
  }
  return {};
}

// The cross-validation, export, cloud and values' options, and what
// --points refuses.
std::string ReadAnalysisOptions(const OptionTexts& texts, BatchOptions& options) {
  // Comes first because it settles the transform and the trend, which the value options and the
  // --back-transform check below depend on.
  if (std::string problem = ReadCvOptions(texts, options); !problem.empty()) return problem;
  if (texts.Given("--export-model")) {
    options.Export = ExportToolFromName(texts.Text("--export-model"));
    if (!options.Export) return "unknown tool '" + texts.Text("--export-model") + "' for --export-model (gstat, gslib or gstools)";
  }
  if (texts.Given("--lmc-scaling")) {
    options.LmcScale = LmcScalingFromName(Lowered(texts.Text("--lmc-scaling")));
    if (!options.LmcScale) return "unknown scaling '" + texts.Text("--lmc-scaling") + "' for --lmc-scaling (raw or standardised)";
  }
  // True when a report text or an option that --points refuses was given. It is only recorded
  // here; no error comes of it in this function.
  options.AnalysisGiven = options.ReportTextGiven || texts.FirstRefused(Mode::Points).has_value();

  if (std::string problem = ReadCloudOptions(texts, options); !problem.empty()) return problem;
  // The value options are told whether the transform is normal scores and whether --points was
  // given, so both must be final by now.
  if (std::string problem = ReadValueOptions(texts, options.Values,
                                             options.Prepare.Transform.Kind == TransformKind::NormalScores, options.Points);
      !problem.empty()) {
    return problem;
  }
  if (options.Values.BackTransform && options.Prepare.Trend != TrendKind::None) {
    return "--back-transform takes scores back to values and cannot be combined with --trend, whose residuals are no scores";
  }
  if (options.Values.Blocks() && (options.Map || options.Cloud)) {
    return "--stats, --histogram and --weights-out cannot be combined with --map or --cloud";
  }
  return {};
}

}  // namespace

// Fills options and returns "" on success. On an error options may be partly filled, since each
// step writes as it goes, so a caller should not use it then.
std::string ParseOptions(const std::vector<std::string>& args, BatchOptions& options) {
  // An empty weighting reads like none to the parser: it is refused here.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    // The bound i + 1 < size also holds for an empty list, where size - 1 would wrap. A --fit as
    // the last argument simply has no value and is not looked at.
    if ((args[i] == "--fit" || args[i] == "--fit-all") && args[i + 1].empty()) {
      return "unknown weighting '' (npairs/h2, npairs, ols or cressie)";
    }
  }
  CLI::App app{"", "kardelo-batch"};
  // Called without a name, this removes CLI11's own help flag, so --help is an option like the
  // others and the parser does not end the parse on it.
  app.set_help_flag();
  // Otherwise a path that begins with a slash could be taken for an option on Windows.
  app.allow_windows_style_options(false);
  app.allow_extras();  // unknown options are named below, in this program's words
  std::vector<std::string> files;
  // Any number of files is accepted by the parser, so that a second one gets this program's
  // message further down instead of CLI11's.
  app.add_option("file", files)->expected(0, -1);
  const OptionTexts texts(app);
  // "--" ends the options: what follows is a file name, even "-x".
  const auto options_end = std::find(args.begin(), args.end(), std::string("--"));
  if (std::string problem = CheckOptionUse(app, {args.begin(), options_end}); !problem.empty()) return problem;
  // This overload of parse expects the arguments last first. The range runs backwards from the
  // "--" to the start: {"--bin", "50", "--", "-x"} gives {"50", "--bin"}, and "-x" never reaches
  // the parser.
  std::vector<std::string> reversed(std::make_reverse_iterator(options_end), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    // "--bin: 1 required TEXT missing", "--fit: At Most 1 required but
    // received 2": the option is named before the colon.
    const std::string message = error.what();
    // The option's name is cut from the message text, so this depends on CLI11 putting it before
    // the colon; without a colon the whole message would stand in for the name.
    const std::string name = message.substr(0, message.find(':'));
    if (message.find("At Most") != std::string::npos) return "option " + name + " takes at most one value";
    return "option " + name + " needs a value";
  } catch (const CLI::ParseError& error) {
    return ParseMessage(error);
  }
  if (!app.remaining().empty()) return "unknown option " + app.remaining().front();
  // Added after the parse and before the count, so files given on either side of "--" are counted
  // together and two of them are refused.
  if (options_end != args.end()) files.insert(files.end(), options_end + 1, args.end());
  if (files.size() > 1) return "more than one file given ('" + files[0] + "' and '" + files[1] + "')";
  if (!files.empty()) options.File = files[0];
  for (const auto& [name, flag] : {std::pair{"--help", &options.Help}, std::pair{"--version", &options.Version},
                                   std::pair{"--points", &options.Points}, std::pair{"--no-logo", &options.NoLogo},
                                   std::pair{"--anisotropy", &options.Anisotropy}, std::pair{"--map", &options.Map},
                                   std::pair{"--downhole-nugget", &options.DownholeNugget},
                                   std::pair{"--accept-changed-data", &options.AcceptChangedData},
                                   std::pair{"--cv", &options.CrossValidate}, std::pair{"--pseudo-cross", &options.PseudoCross}}) {
    *flag = texts.Given(name);
  }
  for (const auto& [name, target] : {std::pair{"--parameter", &options.Parameter}, std::pair{"--company", &options.Company},
                                     std::pair{"--address", &options.Address}, std::pair{"--project", &options.Project}}) {
    *target = texts.Text(name);
  }
  for (const CLI::Option* option : app.get_options()) {
    // The positional "file" has no long name and is skipped. An option is recorded under its first
    // long name, with the dashes put back.
    if (option->count() > 0 && !option->get_lnames().empty()) options.Given.insert("--" + option->get_lnames().front());
  }
  // Beside a sample file --project is the report's project line, as it
  // always was; alone it names the study to replay.
  if (files.empty() && texts.Given("--project")) {
    // The text moves from Project to ProjectFile, so the study's path is not printed as a project
    // line. The steps below tell a replay by ProjectFile, so this must happen before them.
    options.ProjectFile = options.Project;
    options.Project.clear();
    if (options.ProjectFile->empty()) return "--project needs a project file";
  }
  // The order matters: ReadOutputs and ReadInputOptions fill what ReadAnalysisOptions checks, and
  // ReadSpaceOptions needs the directions and the declustering, so it comes last. With several
  // mistakes in one command, this order also decides which is reported.
  for (const auto step : {ReadProjectOptions, ReadNumbers, ReadOutputs, ReadFitOptions, ReadInputOptions, ReadModelOption, ReadAnalysisOptions,
                          ReadSpaceOptions}) {
    if (std::string problem = step(texts, options); !problem.empty()) return problem;
  }
  if (std::string problem = CheckVariablesOptions(options); !problem.empty()) return problem;
  // A verdict that is present ends the parse even when its text is empty, which means the options
  // are accepted as they are. Only without a verdict do the variogram's combination checks run.
  if (std::optional<std::string> verdict = CheckModes(texts, options)) return *verdict;
  return CheckVariogramCombinations(texts, options);
}

}  // namespace kardelo::batch

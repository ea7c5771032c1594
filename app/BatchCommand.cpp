#include "app/BatchCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "core/FileOutput.h"
#include "core/Fitting.h"
#include "core/MapCsv.h"
#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/ResultsCsv.h"
#include "core/SampleReader.h"
#include "core/TextNumbers.h"
#include "core/Version.h"
#include "core/Variogram.h"
#include "core/VariogramMap.h"

namespace kardelo {
namespace {

constexpr std::string_view kUsage =
    "Usage: kardelo-batch FILE --bin W --max D [--points]\n"
    "                     [--model NAME [--nugget N] [--sill S] [--range A]]\n"
    "                     [--direction A1,A2,... [--tolerance T] [--bandwidth B]]\n"
    "                     [--estimator classical|cressie]\n"
    "                     [--fit [WEIGHTS] | --fit-all [WEIGHTS]] [--report FILE.pdf]\n"
    "       kardelo-batch FILE --bin W --max D --map [--map-cell C] [--map-lags N]\n"
    "                     [--map-min-pairs N] [--estimator classical|cressie]\n"
    "\n"
    "Reads an X-Y-Z sample file (one point per line; x, y and z separated by a\n"
    "tab, space, comma or semicolon; lines ending in CR, CR LF or LF) and prints\n"
    "the experimental variogram as CSV:\n"
    "\n"
    "  bin,pairs,mean_distance,semivariance\n"
    "\n"
    "one row per distance class, where bin is the upper edge of the class.\n"
    "An option's value may follow it (--bin 50) or be joined to it (--bin=50).\n"
    "\n"
    "  --bin W        width of a distance class (> 0)\n"
    "  --max D        maximum distance (> 0); rounded to whole classes as the\n"
    "                 program does, e.g. --bin 10 --max 95 gives 10 classes to 100\n"
    "  --points       print the points as read, sorted by x (x,y,z), instead, to\n"
    "                 check how a file was understood; --bin and --max not needed,\n"
    "                 and no analysis option may be given with it\n"
    "  --model NAME   Spherical, Exponential, Gaussian, Power or Linear (in any\n"
    "                 case): adds the 101-point model curve after the table, after\n"
    "                 an empty line, as distance,model rows\n"
    "  --nugget N, --sill S, --range A\n"
    "                 model parameters; an omitted one takes the program's\n"
    "                 default (nugget 0, range half the maximum distance, sill\n"
    "                 the mean semivariance of the upper half of the classes)\n"
    "  --report FILE.pdf\n"
    "                 also write the one-page variogram report as a PDF, with the\n"
    "                 model of --model (Spherical with the defaults when omitted);\n"
    "                 FILE may also be a pipe or a device; - (or /dev/stdout)\n"
    "                 writes the PDF to standard output, and the CSV is left out\n"
    "  --parameter TEXT, --company TEXT, --address TEXT, --project TEXT\n"
    "                 texts of the report: the analysed parameter (\"Unknown\" when\n"
    "                 omitted) and the header lines\n"
    "  --no-logo      leave the logo off the report\n"
    "  --fit [WEIGHTS] fit the model of --model by least squares: WEIGHTS is\n"
    "                 npairs/h2 (pairs over squared distance, the default),\n"
    "                 npairs, ols or cressie; after the table, an empty line and\n"
    "                 model,nugget,sill,range,weighting,weighted_ss\n"
    "                 (sill empty for Power and Linear, whose range is the shape)\n"
    "  --fit-all [WEIGHTS]\n"
    "                 fit all five models, one row each (the best is reported),\n"
    "                 with the weighting given here or to --fit\n"
    "  --fix-nugget V hold the nugget at V while fitting\n"
    "  --min-pairs N  fit only bins with at least N pairs\n"
    "  --direction A1,A2,...\n"
    "                 also bin each direction: azimuths in degrees clockwise\n"
    "                 from north (+y), A and A+180 being the same direction. The\n"
    "                 table gains a first column, direction: the omnidirectional\n"
    "                 rows first (omni), then each direction in the order given\n"
    "  --tolerance T  angular tolerance of a direction in degrees, greater than 0\n"
    "                 and at most 90 (default 22.5): a pair belongs to direction\n"
    "                 A when the angle between its axis and A is at most T; a\n"
    "                 pair at distance 0 belongs to every direction\n"
    "  --bandwidth B  also at most B from the line through A (default: no limit)\n"
    "  --estimator classical|cressie\n"
    "                 semivariance of a class of n pairs with differences dz:\n"
    "                 classical sum(dz^2) / 2n (the default), or cressie, the\n"
    "                 robust 0.5 (sum(|dz|^0.5) / n)^4 / (0.457 + 0.494 / n)\n"
    "  --map          print the variogram map instead of the table (map.csv with\n"
    "                 --out): CSV dx,dy,pairs,semivariance, one row per cell (a, b),\n"
    "                 a and b from -N to N, centred on the lag (a C, b C); rows\n"
    "                 by dy from N C down to -N C, each by dx from -N C up to N C;\n"
    "                 semivariance empty where a cell has no pairs. Each ordered\n"
    "                 pair of points (every pair once each way) falls in the cell\n"
    "                 of its lag (dx, dy) = (xj - xi, yj - yi): a = dx / C and\n"
    "                 b = dy / C rounded, halves away from zero (GSLIB's rule;\n"
    "                 gstat rounds x halves up and y halves down). Takes\n"
    "                 --estimator; no model, fit, report or direction\n"
    "  --map-cell C   width of a map cell (> 0; default: the bin width W)\n"
    "  --map-lags N   cells each way from the centre, 1 to 1000 (default: as\n"
    "                 many as reach the maximum distance, D / C)\n"
    "  --map-min-pairs N\n"
    "                 leave the semivariance of a cell with fewer than N pairs\n"
    "                 empty (default 1)\n"
    "  --out DIR      also write each block of the output to its own CSV file in\n"
    "                 the folder DIR (which must exist): table.csv, fit.csv,\n"
    "                 curve.csv, points.csv, each with its header row, so that\n"
    "                 R's read.csv and pandas read them as they are; files of\n"
    "                 the same names are replaced only when written whole\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Numbers are written with 17 significant digits and \".\" as decimal point.\n"
    "KARDELO_KERNEL=scalar|sse2|avx2|avx512 picks the pair kernel (the result is\n"
    "the same with each); one this processor lacks is refused.\n"
    "Exit status: 0 on success; 1 when the results or the report could not be\n"
    "written whole; 2 on bad options, an unreadable file or settings that cannot\n"
    "be calculated; 3 when a fit that was asked for found no parameters.\n";

struct BatchOptions {
  std::string File;
  std::optional<double> Bin;
  std::optional<double> Max;
  bool Points = false;
  bool Help = false;
  bool Version = false;
  std::optional<Model> ModelName;
  std::optional<double> Nugget;
  std::optional<double> Sill;
  std::optional<double> Range;
  std::optional<std::string> Report;
  std::optional<std::string> OutFolder;  // --out: each block also to its own CSV file there
  std::string Parameter;
  std::string Company;
  std::string Address;
  std::string Project;
  bool NoLogo = false;
  bool ReportTextGiven = false;
  std::optional<Weighting> Fit;
  bool FitAll = false;
  std::optional<double> FixNugget;
  std::optional<double> MinPairs;
  VariogramOptions Variogram;
  bool Map = false;  // --map: the variogram map instead of the table
  std::optional<double> MapCell;
  std::optional<double> MapLags;
  std::optional<double> MapMinPairs;
  bool DirectionSettingsGiven = false;  // --tolerance or --bandwidth
  bool AnalysisGiven = false;           // any option that --points cannot honour
};

// A whole argument as a finite number, or nothing.
std::optional<double> StrictNumber(std::string_view text) {
  double value = 0.0;
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value + 0.0;
}

// The options as texts, as CLI11 collects them; read into BatchOptions after.
struct RawOptions {
  std::vector<std::string> Files;
  std::string Bin, Max, Nugget, Sill, Range, Report, FixNugget, MinPairs, Direction, Tolerance, Bandwidth, Estimator, ModelName, Out;
  std::string MapCell, MapLags, MapMinPairs;
  std::vector<std::string> Fit, FitAll;
};

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The message of a CLI11 error in the form of this program's others.
std::string ParseMessage(const CLI::ParseError& error) {
  std::string message = error.what();
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return message;
}

// The map options: what is wrong with them, or an empty text.
template <typename Given>
std::string CheckMapOptions(const BatchOptions& options, const Given& given) {
  if (!options.Map) {
    if (given("--map-cell") || given("--map-lags") || given("--map-min-pairs")) return "--map-cell, --map-lags and --map-min-pairs need --map";
    return {};
  }
  bool variogram_only = options.ReportTextGiven;
  for (const char* name : {"--model", "--nugget", "--sill", "--range", "--report", "--fit", "--fit-all", "--fix-nugget", "--min-pairs",
                           "--direction", "--tolerance", "--bandwidth"}) {
    variogram_only = variogram_only || given(name);
  }
  if (variogram_only) return "--map prints the variogram map and cannot be combined with a model, a fit, a report or directions";
  if (options.MapCell && !(*options.MapCell > 0)) return "the map's cell size must be greater than 0";
  if (options.MapLags && (*options.MapLags < 1 || *options.MapLags > kMaxMapLags || *options.MapLags != std::floor(*options.MapLags))) {
    return "--map-lags needs a whole number from 1 to " + std::to_string(kMaxMapLags);
  }
  if (options.MapMinPairs &&
      (*options.MapMinPairs < 1 || *options.MapMinPairs != std::floor(*options.MapMinPairs) || *options.MapMinPairs > 1e15)) {
    return "--map-min-pairs needs a whole number of at least 1";
  }
  return {};
}

// Parses the options; returns an error text, empty on success.
std::string ParseOptions(const std::vector<std::string>& args, BatchOptions& options) {
  // An empty weighting reads like none to the parser: it is refused here.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if ((args[i] == "--fit" || args[i] == "--fit-all") && args[i + 1].empty()) {
      return "unknown weighting '' (npairs/h2, npairs, ols or cressie)";
    }
  }
  CLI::App app{"", "kardelo-batch"};
  app.set_help_flag();
  app.allow_windows_style_options(false);
  app.allow_extras();  // unknown options are named below, in this program's words
  RawOptions raw;
  app.add_option("file", raw.Files)->expected(0, -1);
  app.add_flag("--help,-h", options.Help);
  app.add_flag("--version", options.Version);
  app.add_flag("--points", options.Points);
  app.add_flag("--no-logo", options.NoLogo);
  app.add_flag("--map", options.Map);
  const struct {
    const char* name;
    std::string* target;
  } values[] = {{"--bin", &raw.Bin},           {"--max", &raw.Max},           {"--nugget", &raw.Nugget},
                {"--sill", &raw.Sill},         {"--range", &raw.Range},       {"--report", &raw.Report},
                {"--fix-nugget", &raw.FixNugget}, {"--min-pairs", &raw.MinPairs}, {"--direction", &raw.Direction},
                {"--tolerance", &raw.Tolerance}, {"--bandwidth", &raw.Bandwidth}, {"--estimator", &raw.Estimator},
                {"--model", &raw.ModelName},   {"--out", &raw.Out},            {"--parameter", &options.Parameter}, {"--company", &options.Company},
                {"--address", &options.Address}, {"--project", &options.Project}};
  for (const auto& v : values) app.add_option(v.name, *v.target);
  app.add_option("--map-cell", raw.MapCell);
  app.add_option("--map-lags", raw.MapLags);
  app.add_option("--map-min-pairs", raw.MapMinPairs);
  app.add_option("--fit", raw.Fit)->expected(0, 1);
  app.add_option("--fit-all", raw.FitAll)->expected(0, 1);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    // "--bin: 1 required TEXT missing": the option is named before the colon.
    const std::string message = error.what();
    return "option " + message.substr(0, message.find(':')) + " needs a value";
  } catch (const CLI::ParseError& error) {
    return ParseMessage(error);
  }
  if (!app.remaining().empty()) return "unknown option " + app.remaining().front();
  const auto given = [&](const char* name) { return app.get_option(name)->count() > 0; };

  if (raw.Files.size() > 1) return "more than one file given ('" + raw.Files[0] + "' and '" + raw.Files[1] + "')";
  if (!raw.Files.empty()) options.File = raw.Files[0];

  const auto number = [&](const char* name, const std::string& text, std::optional<double>& target) -> std::string {
    if (!given(name)) return {};
    target = StrictNumber(text);
    if (!target) return std::string("option ") + name + ": '" + text + "' is not a number";
    return {};
  };
  for (const auto& [name, text, target] : {std::tuple{"--bin", &raw.Bin, &options.Bin}, std::tuple{"--max", &raw.Max, &options.Max},
                                           std::tuple{"--nugget", &raw.Nugget, &options.Nugget},
                                           std::tuple{"--sill", &raw.Sill, &options.Sill},
                                           std::tuple{"--range", &raw.Range, &options.Range},
                                           std::tuple{"--fix-nugget", &raw.FixNugget, &options.FixNugget},
                                           std::tuple{"--min-pairs", &raw.MinPairs, &options.MinPairs},
                                           std::tuple{"--bandwidth", &raw.Bandwidth, &options.Variogram.Bandwidth},
                                           std::tuple{"--map-cell", &raw.MapCell, &options.MapCell},
                                           std::tuple{"--map-lags", &raw.MapLags, &options.MapLags},
                                           std::tuple{"--map-min-pairs", &raw.MapMinPairs, &options.MapMinPairs}}) {
    if (std::string problem = number(name, *text, *target); !problem.empty()) return problem;
  }
  if (given("--tolerance")) {
    std::optional<double> tolerance;
    if (std::string problem = number("--tolerance", raw.Tolerance, tolerance); !problem.empty()) return problem;
    options.Variogram.Tolerance = *tolerance;
  }
  options.DirectionSettingsGiven = given("--tolerance") || given("--bandwidth");
  if (given("--report")) options.Report = raw.Report;
  if (given("--out")) {
    if (raw.Out.empty()) return "--out needs a folder";
    std::error_code error;
    if (!std::filesystem::is_directory(raw.Out, error)) return "--out: '" + raw.Out + "' is not a folder";
    options.OutFolder = raw.Out;
  }
  options.ReportTextGiven = given("--parameter") || given("--company") || given("--address") || given("--project") || options.NoLogo;

  const auto weighting = [](const std::vector<std::string>& value, std::optional<Weighting>& target) -> std::string {
    if (value.empty() || value[0].empty()) return {};
    const std::optional<Weighting> w = WeightingFromName(Lowered(value[0]));
    if (!w) return "unknown weighting '" + value[0] + "' (npairs/h2, npairs, ols or cressie)";
    target = w;
    return {};
  };
  std::optional<Weighting> fit_weights, all_weights;
  if (std::string problem = weighting(raw.Fit, fit_weights); !problem.empty()) return problem;
  if (std::string problem = weighting(raw.FitAll, all_weights); !problem.empty()) return problem;
  if (fit_weights && all_weights && *fit_weights != *all_weights) return "--fit and --fit-all name different weightings";
  options.FitAll = given("--fit-all");
  if (given("--fit") || options.FitAll) options.Fit = all_weights.value_or(fit_weights.value_or(Weighting::PairsOverH2));

  if (given("--direction")) {
    const std::string& list = raw.Direction;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string item = list.substr(start, comma - start);
      const std::optional<double> azimuth = StrictNumber(item);
      if (!azimuth) return "option --direction: '" + item + "' is not an angle in degrees";
      options.Variogram.Azimuths.push_back(*azimuth);
      start = comma + 1;
    }
  }
  if (given("--estimator")) {
    const std::string name = Lowered(raw.Estimator);
    if (name == "classical") options.Variogram.Estimate = Estimator::Classical;
    else if (name == "cressie") options.Variogram.Estimate = Estimator::CressieHawkins;
    else return "unknown estimator '" + raw.Estimator + "' (classical or cressie)";
  }
  if (given("--model")) {
    const Model model = ModelFromName(raw.ModelName);
    if (model == Model::Unknown) return "unknown model '" + raw.ModelName + "' (Spherical, Exponential, Gaussian, Power or Linear)";
    options.ModelName = model;
  }
  for (const char* name : {"--model", "--nugget", "--sill", "--range", "--report", "--fit", "--fit-all", "--fix-nugget", "--min-pairs",
                           "--direction", "--tolerance", "--bandwidth", "--estimator"}) {
    options.AnalysisGiven = options.AnalysisGiven || given(name);
  }
  options.AnalysisGiven = options.AnalysisGiven || options.ReportTextGiven;

  if (options.Help || options.Version) return {};
  if (options.File.empty()) return "no sample file given (see --help)";
  if (options.Points) {
    if (options.AnalysisGiven) return "--points prints the points as read and cannot be combined with a model, a fit, a report, directions or an estimator";
    if (options.Map || given("--map-cell") || given("--map-lags") || given("--map-min-pairs")) {
      return "--points prints the points as read and cannot be combined with a map";
    }
    return {};
  }
  if (!options.Bin || !options.Max) return "--bin and --max are required (see --help)";
  if (*options.Bin <= 0) return "the bin interval must be greater than 0";
  if (*options.Max <= 0) return "the maximum distance must be greater than 0";
  if (std::string problem = CheckMapOptions(options, given); !problem.empty()) return problem;
  if ((options.Nugget || options.Sill || options.Range) && !options.ModelName) {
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
  if (std::string problem = CheckVariogramOptions(options.Variogram); !problem.empty()) {
    problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
    if (problem.back() == '.') problem.pop_back();
    return problem;
  }
  if (options.ReportTextGiven && !options.Report) return "--parameter, --company, --address, --project and --no-logo need --report";
  if (options.Report && options.Report->empty()) return "--report needs a file name";
  return {};
}

// The blocks of the output, in order: each a CSV table with its header
// row. Standard output shows them one after another with an empty line
// between; --out DIR writes each to DIR/<name>.csv as well.
struct OutputBlock {
  std::string Name;
  std::string Csv;
};

std::string PointsCsv(const SampleSet& samples) {
  std::ostringstream out;
  out << "x,y,z\n";
  for (const SamplePoint& p : samples.Points) out << CsvNumber(p.X) << ',' << CsvNumber(p.Y) << ',' << CsvNumber(p.Z) << '\n';
  return out.str();
}

std::string FitsCsv(const std::vector<FitResult>& fits, Weighting weighting) {
  std::ostringstream out;
  out << "model,nugget,sill,range,weighting,weighted_ss\n";
  for (const FitResult& fit : fits) {
    out << ModelNameText(fit.FittedModel) << ',';
    if (!fit.Ok) {
      out << ",,," << WeightingName(weighting) << ",\n";
      continue;
    }
    out << CsvNumber(fit.Nugget) << ',' << (ModelUsesSill(fit.FittedModel) ? CsvNumber(fit.Sill) : std::string()) << ','
        << CsvNumber(fit.Range) << ',' << WeightingName(weighting) << ',' << CsvNumber(fit.WeightedSS) << '\n';
  }
  return out.str();
}

// The fitting options of --fit, --fix-nugget and --min-pairs.
FitOptions FitOptionsOf(const BatchOptions& options) {
  FitOptions fit_options;
  fit_options.Weights = *options.Fit;
  fit_options.FixedNugget = options.FixNugget;
  if (options.MinPairs) fit_options.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  return fit_options;
}

// Fits the asked models; the notes go to `err`. Returns the fits in the order asked.
std::vector<FitResult> RunFits(const Variogram& variogram, const BatchOptions& options, std::ostream& err) {
  const FitOptions fit_options = FitOptionsOf(options);
  std::vector<Model> models;
  if (options.FitAll) models = {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear};
  else models = {*options.ModelName};
  std::vector<FitResult> fits;
  for (const Model model : models) {
    fits.push_back(FitModel(variogram, model, fit_options));
    if (!fits.back().Note.empty()) err << "kardelo-batch: " << ModelNameText(model) << ": " << fits.back().Note << '\n';
  }
  return fits;
}

// Puts a fit's parameters into the state as the model of its curve and report.
void ApplyFit(AnalysisState& state, const FitResult& fit, Weighting weighting) {
  state.ModelName = fit.FittedModel;
  state.NuggetValue = fit.Nugget;
  state.SillValue = fit.Sill;
  state.RangeValue = fit.Range;
  state.LastFit = RecordOf(fit, weighting);
  EvaluateModelCurve(state);
}

// The map of --map on the variogram's classes `bins` as its CSV block;
// the notes go to `err`.
Outcome<std::string> MapCsvOf(std::span<const SamplePoint> points, const BinGrid& bins, const BatchOptions& options,
                              const Progress& progress, std::ostream& err) {
  MapGrid grid = DefaultMapGrid(bins);
  if (options.MapCell) {
    grid.CellSize = *options.MapCell;
    const std::int64_t lags = MapLagsReaching(bins.MaxDistance, grid.CellSize);
    grid.Lags = static_cast<std::int32_t>(std::min<std::int64_t>(lags, kMaxMapLags + 1));
  }
  if (options.MapLags) grid.Lags = static_cast<std::int32_t>(*options.MapLags);
  if (options.MapMinPairs) grid.MinPairs = static_cast<std::int64_t>(*options.MapMinPairs);
  if (grid.Lags > kMaxMapLags) {
    return Outcome<std::string>::Failure("cells " + SignificantText(grid.CellSize, 15) + " wide need more than " +
                                         std::to_string(kMaxMapLags) + " lags each way to reach the maximum distance " +
                                         SignificantText(bins.MaxDistance, 15) + "; give --map-lags, or larger cells with --map-cell");
  }
  const Outcome<VariogramMap> map = CalculateVariogramMap(points, grid, options.Variogram.Estimate, progress);
  if (!map) return Outcome<std::string>::Failure(map.Problem);
  for (const std::string& note : map->Notes) err << "kardelo-batch: " << note << '\n';
  std::ostringstream out;
  WriteMapCsv(*map, out);
  return Outcome<std::string>::Of(out.str());
}

std::string CurveCsv(const AnalysisState& state) {
  std::ostringstream out;
  out << "distance,model\n";
  for (const CurvePoint& point : state.Curve) out << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
  return out.str();
}

std::string TableCsv(const Variogram& variogram) {
  std::ostringstream out;
  WriteResultsCsv(variogram, out);
  return out.str();
}

// Writes the blocks to `out`, an empty line between two, and (with a
// folder) each to <folder>/<name>.csv; an empty text or the first file
// that could not be written.
std::string WriteBlocks(const std::vector<OutputBlock>& blocks, std::ostream& out, const std::optional<std::string>& folder) {
  for (std::size_t i = 0; i < blocks.size(); ++i) out << (i > 0 ? "\n" : "") << blocks[i].Csv;
  if (!folder) return {};
  for (const OutputBlock& block : blocks) {
    if (std::string problem = WriteFileWhole((std::filesystem::path(*folder) / (block.Name + ".csv")).string(), block.Csv);
        !problem.empty()) {
      return problem;
    }
  }
  return {};
}

// Applies the model options, taking the program's defaults where omitted.
void ApplyModel(AnalysisState& state, Model model, const BatchOptions& options) {
  const DefaultModelParameters defaults = DefaultParameters(state.Result);
  const ParameterTexts texts = DefaultParameterTexts(state.Result, state.AxisFormat, "", "");
  state.ModelName = model;
  state.NuggetValue = options.Nugget.value_or(defaults.Nugget);
  // The default sill as the window's box shows it, in the axis' pattern.
  state.SillValue = options.Sill.value_or(LeadingNumber(*texts.Sill));
  state.RangeValue = options.Range.value_or(defaults.Range);
  EvaluateModelCurve(state);
}

// Watches the results stream: the reason of its first failed write is
// taken at once, before later work can change errno.
class OutputWatch {
 public:
  explicit OutputWatch(std::ostream& out) : out_(out) {}
  // After each block of output.
  void Check() {
    if (!out_ && !failed_) {
      failed_ = true;
      reason_ = errno;
    }
  }
  // Flushes the stream; why it could not take what was written to it, or
  // an empty text when everything was written.
  std::string Failure() {
    if (!failed_) {
      errno = 0;
      out_.flush();
      Check();
    }
    if (!failed_) return {};
    return std::string("cannot write the results: ") + (reason_ != 0 ? std::strerror(reason_) : "the output failed");
  }

 private:
  std::ostream& out_;
  bool failed_ = false;
  int reason_ = 0;
};

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
             const BatchReportWriter& reportWriter) {
  BatchOptions options;
  if (std::string problem = ParseOptions(args, options); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchUsageError;
  }
  // Every way out after this point checks that `out` took what it was given.
  OutputWatch watch(out);
  const auto finish = [&](int status) {
    if (const std::string failure = watch.Failure(); !failure.empty()) {
      err << "kardelo-batch: " << failure << '\n';
      return status == 0 ? kBatchWriteFailed : status;
    }
    return status;
  };
  if (options.Version) {
    out << "kardelo-batch " << kVersion << '\n';
    return finish(0);
  }
  if (options.Help) {
    out << kUsage;
    return finish(0);
  }
  if (options.Report && !reportWriter) {
    err << "kardelo-batch: this build cannot write reports\n";
    return kBatchUsageError;
  }

  ReadResult read = ReadSampleFile(options.File);
  if (!read.Ok) {
    err << "kardelo-batch: " << read.Error << '\n';
    return kBatchUsageError;
  }
  if (const std::string note = NoNumberNote(read); !note.empty()) err << "kardelo-batch: " << note << '\n';
  if (options.Points) {
    // The engine puts the points in its own order; only this listing needs them sorted.
    const std::vector<OutputBlock> blocks = {{"points", PointsCsv(SortedByX(read.Samples))}};
    if (std::string problem = WriteBlocks(blocks, out, options.OutFolder); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      finish(0);
      return kBatchWriteFailed;
    }
    return finish(0);
  }

  const BinSettings settings = AdjustBinSettings(*options.Bin, *options.Max);
  if (settings.BinCount > kMaxBinCount) {
    err << "kardelo-batch: these settings give "
        << (settings.BinCount >= 1000000000000000 ? "more than 10^15" : std::to_string(settings.BinCount)) << " bins; at most "
        << kMaxBinCount << " are allowed\n";
    return kBatchUsageError;
  }
  if (settings.BinCount == 0) {
    err << "kardelo-batch: these settings give no distance class: a maximum distance of " << SignificantText(*options.Max, 15)
        << " rounds to no class of width " << SignificantText(*options.Bin, 15) << "; give a larger maximum distance\n";
    return kBatchUsageError;
  }

  AnalysisState state;
  Progress progress;
  if (progressOnErr) {
    progress = [&err](double remaining) {
      err << "\rCalculating - Estimated time remaining: " << FormatNumber(remaining, NumberPattern::MinutesSeconds) << "  "
          << std::flush;
    };
  }
  if (options.Map) {
    const Outcome<std::string> map = MapCsvOf(read.Samples.Points, MakeBinGrid(*options.Bin, settings), options, progress, err);
    if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (!map) {
      err << "kardelo-batch: " << map.Problem << '\n';
      return kBatchUsageError;
    }
    if (std::string problem = WriteBlocks({{"map", *map}}, out, options.OutFolder); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      finish(0);
      return kBatchWriteFailed;
    }
    return finish(0);
  }
  Outcome<Variogram> calculated =
      CalculateVariogram(read.Samples.Points, MakeBinGrid(*options.Bin, settings), options.Variogram, progress);
  if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
  if (!calculated) {
    err << "kardelo-batch: " << calculated.Problem << '\n';
    return kBatchUsageError;
  }
  state.Result = std::move(*calculated);
  for (const std::string& note : state.Result.Notes) err << "kardelo-batch: " << note << '\n';
  ChooseNumberFormats(state);

  std::vector<OutputBlock> blocks = {{"table", TableCsv(state.Result)}};
  std::optional<Model> model = options.ModelName;
  int status = 0;
  if (options.Fit) {
    const std::vector<FitResult> fits = RunFits(state.Result, options, err);
    blocks.push_back({"fit", FitsCsv(fits, *options.Fit)});
    // The model of the curve and the report: the fit, or the best of all fits.
    const FitResult* best = nullptr;
    for (const FitResult& fit : fits) {
      if (fit.Ok && (!best || fit.WeightedSS < best->WeightedSS)) best = &fit;
    }
    if (!best) {
      err << "kardelo-batch: " << (options.FitAll ? "no model could be fitted" : "the fit found no parameters")
          << (options.Report ? "; no report was written" : "") << '\n';
      status = kBatchFitFailed;
    } else {
      // The curve and the report take the parameters as a page shows them.
      ApplyFit(state, RoundedFit(state.Result, *best, FitOptionsOf(options)), *options.Fit);
      model = best->FittedModel;
      if (!options.FitAll) blocks.push_back({"curve", CurveCsv(state)});
    }
  } else if (model) {
    ApplyModel(state, *model, options);
    blocks.push_back({"curve", CurveCsv(state)});
  }
  // A report written to standard output takes it alone: the results would
  // only spoil the PDF.
  const bool report_to_stdout = options.Report && (*options.Report == "-" || *options.Report == "/dev/stdout");
  std::ostringstream discarded;
  if (std::string problem = WriteBlocks(blocks, report_to_stdout ? discarded : out, options.OutFolder); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    finish(status);
    return kBatchWriteFailed;
  }
  watch.Check();
  if (status != 0) return finish(status);
  if (options.Report) {
    if (!model) ApplyModel(state, Model::Spherical, options);
    state.ParameterName = options.Parameter.empty() ? "Unknown" : options.Parameter;
    state.IsCalculated = true;
    const BatchReportRequest request{*options.Report, options.Company, options.Address, options.Project, !options.NoLogo};
    // The results go out before the report, so that a report to
    // /dev/stdout follows them and does not interleave with them.
    if (const std::string failure = watch.Failure(); !failure.empty()) {
      err << "kardelo-batch: " << failure << '\n';
      return kBatchWriteFailed;
    }
    if (const std::string problem = reportWriter(state, request); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchWriteFailed;
    }
  }
  return finish(0);
}

}  // namespace kardelo

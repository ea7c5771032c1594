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

#include "core/ColumnChoice.h"
#include "core/FileOutput.h"
#include "core/Fitting.h"
#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/ResultsCsv.h"
#include "core/SampleReader.h"
#include "core/TableReader.h"
#include "core/TextNumbers.h"
#include "core/Version.h"
#include "core/Variogram.h"

namespace kardelo {
namespace {

constexpr std::string_view kUsage =
    "Usage: kardelo-batch FILE --bin W --max D [--points]\n"
    "                     [--x COL --y COL --z COL] [--missing CODE,...]\n"
    "                     [--delimiter tab|comma|semicolon|space]\n"
    "                     [--model NAME [--nugget N] [--sill S] [--range A]]\n"
    "                     [--direction A1,A2,... [--tolerance T] [--bandwidth B]]\n"
    "                     [--estimator classical|cressie]\n"
    "                     [--fit [WEIGHTS] | --fit-all [WEIGHTS]] [--report FILE.pdf]\n"
    "\n"
    "Reads an X-Y-Z sample file (one point per line; x, y and z separated by a\n"
    "tab, space, comma or semicolon; lines ending in CR, CR LF or LF) and prints\n"
    "the experimental variogram as CSV:\n"
    "\n"
    "  bin,pairs,mean_distance,semivariance\n"
    "\n"
    "one row per distance class, where bin is the upper edge of the class.\n"
    "FILE may also be a table: a first line of names (R's write.csv, a\n"
    "spreadsheet's export), a GeoEAS file, or lines of more than three fields;\n"
    "standard error then says how it was read. - reads standard input.\n"
    "An option's value may follow it (--bin 50) or be joined to it (--bin=50).\n"
    "\n"
    "  --bin W        width of a distance class (> 0)\n"
    "  --max D        maximum distance (> 0); rounded to whole classes as the\n"
    "                 program does, e.g. --bin 10 --max 95 gives 10 classes to 100\n"
    "  --points       print the points as read, sorted by x (x,y,z), instead, to\n"
    "                 check how a file was understood; --bin and --max not needed,\n"
    "                 and no analysis option may be given with it; for a table\n"
    "                 a fourth column, line, gives the file line of each point\n"
    "  --x COL, --y COL, --z COL\n"
    "                 the columns of a table taken as x, y and the value: a name\n"
    "                 (in any case) or a number from 1; by default the columns\n"
    "                 named x/y, east/north, easting/northing, lon/lat or\n"
    "                 x_coord/y_coord, else the first two numeric columns, and\n"
    "                 for the value the first other numeric column (R's row\n"
    "                 names and a column named id are never taken by default)\n"
    "  --missing CODE,...\n"
    "                 numbers that mean a missing value, e.g. -999,-99 (empty\n"
    "                 fields, NA and NaN always do): a row whose x, y or value is\n"
    "                 missing is skipped, and counted on standard error\n"
    "  --delimiter tab|comma|semicolon|space\n"
    "                 read the file as a table with this delimiter (space: runs\n"
    "                 of spaces and tabs) instead of finding it\n"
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
  std::optional<std::string> Columns[3];  // --x, --y, --z as given
  std::vector<double> MissingCodes;
  Delimiter Separator = Delimiter::Detect;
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
  std::string Columns[3], Missing, Delimiter;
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
  const struct {
    const char* name;
    std::string* target;
  } values[] = {{"--bin", &raw.Bin},           {"--max", &raw.Max},           {"--nugget", &raw.Nugget},
                {"--sill", &raw.Sill},         {"--range", &raw.Range},       {"--report", &raw.Report},
                {"--fix-nugget", &raw.FixNugget}, {"--min-pairs", &raw.MinPairs}, {"--direction", &raw.Direction},
                {"--tolerance", &raw.Tolerance}, {"--bandwidth", &raw.Bandwidth}, {"--estimator", &raw.Estimator},
                {"--model", &raw.ModelName},   {"--out", &raw.Out},            {"--parameter", &options.Parameter}, {"--company", &options.Company},
                {"--address", &options.Address}, {"--project", &options.Project},
                {"--x", &raw.Columns[0]},      {"--y", &raw.Columns[1]},       {"--z", &raw.Columns[2]},
                {"--missing", &raw.Missing},   {"--delimiter", &raw.Delimiter}};
  for (const auto& v : values) app.add_option(v.name, *v.target);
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
                                           std::tuple{"--bandwidth", &raw.Bandwidth, &options.Variogram.Bandwidth}}) {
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
  for (const int i : {0, 1, 2}) {
    const char* name = i == 0 ? "--x" : i == 1 ? "--y" : "--z";
    if (!given(name)) continue;
    if (raw.Columns[i].empty()) return std::string(name) + " needs a column name or number";
    options.Columns[i] = raw.Columns[i];
  }
  if (given("--missing")) {
    for (std::size_t start = 0; start <= raw.Missing.size();) {
      const std::size_t comma = std::min(raw.Missing.find(',', start), raw.Missing.size());
      const std::string item = raw.Missing.substr(start, comma - start);
      const std::optional<double> code = StrictNumber(item);
      if (!code) return "option --missing: '" + item + "' is not a number";
      options.MissingCodes.push_back(*code);
      start = comma + 1;
    }
  }
  if (given("--delimiter")) {
    options.Separator = DelimiterFromName(raw.Delimiter);
    if (options.Separator == Delimiter::Detect) return "unknown delimiter '" + raw.Delimiter + "' (tab, comma, semicolon or space)";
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
    return {};
  }
  if (!options.Bin || !options.Max) return "--bin and --max are required (see --help)";
  if (*options.Bin <= 0) return "the bin interval must be greater than 0";
  if (*options.Max <= 0) return "the maximum distance must be greater than 0";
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

// The points as x,y,z rows; with `lines`, a fourth column gives each one's file line.
std::string PointsCsv(const SampleSet& samples, bool lines) {
  std::ostringstream out;
  out << (lines ? "x,y,z,line\n" : "x,y,z\n");
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SamplePoint& p = samples.Points[i];
    out << CsvNumber(p.X) << ',' << CsvNumber(p.Y) << ',' << CsvNumber(p.Z);
    if (lines) out << ',' << samples.LineOf(i);
    out << '\n';
  }
  return out.str();
}

// A core problem as one line of this program's: "No column ..." -> "no column ...".
std::string AsOptionProblem(std::string problem) {
  if (!problem.empty()) problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
  if (!problem.empty() && problem.back() == '.') problem.pop_back();
  return problem;
}

// Reads the file as a table and takes the points of the chosen columns;
// what it says about the reading goes to `err`. An empty text, or why the
// run cannot go on.
std::string ReadSamples(const BatchOptions& options, Table& table, SampleSelection& selection, std::ostream& err) {
  TableOptions table_options;
  table_options.Separator = options.Separator;
  Outcome<Table> read = ReadTableFile(options.File, table_options);
  if (!read) return read.Problem;
  table = std::move(*read);
  ColumnRequest request;
  std::optional<std::size_t>* targets[] = {&request.X, &request.Y, &request.Value};
  const char* names[] = {"--x", "--y", "--z"};
  for (const int i : {0, 1, 2}) {
    if (!options.Columns[i]) continue;
    const Outcome<std::size_t> column = FindColumn(table, *options.Columns[i]);
    if (!column) return std::string(names[i]) + ": " + AsOptionProblem(column.Problem);
    *targets[i] = *column;
  }
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  if (!choice) return AsOptionProblem(choice.Problem);
  Outcome<SampleSelection> selected = SelectSamples(table, *choice, options.MissingCodes);
  if (!selected) return AsOptionProblem(selected.Problem);
  selection = std::move(*selected);
  if (const std::string text = DescribeReading(table, *choice, selection); !text.empty()) err << "kardelo-batch: " << text << '\n';
  return {};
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

  Table table;
  SampleSelection read;
  if (std::string problem = ReadSamples(options, table, read, err); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchUsageError;
  }
  const SampleSet& samples = *read.Samples;
  if (options.Points) {
    // The engine puts the points in its own order; only this listing needs them sorted.
    const bool lines = table.Layout != TableLayout::Classic;
    const std::vector<OutputBlock> blocks = {{"points", PointsCsv(SortedByX(samples), lines)}};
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
  Outcome<Variogram> calculated =
      CalculateVariogram(samples.Points, MakeBinGrid(*options.Bin, settings), options.Variogram, progress);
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

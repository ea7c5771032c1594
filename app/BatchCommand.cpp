#include "app/BatchCommand.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>
#include <ostream>
#include <string_view>

#include "core/Fitting.h"
#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/ResultsCsv.h"
#include "core/SampleReader.h"
#include "core/TextNumbers.h"
#include "core/Version.h"
#include "core/Variogram.h"

namespace kardelo {
namespace {

constexpr std::string_view kUsage =
    "Usage: kardelo-batch FILE --bin W --max D [--points]\n"
    "                     [--model NAME [--nugget N] [--sill S] [--range A]]\n"
    "                     [--direction A1,A2,... [--tolerance T] [--bandwidth B]]\n"
    "                     [--estimator classical|cressie]\n"
    "\n"
    "Reads an X-Y-Z sample file (one point per line; x, y and z separated by a\n"
    "tab, space, comma or semicolon; lines ending in CR, CR LF or LF), sorts the\n"
    "points by x and prints the experimental variogram as CSV:\n"
    "\n"
    "  bin,pairs,mean_distance,semivariance\n"
    "\n"
    "one row per distance class, where bin is the upper edge of the class.\n"
    "\n"
    "  --bin W        width of a distance class (> 0)\n"
    "  --max D        maximum distance (> 0); rounded to whole classes as the\n"
    "                 program does, e.g. --bin 10 --max 95 gives 10 classes to 100\n"
    "  --points       print the points as read and sorted (x,y,z) instead, to\n"
    "                 check how a file was understood; --bin and --max not needed\n"
    "  --model NAME   Spherical, Exponential, Gaussian, Power or Linear: adds the\n"
    "                 101-point model curve after the table, after an empty line,\n"
    "                 as distance,model rows\n"
    "  --nugget N, --sill S, --range A\n"
    "                 model parameters; an omitted one takes the program's\n"
    "                 default (nugget 0, range half the maximum distance, sill\n"
    "                 the mean semivariance of the upper half of the classes)\n"
    "  --report FILE.pdf\n"
    "                 also write the one-page variogram report as a PDF, with the\n"
    "                 model of --model (Spherical with the defaults when omitted)\n"
    "  --parameter TEXT, --company TEXT, --address TEXT, --project TEXT\n"
    "                 texts of the report: the analysed parameter (\"Unknown\" when\n"
    "                 omitted) and the header lines\n"
    "  --no-logo      leave the logo off the report\n"
    "  --fit [WEIGHTS] fit the model of --model by least squares: WEIGHTS is\n"
    "                 npairs/h2 (pairs over squared distance, the default),\n"
    "                 npairs, ols or cressie; after the table, an empty line and\n"
    "                 model,nugget,sill,range,weighting,weighted_ss\n"
    "                 (sill empty for Power and Linear, whose range is the shape)\n"
    "  --fit-all      fit all five models, one row each (the best is reported)\n"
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
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Numbers are written with 17 significant digits and \".\" as decimal point.\n"
    "Exit status: 0 on success, 2 on bad options, an unreadable file or bad settings.\n";

struct BatchOptions {
  std::string File;
  std::optional<double> Bin;
  std::optional<double> Max;
  bool Points = false;
  bool Help = false;
  bool Version = false;
  std::optional<std::string> Model;
  std::optional<double> Nugget;
  std::optional<double> Sill;
  std::optional<double> Range;
  std::optional<std::string> Report;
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


// Parses the options; returns an error text, empty on success.
std::string ParseOptions(const std::vector<std::string>& args, BatchOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value_of = [&](std::string& value) -> std::string {
      if (i + 1 >= args.size()) return "option " + arg + " needs a value";
      value = args[++i];
      return {};
    };
    auto number_of = [&](std::optional<double>& target) -> std::string {
      std::string text;
      if (std::string problem = value_of(text); !problem.empty()) return problem;
      target = StrictNumber(text);
      if (!target) return "option " + arg + ": '" + text + "' is not a number";
      return {};
    };
    std::string problem;
    if (arg == "--help" || arg == "-h") options.Help = true;
    else if (arg == "--version") options.Version = true;
    else if (arg == "--points") options.Points = true;
    else if (arg == "--bin") problem = number_of(options.Bin);
    else if (arg == "--max") problem = number_of(options.Max);
    else if (arg == "--nugget") problem = number_of(options.Nugget);
    else if (arg == "--sill") problem = number_of(options.Sill);
    else if (arg == "--range") problem = number_of(options.Range);
    else if (arg == "--report") {
      std::string path;
      problem = value_of(path);
      options.Report = path;
    } else if (arg == "--parameter" || arg == "--company" || arg == "--address" || arg == "--project") {
      std::string& target = arg == "--parameter" ? options.Parameter
                            : arg == "--company" ? options.Company
                            : arg == "--address" ? options.Address
                                                 : options.Project;
      problem = value_of(target);
      options.ReportTextGiven = true;
    } else if (arg == "--no-logo") {
      options.NoLogo = true;
      options.ReportTextGiven = true;
    } else if (arg == "--fit" || arg == "--fit-all") {
      options.Fit = Weighting::PairsOverH2;
      options.FitAll = arg == "--fit-all";
      // An optional weighting follows --fit.
      if (arg == "--fit" && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        const std::optional<Weighting> weighting = WeightingFromName(args[i + 1]);
        if (weighting) {
          options.Fit = weighting;
          ++i;
        } else if (!options.File.empty()) {
          // The file is given already, so this was meant as the weighting.
          problem = "unknown weighting '" + args[i + 1] + "' (npairs/h2, npairs, ols or cressie)";
        }
      }
    } else if (arg == "--fix-nugget") {
      problem = number_of(options.FixNugget);
    } else if (arg == "--min-pairs") {
      problem = number_of(options.MinPairs);
    } else if (arg == "--direction") {
      std::string list;
      problem = value_of(list);
      options.Variogram.Azimuths.clear();
      for (std::size_t start = 0; problem.empty() && start <= list.size();) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        const std::optional<double> azimuth = StrictNumber(item);
        if (!azimuth) problem = "option --direction: '" + item + "' is not an angle in degrees";
        else options.Variogram.Azimuths.push_back(*azimuth);
        start = comma + 1;
      }
    } else if (arg == "--tolerance") {
      std::optional<double> tolerance;
      problem = number_of(tolerance);
      if (tolerance) options.Variogram.Tolerance = *tolerance;
      options.DirectionSettingsGiven = true;
    } else if (arg == "--bandwidth") {
      problem = number_of(options.Variogram.Bandwidth);
      options.DirectionSettingsGiven = true;
    } else if (arg == "--estimator") {
      std::string name;
      problem = value_of(name);
      if (problem.empty()) {
        if (name == "classical") options.Variogram.Estimate = Estimator::Classical;
        else if (name == "cressie") options.Variogram.Estimate = Estimator::CressieHawkins;
        else problem = "unknown estimator '" + name + "' (classical or cressie)";
      }
    } else if (arg == "--model") {
      std::string name;
      problem = value_of(name);
      if (problem.empty() && ModelFromName(name) == Model::Unknown) {
        problem = "unknown model '" + name + "' (Spherical, Exponential, Gaussian, Power or Linear)";
      }
      options.Model = name;
    } else if (arg.size() > 1 && arg[0] == '-') problem = "unknown option " + arg;
    else if (options.File.empty()) options.File = arg;
    else problem = "more than one file given ('" + options.File + "' and '" + arg + "')";
    if (!problem.empty()) return problem;
  }
  if (options.Help || options.Version) return {};
  if (options.File.empty()) return "no sample file given (see --help)";
  if (options.Points) return {};
  if (!options.Bin || !options.Max) return "--bin and --max are required (see --help)";
  if (*options.Bin <= 0) return "the bin interval must be greater than 0";
  if (*options.Max <= 0) return "the maximum distance must be greater than 0";
  if ((options.Nugget || options.Sill || options.Range) && !options.Model) {
    return "--nugget, --sill and --range need --model";
  }
  if (options.Fit && !options.FitAll && !options.Model) return "--fit needs --model (or use --fit-all)";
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

void PrintPoints(const AnalysisState& state, std::ostream& out) {
  out << "x,y,z\n";
  for (const SamplePoint& p : state.Points) out << CsvNumber(p.X) << ',' << CsvNumber(p.Y) << ',' << CsvNumber(p.Z) << '\n';
}

void PrintFits(const std::vector<FitResult>& fits, Weighting weighting, std::ostream& out) {
  out << "\nmodel,nugget,sill,range,weighting,weighted_ss\n";
  for (const FitResult& fit : fits) {
    out << ModelNameText(fit.FittedModel) << ',';
    if (!fit.Ok) {
      out << ",,," << WeightingName(weighting) << ",\n";
      continue;
    }
    out << CsvNumber(fit.Nugget) << ',' << (ModelUsesSill(fit.FittedModel) ? CsvNumber(fit.Sill) : std::string()) << ',' << CsvNumber(fit.Range)
        << ',' << WeightingName(weighting) << ',' << CsvNumber(fit.WeightedSS) << '\n';
  }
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
std::vector<FitResult> RunFits(AnalysisState& state, const BatchOptions& options, std::ostream& err) {
  const FitOptions fit_options = FitOptionsOf(options);
  std::vector<Model> models;
  if (options.FitAll) models = {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear};
  else models = {ModelFromName(*options.Model)};
  std::vector<FitResult> fits;
  for (const Model model : models) {
    fits.push_back(FitModel(state, model, fit_options));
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

void PrintCurve(const AnalysisState& state, std::ostream& out) {
  out << "\ndistance,model\n";
  for (const CurvePoint& point : state.Curve) out << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
}

// Applies the model options, taking the program's defaults where omitted.
void ApplyModel(AnalysisState& state, const BatchOptions& options) {
  const ParameterTexts defaults = DefaultParameters(state, "", "");
  state.ModelName = ModelFromName(*options.Model);
  state.NuggetValue = options.Nugget.value_or(LeadingNumber(*defaults.Nugget));
  state.SillValue = options.Sill.value_or(LeadingNumber(*defaults.Sill));
  state.RangeValue = options.Range.value_or(LeadingNumber(*defaults.Range));
  EvaluateModelCurve(state);
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
             const BatchReportWriter& reportWriter) {
  BatchOptions options;
  if (std::string problem = ParseOptions(args, options); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchUsageError;
  }
  if (options.Version) {
    out << "kardelo-batch " << kVersion << '\n';
    return 0;
  }
  if (options.Help) {
    out << kUsage;
    return 0;
  }
  if (options.Report && !reportWriter) {
    err << "kardelo-batch: this build cannot write reports\n";
    return kBatchUsageError;
  }

  AnalysisState state;
  const ReadResult read = ReadSampleFile(state, options.File);
  if (!read.Ok) {
    err << "kardelo-batch: " << read.Error << '\n';
    return kBatchUsageError;
  }
  if (const std::string note = NoNumberNote(read); !note.empty()) err << "kardelo-batch: " << note << '\n';
  if (options.Points) {
    SortPointsByX(state);  // the engine puts the points in its own order; only this listing needs them sorted
    PrintPoints(state, out);
    return 0;
  }

  const BinSettings settings = AdjustBinSettings(*options.Bin, *options.Max);
  if (settings.BinCount > kMaxBinCount) {
    err << "kardelo-batch: these settings give " << (settings.BinCount >= 1000000000000000 ? "more than 10^15" : std::to_string(settings.BinCount))
        << " bins; at most " << kMaxBinCount << " are allowed\n";
    return kBatchUsageError;
  }
  ConfigureBins(state, *options.Bin, settings);
  state.Options = options.Variogram;

  ProgressCallback progress;
  if (progressOnErr) {
    progress = [&err](double remaining) {
      err << "\rCalculating - Estimated time remaining: " << FormatNumber(remaining, NumberPattern::MinutesSeconds) << "  " << std::flush;
    };
  }
  CalculateVariogram(state, progress);
  if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
  ChooseNumberFormats(state);

  WriteResultsCsv(state, out);
  if (options.Fit) {
    const std::vector<FitResult> fits = RunFits(state, options, err);
    PrintFits(fits, *options.Fit, out);
    // The model of the curve and the report: the fit, or the best of all fits.
    const FitResult* best = nullptr;
    for (const FitResult& fit : fits) {
      if (fit.Ok && (!best || fit.WeightedSS < best->WeightedSS)) best = &fit;
    }
    if (best) {
      // The curve and the report take the parameters as a page shows them.
      ApplyFit(state, RoundedFit(state, *best, FitOptionsOf(options)), *options.Fit);
      options.Model = std::string(ModelNameText(best->FittedModel));
    }
    if (!options.FitAll && options.Model && best) PrintCurve(state, out);
  } else if (options.Model) {
    ApplyModel(state, options);
    PrintCurve(state, out);
  }
  if (options.Report) {
    if (!options.Model) {
      options.Model = "Spherical";
      ApplyModel(state, options);
    }
    state.ParameterName = options.Parameter.empty() ? "Unknown" : options.Parameter;
    state.IsCalculated = true;
    const BatchReportRequest request{*options.Report, options.Company, options.Address, options.Project, !options.NoLogo};
    if (const std::string problem = reportWriter(state, request); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchUsageError;
    }
  }
  return 0;
}

}  // namespace kardelo

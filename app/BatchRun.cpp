/*
 * Holds the steps the batch runs share, from messages on the error stream to the written report. A
 * fit or a given model is copied into the AnalysisState, and its curve is evaluated only after the
 * parameters are in place. WriteResults then sends the result blocks out, and WriteReport hands
 * the same state to the report writer. Failures end in Refuse, whose returned status becomes the
 * status of the step.
 */
#include "app/BatchRun.h"

#include <ostream>

#include "core/models/FitState.h"
#include "core/state/Memory.h"
#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/TextNumbers.h"

namespace kardelo::batch {
namespace {

// Takes everything and keeps nothing: the results when a report has
// standard output to itself.
class DiscardingBuf : public std::streambuf {
 protected:
  // not_eof matters when ch is itself the end-of-file value: returned unchanged it would be read
  // as a failed write.
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

int Refuse(std::ostream& err, const std::string& problem, int status) {
  err << "kardelo-batch: " << problem << '\n';
  return status;
}

Progress ProgressOn(std::ostream& err, bool shown) {
  if (!shown) return {};
  return [&err](double remaining) {
    // With no newline the flush is what makes the text appear; the two trailing blanks cover the
    // tail of a slightly longer time shown before.
    err << "\rCalculating - Estimated time remaining: " << FormatNumber(remaining, NumberPattern::MinutesSeconds) << "  " << std::flush;
  };
}

void ClearProgress(std::ostream& err, bool shown) {
  // The fixed text takes 40 columns and its trailing blanks 2, so 50 blanks cover a time of up to
  // 8 characters.
  if (shown) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
}

// Loading Qt and writing the one-page report took 102 MB of address
// space (Qt 6.4, Debian 12, measured with ulimit -v); 160 MB leaves room for
// larger pictures.
std::string ReportRoomProblem() {
  constexpr std::size_t kReportRoom = std::size_t{160} << 20;
  const std::optional<std::size_t> left = AddressSpaceLeft();
  if (!left || *left >= kReportRoom) return {};
  return "there is not enough memory for the report or the graph: writing one takes about " + MemoryText(kReportRoom) +
         " more, and this process may take only " + MemoryText(static_cast<double>(*left)) + " more (ulimit -v)";
}

std::string CrossValidationCost(const SampleSet& samples, const Neighbourhood& neighbours) {
  const Status affordable = CheckCrossValidationCost(samples, neighbours);
  if (affordable) return {};
  return affordable.Problem + " Give --neighbours N (for example --neighbours 32) to krige each point from its N nearest points only.";
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return FormatNumber(static_cast<double>(count), NumberPattern::Whole) + " " + (count == 1 ? one : many);
}


void ApplyFit(AnalysisState& state, const FitResult& fit, Weighting weighting) {
  state.ModelName = fit.FittedModel;
  state.NuggetValue = fit.Nugget;
  state.SillValue = fit.Sill;
  state.RangeValue = fit.Range;
  state.LastFit = RecordOf(fit, weighting);
  EvaluateModelCurve(state);
}

// Structures keeps the whole fitted model, while the single-model fields get a summary of it. The
// fit must hold at least one structure, since front() is taken without a check.
void ApplyNestedFit(AnalysisState& state, const NestedFitResult& fit, Weighting weighting, bool anisotropy) {
  state.Structures = fit.Fitted;
  state.FitAnisotropy = anisotropy;
  state.LastNestedFit = NestedFitRecord{fit.Fitted, weighting, fit.WeightedSS, fit.NextBasinSS};
  // The model's row as the window's boxes show it: six significant digits.
  const auto shown = [](double value) { return LeadingNumber(SignificantText(value, 6)); };
  state.ModelName = fit.Fitted.Structures.front().Type;
  state.NuggetValue = shown(fit.Fitted.Nugget);
  state.RangeValue = shown(fit.Fitted.Structures.front().Range);
  // The sill is the total of the model, whereas type and range come from the first structure
  // alone.
  state.SillValue = shown(fit.Fitted.TotalSill());
  EvaluateModelCurve(state);
}

std::string SearchLine(const NestedFitResult& fit) {
  std::string line = "global search: " + std::to_string(fit.BasinsRefined) + " grid minima refined; ";
  if (!fit.NextBasinSS) return line + "all led to this optimum";
  // A weighted_ss of 2 with a next-best of 2.5 gives 100 * 0.5 / 2 = 25 % above; a perfect fit of
  // 0 would divide by zero, so it gives 0.
  const double above = fit.WeightedSS > 0 ? 100.0 * (*fit.NextBasinSS - fit.WeightedSS) / fit.WeightedSS : 0.0;
  return line + "the next-best optimum has weighted_ss " + SignificantText(*fit.NextBasinSS, 6) + " (" + SignificantText(above, 3) +
         "% above)";
}

VariogramModel GivenNestedModel(const BatchOptions& options) {
  VariogramModel given{options.Nugget.value_or(0.0), {}, std::nullopt};
  for (std::size_t i = 0; i < options.Structures.size(); ++i) {
    // Sills and ranges are matched to structures by position, and entries beyond the last
    // structure are ignored.
    given.Structures.push_back({options.Structures[i], i < options.Sills.size() ? options.Sills[i] : 0.0,
                                i < options.Ranges.size() ? options.Ranges[i] : 0.0, std::nullopt});
  }
  return given;
}

void ApplyModel(AnalysisState& state, Model model, const BatchOptions& options) {
  // The defaults come from the calculated variogram, so state.Result and state.AxisFormat must be
  // filled before this call.
  const DefaultModelParameters defaults = DefaultParameters(state.Result);
  const ParameterTexts texts = DefaultParameterTexts(state.Result, state.AxisFormat, "", "");
  state.ModelName = model;
  state.NuggetValue = options.Nugget.value_or(defaults.Nugget);
  // The default sill as the window's box shows it, in the axis' pattern.
  state.SillValue = options.Sill.value_or(LeadingNumber(*texts.Sill));
  state.RangeValue = options.Range.value_or(defaults.Range);
  EvaluateModelCurve(state);
}

int WriteResults(const RunContext& run, const std::vector<OutputBlock>& blocks) {
  const BatchOptions& options = run.Options;
  // Each of these three objects refers to the one before it, so their order of declaration must
  // stay.
  DiscardingBuf nothing;
  CheckedStreamBuf discarding(&nothing);
  std::ostream discarded(&discarding);
  const bool report_to_stdout = WritesToStdout(options.Report) || WritesToStdout(options.Graph);
  if (std::string problem = report_to_stdout ? WriteBlocks(blocks, discarded, discarding, options.OutFolder)
                                             : WriteBlocks(blocks, run.Out, run.Checked, options.OutFolder);
      !problem.empty()) {
    return Refuse(run.Err, problem, kBatchWriteFailed);
  }
  return 0;
}

int WriteReport(const RunContext& run, const AnalysisState& state, const BatchReportRequest& request, bool checkRoom) {
  // Flushing first brings out a write error still hidden in the buffer, before the report is
  // begun.
  if (!run.Out.flush() || run.Checked.Failed()) return Refuse(run.Err, "cannot write the results: " + run.Checked.Reason(), kBatchWriteFailed);
  run.At.Doing = "the report";
  if (checkRoom) {
    // Too little room gives Refuse's default status, kBatchUsageError, unlike the write failures
    // around it; the results are already flushed by then.
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) return Refuse(run.Err, problem);
  }
  if (const std::string problem = run.ReportWriter(state, request); !problem.empty()) return Refuse(run.Err, problem, kBatchWriteFailed);
  return 0;
}

}  // namespace kardelo::batch

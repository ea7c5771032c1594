/*
 * Predicts each sample that has a value of the first variable from the samples around it, by
 * kriging or by cokriging, and compares prediction with observation. The public CrossValidate
 * functions run Validate or ValidateCokriging inside WithinMemory; these check the input first,
 * then the estimated memory and time, and compute after that. Kriging goes through Run, which
 * takes one factorisation of the whole system or a small system per point, while cokriging makes
 * the same choice within its own function. Worker threads draw chunks from an atomic counter and
 * write to the slots of their own points, so the results are read after ShareWork has returned. A
 * stop request is polled between chunks, and a RunClock turns the share done into time left.
 */
#include "core/kriging/CrossValidation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <span>
#include <thread>

#include "core/models/ModelTable.h"
#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/kriging/detail/Cokriging.h"
#include "core/kriging/detail/NearestPoints.h"
#include "core/kriging/detail/OrdinaryKriging.h"
#include "core/detail/SharedWork.h"

namespace kardelo {
namespace {

using Result = Outcome<CrossValidation>;

// Fifteen significant digits are what a double keeps of a decimal number, so a coordinate appears
// in a message as it was typed, without a binary tail.
std::string Plain(double value) { return SignificantText(value, 15); }

// What is wrong with the model's parameters for kriging; empty when nothing.
std::string CheckModel(const VariogramModel& model) {
  // An absent anisotropy passes. The ratio test is written as a negated "in range" so that NaN,
  // for which both comparisons are false, is refused too.
  const auto bad_anisotropy = [](const std::optional<Anisotropy>& anis) {
    return anis && (!std::isfinite(anis->Azimuth) || !(anis->Ratio > 0 && anis->Ratio <= 1));
  };
  if (!std::isfinite(model.Nugget) || model.Nugget < 0) return "The model's nugget must be 0 or more for kriging.";
  if (bad_anisotropy(model.Anis)) return "The model's anisotropy ratio must be above 0 and at most 1.";
  // Turns true as soon as one part lifts the semivariance above 0. A nugget of 0.1 is enough
  // without any structure; a nugget of 0 with one structure of partial sill 0 stays flat and is
  // refused at the end.
  bool rises = model.Nugget > 0;
  for (const Structure& s : model.Structures) {
    // The type is looked up first, so that ModelUsesSill is asked about known types.
    if (!FormulaOf(s.Type)) return "The model has a structure of no known type.";
    if (!std::isfinite(s.Range) || s.Range < 0) return "The model's ranges must be 0 or more for kriging.";
    if (bad_anisotropy(s.Anis)) return "The model's anisotropy ratio must be above 0 and at most 1.";
    if (ModelUsesSill(s.Type)) {
      if (!std::isfinite(s.PartialSill) || s.PartialSill < 0) return "The model's sill must not be below its nugget for kriging.";
      rises = rises || s.PartialSill > 0;
    } else {
      // A type without a sill has no partial sill to test; its range decides whether it rises, and
      // a range of 0 counts as flat.
      rises = rises || s.Range > 0;
    }
  }
  if (!rises) return "The model is flat (its sill is 0): kriging needs a model that rises above 0.";
  return {};
}

// Two samples at one place make every system that holds both singular.
std::string CheckDistinctPlaces(const SampleSet& samples) {
  // Sorts indices by place, so that samples at one place become neighbours in the order and one
  // pass finds them instead of a comparison of all pairs. The line number as last key puts samples
  // of one place in file order.
  std::vector<std::size_t> order(samples.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto& p = samples.Points;
  const auto z = [&](std::size_t i) { return samples.ElevationOf(i); };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (p[a].X != p[b].X) return p[a].X < p[b].X;
    if (p[a].Y != p[b].Y) return p[a].Y < p[b].Y;
    if (z(a) != z(b)) return z(a) < z(b);
    return samples.LineOf(a) < samples.LineOf(b);
  });
  // The pair whose first line comes first in the file.
  std::optional<std::pair<std::int64_t, std::size_t>> first;
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t a = order[k - 1], b = order[k];
    // Places are compared exactly: two points a rounding error apart count as distinct here, and
    // it is left to the factorisation to find their system singular.
    if (p[a].X != p[b].X || p[a].Y != p[b].Y || z(a) != z(b)) continue;
    const std::int64_t line = std::min(samples.LineOf(a), samples.LineOf(b));
    if (!first || line < first->first) first = {line, k};
  }
  if (!first) return {};
  const std::size_t a = order[first->second - 1], b = order[first->second];
  return "Lines " + std::to_string(std::min(samples.LineOf(a), samples.LineOf(b))) + " and " +
         std::to_string(std::max(samples.LineOf(a), samples.LineOf(b))) + " are at the same place (" + Plain(p[a].X) + ", " +
         Plain(p[a].Y) + (samples.HasElevation() ? ", " + Plain(z(a)) : std::string()) + "): kriging cannot weigh two samples at one place. Average them into one point, or remove one.";
}

// The diagonal of the rectangle (the box, with elevations) around the
// samples (at least one): no two are farther apart.
double SurveyDiagonal(const SampleSet& samples) {
  double min_x = samples.Points[0].X, max_x = min_x, min_y = samples.Points[0].Y, max_y = min_y;
  for (const SamplePoint& q : samples.Points) {
    min_x = std::min(min_x, q.X);
    max_x = std::max(max_x, q.X);
    min_y = std::min(min_y, q.Y);
    max_y = std::max(max_y, q.Y);
  }
  // hypot avoids overflow in the squares of large coordinates. A survey of 3 by 4 has the diagonal
  // 5, and with elevations spanning 12 it has 13. Callers check beforehand that there are as many
  // elevations as points.
  if (!samples.HasElevation()) return std::hypot(max_x - min_x, max_y - min_y);
  const auto [low, high] = std::minmax_element(samples.Elevations.begin(), samples.Elevations.end());
  return std::hypot(max_x - min_x, max_y - min_y, *high - *low);
}

// The model must have a finite value at every separation of the survey;
// every formula rises with the distance, and an anisotropy stretches a
// distance by at most 1 / ratio.
std::string CheckModelRange(const SampleSet& samples, const VariogramModel& model, double ratio = 1.0) {
  // Replaces a search over directions by one evaluation: the anisotropies are taken out and the
  // diagonal is divided by the smallest ratio found. With a diagonal of 1000 and ratios 0.5 and
  // 0.25 the model is evaluated at 4000. The parameter `ratio` brings in the smaller 3-D ratio,
  // which the model in the plan does not hold. Ratios must have been checked to be above 0, as
  // they divide here.
  VariogramModel isotropic = model;
  if (model.Anis) ratio = std::min(ratio, model.Anis->Ratio);
  isotropic.Anis.reset();
  for (Structure& s : isotropic.Structures) {
    if (s.Anis) ratio = std::min(ratio, s.Anis->Ratio);
    s.Anis.reset();
  }
  const double widest = SurveyDiagonal(samples) / ratio;
  if (std::isfinite(widest) && std::isfinite(EvaluateModel(isotropic, widest))) return {};
  return "The model's semivariance across the survey (" + Plain(widest) + ") is beyond the range of numbers.";
}

std::string SingularProblem(const std::string& where) {
  return "The kriging system" + where +
         " is singular or nearly so: the model is too smooth or too flat for points this close together (a Gaussian or Power "
         "model without a nugget, for example). Add a nugget or choose another model.";
}

// The advice that follows a refusal for the cost of a run.
constexpr const char* kRestrictAdvice = "Krige from the nearest points only, or from those within a radius.";

std::string CountText(std::size_t count) { return FormatNumber(static_cast<double>(count), NumberPattern::Whole); }

std::string OutOfMemory(std::size_t points) {
  return "There is not enough memory for this cross-validation (" + CountText(points) + " points). " + kRestrictAdvice;
}

// "40 seconds", "25 minutes", "2.5 hours", "3 days": a duration to two digits at most.
std::string DurationText(double seconds) {
  // Numbers from 10 up are rounded to a whole first, smaller ones keep a decimal: 150 seconds give
  // "2.5 minutes" and 5400 seconds give "1.5 hours". The limits below keep minutes and hours at
  // 1.5 or more and days at 2 or more, so the singular is needed for seconds alone. It is tested
  // on the rounded text, because 1.04 also shows as 1.
  const auto rounded = [](double value) { return SignificantText(value < 10 ? value : std::round(value), 2); };
  if (seconds < 90) return rounded(seconds) + (rounded(seconds) == "1" ? " second" : " seconds");
  if (seconds < 90 * 60) return rounded(seconds / 60) + " minutes";
  if (seconds < 48 * 3600) return rounded(seconds / 3600) + " hours";
  return rounded(seconds / 86400) + " days";
}

// A limit of 0 means that the caller set none and the default applies. MemoryProblem makes the
// same test to explain in brackets where a default limit comes from.
std::size_t MemoryLimitOf(const CrossValidationSettings& settings) {
  return settings.MemoryLimit > 0 ? settings.MemoryLimit : DefaultMemoryLimit();
}

std::string MemoryProblem(const Neighbourhood& neighbourhood, std::size_t count, double needed, const CrossValidationSettings& settings) {
  return "Cross-validation with " + NeighbourhoodText(neighbourhood) + " as neighbours would need about " + MemoryText(needed) +
         " of memory for " + CountText(count) + " points; at most " + MemoryText(static_cast<double>(MemoryLimitOf(settings))) +
         (settings.MemoryLimit > 0 ? "" : " (half of this computer's memory)") + " may be used.";
}

// Whether every point's neighbours are all the other points: no count
// below them and a radius that spans the survey.
bool AllAreNeighbours(const SampleSet& samples, const Neighbourhood& neighbourhood) {
  // Needs at least one sample when the neighbourhood is not global, or the subtraction below wraps
  // around. Among 100 points a count of 99 takes all the others and 98 does not. The radius test
  // is strict: a radius shorter than the diagonal may still reach every other point from some
  // places, and EachFromNeighbours recognises those points one by one.
  if (neighbourhood.Global()) return true;
  const std::size_t others = samples.size() - 1;
  if (neighbourhood.Nearest && static_cast<std::size_t>(std::max<std::int64_t>(1, *neighbourhood.Nearest)) < others) return false;
  if (!neighbourhood.Radius) return true;
  return SurveyDiagonal(samples) <= *neighbourhood.Radius;
}

// hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
unsigned CoresFor(unsigned threads) { return threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency()); }

// The seconds one point takes to be kriged from `m` neighbours: finding
// them, the m^2 / 2 semivariances and the m^3 / 3 operations of the
// factorisation; measured on one core of a 2-core AMD EPYC virtual machine
// with AVX-512 (2.1 GHz) with a Spherical model.
double PointSeconds(double m) { return 5.6e-6 + m * m * 1.74e-8 + m * m * m * 9.3e-11; }

// Shows the share of a run done as the time it has left, at most every
// `interval` seconds, on the calling thread.
class RunClock {
 public:
  using Clock = std::chrono::steady_clock;
  // Keeps a reference to the callback, not a copy, so the Progress must outlive the clock.
  RunClock(const Progress& progress, double interval) : progress_(progress), interval_(interval) {}
  // A part of the run whose shares are counted from 0 again.
  void Begin() { start_ = last_ = Clock::now(); }
  // The clock has no lock, so the worker loops call this from thread 0 alone. An empty callback
  // makes it do nothing, and an interval of 0 reports at every call.
  void Done(double share) {
    if (!progress_) return;
    const Clock::time_point now = Clock::now();
    if (interval_ > 0 && std::chrono::duration<double>(now - last_).count() < interval_) return;
    last_ = now;
    share = std::clamp(share, 0.0, 1.0);
    // A share of 0 would divide by 0 below. It still uses up the interval, since last_ has been
    // set.
    if (share <= 0) return;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Assumes that the rest goes at the pace so far, and hands over days: a quarter done after 30
    // seconds leaves 30 * 0.75 / 0.25 = 90 seconds, which is 90 / 86400 of a day.
    progress_(elapsed * (1 - share) / share / 86400.0);
    reported_ = true;
  }
  // Closes the display with a time left of 0, but only if a time was shown; a run too short to
  // report stays silent. The callers reach it after the rows are complete, not on a stop or a
  // failure.
  void End() {
    if (progress_ && reported_) progress_(0.0);
  }

 private:
  const Progress& progress_;
  double interval_;
  Clock::time_point start_ = Clock::now(), last_ = start_;
  bool reported_ = false;
};

// Needs at least one row, as it divides by the count and reads the first row; the checks before a
// run ask for two. Residuals of 3 and -4 give a mean error of -0.5 and an Rmse of sqrt(12.5),
// about 3.54. When the kriging variances fit the errors, the mean squared z-score is near 1.
CrossValidationSummary Summarize(const std::vector<CrossValidationRow>& rows) {
  CrossValidationSummary s;
  const double n = static_cast<double>(rows.size());
  double observed_mean = 0, predicted_mean = 0;
  for (const CrossValidationRow& r : rows) {
    // Dividing each term before adding keeps the running sums at the size of the mean rather than
    // n times as large.
    s.MeanError += r.Residual / n;
    s.Rmse += r.Residual * r.Residual / n;
    s.MeanSquaredZScore += r.ZScore * r.ZScore / n;
    s.MeanZScore += r.ZScore / n;
    observed_mean += r.Observed / n;
    predicted_mean += r.Predicted / n;
  }
  s.Rmse = std::sqrt(s.Rmse);
  // Values that do not vary have no correlation, whatever their rounding.
  const auto varies = [&](double CrossValidationRow::*field) {
    // Compares with the first row exactly. A test on the sums of squares would not do: the
    // computed mean of equal values can be off by a rounding, which leaves tiny sums above 0 and a
    // meaningless correlation.
    return std::any_of(rows.begin(), rows.end(), [&](const CrossValidationRow& r) { return r.*field != rows.front().*field; });
  };
  if (!varies(&CrossValidationRow::Observed) || !varies(&CrossValidationRow::Predicted)) return s;
  double oo = 0, pp = 0, op = 0;
  for (const CrossValidationRow& r : rows) {
    const double o = r.Observed - observed_mean, p = r.Predicted - predicted_mean;
    oo += o * o;
    pp += p * p;
    op += o * p;
  }
  // Sums that overflowed or vanished leave the correlation unset. The clamp is there because
  // rounding can push the quotient of perfectly correlated values slightly past 1.
  if (oo > 0 && pp > 0 && std::isfinite(oo) && std::isfinite(pp)) s.Correlation = std::clamp(op / std::sqrt(oo * pp), -1.0, 1.0);
  return s;
}

// Each point from all the others, by one factorisation.
Outcome<std::vector<detail::KrigedValue>> AllOthers(const SampleSet& samples, const VariogramModel3d& model, std::stop_token stop,
                                                    RunClock& clock, const CrossValidationSettings& settings) {
  // Checked here as well as before the run: the estimate for a radius looks at a sample of the
  // points and can miss the few that need the whole system, in which case EachFromNeighbours
  // arrives here with a cost nobody has counted.
  const double needed = detail::LeaveOneOutMemory(samples.size());
  if (needed > static_cast<double>(MemoryLimitOf(settings))) {
    return Outcome<std::vector<detail::KrigedValue>>::Failure(MemoryProblem({}, samples.size(), needed, settings) + " " + kRestrictAdvice);
  }
  // Coming from EachFromNeighbours, this starts the shares again from 0, so the time left is then
  // that of the factorisation alone.
  clock.Begin();
  std::optional<std::vector<detail::KrigedValue>> values =
      detail::LeaveOneOutAll(samples.Points, samples.Elevations, model, stop, settings.Threads, [&](double share) { clock.Done(share); });
  // The stop is tested before the missing result, so that a run broken off is not reported as a
  // singular system.
  if (stop.stop_requested()) return Outcome<std::vector<detail::KrigedValue>>::Stopped();
  if (!values) return Outcome<std::vector<detail::KrigedValue>>::Failure(SingularProblem(""));
  return Outcome<std::vector<detail::KrigedValue>>::Of(std::move(*values));
}

// What became of a point, one element per point. Done is the starting value, so success needs no
// write; AllOthers marks a point whose value is filled in later from the whole system. The states
// sit in a vector of this type rather than of bool, whose packed elements threads could not write
// side by side.
enum class PointState : unsigned char { Done, NoNeighbour, Singular, AllOthers };

// Each point from its own neighbours; those whose neighbours are all the
// other points from one factorisation of the whole system.
Outcome<std::vector<detail::KrigedValue>> EachFromNeighbours(const SampleSet& samples, const VariogramModel3d& model,
                                                             const Neighbourhood& neighbourhood, std::stop_token stop, RunClock& clock,
                                                             const CrossValidationSettings& settings) {
  using Values = Outcome<std::vector<detail::KrigedValue>>;
  const std::size_t n = samples.size();
  const detail::NearestPoints tree(samples.Points, samples.Elevations);
  // The count is capped at the number of points before the cast; CheckNeighbourhood has already
  // refused counts below 1. Without a count or a radius the search is limited by the other one.
  const std::size_t count = neighbourhood.Nearest ? static_cast<std::size_t>(std::min<std::int64_t>(*neighbourhood.Nearest, static_cast<std::int64_t>(n))) : n;
  const double radius = neighbourhood.Radius.value_or(std::numeric_limits<double>::infinity());
  std::vector<detail::KrigedValue> values(n);
  std::vector<PointState> states(n, PointState::Done);
  // `next` hands out the start of the following chunk, and `finished` counts the points completed,
  // for the progress.
  std::atomic<std::size_t> next{0}, finished{0};
  // Below 256 points one thread does the work. EstimateCrossValidation uses the same threshold to
  // count cores; change both together, or the estimated time no longer matches the run.
  const unsigned threads = n >= 256 ? CoresFor(settings.Threads) : 1;
  clock.Begin();
  detail::ShareWork(threads, [&](unsigned thread) {
    constexpr std::size_t kChunk = 64;
    // With 150 points the chunks start at 0, 64 and 128; the next start, 192, is past the end and
    // finishes the thread that draws it. The last chunk is cut to 22 points by the min below.
    for (std::size_t first = next.fetch_add(kChunk); first < n; first = next.fetch_add(kChunk)) {
      if (stop.stop_requested()) return;
      for (std::size_t i = first; i < std::min(n, first + kChunk); ++i) {
        const SamplePoint& p = samples.Points[i];
        const double z = samples.ElevationOf(i);
        // The last argument leaves the point itself out of its neighbours. With it included,
        // kriging at a sample's own place would give back the observed value and there would be
        // nothing to validate.
        const std::vector<std::uint32_t> near = tree.Find(p.X, p.Y, z, count, radius, static_cast<std::uint32_t>(i));
        if (near.empty()) {
          states[i] = PointState::NoNeighbour;
        } else if (near.size() == n - 1) {
          // Solving this system here would mean a factorisation of nearly full size for each such
          // point. They wait for a single one that serves them together.
          states[i] = PointState::AllOthers;
        } else if (const std::optional<detail::KrigedValue> value =
                       detail::KrigeAt(samples.Points, samples.Elevations, near, p.X, p.Y, z, model)) {
          values[i] = *value;
        } else {
          states[i] = PointState::Singular;
        }
      }
      // fetch_add returns the count before the addition, so the chunk is added once more: with 128
      // points finished, the last 22 of 150 give 150 and a share of 1.
      const std::size_t done = finished.fetch_add(std::min(n, first + kChunk) - first) + std::min(n, first + kChunk) - first;
      if (thread == 0) clock.Done(static_cast<double>(done) / static_cast<double>(n));
    }
  });
  // Must come before the states are read: points in chunks that were not reached still say Done,
  // though their values were never computed.
  if (stop.stop_requested()) return Values::Stopped();

  // The first point in the file that could not be kriged.
  std::optional<std::size_t> worst;
  // The threads finish in no fixed order, so the failure to report is chosen afterwards, by the
  // smallest line number. The message is thus the same from run to run.
  for (std::size_t i = 0; i < n; ++i) {
    if (states[i] != PointState::NoNeighbour && states[i] != PointState::Singular) continue;
    if (!worst || samples.LineOf(i) < samples.LineOf(*worst)) worst = i;
  }
  if (worst) {
    const std::string line = std::to_string(samples.LineOf(*worst));
    if (states[*worst] == PointState::Singular) return Values::Failure(SingularProblem(" of the point at line " + line));
    return Values::Failure("The point at line " + line + " has no other point within the radius " + Plain(radius) +
                           ": choose a larger radius.");
  }
  // The whole system yields a value for each sample, but only the marked points take theirs from
  // it; the others keep the prediction from their own neighbours. A stop or failure of that step
  // becomes the outcome of the run.
  if (std::find(states.begin(), states.end(), PointState::AllOthers) != states.end()) {
    Values all = AllOthers(samples, model, stop, clock, settings);
    if (!all) return all;
    for (std::size_t i = 0; i < n; ++i) {
      if (states[i] == PointState::AllOthers) values[i] = (*all)[i];
    }
  }
  return Values::Of(std::move(values));
}


// What is wrong with a coregionalization for cokriging `variables`
// variables; empty when nothing.
std::string CheckCoregionalization(const CoregionalizationModel& model, std::size_t variables) {
  const int size = model.Nugget.Size;
  // The test for less than 1 comes first, because a negative size would turn into a huge number in
  // the cast. The nugget's size is then the one that the matrices of the structures must have.
  if (size < 1 || static_cast<std::size_t>(size) != variables) {
    return "The coregionalization has " + std::to_string(std::max(size, 0)) + " variables and the samples " + std::to_string(variables) +
           ": cokriging needs one model row per variable.";
  }
  if (model.Structures.empty()) return "The coregionalization has no structure: cokriging needs at least one.";
  const auto check_matrix = [&](const SillMatrix& m, const std::string& name) -> std::string {
    // Both the stated size and the number of values are checked before At reads an element.
    if (m.Size != size || m.Values.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
      return "The coregionalization's " + name + " matrix is not " + std::to_string(size) + " by " + std::to_string(size) + ".";
    }
    double largest = 0.0;
    for (int i = 0; i < size; ++i) {
      for (int j = 0; j < size; ++j) {
        if (!std::isfinite(m.At(i, j))) return "The coregionalization's " + name + " matrix has a value that is not a number.";
        if (m.At(i, j) != m.At(j, i)) return "The coregionalization's " + name + " matrix is not symmetric.";
        largest = std::max(largest, std::fabs(m.At(i, j)));
      }
    }
    const std::vector<double> eigenvalues = Eigenvalues(m);
    // A valid matrix of less than full rank has eigenvalues of 0 that rounding can make slightly
    // negative, so a margin relative to the largest entry is allowed: with 400 as the largest,
    // down to -4e-10. The matrix with 1 on the diagonal and 2 beside it has the eigenvalues -1 and
    // 3 and is refused.
    if (!eigenvalues.empty() && eigenvalues.front() < -1e-12 * largest) {
      return "The coregionalization's " + name + " matrix is not positive semi-definite (its least eigenvalue is " + Plain(eigenvalues.front()) +
             "): it is not a valid model, and cokriging with it could give negative variances.";
    }
    return {};
  };
  if (std::string problem = check_matrix(model.Nugget, "nugget"); !problem.empty()) return problem;
  for (std::size_t k = 0; k < model.Structures.size(); ++k) {
    const CoregionalizationStructure& s = model.Structures[k];
    const ModelFormula* formula = FormulaOf(s.Type);
    const std::string name = "structure " + std::to_string(k + 1) + (formula ? " (" + std::string(formula->Name) + ")" : std::string());
    if (!formula) return "The coregionalization's structure " + std::to_string(k + 1) + " is of no known type.";
    // Cokriging works here with covariances, which are the sill minus the semivariance; a
    // structure that rises without bound has no such difference. The formula was checked for null
    // just above.
    if (!formula->Bounded) {
      return "The coregionalization's " + name + " has no sill, so no covariance: cokriging needs bounded structures.";
    }
    if (!(s.Range > 0) || !std::isfinite(s.Range)) return "The range of the coregionalization's " + name + " must be greater than 0.";
    if (std::string problem = check_matrix(s.Sills, name); !problem.empty()) return problem;
  }
  // The first variable is the one predicted. Its total sill is the sum of the top left entries,
  // readable now that the matrices have passed their size checks.
  double sill = model.Nugget.At(0, 0);
  for (const CoregionalizationStructure& s : model.Structures) sill += s.Sills.At(0, 0);
  if (!(sill > 0)) return "The coregionalization's first variable has a sill of 0: there is nothing to cokrige.";
  return {};
}

// The measurements of every variable at the points `near`.
void TakeMeasurements(const SampleSet& samples, std::span<const std::uint32_t> near, std::vector<detail::CokrigingDatum>& data) {
  // The caller's vector is emptied but keeps its capacity, so a thread that goes from point to
  // point seldom allocates.
  data.clear();
  const std::size_t variables = samples.VariableCount();
  for (const std::uint32_t j : near) {
    const SamplePoint& q = samples.Points[j];
    for (std::size_t v = 0; v < variables; ++v) {
      const double value = samples.ValueOf(v, j);
      // NaN marks a variable that was not measured at the point. A point with two of three
      // variables measured contributes two data, and one with none contributes nothing.
      if (!std::isnan(value)) data.push_back({q.X, q.Y, value, static_cast<int>(v), samples.ElevationOf(j)});
    }
  }
}

}  // namespace

// A neighbourhood with neither a count nor a radius passes and means all other points. An infinite
// radius is refused as NaN is; no limit is expressed by leaving the radius out.
Status CheckNeighbourhood(const Neighbourhood& neighbourhood) {
  if (neighbourhood.Nearest && *neighbourhood.Nearest < 1) return Status::Failure("The number of nearest points must be at least 1.");
  if (neighbourhood.Radius && !(*neighbourhood.Radius > 0 && std::isfinite(*neighbourhood.Radius))) {
    return Status::Failure("The neighbourhood radius must be greater than 0.");
  }
  return Status::Done();
}

// Worded to fit into "with ... as neighbours": "nearest 16 points within 250", "nearest point" or
// "points within 250".
std::string NeighbourhoodText(const Neighbourhood& neighbourhood) {
  if (neighbourhood.Global()) return "all other points";
  std::string text;
  if (neighbourhood.Nearest) {
    text = *neighbourhood.Nearest == 1 ? "nearest point" : "nearest " + std::to_string(*neighbourhood.Nearest) + " points";
  } else {
    text = "points";
  }
  if (neighbourhood.Radius) text += " within " + FormatNumber(*neighbourhood.Radius, NumberPattern::General);
  return text;
}

CrossValidationCost EstimateCrossValidation(const SampleSet& samples, const Neighbourhood& neighbourhood, unsigned threads) {
  const std::size_t n = samples.size();
  // With fewer than two points there is nothing to krige, and n - 1 below must not wrap around.
  if (n < 2) return {};
  const detail::ProductKernel kernel = detail::BestProductKernel();
  const auto all_others = [&] {
    const detail::LeaveOneOutTimes times = detail::LeaveOneOutTime(n, threads, kernel);
    return CrossValidationCost{times.Total(), detail::LeaveOneOutMemory(n)};
  };
  const std::size_t others = n - 1;
  const std::size_t nearest = neighbourhood.Nearest ? static_cast<std::size_t>(std::max<std::int64_t>(1, *neighbourhood.Nearest)) : others;
  if (AllAreNeighbours(samples, neighbourhood)) return all_others();
  // The neighbours of an even sample of the points; those whose
  // neighbours are all the others are kriged from the whole system.
  double neighbours = static_cast<double>(std::min(nearest, others));
  // Stays 1 without a radius: a count below the number of other points, the one case that gets
  // this far without a radius, gives each point a system of its own.
  double own_share = 1.0;  // of the points kriged from a system of their own
  if (neighbourhood.Radius) {
    const detail::NearestPoints tree(samples.Points, samples.Elevations);
    constexpr std::size_t kSample = 200;
    // Takes about 200 points spread over the file: 1000 points give a step of 5 and 200 searches,
    // 399 give a step of 1 and 399 searches. That bounds the cost of an estimate, which is made
    // before the run is allowed.
    const std::size_t step = std::max<std::size_t>(1, n / kSample);
    double sum = 0;
    std::size_t counted = 0, own = 0;
    for (std::size_t i = 0; i < n; i += step, ++counted) {
      const SamplePoint& p = samples.Points[i];
      const std::size_t found =
          tree.Find(p.X, p.Y, samples.ElevationOf(i), std::min(nearest, others), *neighbourhood.Radius, static_cast<std::uint32_t>(i)).size();
      // Such a point is counted in `counted` but not in `own`, so it lowers own_share without
      // raising the mean. If 50 of 200 reach all the others and the remaining 150 average 30
      // neighbours, the result is 30 neighbours and a share of 0.75.
      if (found == others) continue;
      sum += static_cast<double>(found);
      ++own;
    }
    neighbours = own > 0 ? sum / static_cast<double>(own) : 0.0;
    own_share = static_cast<double>(own) / static_cast<double>(counted);
  }
  const bool some_all = own_share < 1.0;
  const double cores = static_cast<double>(n >= 256 ? CoresFor(threads) : 1);
  CrossValidationCost cost;
  // For 100 neighbours PointSeconds gives 5.6e-6 + 1.74e-4 + 9.3e-5, about 2.7e-4 seconds; 10,000
  // points then take about 2.7 seconds on one core and half of that on two.
  cost.Seconds = static_cast<double>(n) * own_share * PointSeconds(neighbours) / cores;
  // The points' tree, results and states, and each thread's system.
  cost.Bytes = static_cast<double>(n) * 64.0 + cores * (neighbours * neighbours * 8.0 * 3 + neighbours * 64.0);
  // One sampled point that needs the whole system is enough to add its full cost, since that
  // factorisation costs the same for one point as for many.
  if (some_all) {
    const CrossValidationCost whole = all_others();
    cost.Seconds += whole.Seconds;
    cost.Bytes += whole.Bytes;
  }
  return cost;
}

Status CheckCrossValidationCost(const SampleSet& samples, const Neighbourhood& neighbourhood, const CrossValidationSettings& settings) {
  // Too few points or a faulty neighbourhood give Done here: this function judges the cost alone,
  // and the checks of the run itself report the rest. Done is therefore no sign that the input is
  // valid.
  if (samples.size() < 2 || !CheckNeighbourhood(neighbourhood)) return Status::Done();
  const CrossValidationCost cost = EstimateCrossValidation(samples, neighbourhood, settings.Threads);
  if (cost.Bytes > static_cast<double>(MemoryLimitOf(settings))) {
    return Status::Failure(MemoryProblem(neighbourhood, samples.size(), cost.Bytes, settings));
  }
  // A limit of 0 or less switches the time check off; the memory check above applies regardless.
  if (settings.TimeLimit > 0 && cost.Seconds > settings.TimeLimit) {
    return Status::Failure("Cross-validation with " + NeighbourhoodText(neighbourhood) + " as neighbours would take about " +
                           DurationText(cost.Seconds) + " for " + CountText(samples.size()) + " points on this computer; runs estimated at more than " +
                           DurationText(settings.TimeLimit) + " are refused.");
  }
  return Status::Done();
}

namespace {

// The common end of both Validate overloads. It relies on their checks: at least two samples, a
// valid neighbourhood and elevations that match the points.
Outcome<CrossValidation> Run(const SampleSet& samples, const VariogramModel3d& model, const Neighbourhood& neighbourhood,
                             std::stop_token stop, const Progress& progress, const CrossValidationSettings& settings) {
  if (std::string problem = CheckDistinctPlaces(samples); !problem.empty()) return Result::Failure(problem);
  // The estimate comes before the large allocations, so a run that is too big is refused at once.
  // The advice is added here because CheckCrossValidationCost leaves it out of its message.
  if (const Status affordable = CheckCrossValidationCost(samples, neighbourhood, settings); !affordable) {
    return Result::Failure(affordable.Problem + " " + kRestrictAdvice);
  }

  try {
    RunClock clock(progress, settings.ProgressInterval);
    // A neighbourhood that holds every other point is the whole system:
    // one factorisation serves every point.
    Outcome<std::vector<detail::KrigedValue>> values = AllAreNeighbours(samples, neighbourhood)
                                                           ? AllOthers(samples, model, stop, clock, settings)
                                                           : EachFromNeighbours(samples, model, neighbourhood, stop, clock, settings);
    // A stopped outcome holds no values either, so this is asked first; otherwise the stop would
    // come out as a failure.
    if (values.Cancelled) return Result::Stopped();
    if (!values) return Result::Failure(values.Problem);
    CrossValidation cv;
    cv.Rows.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const SamplePoint& p = samples.Points[i];
      const detail::KrigedValue& v = (*values)[i];
      CrossValidationRow row{samples.LineOf(i), p.X, p.Y, p.Value, v.Predicted, v.Variance, p.Value - v.Predicted, 0.0};
      // The row is built with a z-score of 0 that is replaced here. An observation of 12 predicted
      // as 10 with a variance of 4 has the residual 2 and the z-score 1.
      row.ZScore = row.Residual / std::sqrt(row.Variance);
      row.Z = samples.ElevationOf(i);
      // Also catches a variance of 0 or below, for which the division gives an infinity or NaN.
      // One such row fails the run, because it would spoil the means of the summary.
      if (!std::isfinite(row.Residual) || !std::isfinite(row.ZScore)) {
        return Result::Failure("The prediction of the point at line " + std::to_string(row.Line) + " is beyond the range of numbers.");
      }
      cv.Rows.push_back(row);
    }
    cv.Summary = Summarize(cv.Rows);
    clock.End();
    return Result::Of(std::move(cv));
  } catch (const std::bad_alloc&) {
    return Result::Failure(OutOfMemory(samples.size()));
  }
}


// The checks every model passes before the run.
std::string CheckCommon(const SampleSet& samples, const Neighbourhood& neighbourhood, const VariogramModel& model) {
  if (Status usable = CheckNeighbourhood(neighbourhood); !usable) return usable.Problem;
  // Later steps depend on this: SurveyDiagonal reads the first point and AllAreNeighbours
  // subtracts 1 from the count.
  if (samples.size() < 2) {
    return "Cross-validation needs at least 2 points; there " + std::string(samples.empty() ? "are none." : "is only 1.");
  }
  // Point indices are held in 32 bits during the search for neighbours, which sets this limit.
  if (samples.size() >= std::numeric_limits<std::uint32_t>::max()) return "Cross-validation takes at most 4,294,967,294 points.";
  return CheckModel(model);
}

Result Validate(const SampleSet& samples, const VariogramModel& model, const Neighbourhood& neighbourhood, std::stop_token stop,
                const Progress& progress, const CrossValidationSettings& settings) {
  if (std::string problem = CheckCommon(samples, neighbourhood, model); !problem.empty()) return Result::Failure(problem);
  if (samples.HasElevation() && model.Anisotropic()) {
    return Result::Failure("An anisotropy in the plan does not apply to points with an elevation: cross-validate them with an isotropic model.");
  }
  // Comes before CheckModelRange, which takes the spread of the elevations for the diagonal.
  if (samples.HasElevation() && samples.Elevations.size() != samples.size()) return Result::Failure("The points' elevations do not match the points.");
  if (std::string problem = CheckModelRange(samples, model); !problem.empty()) return Result::Failure(problem);
  // The model is wrapped with a default 3-D anisotropy, so that Run and the kriging beneath it
  // deal with one type of model.
  return Run(samples, VariogramModel3d{model, {}}, neighbourhood, stop, progress, settings);
}

Result Validate(const SampleSet& samples, const VariogramModel3d& model, const Neighbourhood& neighbourhood, std::stop_token stop,
                const Progress& progress, const CrossValidationSettings& settings) {
  if (std::string problem = CheckCommon(samples, neighbourhood, model.Model); !problem.empty()) return Result::Failure(problem);
  if (!samples.HasElevation()) {
    return Result::Failure("A 3-D anisotropy needs points with an elevation: cross-validate a survey in the plan with a model in the plan.");
  }
  if (samples.Elevations.size() != samples.size()) return Result::Failure("The points' elevations do not match the points.");
  if (model.Model.Anisotropic()) {
    return Result::Failure("An anisotropy in the plan does not apply to points with an elevation: give the model its anisotropy in 3-D only.");
  }
  // The ratios must be known to be valid before the smaller one goes to CheckModelRange, which
  // divides by it. With ratios of 0.5 and 0.2 the diagonal is stretched five times.
  if (std::string problem = AnisotropyProblem(model.Anis); !problem.empty()) return Result::Failure(problem);
  if (std::string problem = CheckModelRange(samples, model.Model, std::min(model.Anis.Anis1, model.Anis.Anis2)); !problem.empty()) {
    return Result::Failure(problem);
  }
  return Run(samples, model, neighbourhood, stop, progress, settings);
}

// Follows the path of Validate and Run in one function, with rows for the points where the first
// variable is measured. The other points take part as data for their neighbours.
Result ValidateCokriging(const SampleSet& samples, const CoregionalizationModel& model, const Neighbourhood& neighbourhood,
                         std::stop_token stop, const Progress& progress, const CrossValidationSettings& settings) {
  if (Status usable = CheckNeighbourhood(neighbourhood); !usable) return Result::Failure(std::move(usable.Problem));
  if (std::string problem = CheckCoregionalization(model, samples.VariableCount()); !problem.empty()) return Result::Failure(problem);
  if (model.Anis3d) {
    if (!samples.HasElevation()) {
      return Result::Failure("A 3-D anisotropy needs points with an elevation: cross-validate points in the plan with an anisotropy "
                             "in the plan.");
    }
    if (model.Anis) return Result::Failure("The coregionalization has both a 2-D and a 3-D anisotropy: keep one.");
    if (std::string problem = AnisotropyProblem(*model.Anis3d); !problem.empty()) return Result::Failure(problem);
  }
  if (samples.HasElevation()) {
    if (samples.Elevations.size() != samples.size()) return Result::Failure("The points' elevations do not match the points.");
    if (model.Anis) {
      return Result::Failure("An anisotropy in the plan does not apply to points with an elevation: cross-validate them by cokriging "
                             "with an isotropic coregionalization.");
    }
    for (const double z : samples.Elevations) {
      if (!std::isfinite(z)) return Result::Failure("Every point needs an elevation that is a finite number.");
    }
  }
  const std::size_t n = samples.size();
  if (n >= std::numeric_limits<std::uint32_t>::max()) return Result::Failure("Cross-validation takes at most 4,294,967,294 points.");
  // Holds the sample indices of the points to predict. If the first variable is measured at
  // samples 0, 2 and 5, target t = 1 is sample 2. Further down `t` counts targets and `i` counts
  // samples; values and states go by `t`.
  std::vector<std::uint32_t> primaries;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isnan(samples.Points[i].Value)) primaries.push_back(static_cast<std::uint32_t>(i));
  }
  if (primaries.size() < 2) {
    return Result::Failure("Cross-validation needs at least 2 points where the first variable is measured; there " +
                           std::string(primaries.empty() ? "are none." : "is only 1."));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const SamplePoint& p = samples.Points[i];
    // Must precede CheckDistinctPlaces: a NaN coordinate compares as neither smaller nor larger,
    // and std::sort requires a consistent order.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) {
      return Result::Failure("The point at line " + std::to_string(samples.LineOf(i)) + " has no place in the plan.");
    }
  }
  if (std::string problem = CheckDistinctPlaces(samples); !problem.empty()) return Result::Failure(problem);

  // Every measurement, grouped by point.
  std::vector<detail::CokrigingDatum> measured;
  // Offsets into `measured`: the data of point i run from begin[i] up to, but not including,
  // begin[i + 1]. Points with 2, 1 and 3 measurements give 0, 2, 3 and 6; the extra last entry
  // closes the final point.
  std::vector<std::size_t> begin(n + 1, 0);
  std::vector<std::size_t> per_variable(samples.VariableCount(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    begin[i] = measured.size();
    const std::uint32_t index[] = {static_cast<std::uint32_t>(i)};
    std::vector<detail::CokrigingDatum> here;
    TakeMeasurements(samples, index, here);
    // Counts the measurements of each variable, to find one that is measured at a single point and
    // so rules out the shared factorisation.
    for (const detail::CokrigingDatum& d : here) ++per_variable[static_cast<std::size_t>(d.Variable)];
    measured.insert(measured.end(), here.begin(), here.end());
  }
  begin[n] = measured.size();
  // All the other points as every point's neighbours: one factorisation of
  // the whole system, unless a variable is measured at one point only
  // (leaving it out drops that variable's constraint).
  const bool all_others = AllAreNeighbours(samples, neighbourhood) &&
                          std::all_of(per_variable.begin(), per_variable.end(), [](std::size_t count) { return count != 1; });
  const std::size_t count =
      neighbourhood.Nearest ? static_cast<std::size_t>(std::min<std::int64_t>(*neighbourhood.Nearest, static_cast<std::int64_t>(n))) : n;
  {
    double seconds = 0.0, bytes = 0.0;
    if (all_others) {
      // The covariances, the factorisation and the columns of the inverse
      // factor, on the threads.
      const unsigned cores = CoresFor(settings.Threads);
      seconds = detail::CokrigeLeaveOneOutTime(measured.size(), cores, detail::BestProductKernel()).Total();
      bytes = detail::CokrigeLeaveOneOutMemory(measured.size(), static_cast<int>(samples.VariableCount()), cores);
    } else {
      // Each point solves a system of (neighbours x variables) values.
      const double size = static_cast<double>(std::min(count, n - 1)) * static_cast<double>(samples.VariableCount());
      // The threshold of 64 targets is the one that sets the number of threads below; the two must
      // change together.
      const double cores = static_cast<double>(primaries.size() >= 64 ? CoresFor(settings.Threads) : 1);
      seconds = static_cast<double>(primaries.size()) * PointSeconds(size) * 2.0 / cores;
      // With 16 neighbours and 2 variables the system has 32 values, so each core is counted with
      // 32 * 32 * 8 * 4 = 32,768 bytes on top of 64 bytes per point.
      bytes = static_cast<double>(n) * 64.0 + cores * size * size * 8.0 * 4.0;
    }
    if (bytes > static_cast<double>(MemoryLimitOf(settings))) {
      return Result::Failure(MemoryProblem(neighbourhood, n, bytes, settings) + " " + kRestrictAdvice);
    }
    if (settings.TimeLimit > 0 && seconds > settings.TimeLimit) {
      return Result::Failure("Cross-validation by cokriging with " + NeighbourhoodText(neighbourhood) + " as neighbours would take about " +
                             DurationText(seconds) + " for " + CountText(primaries.size()) + " points on this computer; runs estimated at more than " +
                             DurationText(settings.TimeLimit) + " are refused. " + kRestrictAdvice);
    }
  }

  try {
    RunClock clock(progress, settings.ProgressInterval);
    const detail::CoregionalizationCovariance covariance(model);
    const detail::NearestPoints tree(samples.Points, samples.Elevations);
    const double radius = neighbourhood.Radius.value_or(std::numeric_limits<double>::infinity());
    const std::size_t targets = primaries.size();
    std::vector<detail::KrigedValue> values(targets);
    std::vector<PointState> states(targets, PointState::Done);
    std::atomic<std::size_t> next{0}, finished{0};
    const unsigned threads = targets >= 64 ? CoresFor(settings.Threads) : 1;
    clock.Begin();
    if (all_others) {
      std::optional<std::vector<detail::KrigedValue>> all =
          detail::CokrigeLeaveOneOutAll(measured, begin, primaries, 0, covariance, stop, CoresFor(settings.Threads),
                                        [&](double share) { clock.Done(share); });
      if (stop.stop_requested()) return Result::Stopped();
      if (!all) return Result::Failure(SingularProblem(""));
      values = std::move(*all);
      // The loop below then finds its first start already at the end and does nothing, and the
      // states keep Done, so the rows are built in the same way for both methods.
      next = targets;  // nothing left for the threads
    }
    detail::ShareWork(all_others ? 1 : threads, [&](unsigned thread) {
      constexpr std::size_t kChunk = 8;
      // Declared inside the body so that each thread fills a vector of its own.
      std::vector<detail::CokrigingDatum> data;
      for (std::size_t first = next.fetch_add(kChunk); first < targets; first = next.fetch_add(kChunk)) {
        if (stop.stop_requested()) return;
        const std::size_t last = std::min(targets, first + kChunk);
        for (std::size_t t = first; t < last; ++t) {
          const std::uint32_t i = primaries[t];
          const SamplePoint& p = samples.Points[i];
          const double z = samples.ElevationOf(i);
          // Leaving out the point drops its measurements of the other variables as well, so the
          // prediction rests on other places entirely.
          const std::vector<std::uint32_t> near = tree.Find(p.X, p.Y, z, count, radius, i);
          TakeMeasurements(samples, near, data);
          // The neighbours may hold nothing but other variables, and these alone cannot fix the
          // level of the first one. Such a point counts as having no neighbour, even if the search
          // found some.
          const bool has_primary = std::any_of(data.begin(), data.end(), [](const detail::CokrigingDatum& d) { return d.Variable == 0; });
          if (!has_primary) {
            states[t] = PointState::NoNeighbour;
          } else if (const std::optional<detail::KrigedValue> value = detail::CokrigeAt(data, p.X, p.Y, 0, covariance, z)) {
            values[t] = *value;
          } else {
            states[t] = PointState::Singular;
          }
        }
        const std::size_t done = finished.fetch_add(last - first) + last - first;
        if (thread == 0) clock.Done(static_cast<double>(done) / static_cast<double>(targets));
      }
    });
    // Targets in chunks that were not reached still say Done, so a stop must be handled before the
    // rows are built.
    if (stop.stop_requested()) return Result::Stopped();

    CrossValidation cv;
    cv.Rows.reserve(targets);
    for (std::size_t t = 0; t < targets; ++t) {
      const std::size_t i = primaries[t];
      const std::string line = std::to_string(samples.LineOf(i));
      // The state is looked at before the value, which is a mere default for a target that failed.
      // The failure reported is the first in the order of the samples.
      if (states[t] == PointState::Singular) return Result::Failure(SingularProblem(" of the point at line " + line));
      if (states[t] == PointState::NoNeighbour) {
        return Result::Failure("The point at line " + line + " has no other measurement of the first variable among its neighbours (" +
                               NeighbourhoodText(neighbourhood) + "): choose a larger neighbourhood.");
      }
      const SamplePoint& p = samples.Points[i];
      const detail::KrigedValue& v = values[t];
      CrossValidationRow row{samples.LineOf(i), p.X, p.Y, p.Value, v.Predicted, v.Variance, p.Value - v.Predicted, 0.0};
      row.ZScore = row.Residual / std::sqrt(row.Variance);
      row.Z = samples.ElevationOf(i);
      if (!std::isfinite(row.Residual) || !std::isfinite(row.ZScore)) {
        return Result::Failure("The prediction of the point at line " + line + " is beyond the range of numbers.");
      }
      cv.Rows.push_back(row);
    }
    cv.Summary = Summarize(cv.Rows);
    clock.End();
    return Result::Of(std::move(cv));
  } catch (const std::bad_alloc&) {
    // The vectors of the run are released before the handler starts, which leaves room for
    // building the message.
    return Result::Failure(OutOfMemory(n));
  }
}

// The outcome of `body`, or the failure that says memory ran out, wherever
// in it (its checks too) it ran out.
template <typename Body>
Result WithinMemory(std::size_t points, const Body& body) {
  // Covers allocations outside the try blocks of the run, such as the sorted indices of
  // CheckDistinctPlaces or the search tree of the cost estimate.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Result::Failure(OutOfMemory(points));
  }
}

}  // namespace

Outcome<CrossValidation> CrossValidate(const SampleSet& samples, const VariogramModel& model, const Neighbourhood& neighbourhood,
                                       std::stop_token stop, const Progress& progress, const CrossValidationSettings& settings) {
  // The type of the model picks the Validate overload, here the one for a model in the plan. The
  // body runs before WithinMemory returns, so capturing the arguments by reference is enough.
  return WithinMemory(samples.size(), [&] { return Validate(samples, model, neighbourhood, stop, progress, settings); });
}

Outcome<CrossValidation> CrossValidate(const SampleSet& samples, const VariogramModel3d& model, const Neighbourhood& neighbourhood,
                                       std::stop_token stop, const Progress& progress, const CrossValidationSettings& settings) {
  return WithinMemory(samples.size(), [&] { return Validate(samples, model, neighbourhood, stop, progress, settings); });
}

Outcome<CrossValidation> CrossValidateCokriging(const SampleSet& samples, const CoregionalizationModel& model,
                                                const Neighbourhood& neighbourhood, std::stop_token stop, const Progress& progress,
                                                const CrossValidationSettings& settings) {
  return WithinMemory(samples.size(), [&] { return ValidateCokriging(samples, model, neighbourhood, stop, progress, settings); });
}

}  // namespace kardelo

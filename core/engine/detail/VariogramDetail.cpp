/*
 * Turns the raw sums of a pair walk into a finished variogram and holds the small numeric helpers
 * around it. Sums from the chunks are added into the series first, then each bin is divided out
 * into its mean distance and semivariance, and notes are attached where numbers overflowed or
 * coordinates are too coarse. The direction helpers produce sines and cosines that are exact table
 * values at multiples of 15 degrees, which the axis classification relies on when it compares with
 * ==.
 */
#include "core/engine/detail/VariogramDetail.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/formats/NumberFormat.h"
#include "core/state/Memory.h"

namespace kardelo {
namespace detail {

// Needs a bin with at least one pair, since both estimators divide by the count. With 4 pairs and
// squared differences summing to 16, the plain estimator gives 16 / 8 = 2.
double BinSemivariance(const LagBin& bin, Estimator estimator) {
  const double pairs = static_cast<double>(bin.PairCount);
  if (estimator == Estimator::CressieHawkins) {
    const double mean_root = bin.SumRootDifference / pairs;
    const double squared = mean_root * mean_root;
    return 0.5 * (squared * squared) / (0.457 + 0.494 / pairs);
  }
  return bin.SumSquaredDifference / (pairs * 2.0);
}

namespace {

// Finishes one series; counts the bins whose semivariance or mean distance
// is not a finite number.
int FinishSeries(std::vector<LagBin>& bins, const Variogram& variogram, double& max_semivariance) {
  int overflowing = 0;
  // Bin 0 is left as it is: bins are numbered from 1, and bin k gets the distance k * BinInterval,
  // its upper edge if bins start at zero.
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    LagBin& bin = bins[static_cast<std::size_t>(k)];
    bin.BinDistance = k * variogram.Grid.BinInterval;
    if (bin.PairCount != 0) {
      bin.MeanDistance = bin.SumDistance / static_cast<double>(bin.PairCount);
      bin.Semivariance = BinSemivariance(bin, variogram.Options.Estimate);
      if (!std::isfinite(bin.Semivariance) || !std::isfinite(bin.MeanDistance)) {
        ++overflowing;
        // Skips the maximum below, so an infinite semivariance cannot become the largest one.
        continue;
      }
    }
    if (max_semivariance < bin.Semivariance) max_semivariance = bin.Semivariance;
  }
  return overflowing;
}

}  // namespace

// The maximum is shared by the omnidirectional series and all directions. The sums must be
// complete by now, because means and semivariances are worked out from them here.
void FinishBins(Variogram& variogram) {
  variogram.MaxSemivariance = 0.0;
  int overflowing = FinishSeries(variogram.Bins, variogram, variogram.MaxSemivariance);
  for (DirectionalBins& direction : variogram.Directions) {
    overflowing += FinishSeries(direction.Bins, variogram, variogram.MaxSemivariance);
  }
  if (overflowing > 0) {
    variogram.Notes.push_back(
        (overflowing == 1 ? std::string("1 bin has a semivariance") : std::to_string(overflowing) + " bins have semivariances") +
        " beyond the range of numbers (the differences of the values are too large to square); " +
        (overflowing == 1 ? "it is" : "they are") + " left out of the plot and the fit. Express the values in larger units.");
  }
}

std::string CalculationMemoryFailure(std::size_t needed, const char* choices) {
  return "There is not enough memory for this calculation (about " + MemoryText(static_cast<double>(needed)) +
         " of working memory). Choose " + choices + ".";
}

std::string CoordinateResolutionNote(std::span<const SamplePoint> points, double step, const char* units) {
  double largest = 0;
  for (const SamplePoint& p : points) largest = std::max({largest, std::fabs(p.X), std::fabs(p.Y)});
  if (!std::isfinite(largest) || largest == 0) return {};
  // The gap to the next double is the finest step at the largest coordinate, where doubles are
  // coarsest. At 5,000,000 it is about 9.3e-10, so the note appears for steps below about 9.3e-8.
  const double resolution = std::nextafter(largest, INFINITY) - largest;
  if (resolution * 100 <= step) return {};
  return "Coordinates as large as " + SignificantText(largest, 6) + " are stored to steps of " + SignificantText(resolution, 6) +
         ", too coarse for " + units + " " + SignificantText(step, 6) +
         " wide: separations are rounded. Subtract an origin (such as the smallest x and y) from the coordinates.";
}

Variogram EmptyVariogram(const BinGrid& grid, const VariogramOptions& options) {
  Variogram variogram;
  variogram.Grid = grid;
  variogram.Options = options;
  // One record more than the bin count, so that bin numbers index directly; a negative count is
  // taken as 0 and still gives one record.
  const std::size_t bins = static_cast<std::size_t>(grid.BinCount > 0 ? grid.BinCount : 0) + 1;
  variogram.Bins.assign(bins, LagBin{});
  for (const double azimuth : options.Azimuths) variogram.Directions.push_back({azimuth, std::vector<LagBin>(bins)});
  return variogram;
}

void SinCosDegrees(double degrees, double& sine, double& cosine) {
  // sin(15° k) for k = 0..6, correctly rounded.
  static constexpr double kSines[] = {0.0,
                                      0.25881904510252076234889883762404832834906890131993,
                                      0.5,
                                      0.70710678118654752440084436210484903928483593768847,
                                      0.86602540378443864676372317075293618347140262690519,
                                      0.96592582628906828674974319972889736763390616665759,
                                      1.0};
  double turn = std::fmod(degrees, 360.0);  // exact
  if (turn < 0) turn += 360.0;
  // A tiny negative angle plus 360 can round to 360 itself, which would give k = 24 and fall into
  // the last quadrant's case.
  if (turn >= 360.0) turn = 0.0;
  const double steps = turn / 15.0;
  // The product is checked too, because the division may round to a whole number for an angle just
  // beside a multiple of 15. For 210, steps is 14, quadrant 2 and within 2, giving -0.5 and
  // -0.866. A NaN fails the test and passes through to the library functions.
  if (steps == std::floor(steps) && steps * 15.0 == turn) {
    const int k = static_cast<int>(steps);  // 0..23
    const int quadrant = k / 6, within = k % 6;
    const double s = kSines[within], c = kSines[6 - within];
    switch (quadrant) {
      case 0: sine = s; cosine = c; break;
      case 1: sine = c; cosine = -s; break;
      case 2: sine = -s; cosine = -c; break;
      default: sine = -c; cosine = s; break;
    }
    return;
  }
  constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886127134428718885417;
  sine = std::sin(turn * kRadiansPerDegree);
  cosine = std::cos(turn * kRadiansPerDegree);
}

DirectionTest MakeDirectionTest(double azimuth, double tolerance, double bandwidth) {
  DirectionTest test;
  SinCosDegrees(azimuth, test.Sin, test.Cos);
  double sine2t = 0, cos2t = 1;
  SinCosDegrees(2.0 * tolerance, sine2t, cos2t);
  // cos² t = (1 + cos 2t) / 2, taken through the doubled angle so that tolerances in multiples of
  // 7.5 degrees use the table: 30 gives (1 + 0.5) / 2 = 0.75.
  test.CosSquared = (1.0 + cos2t) / 2.0;
  test.Band = bandwidth;
  return test;
}

}  // namespace detail
}  // namespace kardelo

#include "core/engine/detail/PairKernels.h"

namespace kardelo::detail {
namespace {

// Adds the sums of `set` of every chunk, in chunk order and in each chunk
// copy by copy, to `series`.
void AddSet(std::vector<LagBin>& series, const std::vector<Accumulator>& chunks, std::size_t set) {
  // Floating-point sums depend on their order, so this fixed order keeps the result the same
  // whichever thread ran a chunk. Each set must hold at least as many records as the series.
  for (const Accumulator& acc : chunks) {
    for (std::size_t lane = 0; lane < acc.Lanes(); ++lane) {
      const BinRecord* records = acc.Records(set, lane);
      for (std::size_t k = 1; k < series.size(); ++k) {
        const BinRecord& record = records[k];
        LagBin& bin = series[k];
        bin.PairCount += static_cast<std::int64_t>(record.Count);
        bin.SumDistance += record.SumDistance;
        bin.SumSquaredDifference += record.SumSquares;
        bin.SumRootDifference += record.SumRoots;
      }
    }
  }
}

}  // namespace

void FinishFromChunks(Variogram& variogram, const std::vector<Accumulator>& chunks, std::span<const SamplePoint> points,
                      double binInterval) {
  const std::size_t directions = variogram.Directions.size();
  // By class, a pair must sit in just one of the sets added to the omnidirectional series (the
  // none set, one per direction, and set 0), or it would count twice there. A direction is its own
  // set plus its overlap set. Otherwise set 0 alone is the omnidirectional series. The first
  // chunk's layout stands for all.
  if (!chunks.empty() && chunks.front().ByClass()) {
    const Accumulator& layout = chunks.front();
    AddSet(variogram.Bins, chunks, layout.NoneSet());
    for (std::size_t i = 0; i < directions; ++i) AddSet(variogram.Bins, chunks, 1 + i);
    AddSet(variogram.Bins, chunks, 0);
    for (std::size_t i = 0; i < directions; ++i) {
      AddSet(variogram.Directions[i].Bins, chunks, 1 + i);
      AddSet(variogram.Directions[i].Bins, chunks, layout.OverlapSet(i));
    }
  } else {
    AddSet(variogram.Bins, chunks, 0);
    for (std::size_t i = 0; i < directions; ++i) AddSet(variogram.Directions[i].Bins, chunks, 1 + i);
  }
  FinishBins(variogram);
  if (std::string note = CoordinateResolutionNote(points, binInterval, "bins"); !note.empty()) {
    variogram.Notes.push_back(std::move(note));
  }
}

// Taken from the same table entry as any 45 degree azimuth, so the equality tests in AxisOf match
// bit for bit.
double HalfRootTwo() {
  double sine = 0, cosine = 0;
  SinCosDegrees(45, sine, cosine);
  return sine;
}

Axis AxisOf(const DirectionTest& d) {
  const double s = std::fabs(d.Sin), c = std::fabs(d.Cos);
  if (s == 0 && c == 1) return Axis::North;
  if (c == 0 && s == 1) return Axis::East;
  // Equal signs mean the line through 45 and 225 degrees, opposite signs the one through 135 and
  // 315. An azimuth such as 44 matches no case and gives None.
  if (s == HalfRootTwo() && c == HalfRootTwo()) return std::signbit(d.Sin) == std::signbit(d.Cos) ? Axis::Diagonal : Axis::AntiDiagonal;
  return Axis::None;
}

}  // namespace kardelo::detail
